// One HTTP GET into a local file, with progress, for the update check and the download.
#pragma once

#include <memory>

#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;
class QUrl;

// Fetches one address at a time by plain GET. The body goes to a temporary file beside the target that
// is renamed over the target only when the whole body has arrived, so a failed or cut transfer never
// leaves a file, or a partial one, under the target's name. UI thread only; the reply and the file belong
// to the transfer.
class THttpTransfer : public QObject
{
    Q_OBJECT

public:
    explicit THttpTransfer(QObject* parent = nullptr);
    ~THttpTransfer() override;

    // Starts the GET; Finished follows in every case, also when the target cannot be created. With
    // cookies the request sends and keeps the cookies of the transfer's jar, else neither.
    void Start(const QUrl& address, const QString& target, bool cookies);
    [[nodiscard]] bool Busy() const { return FReply != nullptr; }

signals:
    void Progress(qint64 received, qint64 total); // total -1 while unknown
    void Finished(bool ok, const QString& error); // error is empty when ok

private:
    void _ReadyRead();
    void _Done();
    void _Fail(const QString& error);

    QNetworkAccessManager* FManager; // child
    QNetworkReply* FReply = nullptr; // the running request (the manager's child), deleted later when done
    std::unique_ptr<QSaveFile> FFile;
    QString FWriteError;
};
