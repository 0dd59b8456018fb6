// The HTTP client as the application gets it: the module loaded from the
// program's folder (here the build's), its answers, failures and streamed
// bodies against a server on 127.0.0.1, and the stand-in that explains a
// missing module in Polish.

#include "Net/HttpClient.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <optional>

namespace {

/// Keeps each whole request it receives (head and body); answers with
/// `answer` unless it is empty, in which case it keeps the line open.
class RecordingServer : public QObject {
public:
    RecordingServer()
    {
        // No port is given, so the system picks a free one and url() asks for it. Parallel runs
        // cannot collide on a fixed number.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            // One buffer per connection, kept alive by the handler that captures it: a request may
            // arrive in several pieces, and each call has to go on from the bytes already read.
            auto received = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
                *received += socket->readAll();
                // The blank line ends the head. Until it has come, the handler returns and waits
                // for the next piece.
                const qsizetype headEnd = received->indexOf("\r\n\r\n");
                if (headEnd < 0)
                    return;
                // Stays 0 when the request names no length, as a GET without a body does; such a
                // request is whole once its head is.
                qsizetype length = 0;
                // Header names are case-insensitive, hence the lowering. Splitting at the line
                // feed leaves a carriage return on the line, which trimmed() takes off along with
                // the space after the 15 characters of "content-length:".
                for (const QByteArray& line : received->left(headEnd).split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                // The 4 is the blank line's own bytes. For the body "treść" the length is 7, as ś
                // and ć take two bytes each in UTF-8, so the request is whole at headEnd + 11.
                if (received->size() < headEnd + 4 + length)
                    return;
                // Recorded before the answer is considered, so a test can wait for a request to
                // arrive even when the server stays silent.
                requests.append(*received);
                if (answer.isEmpty())
                    return;
                socket->write(answer);
                // The socket closes only after the written answer has gone out, so a large body is
                // not cut short. It also keeps the promise of "Connection: close".
                socket->disconnectFromHost();
            });
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/sciezka").arg(m_server.serverPort())); }

