// The few operating-system services the application calls directly.
#include "common/uPlatform.h"

#include <chrono>
#include <memory>

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QUrl>
#include <QWidget>

namespace {

// Wraps Qt's clipboard, desktop and screen services and a steady clock in small functions. The one
// piece of state is the folder override: while it is set, PlatProgramFolder returns it in place of
// the application's own folder.
QString& FolderOverride()
{
    static QString folder;
    return folder;
}

QString WithSeparator(QString folder)
{
    // cleanPath drops a trailing slash except from the root, so "/opt/app/" gets its slash back
    // here while "/" is not doubled.
    if (!folder.endsWith(u'/')) {
        folder += u'/';
    }
    return folder;
}

} // namespace

QString PlatProgramFolder()
{
    if (!FolderOverride().isEmpty()) {
        return FolderOverride();
    }
    return WithSeparator(QDir::cleanPath(QCoreApplication::applicationDirPath()));
}

void PlatSetProgramFolder(const QString& folder)
{
    // The empty case needs its own branch: WithSeparator would turn an empty text into "/", and
    // the override would then name the root folder.
    FolderOverride() = folder.isEmpty() ? QString() : WithSeparator(QDir::cleanPath(folder));
}

void PlatSetClipboardText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void PlatSetClipboardSecret(const QString& text)
{
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    // The text above still pastes normally; this extra format is a hint that clipboard managers
    // have to honour themselves.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(data.release(), QClipboard::Clipboard); // the clipboard owns it
}

QString PlatClipboardText()
{
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

bool PlatShellOpen(const QString& target)
{
    const QString trimmed = target.trimmed();
    if (trimmed.isEmpty()) {
        return false;
    }
    // Only a known scheme is handed on as an address; everything else names a local file, so that a text
    // from the vault can never select some other handler of the desktop.
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A path such as "C:/a.txt" can parse with the scheme "c"; it is not in this list and so
    // reaches the local-file branch at the end.
    if (url.isValid() && (scheme == u"http" || scheme == u"https" || scheme == u"ftp" ||
                          scheme == u"mailto" || scheme == u"file")) {
        return QDesktopServices::openUrl(url);
    }
    if (trimmed.startsWith(QStringLiteral("www."), Qt::CaseInsensitive)) {
        return QDesktopServices::openUrl(QUrl(QStringLiteral("https://") + trimmed, QUrl::StrictMode));
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(trimmed));
}

std::uint64_t PlatTickCount()
{
    using namespace std::chrono;
    // steady_clock is not moved by changes of the system time, so differences between two calls
    // are usable as durations.
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void PlatCenterOnScreen(QWidget& window)
{
    if (QScreen* screen = window.screen()) {
        // The frame includes the title bar and borders, and move also places the frame, so the
        // whole window is centred in the area left free by task bars.
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
}
