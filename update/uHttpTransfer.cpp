// One HTTP GET into a local file.
#include "update/uHttpTransfer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

namespace {

// Streams the body of one GET into a temporary file and reports the outcome through Finished.
// Start opens the file and sends the request, _ReadyRead appends what arrives, and _Done checks
// errors, status and length before it commits the file; _Fail discards it instead. FReply marks
// the running request, and FWriteError carries a failed write from _ReadyRead to _Done.
const QByteArray kUserAgent = QByteArrayLiteral("Mozilla/3.0 (compatible; Indy Library)");
const QByteArray kAccept = QByteArrayLiteral("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
// A server that stops sending for this long ends the transfer with an error.
constexpr int kTransferTimeoutMs = 60000;

} // namespace

THttpTransfer::THttpTransfer(QObject* parent) : QObject(parent), FManager(new QNetworkAccessManager(this)) {}

THttpTransfer::~THttpTransfer()
{
    if (FReply != nullptr) {
        // abort() emits finished at once, so the signals are cut first; otherwise _Done would run
        // and emit Finished from inside the destructor.
        FReply->disconnect(this);
        FReply->abort();
        FReply->deleteLater();
    }
    if (FFile) {
        FFile->cancelWriting();
    }
}

void THttpTransfer::Start(const QUrl& address, const QString& target, bool cookies)
{
    if (Busy()) {
        // Errors found in Start are posted to the event loop, so the caller has left Start before
        // Finished arrives. With this as context the call is dropped if the transfer is destroyed
        // first.
        QTimer::singleShot(0, this, [this] { emit Finished(false, QStringLiteral("A transfer is running")); });
        return;
    }
    FWriteError.clear();
    FFile = std::make_unique<QSaveFile>(target);
    if (!address.isValid() || address.scheme().isEmpty()) {
        FFile.reset();
        const QString text = QStringLiteral("Invalid address: ") + address.toString();
        QTimer::singleShot(0, this, [this, text] { emit Finished(false, text); });
        return;
    }
    if (!FFile->open(QIODevice::WriteOnly)) {
        // The text is built before the reset because errorString() comes from the file object that
        // goes away.
        const QString text = target + QStringLiteral(": ") + FFile->errorString();
        FFile.reset();
        QTimer::singleShot(0, this, [this, text] { emit Finished(false, text); });
        return;
    }
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::UserAgentHeader, kUserAgent);
    request.setRawHeader(QByteArrayLiteral("Accept"), kAccept);
    request.setTransferTimeout(kTransferTimeoutMs);
    if (!cookies) {
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    }
    FReply = FManager->get(request);
    connect(FReply, &QNetworkReply::readyRead, this, &THttpTransfer::_ReadyRead);
    connect(FReply, &QNetworkReply::downloadProgress, this, &THttpTransfer::Progress);
    connect(FReply, &QNetworkReply::finished, this, &THttpTransfer::_Done);
}

void THttpTransfer::_ReadyRead()
{
    const QByteArray bytes = FReply->readAll();
    if (FWriteError.isEmpty() && FFile->write(bytes) != bytes.size()) {
        FWriteError = FFile->fileName() + QStringLiteral(": ") + FFile->errorString();
        // abort() runs _Done before it returns, so FReply and FFile are already cleared afterwards
        // and must not be used here.
        FReply->abort();
    }
}

void THttpTransfer::_Done()
{
    QNetworkReply* reply = FReply;
    // Cleared before any outcome is emitted, so Busy() is false in a slot of Finished and that
    // slot can call Start again.
    FReply = nullptr;
    reply->deleteLater();
    // Checked before the reply's own error: after the abort that error only says the request was
    // cancelled, not that the disk write failed.
    if (!FWriteError.isEmpty()) {
        _Fail(FWriteError);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        _Fail(reply->errorString());
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Other success codes, such as 204 or 206, pass the error check above but do not bring the
    // whole file, so they end here.
    if (status != 200) {
        _Fail(QStringLiteral("HTTP ") + QString::number(status) + u' ' +
              reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
        return;
    }
    const QByteArray rest = reply->readAll();
    if (FFile->write(rest) != rest.size()) {
        _Fail(FFile->fileName() + QStringLiteral(": ") + FFile->errorString());
        return;
    }
    // A connection closed before the announced length is a broken transfer, not a short file.
    bool known = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    // Qt unpacks an encoded body, so the file's size can then differ from the announced length and
    // is not compared.
    if (known && !reply->hasRawHeader(QByteArrayLiteral("Content-Encoding")) && FFile->size() != length) {
        _Fail(QStringLiteral("The transfer ended after %1 of %2 bytes").arg(FFile->size()).arg(length));
        return;
    }
    if (!FFile->commit()) {
        _Fail(FFile->fileName() + QStringLiteral(": ") + FFile->errorString());
        return;
    }
    // Released before the signal, so that a slot starting the next transfer does not lose its new
    // file to this reset.
    FFile.reset();
    emit Finished(true, QString());
}

void THttpTransfer::_Fail(const QString& error)
{
    if (FFile) {
        FFile->cancelWriting();
        FFile.reset();
    }
    emit Finished(false, error);
}
