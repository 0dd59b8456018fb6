#include "TalvoBridge/BridgeServer.h"

#include "TalvoBridge/BridgeClient.h"
#include "TalvoBridge/BridgeError.h"
#include "TalvoBridge/HookDelivery.h"
#include "TalvoBridge/UnixAddress.h"
#include "Support/ReceivedMessages.h"
#include "Support/TempFolder.h"

#include "TalvoCore/Claude/BridgePaths.h"
#include "TalvoCore/Claude/BridgeSpool.h"
#include "TalvoCore/Files/FileIO.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <map>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <type_traits>
#include <unistd.h>

using namespace TalvoBridge;
using namespace TalvoTest;

namespace {

std::string line(const BridgeMessage& message) { return message.encodedLine(); }

} // namespace

// Outside the anonymous namespace: the test classes TEST_F derives from it have
// external linkage, and a unity batch makes GCC warn about such a base.
class BridgeServerTest : public ::testing::Test {
protected:
    TempFolder folder;
    std::string path = folder.file("support/bridge.sock");
    ReceivedMessages received;
    std::unique_ptr<BridgeServer> server = makeServer();

    std::unique_ptr<BridgeServer> makeServer()
    {
        return std::make_unique<BridgeServer>(path, received.post(), received.receiver());
    }

    // 64 clients at once, 200 messages each, each delivered as the hook
    // delivers it: through the socket when it takes the line within the
    // hook's time-out, else through the spool, which the server reads as
    // well. Every message arrives unchanged, exactly once, and each client's
    // in its order, however slow the machine: which way each took is no
    // part of the outcome. (Both ways refusing at once would take the spool
    // full and the listen backlog full, more than these messages can fill.)
    void sendFromManyClients(ReceivedMessages& sink)
    {
        constexpr int kClients = 64;
        constexpr int kMessagesEach = 200;
        std::atomic<int> lost {0};
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&, c] {
                for (int m = 0; m < kMessagesEach; ++m) {
                    BridgeMessage message = hookMessage("klient-" + std::to_string(c), "PostToolUse");
                    message.detail = std::to_string(m);
                    if (HookDelivery::deliver(message, path, TalvoCore::Claude::BridgeSpool::madeNow(), 500)
                        == HookDelivery::Delivered::Lost)
                        ++lost;
                }
            });
        }
        for (auto& client : clients)
            client.join();
        EXPECT_EQ(lost, 0);
        ASSERT_TRUE(sendSentinel(path));
        auto messages = sink.until("Koniec");
        ASSERT_EQ(messages.size(), static_cast<std::size_t>(kClients * kMessagesEach));
        std::map<std::string, std::vector<int>> byClient;
        for (const auto& message : messages) {
            ASSERT_EQ(message, [&] {
                BridgeMessage expected = hookMessage(message.session.value_or(""), "PostToolUse");
                expected.detail = message.detail;
                expected.made = message.made;
                return expected;
            }()) << "a message changed on the way";
            ASSERT_TRUE(message.made.has_value());
            byClient[*message.session].push_back(std::stoi(*message.detail));
        }
        ASSERT_EQ(byClient.size(), static_cast<std::size_t>(kClients));
        for (const auto& [client, numbers] : byClient) {
            SCOPED_TRACE(client);
            std::vector<int> expected(kMessagesEach);
            for (int m = 0; m < kMessagesEach; ++m)
                expected[m] = m;
            // One client sends one after the other, so its messages keep their order.
            EXPECT_EQ(numbers, expected);
        }
    }
};


TEST_F(BridgeServerTest, LinesOfOneConnection)
{
    server->start();
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"two lines arrive in order, empty lines and garbage are skipped",
         line(hookMessage("s", "Pierwsza")) + "\n\n" + "{nie json}\n" + line(hookMessage("s", "Druga")),
         {"Pierwsza", "Druga"}},
        {"a last line without a line feed still counts",
         line(hookMessage("s", "A")) + R"({"v":1,"type":"hook","event":"B","ts":2})", {"A", "B"}},
        {"a line that breaks the strict format is dropped",
         R"({"v":1,"type":"hook","event":"bez ts"})" "\n" R"({"v":1,"type":"inny","event":"X","ts":1})" "\n"
             + line(hookMessage("s", "Dobra")),
         {"Dobra"}},
        {"a carriage return before the line feed is white space", line(hookMessage("s", "CR")) + "\r\n", {"CR"}},
        {"nothing but garbage delivers nothing", std::string("\x00\xff\xfe\n[]\n\n", 8), {}},
        {"an empty connection delivers nothing", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sendRaw(path, c.bytes));
        ASSERT_TRUE(sendSentinel(path));
        EXPECT_EQ(eventsOf(received.until("Koniec")), c.events);
    }
}

