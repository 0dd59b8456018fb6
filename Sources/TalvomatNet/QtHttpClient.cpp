// The HTTP client the application loads at its first request (see
// Net/HttpClient.h): Qt's network access manager behind the small interface.

#include "TalvoServices/HttpClient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace {

// Sends each request through one network manager and reports the outcome later through callbacks,
// from the event loop. A request with a received callback streams its body in pieces and its final
// response carries no body; without one, the body is gathered and checked against maxBodyBytes,
// where 0 means no limit. Both kinds end in the finished handler, which fills the response and
// calls done last. The callbacks are tied to the context object, so they stop once it is
// destroyed.
class QtHttpClient final : public HttpClient {
public:
    ~QtHttpClient() override
    {
        // The client goes with its owner, which is being destroyed: the
        // exchanges still open end without telling it.
        if (!m_network)
            return;
        for (QNetworkReply* reply : m_network->findChildren<QNetworkReply*>()) {
            reply->disconnect();
            reply->abort();
        }
    }

    void send(const HttpClient::Request& request, QObject* context, std::function<void(const QByteArray&)> received,
              std::function<void(const HttpClient::Response&)> done) override
    {
        if (!m_network)
            m_network = std::make_unique<QNetworkAccessManager>();
        QNetworkRequest http(request.url);
        for (const auto& [name, value] : request.headers)
            http.setRawHeader(name, value);
        http.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        if (request.timeoutMs > 0)
            http.setTransferTimeout(request.timeoutMs);
        // get() carries no body, so a GET that has one goes out as a custom request.
        QNetworkReply* reply = request.method == "GET" && request.body.isEmpty()
                                   ? m_network->get(http)
                                   : m_network->sendCustomRequest(http, request.method, request.body);
        const qint64 limit = received ? 0 : request.maxBodyBytes;
        // Shared because both handlers below outlive this call.
        auto tooLarge = std::make_shared<bool>(false);
        if (received)
            QObject::connect(reply, &QNetworkReply::readyRead, context, [reply, received] { received(reply->readAll()); });
        else if (limit > 0)
            // Ended as soon as the answer announces or brings more than the
            // limit, before Qt has gathered it all.
            QObject::connect(reply, &QNetworkReply::downloadProgress, context, [reply, tooLarge, limit](qint64 got, qint64 total) {
                // total is -1 while the length is unknown, so then only got counts. With a limit
                // of 1000, an announced 5000 ends the exchange at the first progress signal. The
                // flag is set before abort(), which emits finished, whose handler reads it.
                if (!*tooLarge && (got > limit || total > limit)) {
                    *tooLarge = true;
                    reply->abort();
                }
            });
        QObject::connect(reply, &QNetworkReply::finished, context, [reply, received, done, tooLarge, limit] {
            reply->deleteLater();
            HttpClient::Response response;
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            response.status = status.isValid() ? status.toInt() : 0;
            if (received) {
                const QByteArray rest = reply->readAll();
                if (!rest.isEmpty())
                    received(rest);
            } else if (!*tooLarge) {
                // The one extra byte tells a full body from an overflow: with a limit of 1000,
                // 1000 bytes pass and 1001 are discarded.
                response.body = limit > 0 ? reply->read(limit + 1) : reply->readAll();
                *tooLarge = limit > 0 && response.body.size() > limit;
                if (*tooLarge)
                    response.body.clear();
            }
            response.tooLarge = *tooLarge;
            // Qt also reports HTTP statuses such as 404 as errors, so a failed response may still
            // carry a status and a body.
            response.failed = response.tooLarge || reply->error() != QNetworkReply::NoError;
            if (response.tooLarge)
                response.errorText = QStringLiteral("Odpowiedź serwera jest za duża.");
            else if (response.failed)
                response.errorText = reply->errorString();
            if (done)
                done(response);
        });
    }

private:
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace

extern "C" Q_DECL_EXPORT HttpClient* talvomatMakeHttpClient()
{
    return new QtHttpClient;
}
