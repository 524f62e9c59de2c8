/*
 * A local HTTP server for tests. Each accepted socket gets its own buffer that collects bytes
 * until a blank line ends the request head. The head is parsed into a Request and appended to
 * `requests`, then passed to the handler, whose Reply is written back with Connection: close
 * before the socket is closed. Each connection therefore serves at most one answered request. Only
 * the request line and headers are read; url() builds addresses from the port the system assigned.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>

// A small HTTP/1.1 server on 127.0.0.1 for client tests: records each GET
// and answers it from a handler. A reply with status 0 is never sent (the
// connection stays open and silent).
class HttpStub : public QTcpServer
{
public:
    struct Request {
        QByteArray method;
        QByteArray target; // path and query as sent
        QList<QPair<QByteArray, QByteArray>> headers;

        // Splits at the first '?': "/api?q=1" gives path "/api" and query "q=1"; without '?', the
        // path is the whole target and the query is empty.
        QByteArray path() const { return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')); }
        QByteArray query() const { return target.indexOf('?') < 0 ? QByteArray() : target.mid(target.indexOf('?') + 1); }
        QByteArray header(const QByteArray &name) const
        {
            // Matches names case-insensitively and returns the first match, or an empty array when
            // there is none.
            for (const auto &[key, value] : headers)
                if (key.compare(name, Qt::CaseInsensitive) == 0)
                    return value;
            return {};
        }
    };
    struct Reply {
        int status = 200;
        QByteArray body;
    };

    explicit HttpStub(std::function<Reply(const Request &)> handler)
        : m_handler(std::move(handler))
    {
        // No port is given, so the system picks a free one; url() reads it back.
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Accepts every pending connection, since several can queue before this slot runs.
            while (QTcpSocket *socket = nextPendingConnection())
                serve(socket);
        });
    }

    QUrl url(const QString &path = QStringLiteral("/api")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path));
    }

    QList<Request> requests;

private:
    void serve(QTcpSocket *socket)
    {
        // The socket deletes itself once the client disconnects.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Shared with the lambda so partial reads add up across readyRead calls until the head is
        // complete.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // Lines still end in '\r'; the trimmed() calls below remove it.
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            // Only the head is consumed; any body bytes stay in the buffer.
            buffer->remove(0, end + 4);
            Request request;
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
            }
            requests.append(request);
            const Reply reply = m_handler(request);
            // A status of 0 still leaves the request recorded, but nothing is written and the
            // socket stays open.
            if (reply.status == 0)
                return;
            // Any status other than 200 gets the reason "Not Found", e.g. 500 yields "HTTP/1.1 500
            // Not Found".
            QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + (reply.status == 200 ? " OK" : " Not Found")
                + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(reply.body.size())
                + "\r\nConnection: close\r\n\r\n";
            socket->write(head + reply.body);
            socket->disconnectFromHost();
        });
    }

    std::function<Reply(const Request &)> m_handler;
};