TEST_F(BridgeServerTest, MessagesKeepEveryField)
{
    server->start();
    BridgeMessage usage;
    usage.type = BridgeMessage::Kind::Usage;
    usage.fiveHour = TalvoCore::Claude::UsageWindow {42.5, 1'765'718'000.0};
    usage.event = "usage";
    usage.ts = 1'765'700'000.125;
    BridgeMessage hook = hookMessage("8A1C0E4F-2B6D-4C1A-9E55-0123456789AB", "PreToolUse");
    hook.tool = "Bash";
    hook.detail = "ls -la /tmp/ścieżka";
    hook.message = "linia 1\nlinia 2";
    ASSERT_TRUE(BridgeClient::send(hook, path, 1000));
    ASSERT_TRUE(BridgeClient::send(usage, path, 1000));
    ASSERT_TRUE(sendSentinel(path));
    EXPECT_EQ(received.until("Koniec"), (std::vector<BridgeMessage> {hook, usage}));
}

TEST_F(BridgeServerTest, OverlongConnectionIsCutAndItsUnfinishedLineDropped)
{
    // The byte limit is under test, not the time limit: ten megabytes may take
    // longer than a hook's second to send on a loaded machine.
    server->setMessageLimit(std::chrono::minutes(10));
    server->start();
    struct Case {
        const char* name;
        std::size_t total;
        std::vector<std::string> events;
    };
    // Two short lines, then one long line that ends exactly at `total` bytes.
    const Case cases[] = {
        {"1,000,001 bytes: the line crossing the limit is dropped", BridgeServer::kMaxConnectionBytes + 1,
         {"Krótka 1", "Krótka 2"}},
        {"exactly 1,000,000 bytes ending in a line feed are delivered whole", BridgeServer::kMaxConnectionBytes,
         {"Krótka 1", "Krótka 2", "Długa"}},
        {"ten megabytes are cut as well", 10u << 20, {"Krótka 1", "Krótka 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = line(hookMessage("s", "Krótka 1")) + line(hookMessage("s", "Krótka 2"));
        BridgeMessage big = hookMessage("s", "Długa");
        big.message = "";
        std::size_t overhead = line(big).size();
        big.message = std::string(c.total - bytes.size() - overhead, 'x');
        bytes += line(big);
        ASSERT_EQ(bytes.size(), c.total);
        ASSERT_TRUE(sendRaw(path, bytes));
        ASSERT_TRUE(sendSentinel(path));
        EXPECT_EQ(eventsOf(received.until("Koniec")), c.events);
    }
}

TEST_F(BridgeServerTest, SilentClientIsClosedWithoutAMessage)
{
    server->start();
    auto address = makeUnixAddress(path);
    int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(silent, address->data(), address->length), 0);
    // A half line and then silence: the idle limit ends the connection.
    ASSERT_EQ(::send(silent, "{\"v\":1,", 7, MSG_NOSIGNAL), 7);
    char byte;
    EXPECT_EQ(::recv(silent, &byte, 1, 0), 0) << "the server must close a silent connection";
    // What the client writes now is refused, never taken and left unread:
    // the client knows to try again.
    errno = 0;
    EXPECT_EQ(::send(silent, "\n", 1, MSG_NOSIGNAL), -1);
    EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << errno;
    ::close(silent);
    ASSERT_TRUE(sendSentinel(path));
    EXPECT_TRUE(received.until("Koniec").empty());
}

TEST_F(BridgeServerTest, SlowClientDoesNotHoldUpOthers)
{
    server->start();
    auto address = makeUnixAddress(path);
    int slow = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(slow, address->data(), address->length), 0);
    std::string slowLine = line(hookMessage("wolny", "Wolny"));
    // A byte every 200 ms keeps the slow connection alive for as long as the
    // other message takes; a server serving one connection at a time would
    // never get to it.
    std::atomic<bool> othersDone {false};
    std::thread trickle([&] {
        std::size_t sent = 0;
        while (!othersDone && sent + 1 < slowLine.size()) {
            ::send(slow, slowLine.data() + sent++, 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    ASSERT_TRUE(BridgeClient::send(hookMessage("szybki", "Szybki"), path, 1000));
    ASSERT_TRUE(sendSentinel(path));
    auto before = received.until("Koniec");
    othersDone = true;
    trickle.join();
    EXPECT_EQ(eventsOf(before), std::vector<std::string> {"Szybki"});
}

// A byte now and then does not keep a connection: its whole message has a
// deadline. (Far above it, the test's own limit only ends a regression.)
TEST_F(BridgeServerTest, TricklingClientIsClosedAtItsMessageDeadline)
{
    server->start();
    auto address = makeUnixAddress(path);
    int trickling = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(trickling, address->data(), address->length), 0);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() < giveUp) {
        closed = ::send(trickling, "{", 1, MSG_NOSIGNAL) != 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::close(trickling);
    EXPECT_TRUE(closed) << "a client sending a byte every 50 ms kept its connection";
    ASSERT_TRUE(sendSentinel(path));
    EXPECT_TRUE(received.until("Koniec").empty());
}

TEST_F(BridgeServerTest, SocketFileAndFolderArePrivate)
{
    server->start();
    EXPECT_TRUE(S_ISSOCK(modeOf(path)));
    EXPECT_EQ(modeOf(path) & 07777, 0600u);
    EXPECT_EQ(modeOf(folder.file("support")) & 07777, 0700u);

    // An existing folder keeps its own mode.
    server->stop();
    ::chmod(folder.file("support").c_str(), 0755);
    server->start();
    EXPECT_EQ(modeOf(folder.file("support")) & 07777, 0755u);
}

TEST_F(BridgeServerTest, OnlyASocketNobodyAnswersOnIsReplaced)
{
    // A socket left by a run that crashed: bound, never unlinked, nobody listening.
    TalvoCore::Files::createDirectories(folder.file("support"));
    auto address = makeUnixAddress(path);
    ASSERT_TRUE(address);
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(stale, address->data(), address->length), 0);
    ::close(stale);
    server->start();
    ASSERT_TRUE(sendSentinel(path));
    EXPECT_TRUE(received.until("Koniec").empty());
    server->stop();

    // Anything else stays as it was, and the server runs without a bridge.
    folder.write("support/bridge.sock", "plik użytkownika");
    try {
        server->start();
        ADD_FAILURE() << "a regular file was replaced";
    } catch (const BridgeError& error) {
        EXPECT_EQ(error.kind(), BridgeError::Kind::NotASocket);
    }
    EXPECT_FALSE(server->isListening());
    EXPECT_EQ(readText(path), "plik użytkownika");
    ::unlink(path.c_str());

    ReceivedMessages receivedByOther;
    BridgeServer other(path, receivedByOther.post(), receivedByOther.receiver());
    other.start();
    try {
        server->start();
        ADD_FAILURE() << "a running server's socket was replaced";
    } catch (const BridgeError& error) {
        EXPECT_EQ(error.kind(), BridgeError::Kind::InUse);
    }
    ASSERT_TRUE(sendSentinel(path));
    EXPECT_TRUE(receivedByOther.until("Koniec").empty()) << "the running server still answers";
}

// Whoever may write in the socket's folder could put their own socket in the
// bridge's place and receive what the hooks send (where the data path is too
// long, the socket moves to a folder under XDG_RUNTIME_DIR, which another
// user may have made first). Such a folder is not used: nothing is created,
// removed or bound in it, and start says why, for the application's log.
TEST_F(BridgeServerTest, ASocketFolderOthersMayWriteInIsNotUsed)
{
    struct Case {
        const char* name;
        unsigned mode;
        bool foreign = false; ///< given to another user (root only)
        bool used = false;
    };
    const Case cases[] = {
        {"open to everyone", 0777},
        {"open to its group", 0770},
        {"others may write", 0703},
        {"sticky but shared, like /tmp", 01777},
        {"another user's, even closed", 0700, true},
        {"private", 0700, false, true},
        {"readable by others, the support folder's usual mode", 0755, false, true},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.foreign && ::geteuid() != 0)
            continue;
        const std::string shared = folder.file("wspolny" + std::to_string(index++));
        ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(shared.c_str(), c.mode), 0);
        if (c.foreign) {
            ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
        }
        // A socket somebody left there: a stale one would be replaced.
        const std::string socket = shared + "/bridge.sock";
        auto address = makeUnixAddress(socket);
        int planted = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::bind(planted, address->data(), address->length), 0);
        ::close(planted);
        ReceivedMessages sink;
        BridgeServer candidate(socket, sink.post(), sink.receiver());
        if (c.used) {
            EXPECT_NO_THROW(candidate.start());
            EXPECT_TRUE(candidate.isListening());
            continue;
        }
        try {
            candidate.start();
            ADD_FAILURE() << "the server started in a folder others control";
        } catch (const BridgeError& error) {
            EXPECT_EQ(error.kind(), BridgeError::Kind::UnsafeFolder);
            EXPECT_EQ(std::string(error.what()),
                      "katalog gniazda należy do innego użytkownika albo mogą w nim pisać inni: " + shared);
        }
        EXPECT_FALSE(candidate.isListening());
        EXPECT_TRUE(S_ISSOCK(modeOf(socket))) << "what stood there was touched";
        EXPECT_FALSE(TalvoCore::Files::exists(socket + ".spool")) << "a spool was made there";
    }
}

