// The main window's peripheral commands: about box, quick-start document, e-book, update check and the
// mail to support. Each takes what it needs from the caller and keeps no state. UI thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;
struct TWindowContext;

// Opens a local file with the desktop's handler for its type; false when the file does not exist or
// nothing could be started.
[[nodiscard]] bool OpenLocalDocument(const QString& file);

// "ZentaQVB_QuickStart_" + code + ".pdf" in the program folder, or the German one when that is missing.
[[nodiscard]] QString QuickStartFile(const QString& sPath, const QString& sLang);

// The about box of this program, modal.
void ShowAbout(QWidget* parent, const TWindowContext& session);
// Opens the quick-start document of the session's language; an error box (MsgErrorGeneral) on failure.
void OpenQuickStart(const TWindowContext& session);
// Opens the e-book file; an error box (MsgErrorGeneral) when the path is blank or cannot be opened.
void OpenEBook(const QString& sEBK, const TWindowContext& session);
// The update checker for this program's section.
void CheckForUpdates(QWidget* parent, const TWindowContext& session);

// A mail prepared for the user's mail program: shown for completing and sending, never sent by itself.
struct TMailMessage
{
    QStringList recipients; // "address" or "name=address"
    QString subject;
    QString body;
};

// mailto: address of the mail: the recipients' addresses (a "name=" part is dropped) and the subject and
// body as query items, every part percent-encoded.
[[nodiscard]] QUrl MailToUrl(const TMailMessage& mail);
// The support mail: to the settings' support address, subject "Zenta_QVB", no body.
[[nodiscard]] TMailMessage SupportMail(const QString& sPath);
// Hands the support mail to the desktop's mail program; an error box (MsgErrorGeneral) on failure.
void SendSupportMail(const TWindowContext& session);
