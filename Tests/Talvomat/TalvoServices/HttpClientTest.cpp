// The HTTP client as the application gets it: the module loaded from the
// program's folder (here the build's), its answers, failures and streamed
// bodies against a server on 127.0.0.1, and the stand-in that explains a
// missing module in Polish.

#include "TalvoServices/HttpClient.h"
#include "Support/LocalHttpServer.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>
#include <optional>

namespace {

/// Sends and waits for the outcome (or gives up after a few seconds).
std::optional<HttpClient::Response> exchange(HttpClient& client, const HttpClient::Request& request,
                                             std::function<void(const QByteArray&)> received = {})
{
    // The request is tied to this object, which goes when the function returns. An answer that
    // comes after the ten seconds then finds no context and is not written into outcome, which is
    // gone too.
    QObject context;
    std::optional<HttpClient::Response> outcome;
    client.send(request, &context, std::move(received), [&outcome](const HttpClient::Response& response) { outcome = response; });
    (void)QTest::qWaitFor([&outcome] { return outcome.has_value(); }, 10000); // the caller checks the outcome
    return outcome;
}

/// A GET of `url`, waited for.
std::optional<HttpClient::Response> get(HttpClient& client, const QUrl& url,
                                        std::function<void(const QByteArray&)> received = {})
{
    HttpClient::Request request;
    request.url = url;
    // The method, the headers and the body stay at the Request's defaults, so the "GET" that
    // moduleSendsAndAnswers finds on the wire is the default method.
    return exchange(client, request, std::move(received));
}

} // namespace

class HttpClientTest : public QObject {
    Q_OBJECT

private slots:
    void moduleSendsAndAnswers();
    void bodyHandedOutAsItArrives();
    void failuresKeepStatusAndWords();
    void missingModuleExplainsInPolish();
    void goneCallerHearsNothing();
};

void HttpClientTest::moduleSendsAndAnswers()
{
    // The folder is named outright here; bodyHandedOutAsItArrives and failuresKeepStatusAndWords
    // take the default of make().
    std::unique_ptr<HttpClient> client = HttpClient::make(QStringLiteral(TALVO_NET_MODULE_DIR));
    LocalHttpServer server;
    server.status = 201;
    server.body = "gotowe";

    HttpClient::Request request;
    request.method = "POST";
    request.url = QUrl(server.url(QStringLiteral("/sciezka")));
    request.headers = {{"X-Tytul", "Sesja czeka"}, {"User-Agent", "Talvomat/1.2"}};
    // Five letters but seven bytes in UTF-8, as ś and ć take two each: a length counted in letters
    // would cut the body short.
    request.body = "treść";
    request.timeoutMs = 5000;
    const auto outcome = exchange(*client, request);
    QVERIFY(outcome);
    QCOMPARE(outcome->status, 201);
    // Success is not tied to 200: a 201 is no failure either.
    QVERIFY(!outcome->failed);
    QCOMPARE(outcome->body, QByteArray("gotowe"));

    QCOMPARE(server.requests.size(), 1);
    const QByteArray sent = server.requests.first();
    QVERIFY(sent.startsWith("POST /sciezka HTTP/1.1\r\n"));
    QVERIFY(sent.contains("X-Tytul: Sesja czeka\r\n"));
    QVERIFY(sent.contains("User-Agent: Talvomat/1.2\r\n"));
    // The blank line ends the headers, so this finds the body whole and with nothing after it.
    QVERIFY(sent.endsWith("\r\n\r\n" + QByteArray("treść")));

    // A plain GET carries no body.
    server.status = 200;
    server.body = "{}";
    const auto plain = get(*client, QUrl(server.url(QStringLiteral("/sciezka"))));
    QVERIFY(plain);
    QCOMPARE(plain->status, 200);
    QVERIFY(server.requests.last().startsWith("GET /sciezka HTTP/1.1\r\n"));
}

