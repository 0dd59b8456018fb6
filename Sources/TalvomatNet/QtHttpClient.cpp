// The HTTP client the application loads at its first request (see
// Net/HttpClient.h): Qt's network access manager behind the small interface.

#include "Net/HttpClient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace {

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
        QNetworkReply* reply = request.method == "GET" && request.body.isEmpty()
                                   ? m_network->get(http)
                                   : m_network->sendCustomRequest(http, request.method, request.body);
        auto body = std::make_shared<QByteArray>();
        auto tooLarge = std::make_shared<bool>(false);
        // A body kept whole is gathered as it comes, so that one past its
        // limit is dropped at the first byte too many, never held entire.
        auto gather = [reply, body, tooLarge, limit = request.maxBodyBytes] {
            if (*tooLarge)
                return;
            body->append(limit > 0 ? reply->read(limit + 1 - body->size()) : reply->readAll());
            if (limit > 0 && body->size() > limit) {
                *tooLarge = true;
                body->clear();
            }
        };
        if (received)
            QObject::connect(reply, &QNetworkReply::readyRead, context, [reply, received] { received(reply->readAll()); });
        else
            QObject::connect(reply, &QNetworkReply::readyRead, context, [reply, gather, tooLarge] {
                gather();
                if (*tooLarge)
                    reply->abort();
            });
        QObject::connect(reply, &QNetworkReply::finished, context, [reply, received, done, gather, body, tooLarge] {
            reply->deleteLater();
            HttpClient::Response response;
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            response.status = status.isValid() ? status.toInt() : 0;
            if (received) {
                const QByteArray rest = reply->readAll();
                if (!rest.isEmpty())
                    received(rest);
            } else {
                gather();
                response.body = std::move(*body);
            }
            response.tooLarge = *tooLarge;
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
