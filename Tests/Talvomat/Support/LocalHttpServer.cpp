/*
 * Listens on a loopback port and gathers each connection's bytes in a buffer of its own until a
 * whole request is there, then records it, counts its path and answers from the public fields as
 * they stand at that moment. The work happens in slots, so a test has to let the event loop turn
 * before requests are seen or answered.
 */
#include "Support/LocalHttpServer.h"

#include <QTcpSocket>

#include <memory>

LocalHttpServer::LocalHttpServer()
{
    m_server.listen(QHostAddress::LocalHost);
    // No port was asked for, so the system picks a free one; it is kept because serverPort() gives
    // 0 once the server stops listening.
    m_port = m_server.serverPort();
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        QTcpSocket* socket = m_server.nextPendingConnection();
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            *received += socket->readAll();
            const qsizetype headEnd = received->indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            qsizetype length = 0;
            for (const QByteArray& line : received->left(headEnd).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            // The length covers the body alone: a head ending at 100 with a Content-Length of 5
            // needs 109 bytes.
            if (received->size() < headEnd + 4 + length)
                return;
            const QByteArray request = std::exchange(*received, QByteArray());
            const QByteArray path = request.split(' ').value(1);
            requests.append(request);
            ++counts[path];
            if (!answers)
                return;
            const auto route = routes.find(path);
            const int answerStatus = route == routes.end() ? status : route->second.first;
            const QByteArray& answerBody = route == routes.end() ? body : route->second.second;
            socket->write("HTTP/1.1 " + QByteArray::number(answerStatus) + " X\r\nContent-Length: "
                          + QByteArray::number(answerBody.size()) + "\r\nConnection: close\r\n\r\n" + answerBody);
            socket->disconnectFromHost();
        });
    });
}

QString LocalHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

QByteArray LocalHttpServer::bodyOf(const QByteArray& request)
{
    const qsizetype headEnd = request.indexOf("\r\n\r\n");
    return headEnd < 0 ? QByteArray() : request.mid(headEnd + 4);
}
