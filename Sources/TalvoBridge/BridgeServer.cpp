#include "TalvoBridge/BridgeServer.h"

#include "TalvoBridge/BridgeError.h"
#include "TalvoBridge/UnixAddress.h"

#include "TalvoCore/Claude/BridgePaths.h"
#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Support/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace TalvoBridge {

namespace Claude = TalvoCore::Claude;

namespace {

using Clock = std::chrono::steady_clock;

// Connections taken from the backlog in one round: a flood of hooks does not
// hold up the open connections' reading or the hand-over (nor the stop).
constexpr std::size_t kMaxAcceptsPerRound = 4096;

struct Connection {
    TalvoCore::Support::FileDescriptor fd;
    std::string bytes;
    /// The whole message must have come by then, however it trickles.
    Clock::time_point deadline;
    /// When it was accepted or last brought a byte.
    Clock::time_point lastActive;
};

enum class Ending {
    EndOfStream, ///< the client closed, failed or fell silent: every piece counts
    Cut,         ///< the size limit was reached: the unfinished piece is dropped
};

bool sameUser(int fd, uid_t user)
{
    struct ucred peer {};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer)
        return false;
    return peer.uid == user;
}

// An earlier run's socket would make bind fail; it is removed only when no
// server answers on it. A live server's socket, or a file of any other kind,
// is somebody's: start fails and says so.
void removeStaleSocket(const std::string& path, const UnixAddress& address)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return; // nothing there, or unreachable: bind reports it
    if (!S_ISSOCK(st.st_mode))
        throw BridgeError(BridgeError::Kind::NotASocket);
    TalvoCore::Support::FileDescriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe)
        throw BridgeError(BridgeError::Kind::Socket, errno);
    int connected = ::connect(probe.get(), address.data(), address.length);
    int code = errno;
    probe.reset();
    if (connected == 0 || code == EAGAIN || code == EINPROGRESS)
        throw BridgeError(BridgeError::Kind::InUse); // a full backlog is a live server too
    if (code != ECONNREFUSED)
        throw BridgeError(BridgeError::Kind::Bind, code);
    ::unlink(path.c_str());
}

// Ends a connection whatever it is doing. Reading is shut before the last
// look, atomically with the client's writes: a line written before it is
// still read here, and a later write fails in the client (which tries again)
// instead of vanishing unread with the connection.
Ending endNow(Connection& connection);

std::vector<Claude::BridgeMessage> decodeLines(std::string_view bytes, Ending ending)
{
    if (ending == Ending::Cut) {
        auto lastFeed = bytes.rfind('\n');
        bytes = lastFeed == std::string_view::npos ? std::string_view() : bytes.substr(0, lastFeed);
    }
    std::vector<Claude::BridgeMessage> messages;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos)
            end = bytes.size();
        if (end > start)
            if (auto message = Claude::BridgeMessage::decode(bytes.substr(start, end - start)))
                messages.push_back(std::move(*message));
        start = end + 1;
    }
    return messages;
}

// Reads what the connection has without waiting. Returns the ending when the
// connection is finished, nullopt when more may come. Two receives go in one
// call: a hook has usually written its line and closed by the time it is
// read, so the second finds the end of the stream, and the connection takes
// one system call where two reads took two.
std::optional<Ending> readAvailable(Connection& connection)
{
    char first[65536];
    char second[4096];
    for (;;) {
        const std::size_t room = BridgeServer::kMaxConnectionBytes - connection.bytes.size();
        if (room == 0)
            return Ending::Cut;
        iovec parts[2] = {{first, std::min(room, sizeof first)}, {second, std::min(room - std::min(room, sizeof first), sizeof second)}};
        // A receive into no room would read as the end of the stream.
        const unsigned int count = parts[1].iov_len > 0 ? 2 : 1;
        mmsghdr messages[2] {};
        for (unsigned int i = 0; i < count; ++i) {
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int received = ::recvmmsg(connection.fd.get(), messages, count, MSG_DONTWAIT, nullptr);
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return std::nullopt;
        if (received <= 0)
            return Ending::EndOfStream;
        for (int i = 0; i < received; ++i) {
            const std::size_t length = messages[i].msg_len;
            if (length == 0)
                return Ending::EndOfStream;
            connection.bytes.append(static_cast<const char*>(parts[i].iov_base), length);
            connection.lastActive = Clock::now();
        }
        // Fewer than asked: the last found nothing yet (or failed, which the
        // next receive reports).
        if (static_cast<unsigned int>(received) < count)
            return std::nullopt;
    }
}

Ending endNow(Connection& connection)
{
    ::shutdown(connection.fd.get(), SHUT_RD);
    return readAvailable(connection).value_or(Ending::EndOfStream);
}

} // namespace

