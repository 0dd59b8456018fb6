#pragma once

// An HTTP/1.1 server on 127.0.0.1 for the tests of the code that speaks HTTP
// (the updater, phone pushes, the HTTP client). It keeps each whole request,
// head and body (by its Content-Length), and answers it with the route for
// its path, else with `status` and `body`, then closes; with `answers` off
// it keeps the line open without a word.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <map>
#include <utility>

class LocalHttpServer : public QObject {
public:
    LocalHttpServer();

    /// "http://127.0.0.1:<port><path>".
    QString url(const QString& path = QString()) const;
    quint16 port() const { return m_port; }
    /// Stops listening; the port stays known, and nobody answers there.
    void close() { m_server.close(); }

    /// A request's body: what follows its head.
    static QByteArray bodyOf(const QByteArray& request);

    /// Path → status and body.
    std::map<QByteArray, std::pair<int, QByteArray>> routes;
    /// The answer to a path without a route.
    int status = 404;
    QByteArray body;
    bool answers = true;

    /// Every whole request as it came, and how many came per path.
    QList<QByteArray> requests;
    std::map<QByteArray, int> counts;

private:
    QTcpServer m_server;
    quint16 m_port = 0;
};