TEST_F(BridgeServerTest, StopRemovesOnlyItsOwnSocket)
{
    server->start();
    server->stop();
    EXPECT_FALSE(TalvoCore::Files::exists(path));
    server->stop();

    // Server A stops after its file was removed and server B took the path: B keeps its file.
    server->start();
    ::unlink(path.c_str());
    ReceivedMessages receivedByB;
    BridgeServer b(path, receivedByB.post(), receivedByB.receiver());
    b.start();
    server->stop();
    EXPECT_TRUE(S_ISSOCK(modeOf(path)));
    ASSERT_TRUE(sendSentinel(path));
    EXPECT_TRUE(receivedByB.until("Koniec").empty());
}

TEST_F(BridgeServerTest, MessagePostedBeforeTheServerGoesIsStillDelivered)
{
    server->start();
    ASSERT_TRUE(BridgeClient::send(hookMessage("s", "Ostatnia"), path, 1000));
    ASSERT_TRUE(received.waitForQueued(1));
    server.reset();
    EXPECT_FALSE(TalvoCore::Files::exists(path)) << "releasing the server stops it";
    received.runQueued();
    EXPECT_EQ(eventsOf(received.delivered()), std::vector<std::string> {"Ostatnia"});
}

TEST_F(BridgeServerTest, PeerOfAnotherUserIsTurnedAway)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    server->start();
    // Opened to everyone, so only the credential check stands in the way.
    ::chmod(folder.path().c_str(), 0755);
    ::chmod(folder.file("support").c_str(), 0755);
    ::chmod(path.c_str(), 0666);
    std::string stranger = line(hookMessage("obcy", "Obcy"));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(sendRaw(path, stranger) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user could not even connect";
    ASSERT_TRUE(sendSentinel(path));
    EXPECT_TRUE(received.until("Koniec").empty());
}