BridgeServer::BridgeServer(std::string socketPath, Post post, Receiver onMessage,
                           std::chrono::milliseconds handOverInterval)
    : m_path(std::move(socketPath))
    , m_post(std::move(post))
    , m_onMessage(std::move(onMessage))
    , m_handOverInterval(std::max(handOverInterval, std::chrono::milliseconds(0)))
{
}

BridgeServer::~BridgeServer() { stop(); }

void BridgeServer::start()
{
    if (isListening())
        return;
    auto address = makeUnixAddress(m_path);
    if (!address) {
        bool invalid = m_path.empty() || m_path.find('\0') != std::string::npos;
        throw BridgeError(invalid ? BridgeError::Kind::InvalidPath : BridgeError::Kind::PathTooLong);
    }
    std::string folder = TalvoCore::Files::parentPath(m_path);
    if (!folder.empty()) {
        try {
            Claude::BridgePaths::createPrivateDirectory(folder);
        } catch (const std::exception&) {
            // bind reports the problem if the folder really is unusable.
        }
    }
    removeStaleSocket(m_path, *address);

    TalvoCore::Support::FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        throw BridgeError(BridgeError::Kind::Socket, errno);
    if (::bind(fd.get(), address->data(), address->length) != 0) {
        int code = errno;
        throw BridgeError(BridgeError::Kind::Bind, code);
    }
    // Until this chmod the file has the umask's mode; peers of another user
    // who connect in that moment are still turned away by the credential check.
    if (::chmod(m_path.c_str(), 0600) != 0) {
        int code = errno;
        ::unlink(m_path.c_str());
        throw BridgeError(BridgeError::Kind::Bind, code);
    }
    struct stat bound {};
    if (::stat(m_path.c_str(), &bound) == 0) {
        m_socketDevice = bound.st_dev;
        m_socketInode = bound.st_ino;
    }
    if (::listen(fd.get(), kBacklog) != 0) {
        int code = errno;
        throw BridgeError(BridgeError::Kind::Listen, code);
    }
    TalvoCore::Support::FileDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) {
        int code = errno;
        ::unlink(m_path.c_str());
        throw BridgeError(BridgeError::Kind::Socket, code);
    }
    m_fd = std::move(fd);
    m_wake = std::move(wake);
    m_thread = std::thread([this] { serve(); });
}

void BridgeServer::stop()
{
    if (!isListening())
        return;
    std::uint64_t one = 1;
    (void)!::write(m_wake.get(), &one, sizeof one);
    m_thread.join();
    m_fd.reset();
    m_wake.reset();
    struct stat current {};
    if (::stat(m_path.c_str(), &current) == 0 && current.st_dev == m_socketDevice && current.st_ino == m_socketInode)
        ::unlink(m_path.c_str());
    m_socketDevice = 0;
    m_socketInode = 0;
}

