#include "TalvoBridge/BridgeClient.h"

#include "Support/ReceivedMessages.h"
#include "Support/SpoolFiles.h"
#include "Support/TempFolder.h"
#include "TalvoBridge/HookDelivery.h"
#include "TalvoBridge/UnixAddress.h"

#include "TalvoCore/Claude/BridgeSpool.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace TalvoBridge;
using namespace TalvoTest;

namespace {

// A bare listening socket that never accepts; -1 on failure.
int listenWithoutAccepting(const std::string& path, int backlog)
{
    auto address = makeUnixAddress(path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(fd, address->data(), address->length) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Fills the listen backlog with connections nobody accepts.
std::vector<int> fillBacklog(const std::string& path)
{
    auto address = makeUnixAddress(path);
    std::vector<int> queued;
    for (int i = 0; i < 1000; ++i) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(fd, address->data(), address->length) != 0) {
            ::close(fd);
            break;
        }
        queued.push_back(fd);
    }
    return queued;
}

} // namespace

TEST(BridgeClient, SendFailsQuietlyWhereNothingListens)
{
    // SIGPIPE keeps its default action here: a signal would end the test run.
    struct sigaction previous {};
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &defaults, &previous);

    TempFolder folder;
    std::string stale = folder.file("stale.sock");
    ::close(listenWithoutAccepting(stale, 1)); // leaves a socket file nobody listens on

    std::string full = folder.file("full.sock");
    int fullListener = listenWithoutAccepting(full, 0);
    ASSERT_GE(fullListener, 0);
    auto queued = fillBacklog(full);
    ASSERT_FALSE(queued.empty());

    // Only a server that is there but busy makes a line worth keeping for
    // later: nobody listening means no application runs.
    using Delivery = BridgeClient::Delivery;
    struct Case {
        const char* name;
        std::string path;
        int timeoutMs;
        Delivery expected;
    };
    const Case cases[] = {
        {"no file at the path", folder.file("missing.sock"), 50, Delivery::NobodyListens},
        {"a socket file left without a listener", stale, 50, Delivery::NobodyListens},
        {"a regular file at the path", folder.write("plain", "x"), 50, Delivery::NobodyListens},
        {"a full backlog gives up after the time-out", full, 50, Delivery::NotHandedOver},
        {"a zero time-out does not mean waiting forever", full, 0, Delivery::NotHandedOver},
        {"an empty path never reaches the abstract namespace", "", 50, Delivery::NobodyListens},
        {"a path too long for an address", folder.path() + "/" + std::string(200, 'd'), 50, Delivery::NobodyListens},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(BridgeClient::send(hookMessage("s", "E"), c.path, c.timeoutMs));
        EXPECT_EQ(BridgeClient::deliverLine(hookMessage("s", "E").encodedLine(), c.path, c.timeoutMs), c.expected);
    }
    for (int fd : queued)
        ::close(fd);
    ::close(fullListener);
    ::sigaction(SIGPIPE, &previous, nullptr);
}

TEST(BridgeClient, SendSucceedsWhenTheLineFitsEvenIfNobodyReads)
{
    TempFolder folder;
    std::string path = folder.file("bridge.sock");
    int listener = listenWithoutAccepting(path, 4);
    ASSERT_GE(listener, 0);
    std::string expected = hookMessage("s", "Czeka").encodedLine();
    EXPECT_TRUE(BridgeClient::send(hookMessage("s", "Czeka"), path, 10000));

    int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    std::string got(expected.size() + 16, '\0');
    ssize_t n = ::recv(accepted, got.data(), got.size(), MSG_WAITALL);
    ASSERT_GE(n, 0);
    got.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(got, expected) << "one line, then end of stream";
    ::close(accepted);
    ::close(listener);
}

TEST(BridgeClient, ConnectionClosedBeforeTheLineWasTakenIsTriedAgain)
{
    // The server closes the first connection without reading, as it does
    // with one that stayed silent too long; the line must arrive over a second.
    // A line larger than the socket buffer keeps the first write going until
    // that close, whatever the machine's speed.
    TempFolder folder;
    std::string path = folder.file("bridge.sock");
    int listener = listenWithoutAccepting(path, 4);
    ASSERT_GE(listener, 0);
    const std::string expected = std::string(4u << 20, 'x') + "\n";
    std::string got;
    int accepted = 0;
    std::thread server([&] {
        int first = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (first < 0)
            return;
        ++accepted;
        ::close(first);
        int second = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (second < 0)
            return;
        ++accepted;
        char piece[65536];
        for (ssize_t n; (n = ::read(second, piece, sizeof piece)) > 0;)
            got.append(piece, static_cast<std::size_t>(n));
        ::close(second);
    });
    // The time-out only stops a hang.
    EXPECT_TRUE(BridgeClient::sendLine(expected, path, 120000));
    ::shutdown(listener, SHUT_RDWR);
    server.join();
    EXPECT_EQ(accepted, 2);
    EXPECT_TRUE(got == expected) << "the whole line once, over the second connection";
    ::close(listener);
}

// Where the socket's folder is shared, another user may listen at the path:
// not a byte may reach them, neither way. (A listener of another user is
// played by expecting another user than the one that listens.)
TEST(BridgeClient, ALineGoesOnlyToAListenerOfItsUser)
{
    TempFolder folder;
    const std::string path = folder.file("bridge.sock");
    int listener = listenWithoutAccepting(path, 16);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(::mkdir((path + ".spool").c_str(), 0700), 0);
    const uid_t stranger = ::geteuid() + 1;
    const BridgeMessage message = hookMessage("s", "PreToolUse");
    EXPECT_EQ(BridgeClient::deliverLine(message.encodedLine(), path, 1000, stranger), BridgeClient::Delivery::Stranger);
    EXPECT_EQ(HookDelivery::deliver(message, path, TalvoCore::Claude::BridgeSpool::madeNow(), 500, stranger),
              HookDelivery::Delivered::Lost);
    EXPECT_TRUE(namesIn(path + ".spool").empty()) << "left for the stranger's application";
    // The user's own listener gets the line.
    EXPECT_EQ(BridgeClient::deliverLine(message.encodedLine(), path, 1000), BridgeClient::Delivery::Sent);

    std::string got;
    ASSERT_EQ(::fcntl(listener, F_SETFL, O_NONBLOCK), 0);
    for (;;) {
        int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (accepted < 0)
            break;
        char piece[4096];
        for (ssize_t n; (n = ::recv(accepted, piece, sizeof piece, MSG_DONTWAIT)) > 0;)
            got.append(piece, static_cast<std::size_t>(n));
        ::close(accepted);
    }
    EXPECT_EQ(got, message.encodedLine()) << "only the user's own listener was written to";
    ::close(listener);
}
