// Small pieces the record dialogs share.
#pragma once

#include <exception>

#include <QAction>
#include <QKeySequence>
#include <QLocale>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "common/commonLang.h"
#include "common/uMessages.h"
#include "engine/sql/VDBMain.h"

// A field's text; NULL gives an empty text.
inline QString DlgText(const TVDBField& field)
{
    return field.IsNull() ? QString() : QString::fromStdString(field.AsString());
}

// A named window command with its shortcut, owned by the window.
inline QAction*
DlgAction(QWidget* owner, const char* name, const QString& caption, const QKeySequence& key = {})
{
    auto* action = new QAction(caption, owner);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(key);
    owner->addAction(action);
    return action;
}

// A named push button joined to a window command: it shows the command's texts and triggers it.
inline QPushButton* DlgButton(QWidget* owner, const char* name, QAction& action)
{
    auto* button = new QPushButton(owner);
    button->setObjectName(QLatin1String(name));
    LangBindAction(*button, action);
    return button;
}

// "ZENTA Geheimfach - " for German, else "ZENTA Secret Locker - ".
inline QString DlgTitlePrefix(const QString& sLang)
{
    return sLang == QStringLiteral("DE") ? QStringLiteral("ZENTA Geheimfach - ")
                                         : QStringLiteral("ZENTA Secret Locker - ");
}

// Error report of a routine: MsgErrorGeneral, a line break and the failure's message.
inline void DlgReport(const QString& routine, const QString& langFile, const std::exception& failure)
{
    MsgErrorReport(routine, LangGetMessage(QStringLiteral("MsgErrorGeneral"), langFile) +
                                QStringLiteral("\r\n") + QString::fromUtf8(failure.what()));
}

// The desktop's short date form with day and month on two digits and the year on four, in which dates are
// typed: "dd.MM.yyyy" in Germany, "dd/MM/yyyy" in Britain, "MM/dd/yyyy" in the USA.
inline QString DlgDateFormat(const QLocale& locale)
{
    const QString form = locale.dateFormat(QLocale::ShortFormat);
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < form.size();) {
        const QChar c = form[i];
        qsizetype run = 1;
        while (!quoted && i + run < form.size() && form[i + run] == c) {
            ++run;
        }
        if (c == u'\'') {
            quoted = !quoted;
            result += c;
        } else if (!quoted && (c == u'd' || c == u'M') && run <= 2) {
            result += QString(2, c);
        } else if (!quoted && c == u'y') {
            result += QStringLiteral("yyyy");
        } else {
            result += QString(run, c);
        }
        i += run;
    }
    return result;
}