void BridgeServer::serve()
{
    std::deque<Connection> connections;
    std::vector<pollfd> fds;

    // Decoded messages not yet handed over, and when the last hand-over was.
    std::vector<Task> gathered;
    std::optional<Clock::time_point> handedOver;

    auto finish = [this, &gathered](Connection& connection, Ending ending) {
        connection.fd.reset();
        try {
            for (auto& message : decodeLines(connection.bytes, ending))
                gathered.push_back([receiver = m_onMessage, message = std::move(message)] { receiver(message); });
        } catch (const std::exception&) {
            // Out of memory for one connection's messages: they are lost, the
            // server goes on (an exception leaving this thread would end the
            // application).
        }
        connection.bytes.clear();
        connection.bytes.shrink_to_fit();
    };
    auto handOver = [this, &gathered, &handedOver](Clock::time_point now) {
        if (gathered.empty())
            return;
        try {
            m_post(std::exchange(gathered, {}));
        } catch (const std::exception&) {
            gathered.clear(); // out of memory, as above
        }
        handedOver = now;
    };

    // Out of descriptors or memory, accept fails while the listening socket
    // stays readable: pausing accepts keeps the loop from spinning.
    std::optional<Clock::time_point> acceptPausedUntil;
    // Within a burst, when the backlog is taken in next. Nothing read within
    // the interval after a hand-over is handed over before its end, so waking
    // for every connection would only cost: the backlog is taken in by the
    // clock, every kBurstAcceptSpacing and at the hand-over, in whole, without
    // polling the listening socket. A hand-over that finds nothing ends the
    // burst: after a quiet spell the first connection wakes the thread at once.
    std::optional<Clock::time_point> takeInAt;

    // Accepts what waits in the backlog and reads the connections at once: a
    // hook has usually written its line and closed by then, which saves
    // another round of poll per connection. They are read in the order they
    // were taken in, older ones again too: a client connects anew only once
    // it has written and closed its connection before, so the line of one
    // taken in before it arrived is complete when the next one is read, and
    // the client's messages keep their order.
    // The server's own user, asked once rather than at every connection.
    const uid_t user = ::geteuid();
    auto eraseFinished = [&connections] {
        connections.erase(std::remove_if(connections.begin(), connections.end(),
                                         [](const Connection& c) { return !c.fd; }),
                          connections.end());
    };
    auto readAll = [&] {
        for (Connection& connection : connections)
            if (connection.fd)
                if (auto ending = readAvailable(connection))
                    finish(connection, *ending);
        // A finished one holds no place among the open.
        eraseFinished();
    };
    // Every place taken and another connection waiting: the one that has
    // been quiet longest gives way. Clients that connect and say nothing
    // (or dribble) can then never keep a hook out; one of them that was a
    // hook held up between connect and write finds its write refused, and
    // tries again.
    auto makeRoom = [&] {
        auto quietest = std::min_element(connections.begin(), connections.end(),
                                         [](const Connection& a, const Connection& b) { return a.lastActive < b.lastActive; });
        finish(*quietest, endNow(*quietest));
        connections.erase(quietest);
    };
    auto acceptPending = [&] {
        // Those done by now free their places before anybody is made to give
        // way (a burst of hooks); once reading frees none (idle connections
        // hold them all), the quietest gives way without reading them all
        // again for each new one.
        bool readingFrees = true;
        for (std::size_t attempts = 0; attempts < kMaxAcceptsPerRound; ++attempts) {
            TalvoCore::Support::FileDescriptor client(::accept4(m_fd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!client) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    acceptPausedUntil = Clock::now() + std::chrono::milliseconds(100);
                break;
            }
            if (!sameUser(client.get(), user))
                continue;
            if (connections.size() >= kMaxOpenConnections && readingFrees) {
                readAll();
                readingFrees = connections.size() < kMaxOpenConnections;
            }
            if (connections.size() >= kMaxOpenConnections)
                makeRoom();
            const auto now = Clock::now();
            connections.push_back({std::move(client), {}, now + std::chrono::milliseconds(kMessageLimitMs), now});
        }
        readAll();
    };

    for (;;) {
        auto now = Clock::now();
        if (acceptPausedUntil && now >= *acceptPausedUntil)
            acceptPausedUntil.reset();
        bool acceptMore = !acceptPausedUntil && !takeInAt;
        std::optional<Clock::time_point> wakeAt = acceptPausedUntil;
        if (takeInAt)
            wakeAt = wakeAt ? std::min(*wakeAt, *takeInAt) : *takeInAt;
        if (!gathered.empty() && handedOver) {
            const auto due = *handedOver + m_handOverInterval;
            wakeAt = wakeAt ? std::min(*wakeAt, due) : due;
        }
        fds.clear();
        fds.push_back({m_wake.get(), POLLIN, 0});
        fds.push_back({acceptMore ? m_fd.get() : -1, POLLIN, 0});
        for (const auto& connection : connections) {
            fds.push_back({connection.fd.get(), POLLIN, 0});
            wakeAt = wakeAt ? std::min(*wakeAt, connection.deadline) : connection.deadline;
        }
        int wait = -1;
        if (wakeAt)
            wait = static_cast<int>(std::clamp<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(*wakeAt - now).count() + 1, 0, 60'000));
        int ready = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), wait);
        if ((ready < 0 && errno != EINTR) || (ready > 0 && fds[0].revents)) {
            // What hooks finished writing before the stop is delivered with
            // the rest; a connection still open is dropped, as any other.
            acceptPending();
            handOver(Clock::now());
            break;
        }

        // Older connections first, so a hook that finished before the next
        // one started is also delivered first.
        now = Clock::now();
        for (std::size_t i = 0; i < connections.size(); ++i) {
            Connection& connection = connections[i];
            std::optional<Ending> ending;
            if (ready > 0 && fds[i + 2].revents)
                ending = readAvailable(connection);
            if (!ending && now >= connection.deadline)
                ending = endNow(connection);
            if (ending)
                finish(connection, *ending);
        }
        const bool takeInNow = takeInAt && now >= *takeInAt;
        eraseFinished();
        if ((ready > 0 && fds[1].revents) || (takeInNow && !acceptPausedUntil))
            acceptPending();
        if (!handedOver || now >= *handedOver + m_handOverInterval) {
            const bool burst = !gathered.empty() && m_handOverInterval.count() > 0;
            handOver(now);
            takeInAt.reset();
            if (burst)
                takeInAt = now + std::min(kBurstAcceptSpacing, m_handOverInterval);
        } else if (takeInNow) {
            takeInAt = std::min(now + kBurstAcceptSpacing, *handedOver + m_handOverInterval);
        }
    }

}

} // namespace TalvoBridge
