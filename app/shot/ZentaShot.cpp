// Shows one registered window in a program folder of its own and saves a picture of it.
//   ZentaShot WINDOW OUT.png [--lang CODE] [--folder PROGRAMFOLDER]   |   ZentaShot --list
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>
#include <QWidget>

#include "app/uSettings.h"
#include "common/IniFile.h"
#include "common/uMessages.h"
#include "common/uPlatform.h"
#include "common/uWindowRegistry.h"

namespace {

int Fail(const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    return 2;
}

void Settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments().mid(1);
    if (args.value(0) == u"--list") {
        for (const QString& name : RegisteredWindows()) {
            std::printf("%s\n", qPrintable(name));
        }
        return 0;
    }
    QString lang;
    QString source = QApplication::applicationDirPath() + QStringLiteral("/../stage");
    for (qsizetype i = 0; i + 1 < args.size();) {
        if (args[i] == u"--lang" || args[i] == u"--folder") {
            (args[i] == u"--lang" ? lang : source) = args[i + 1];
            args.remove(i, 2);
        } else {
            ++i;
        }
    }
    if (args.size() != 2) {
        return Fail(QStringLiteral("usage: ZentaShot WINDOW OUT.png [--lang CODE] [--folder DIR] | --list"));
    }
    // A copy of the program folder, so that the window may convert and write its settings freely.
    QTemporaryDir folder;
    const QDir from(source);
    for (const QString& name :
         from.entryList({QStringLiteral("*.lng"), QStringLiteral("*.ini"), QStringLiteral("*.ico"),
                         QStringLiteral("*.png")},
                        QDir::Files)) {
        QFile::copy(from.filePath(name), folder.filePath(name));
    }
    QDir(folder.path()).mkpath(QStringLiteral("Templates"));
    for (const QString& name : QDir(from.filePath(QStringLiteral("Templates"))).entryList(QDir::Files)) {
        QFile::copy(from.filePath(QStringLiteral("Templates/") + name),
                    folder.filePath(QStringLiteral("Templates/") + name));
    }
    QDir(folder.path()).mkdir(QStringLiteral("Skins"));
    const QDir skins(from.filePath(QStringLiteral("Skins")));
    for (const QString& name : skins.entryList({QStringLiteral("*.qss")}, QDir::Files)) {
        QFile::copy(skins.filePath(name), folder.filePath(QStringLiteral("Skins/") + name));
    }
    const QString sPath = folder.path() + u'/';
    TWindowContext context;
    context.sPath = sPath;
    try {
        TIniFile ini(SettingsFile(sPath));
        if (!lang.isEmpty()) {
            ini.WriteString(QStringLiteral("GENERAL"), QStringLiteral("Language"), lang);
            ini.UpdateFile();
        }
        context.sLang = ini.ReadString(QStringLiteral("GENERAL"), QStringLiteral("Language"),
                                       QString::fromLatin1(kDefaultLanguage));
    } catch (const EIniFileError& e) {
        return Fail(QString::fromStdString(e.what()));
    }
    context.sLangFile = LangFileOf(sPath, context.sLang);
    PlatSetProgramFolder(sPath);
    // A message box that the window opens by itself would wait for a click that never comes: it is
    // printed and answered, and the run ends with a failure after the picture is saved.
    QStringList boxes;
    MsgSetHook([&boxes](const TMsgBoxCall& call) {
        boxes << call.text;
        std::fprintf(stderr, "message box: %s\n", qPrintable(call.text));
        return call.kind == TMsgKind::mkQuestion ? TMsgButton::mbNo : TMsgButton::mbOK;
    });

    std::unique_ptr<QWidget> window = CreateRegisteredWindow(args[0], context);
    if (window == nullptr) {
        return Fail(
            QStringLiteral("unknown window \"%1\"; known: %2").arg(args[0], RegisteredWindows().join(u' ')));
    }
    window->show();
    Settle(500);
    if (!window->grab().save(args[1], "PNG")) {
        return Fail(QStringLiteral("cannot write %1").arg(args[1]));
    }
    window->close();
    MsgSetHook({});
    return boxes.isEmpty() ? 0 : 3;
}