    QByteArray answer;
    QList<QByteArray> requests;

private:
    QTcpServer m_server;
};

// The length is counted in bytes from the body itself: answerWith(201, "gotowe") announces 6. The
// client can then tell a whole answer from a broken one.
QByteArray answerWith(int status, const QByteArray& body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\nConnection: close\r\n\r\n" + body;
}

/// Sends and waits for the outcome (or gives up after a few seconds).
std::optional<HttpClient::Response> exchange(HttpClient& client, const HttpClient::Request& request,
                                             std::function<void(const QByteArray&)> received = {})
{
    // Lives only as long as this call. If the wait runs out, its end also ends the exchange, so
    // the callback cannot write to an `outcome` that is gone; goneCallerHearsNothing checks that
    // rule.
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
    // The method and the rest keep their defaults; moduleSendsAndAnswers checks that this goes out
    // as a GET.
    HttpClient::Request request;
    request.url = url;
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
    // The folder is named outright here, while the other tests that need the module rely on the
    // default of make().
    std::unique_ptr<HttpClient> client = HttpClient::make(QStringLiteral(TALVO_NET_MODULE_DIR));
    RecordingServer server;
    server.answer = answerWith(201, "gotowe");

    HttpClient::Request request;
    request.method = "POST";
    request.url = server.url();
    request.headers = {{"X-Tytul", "Sesja czeka"}, {"User-Agent", "Talvomat/1.2"}};
    request.body = "treść";
    request.timeoutMs = 5000;
    const auto outcome = exchange(*client, request);
    QVERIFY(outcome);
    QCOMPARE(outcome->status, 201);
    QVERIFY(!outcome->failed);
    QCOMPARE(outcome->body, QByteArray("gotowe"));

    QCOMPARE(server.requests.size(), 1);
    const QByteArray sent = server.requests.first();
    QVERIFY(sent.startsWith("POST /sciezka HTTP/1.1\r\n"));
    QVERIFY(sent.contains("X-Tytul: Sesja czeka\r\n"));
    QVERIFY(sent.contains("User-Agent: Talvomat/1.2\r\n"));
    // The body must follow the blank line at once and end the request, so this also catches bytes
    // added after it.
    QVERIFY(sent.endsWith("\r\n\r\n" + QByteArray("treść")));

    // A plain GET carries no body.
    server.answer = answerWith(200, "{}");
    // The same client and server are used again, so a client has to manage more than one exchange;
    // the new request is the last one recorded.
    const auto plain = get(*client, server.url());
    QVERIFY(plain);
    QCOMPARE(plain->status, 200);
    QVERIFY(server.requests.last().startsWith("GET /sciezka HTTP/1.1\r\n"));
}

void HttpClientTest::bodyHandedOutAsItArrives()
{
    std::unique_ptr<HttpClient> client = HttpClient::make();
    RecordingServer server;
    // Large enough to come in many reads. Only the joined chunks are compared, since how the bytes
    // are divided is up to the network.
    const QByteArray body(300000, 'z');
    server.answer = answerWith(200, body);
    QByteArray chunks;
    const auto outcome = get(*client, server.url(), [&chunks](const QByteArray& chunk) { chunks += chunk; });
    QVERIFY(outcome);
    QCOMPARE(outcome->status, 200);
    QCOMPARE(chunks, body);
    // With a receiver given, the bytes go to it alone and the response does not hold a second
    // copy.
    QVERIFY(outcome->body.isEmpty());
}

void HttpClientTest::failuresKeepStatusAndWords()
{
    std::unique_ptr<HttpClient> client = HttpClient::make();
    // An error status is an answer: its status stays.
    RecordingServer server;
    server.answer = answerWith(404, "brak");
    const auto missing = get(*client, server.url());
    QVERIFY(missing);
    QCOMPARE(missing->status, 404);
    // Both hold at once: `failed` is set although a status came, so a caller tells an error answer
    // from a lost connection by the status, 404 here and 0 below.
    QVERIFY(missing->failed);

    // Nobody listening: no status, the network layer's words.
    QTcpServer closed;
    // Listening for a moment yields a port that was free just now; once closed, a connection to it
    // is refused.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const auto refused = get(*client, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
    QVERIFY(refused);
    QCOMPARE(refused->status, 0);
    QVERIFY(refused->failed);
    QVERIFY(!refused->errorText.isEmpty());
}

void HttpClientTest::missingModuleExplainsInPolish()
{
    // The folder does not exist, yet make() still returns a client. The failure comes through the
    // ordinary callback, so callers need no null check for this case.
    std::unique_ptr<HttpClient> client = HttpClient::make(QStringLiteral("/nie/ma/takiego/folderu"));
    const auto outcome = get(*client, QUrl(QStringLiteral("http://127.0.0.1:9/")));
    QVERIFY(outcome);
    QVERIFY(outcome->failed);
    QCOMPARE(outcome->status, 0);
    // Only the start and the end are compared; the detail in parentheses is printed if the check
    // fails.
    QVERIFY2(outcome->errorText.startsWith(QStringLiteral("Brakuje modułu sieci aplikacji (")), qPrintable(outcome->errorText));
    QVERIFY(outcome->errorText.endsWith(QStringLiteral("Zainstaluj Talvomat ponownie.")));
}

// The caller (or the client) going first ends the exchange without a word.
void HttpClientTest::goneCallerHearsNothing()
{
    RecordingServer server; // answers nothing
    HttpClient::Request request;
    request.url = server.url();
    bool heard = false;
    {
        std::unique_ptr<HttpClient> client = HttpClient::make();
        auto context = std::make_unique<QObject>();
        client->send(request, context.get(), {}, [&heard](const HttpClient::Response&) { heard = true; });
        // Waits until the request has reached the server, so the context goes in the middle of an
        // exchange and not before it began.
        QTRY_COMPARE(server.requests.size(), 1);
        context.reset();
        // Runs the event loop a little longer, giving a late callback the chance to show itself.
        QTest::qWait(50);
    }
    {
        std::unique_ptr<HttpClient> client = HttpClient::make();
        QObject context;
        client->send(request, &context, {}, [&heard](const HttpClient::Response&) { heard = true; });
        // The server is shared by both blocks and already holds the first request, hence 2.
        QTRY_COMPARE(server.requests.size(), 2);
        // The other order: the client goes while the caller's context still lives.
        client.reset();
        QTest::qWait(50);
    }
    QVERIFY(!heard);
}

QTEST_MAIN(HttpClientTest)
#include "HttpClientTest.moc"