void HttpClientTest::bodyHandedOutAsItArrives()
{
    std::unique_ptr<HttpClient> client = HttpClient::make();
    LocalHttpServer server;
    // Large enough to come in several pieces. The test asks only that the pieces add up to the
    // body in order, not how many there are.
    const QByteArray body(300000, 'z');
    server.status = 200;
    server.body = body;
    QByteArray chunks;
    const auto outcome = get(*client, QUrl(server.url(QStringLiteral("/sciezka"))),
                             [&chunks](const QByteArray& chunk) { chunks += chunk; });
    QVERIFY(outcome);
    QCOMPARE(outcome->status, 200);
    QCOMPARE(chunks, body);
    // With a receiver given, the body goes out in chunks and is not gathered a second time in the
    // Response.
    QVERIFY(outcome->body.isEmpty());
}

void HttpClientTest::failuresKeepStatusAndWords()
{
    std::unique_ptr<HttpClient> client = HttpClient::make();
    // An error status is an answer: its status stays.
    LocalHttpServer server;
    server.status = 404;
    server.body = "brak";
    const auto missing = get(*client, QUrl(server.url(QStringLiteral("/sciezka"))));
    QVERIFY(missing);
    QCOMPARE(missing->status, 404);
    QVERIFY(missing->failed);

    // Nobody listening: no status, the network layer's words.
    QTcpServer closed;
    // Listening makes the system pick a free port; closing gives it up again, which leaves a
    // number that nobody listens on.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const auto refused = get(*client, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
    QVERIFY(refused);
    // 0 means that no HTTP answer came at all. It tells a refused connection from an error status
    // such as the 404 above, as both have failed set.
    QCOMPARE(refused->status, 0);
    QVERIFY(refused->failed);
    QVERIFY(!refused->errorText.isEmpty());
}

void HttpClientTest::missingModuleExplainsInPolish()
{
    // make() returns a client even for a folder that does not exist. The missing module shows only
    // in the outcome of a request, in the form of a network failure: failed, status 0 and words to
    // show.
    std::unique_ptr<HttpClient> client = HttpClient::make(QStringLiteral("/nie/ma/takiego/folderu"));
    const auto outcome = get(*client, QUrl(QStringLiteral("http://127.0.0.1:9/")));
    QVERIFY(outcome);
    QVERIFY(outcome->failed);
    QCOMPARE(outcome->status, 0);
    // Only the beginning and the end of the text are compared; what stands between them may
    // differ.
    QVERIFY2(outcome->errorText.startsWith(QStringLiteral("Brakuje modułu sieci aplikacji (")), qPrintable(outcome->errorText));
    QVERIFY(outcome->errorText.endsWith(QStringLiteral("Zainstaluj Talvomat ponownie.")));
}

// The caller (or the client) going first ends the exchange without a word.
void HttpClientTest::goneCallerHearsNothing()
{
    LocalHttpServer server;
    // The server takes requests but leaves them without an answer, so the exchange is still open
    // when the caller or the client goes.
    server.answers = false;
    HttpClient::Request request;
    request.url = QUrl(server.url(QStringLiteral("/sciezka")));
    bool heard = false;
    {
        std::unique_ptr<HttpClient> client = HttpClient::make();
        auto context = std::make_unique<QObject>();
        client->send(request, context.get(), {}, [&heard](const HttpClient::Response&) { heard = true; });
        // Waits until the request has arrived: the context then goes in the middle of an exchange,
        // not before it began.
        QTRY_COMPARE(server.requests.size(), 1);
        context.reset();
        // Turns the event loop for a while, so that a callback sent by mistake has time to set
        // heard.
        QTest::qWait(50);
    }
    {
        std::unique_ptr<HttpClient> client = HttpClient::make();
        QObject context;
        client->send(request, &context, {}, [&heard](const HttpClient::Response&) { heard = true; });
        // Two, because the same server still holds the request of the first block.
        QTRY_COMPARE(server.requests.size(), 2);
        // The other way round: the client goes while the context is still alive.
        client.reset();
        QTest::qWait(50);
    }
    QVERIFY(!heard);
}

QTEST_MAIN(HttpClientTest)
#include "HttpClientTest.moc"
