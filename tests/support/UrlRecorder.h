// Takes the place of the desktop's handlers for the schemes an address can carry, so a test sees every
// address the program hands on and nothing is opened.
#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

class TUrlRecorder : public QObject
{
    Q_OBJECT
public:
    TUrlRecorder();
    ~TUrlRecorder() override;

    QList<QUrl> lUrls;

public slots:
    void Open(const QUrl& url) { lUrls.append(url); }
};
