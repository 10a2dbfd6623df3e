// The main window's peripheral commands.
#include "update/uSupportCommands.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrlQuery>

#include "common/commonLang.h"
#include "common/uMessages.h"
#include "common/uWindowRegistry.h"
#include "update/frmAboutPW.h"
#include "update/frmDownload.h"
#include "update/uUpdateFile.h"

namespace {

// Carries out the main window's commands for documents, dialogs and support mail. Documents and
// mail are handed to the desktop through QDesktopServices, and a false result ends in the box
// shown by ErrorGeneral. The about box and the update check run through their own classes, and
// their results are not used.
void ErrorGeneral(const TWindowContext& session)
{
    MsgErrorBox(LangGetMessage(QStringLiteral("MsgErrorGeneral"), session.sLangFile));
}

} // namespace

bool OpenLocalDocument(const QString& file)
{
    const QString path = file.trimmed();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        return false;
    }
    // A file URL needs an absolute path, so a relative one is resolved against the current
    // directory first.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

QString QuickStartFile(const QString& sPath, const QString& sLang)
{
    const QString own = sPath + QStringLiteral("ZentaQVB_QuickStart_") + sLang + QStringLiteral(".pdf");
    // sPath must end in a separator, since the name is appended directly. The German file is
    // returned unchecked; OpenLocalDocument reports it if it is missing too.
    return !sLang.isEmpty() && QFileInfo(own).isFile() ? own : sPath + QStringLiteral("ZentaQVB_QuickStart_DE.pdf");
}

void ShowAbout(QWidget* parent, const TWindowContext& session)
{
    TfAboutPW about(session.sLang, session.sLangFile, parent);
    about.exec();
}

void OpenQuickStart(const TWindowContext& session)
{
    if (!OpenLocalDocument(QuickStartFile(session.sPath, session.sLang))) {
        ErrorGeneral(session);
    }
}

void OpenEBook(const QString& sEBK, const TWindowContext& session)
{
    if (!OpenLocalDocument(sEBK)) {
        ErrorGeneral(session);
    }
}

void CheckForUpdates(QWidget* parent, const TWindowContext& session)
{
    (void)TfDownload::DL_CheckForUpdates(QString::fromLatin1(kUpdateProgramName), session.sLangFile, parent);
}

QUrl MailToUrl(const TMailMessage& mail)
{
    QStringList addresses;
    for (const QString& recipient : mail.recipients) {
        const qsizetype equals = recipient.indexOf(u'=');
        // Only the first "=" separates, so a later one stays in the address; without any "=" the
        // whole text is the address.
        addresses << (equals >= 0 ? recipient.mid(equals + 1) : recipient).trimmed();
    }
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(addresses.join(u','), QUrl::DecodedMode);
    QUrlQuery query;
    const auto add = [&query](const QString& key, const QString& value) {
        if (!value.isEmpty()) {
            // Encoded beforehand because QUrlQuery reads "%" as the start of an encoded character:
            // a literal "50%20" becomes "50%2520" and arrives unchanged.
            query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
        }
    };
    add(QStringLiteral("subject"), mail.subject);
    add(QStringLiteral("body"), mail.body);
    url.setQuery(query);
    return url;
}

TMailMessage SupportMail(const QString& sPath)
{
    return {{ReadUpdateSettings(sPath).supportMail}, QStringLiteral("Zenta_QVB"), QString()};
}

void SendSupportMail(const TWindowContext& session)
{
    // True means only that the mail program was started, not that a mail was sent.
    if (!QDesktopServices::openUrl(MailToUrl(SupportMail(session.sPath)))) {
        ErrorGeneral(session);
    }
}