TEST_F(BridgeServerTest, ManyConcurrentClientsLoseNothing)
{
    // Handed over as each round of reading ends, and gathered over an
    // interval (the application's 100 ms: within it the backlog is taken in
    // as a whole, thousands of connections at a time).
    for (const auto interval : {std::chrono::milliseconds(0), std::chrono::milliseconds(20),
                                std::chrono::milliseconds(100)}) {
        SCOPED_TRACE("hand-over interval " + std::to_string(interval.count()) + " ms");
        ReceivedMessages sink;
        BridgeServer gathering(path, sink.post(), sink.receiver(), interval);
        gathering.start();
        sendFromManyClients(sink);
    }
}

TEST_F(BridgeServerTest, MessagesWithinTheIntervalAreHandedOverTogether)
{
    // An interval no test run reaches: what follows the first message is
    // handed over when the server stops.
    server = std::make_unique<BridgeServer>(path, received.post(), received.receiver(), std::chrono::minutes(10));
    server->start();
    ASSERT_TRUE(BridgeClient::send(hookMessage("s", "Pierwsza"), path, 1000));
    ASSERT_TRUE(received.waitForQueued(1)) << "a message after a quiet spell goes at once";
    for (const char* event : {"Druga", "Trzecia", "Czwarta"})
        ASSERT_TRUE(BridgeClient::send(hookMessage("s", event), path, 1000));
    EXPECT_FALSE(received.waitForQueued(2, std::chrono::milliseconds(300))) << "the others wait for the interval's end";
    server.reset();
    received.runQueued();
    EXPECT_EQ(eventsOf(received.delivered()), (std::vector<std::string> {"Pierwsza", "Druga", "Trzecia", "Czwarta"}));
    EXPECT_EQ(received.handOvers(), 2);
}

TEST_F(BridgeServerTest, MessagesStillInTheBacklogAreHandedOverAtStop)
{
    server = std::make_unique<BridgeServer>(path, received.post(), received.receiver(), std::chrono::minutes(10));
    server->start();
    ASSERT_TRUE(BridgeClient::send(hookMessage("s", "Pierwsza"), path, 1000));
    ASSERT_TRUE(received.waitForQueued(1));
    // Within the burst's spacing after that accept: these are still in the
    // listen backlog when the server stops.
    for (const char* event : {"Druga", "Trzecia"})
        ASSERT_TRUE(BridgeClient::send(hookMessage("s", event), path, 1000));
    server.reset();
    received.runQueued();
    EXPECT_EQ(eventsOf(received.delivered()), (std::vector<std::string> {"Pierwsza", "Druga", "Trzecia"}));
}

