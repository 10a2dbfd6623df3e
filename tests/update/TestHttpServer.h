// A small HTTP/1.1 server on the loopback address for the update tests: fixed answers per path, and
// answers that fail or break off.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

// Serves canned replies over real sockets and records what was asked for. The constructor starts
// listening, so Url() can name the port at once; Answer() fills FAnswers, and _Read() looks the
// requested path up there, with 404 for a path that has no entry. The work runs from Qt signals,
// so a reply goes out only while the event loop runs, for example inside QSignalSpy::wait(). Each
// complete request head adds one entry to Requests(), and the connection is closed after its
// answer.
class TTestHttpServer
{
public:
    enum class THow : std::uint8_t
    {
        hwWhole,        // status line, headers and the whole body
        hwCutBody,      // announces the whole body, sends half of it and closes
        hwCloseAtOnce,  // closes the connection without a word
    };
    struct TAnswer
    {
        TAnswer(int status = 200, QByteArray body = {}, THow how = THow::hwWhole, QByteArray headers = {})
            : status(status), body(std::move(body)), how(how), headers(std::move(headers))
        {
        }
        int status;
        QByteArray body;
        THow how;
        QByteArray headers; // further header lines, each ending in CR LF
    };
    struct TRequest
    {
        QByteArray path;
        QByteArray headers; // the header lines as received
    };

    TTestHttpServer()
    {
        QObject::connect(&FServer, &QTcpServer::newConnection, &FServer, [this] {
            while (QTcpSocket* socket = FServer.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { _Read(*socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // No port is given, so the system picks a free one and test runs side by side do not
        // collide.
        FServer.listen(QHostAddress::LocalHost);
    }

    void Answer(const QByteArray& path, TAnswer answer) { FAnswers[path] = std::move(answer); }
    [[nodiscard]] QByteArray Url(const QByteArray& path) const
    {
        return "http://127.0.0.1:" + QByteArray::number(FServer.serverPort()) + path;
    }
    [[nodiscard]] const std::vector<TRequest>& Requests() const { return FRequests; }

private:
    void _Read(QTcpSocket& socket)
    {
        // A request may arrive in pieces, so the bytes are kept per socket until the blank line
        // that ends the headers is there.
        QByteArray& pending = FPending[&socket];
        pending += socket.readAll();
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        const QByteArray head = pending.left(end);
        pending.clear();
        const QList<QByteArray> first = head.left(head.indexOf("\r\n")).split(' ');
        const QByteArray path = first.size() > 1 ? first[1] : QByteArray();
        // The head still holds the request line, so the recorded headers begin with "GET ".
        FRequests.push_back({path, head});
        const auto found = FAnswers.find(path);
        const TAnswer answer = found != FAnswers.end() ? found->second : TAnswer{404, "not found"};
        if (answer.how == THow::hwCloseAtOnce) {
            socket.disconnectFromHost();
            return;
        }
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) +
                           (answer.status == 200 ? " OK" : " Failed") + "\r\nContent-Type: application/octet-stream"
                           "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(answer.body.size()) +
                           "\r\n" + answer.headers + "\r\n";
        // A cut body of 200000 bytes is announced in full but only 100000 are sent, so the client
        // sees the connection end too early.
        reply += answer.how == THow::hwCutBody ? answer.body.left(answer.body.size() / 2) : answer.body;
        socket.write(reply);
        socket.disconnectFromHost();
    }

    QTcpServer FServer;
    std::map<QByteArray, TAnswer> FAnswers;
    std::map<QTcpSocket*, QByteArray> FPending;
    std::vector<TRequest> FRequests;
};
