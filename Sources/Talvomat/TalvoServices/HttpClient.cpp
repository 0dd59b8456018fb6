#include "TalvoServices/HttpClient.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QPointer>
#include <QTimer>

namespace {

HttpClient::Factory& linkedFactory()
{
    static HttpClient::Factory factory = nullptr;
    return factory;
}

// Stands in when the module cannot be loaded: every request fails, in words
// the user can act on, and answers on a later turn of the loop as a real
// one would.
class MissingClient final : public HttpClient {
public:
    explicit MissingClient(QString why) : m_why(std::move(why)) {}

    void send(const HttpClient::Request&, QObject* context, std::function<void(const QByteArray&)>,
              std::function<void(const HttpClient::Response&)> done) override
    {
        if (!context || !done)
            return;
        HttpClient::Response response;
        response.failed = true;
        response.errorText = m_why;
        QTimer::singleShot(0, context, [done = std::move(done), response] { done(response); });
    }

private:
    QString m_why;
};

} // namespace

void HttpClient::setFactory(Factory factory)
{
    linkedFactory() = factory;
}

std::unique_ptr<HttpClient> HttpClient::make(const QString& folder)
{
    if (folder.isEmpty() && linkedFactory())
        return std::unique_ptr<HttpClient>(linkedFactory()());
    const QString where = folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
    // Only the module installed with the program, by its full path: never one
    // found through the library search path.
    QLibrary module(where + QStringLiteral("/talvomat-net"));
    module.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    auto make = reinterpret_cast<Factory>(module.resolve("talvomatMakeHttpClient"));
    if (!make)
        return std::make_unique<MissingClient>(
            QStringLiteral("Brakuje modułu sieci aplikacji (%1). Zainstaluj Talvomat ponownie.").arg(module.errorString()));
    // The module stays loaded for the rest of the run: its code backs the client.
    return std::unique_ptr<HttpClient>(make());
}