TEST_F(BridgeServerTest, LargeLineWithinABurstIsTakenInBeforeTheHandOver)
{
    // A line four times the socket's send buffer blocks its client until the
    // server reads. Within a burst the server takes in its backlog by its own
    // clock, not only at the hand-over: with an interval no test run reaches,
    // the line still goes in whole, however slow the machine (the client's
    // time-out is far past the burst's spacing, so it only ends a send the
    // server never reads), and is handed over with the rest at the stop.
    server = std::make_unique<BridgeServer>(path, received.post(), received.receiver(), std::chrono::minutes(10));
    server->start();
    ASSERT_TRUE(BridgeClient::send(hookMessage("s", "Mała"), path, 1000));
    ASSERT_TRUE(received.waitForQueued(1)) << "a message after a quiet spell goes at once and starts the burst";
    std::vector<BridgeMessage> sent;
    for (const char* event : {"Duża", "Większa"}) {
        BridgeMessage large = hookMessage("s", event);
        large.message = std::string(900'000, 'x');
        ASSERT_TRUE(BridgeClient::send(large, path, 60'000)) << event;
        sent.push_back(large);
    }
    server.reset();
    received.runQueued();
    auto messages = received.delivered();
    ASSERT_EQ(eventsOf(messages), (std::vector<std::string> {"Mała", "Duża", "Większa"}));
    EXPECT_EQ(messages[1], sent[0]);
    EXPECT_EQ(messages[2], sent[1]);
    EXPECT_EQ(received.handOvers(), 2);
}

TEST_F(BridgeServerTest, UnusablePathsAreRefused)
{
    std::string maxPath = folder.path() + "/";
    maxPath += std::string(TalvoCore::Claude::BridgePaths::maxSocketPathLength() - maxPath.size(), 's');
    struct Case {
        const char* name;
        std::string path;
        std::optional<BridgeError::Kind> error;
    };
    const Case cases[] = {
        {"the longest path that fits binds", maxPath, std::nullopt},
        {"one byte more is too long", maxPath + "x", BridgeError::Kind::PathTooLong},
        {"an empty path would be the abstract namespace", "", BridgeError::Kind::InvalidPath},
        {"a NUL byte would cut the path", std::string("/tmp/a\0b", 8), BridgeError::Kind::InvalidPath},
        {"a parent that is a file", folder.write("plik", "") + "/bridge.sock", BridgeError::Kind::Bind},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReceivedMessages sink;
        BridgeServer candidate(c.path, sink.post(), sink.receiver());
        if (!c.error) {
            EXPECT_NO_THROW(candidate.start());
            EXPECT_TRUE(sendSentinel(c.path));
            EXPECT_TRUE(sink.until("Koniec").empty());
            continue;
        }
        try {
            candidate.start();
            ADD_FAILURE() << "start did not throw";
        } catch (const BridgeError& error) {
            EXPECT_EQ(error.kind(), *c.error);
            EXPECT_FALSE(candidate.isListening());
        }
        EXPECT_FALSE(BridgeClient::send(hookMessage("s", "E"), c.path, 50));
    }
}

TEST(BridgeError, DescriptionsAreSentences)
{
    static_assert(std::is_base_of_v<TalvoCore::Support::UserError, BridgeError>);
    struct Case {
        BridgeError error;
        std::string text;
    };
    const Case cases[] = {
        {BridgeError(BridgeError::Kind::Bind, EACCES), "nie można przypisać gniazda do ścieżki: brak uprawnień"},
        {BridgeError(BridgeError::Kind::Socket, EMFILE), "nie można utworzyć gniazda: Too many open files"},
        {BridgeError(BridgeError::Kind::Listen, EINVAL), "gniazdo nie może przyjmować połączeń: Invalid argument"},
        {BridgeError(BridgeError::Kind::InvalidPath), "ścieżka gniazda jest pusta albo zawiera bajt zerowy"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.what(), c.text);
    EXPECT_EQ(BridgeError(BridgeError::Kind::Bind, 1), BridgeError(BridgeError::Kind::Bind, 1));
    EXPECT_FALSE(BridgeError(BridgeError::Kind::Bind, 1) == BridgeError(BridgeError::Kind::Listen, 1));
}
