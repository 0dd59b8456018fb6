#pragma once

// HTTP for the few places that speak to a server (the update feed, the
// package download, phone pushes). The client lives in a module of its own
// beside the executable, loaded at the first request: Qt's network library
// and what it pulls in (Kerberos, the proxy resolver, …) cost every start
// some milliseconds before the window shows, while nothing is asked of the
// network until seconds later, if at all.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <utility>

class QObject;

class HttpClient {
public:
    struct Request {
        QByteArray method = "GET";
        QUrl url;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        /// Longest wait between two reads of the answer; 0 is Qt's own.
        int timeoutMs = 0;
        /// The most of a body kept whole (not handed out in chunks); a longer
        /// one ends the exchange as failed and `tooLarge`. 0: no limit.
        qint64 maxBodyBytes = 0;
    };

    struct Response {
        /// The HTTP status; 0 when no answer came.
        int status = 0;
        /// The exchange failed: no answer, or an answer Qt counts as an error.
        bool failed = false;
        /// The failure in the network layer's words.
        QString errorText;
        /// The whole body, unless it was handed out as it arrived.
        QByteArray body;
        /// The body passed `maxBodyBytes`; nothing of it is kept.
        bool tooLarge = false;
    };

    virtual ~HttpClient() = default;

    /// Sends the request. `received`, when given, gets the body in chunks
    /// as it arrives; `done` gets the outcome. Both run on the calling
    /// thread's event loop, and only while `context` lives.
    virtual void send(const Request& request, QObject* context, std::function<void(const QByteArray&)> received,
                      std::function<void(const Response&)> done) = 0;

    using Factory = HttpClient* (*)();

    /// A client from the module in `folder` (by default the executable's own),
    /// or, when the program itself carries one, from that factory. Without
    /// either, a client whose every request fails with a Polish explanation.
    static std::unique_ptr<HttpClient> make(const QString& folder = QString());
    /// A factory linked into the program, used instead of the module.
    static void setFactory(Factory factory);
};

/// The module's one entry point.
extern "C" HttpClient* talvomatMakeHttpClient();
