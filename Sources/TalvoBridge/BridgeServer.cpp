#include "TalvoBridge/BridgeServer.h"

#include "TalvoBridge/BridgeError.h"
#include "TalvoBridge/BridgeLines.h"
#include "TalvoBridge/MessageOrder.h"
#include "TalvoBridge/UnixAddress.h"

#include "TalvoCore/Claude/BridgePaths.h"
#include "TalvoCore/Claude/BridgeSpool.h"
#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Support/FileDescriptor.h"
#include "TalvoCore/Support/Time.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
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
// Before the spool's messages are handed over, the backlog is taken in until
// it is empty, or this many rounds of it have been taken: the kernel's
// largest backlog and more, without a flood holding the thread for ever.
constexpr int kMaxTakeInRoundsBeforeSpool = 4;
// While the last look found files in the spool, it is looked at again this
// long after, reports or not: files written in place are not reported.
constexpr std::chrono::seconds kSpoolLookInterval {1};

// Places in the poll set: the wake descriptor, the listening socket, the
// spool's watch, then the connections.
constexpr std::size_t kListeningSlot = 1;
constexpr std::size_t kSpoolSlot = 2;
constexpr std::size_t kFirstConnectionSlot = 3;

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

// The socket's folder must be the user's and closed to others' writing (a
// support folder of 0755 is fine): whoever may write in it could replace the
// socket with their own and receive what the hooks send. A path that is no
// folder at all is left to bind to report.
void requireOwnFolder(const std::string& folder)
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    if (st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)
        throw BridgeError(BridgeError::Kind::UnsafeFolder, 0, folder);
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

double secondsSinceBoot()
{
    struct timespec now {};
#if defined(CLOCK_BOOTTIME)
    ::clock_gettime(CLOCK_BOOTTIME, &now);
#else
    ::clock_gettime(CLOCK_MONOTONIC, &now);
#endif
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The spool beside the socket at `path`, created when missing, and its watch.
std::pair<SpoolReader, SpoolWatch> openSpool(const std::string& path, const BridgeServer::Settings& settings)
{
    const auto folderPath = Claude::BridgeSpool::folderFor(path);
    if (!folderPath)
        return {};
    SpoolFolder folder = SpoolFolder::create(*folderPath);
    if (!folder.valid()) {
        if (settings.log)
            settings.log("zapas wiadomości mostu pominięty, bo nie jest prywatnym katalogiem użytkownika: " + *folderPath);
        return {};
    }
    SpoolWatch watch = settings.watchSpool ? SpoolWatch::start(folder) : SpoolWatch();
    if (settings.watchSpool && !watch.valid() && settings.log)
        settings.log("zapas wiadomości mostu nie jest obserwowany; czytany po każdym połączeniu: " + *folderPath);
    return {SpoolReader(std::move(folder), settings.spoolLimits), std::move(watch)};
}

Ending endNow(Connection& connection)
{
    ::shutdown(connection.fd.get(), SHUT_RD);
    return readAvailable(connection).value_or(Ending::EndOfStream);
}

// The serving thread's state: the open connections, the messages decoded and
// not yet handed over, and the clocks of accepting and handing over.
class ServeLoop {
public:
    ServeLoop(int listening, int wake, const BridgeServer::Settings& settings, const BridgeServer::Post& post,
              const BridgeServer::Receiver& onMessage, SpoolReader& spool, SpoolWatch& spoolWatch,
              std::atomic<std::uint64_t>& fromSpool)
        : m_listening(listening)
        , m_wake(wake)
        , m_handOverInterval(settings.handOverInterval)
        , m_settings(settings)
        , m_post(post)
        , m_onMessage(onMessage)
        , m_spool(spool)
        , m_spoolWatch(spoolWatch)
        , m_fromSpool(fromSpool)
    {
    }

    // Serves until the wake descriptor is signalled or poll fails.
    void run();

private:
    // Waits for work; nullopt when serving must stop, else how many
    // descriptors are ready.
    std::optional<int> waitForWork();
    int pollTimeout(Clock::time_point now) const;
    void readReady(bool anyReady, Clock::time_point now);
    void scheduleHandOver(Clock::time_point now, bool takeInNow);
    void finish(Connection& connection, Ending ending);
    void handOver(Clock::time_point now);
    void eraseFinished();
    void readAll();
    void makeRoom();
    // Takes in the backlog (at most kMaxAcceptsPerRound); true when it ended
    // for want of connections.
    bool acceptPending();
    // Reads the spool when its watch reported a file, a connection ended
    // this round after something was made or written there, or the look
    // after the last one that found files is due;
    // its messages go before those this round read from connections
    // (gathered from `roundStart` on), and each session's are put in the
    // order they were made at the hand-over.
    void readSpoolIfDue(bool watchReady, std::size_t roundStart, Clock::time_point now);
    // Takes in the backlog first: a connection waiting there holds a message
    // made before what the spool took meanwhile, and must be handed over
    // with it to be ordered among it.
    void readSpool(std::size_t insertAt);
    std::optional<double> startOnWallClock() const;
    // `fromSpool`: the spool may hold an earlier run's messages. A moment of
    // making later than now is nobody's (BridgeMessage::made): it is dropped,
    // so that it cannot hold its session's later messages back.
    void gather(std::vector<Claude::BridgeMessage> messages, std::size_t insertAt, bool fromSpool);
    void log(const std::string& line) const;
    void reportDiscarded();

    const int m_listening;
    const int m_wake;
    const std::chrono::milliseconds m_handOverInterval;
    const BridgeServer::Settings& m_settings;
    const BridgeServer::Post& m_post;
    const BridgeServer::Receiver& m_onMessage;
    SpoolReader& m_spool;
    SpoolWatch& m_spoolWatch;
    std::atomic<std::uint64_t>& m_fromSpool;
    // When serving began, on the wall clock and on the clock since boot.
    const double m_startWall = TalvoCore::Support::Time::now();
    const double m_startBoot = secondsSinceBoot();
    // Connections ended in this round, and messages dropped as made before
    // the start (told once per round).
    std::size_t m_endedThisRound = 0;
    std::size_t m_discarded = 0;
    // The server's own user, asked once rather than at every connection.
    const uid_t m_user = ::geteuid();

    std::deque<Connection> m_connections;
    // The wake descriptor, the listening socket (-1 while not accepting) and
    // the connections, in their order.
    std::vector<pollfd> m_fds;

    // Decoded messages not yet handed over, and when the last hand-over was.
    std::vector<Claude::BridgeMessage> m_gathered;
    std::optional<Clock::time_point> m_handedOver;
    // When the spool is looked at next without a report: set while the last
    // look found files of this program in it.
    std::optional<Clock::time_point> m_spoolLookAt;

    // Out of descriptors or memory, accept fails while the listening socket
    // stays readable: pausing accepts keeps the loop from spinning.
    std::optional<Clock::time_point> m_acceptPausedUntil;
    // Within a burst, when the backlog is taken in next. Nothing read within
    // the interval after a hand-over is handed over before its end, so waking
    // for every connection would only cost: the backlog is taken in by the
    // clock, every kBurstAcceptSpacing and at the hand-over, in whole, without
    // polling the listening socket. A hand-over that finds nothing ends the
    // burst: after a quiet spell the first connection wakes the thread at once.
    std::optional<Clock::time_point> m_takeInAt;
};

void ServeLoop::run()
{
    readSpool(m_gathered.size());
    reportDiscarded();
    scheduleHandOver(Clock::now(), false);
    for (;;) {
        std::optional<int> ready = waitForWork();
        if (!ready) {
            // What hooks finished writing before the stop is delivered with
            // the rest; a connection still open is dropped, as any other.
            const std::size_t roundStart = m_gathered.size();
            acceptPending();
            readSpool(roundStart);
            reportDiscarded();
            handOver(Clock::now());
            return;
        }
        const auto now = Clock::now();
        const std::size_t roundStart = m_gathered.size();
        m_endedThisRound = 0;
        readReady(*ready > 0, now);
        const bool takeInNow = m_takeInAt && now >= *m_takeInAt;
        eraseFinished();
        if ((*ready > 0 && m_fds[kListeningSlot].revents) || (takeInNow && !m_acceptPausedUntil))
            acceptPending();
        readSpoolIfDue(*ready > 0 && m_fds[kSpoolSlot].revents, roundStart, now);
        reportDiscarded();
        scheduleHandOver(now, takeInNow);
    }
}

void ServeLoop::readSpoolIfDue(bool watchReady, std::size_t roundStart, Clock::time_point now)
{
    if (!m_spool.valid())
        return;
    // Whoever writes into the folder without a report (a restore or sync
    // tool, a hook whose report was lost), a connection that ends, or the
    // look after one that found files, reads it all the same; a connection's
    // end only when anything was made or written there since the last look
    // (a listing of the folder at every hook message would cost more than
    // the rest of the message). The reports are taken whenever the folder is
    // read, so that poll does not wake for files already read.
    bool due = (m_endedThisRound > 0 && m_spoolWatch.takeChanges()) || (m_spoolLookAt && now >= *m_spoolLookAt);
    if (m_spoolWatch.valid() && (watchReady || due))
        due = m_spoolWatch.takeEvents() || due;
    if (due)
        readSpool(roundStart);
}

void ServeLoop::readSpool(std::size_t insertAt)
{
    if (!m_spool.valid())
        return;
    for (int rounds = 0; !m_acceptPausedUntil && rounds < kMaxTakeInRoundsBeforeSpool; ++rounds)
        if (acceptPending())
            break;
    try {
        // Taken before the listing: what comes after it is noted for the next.
        m_spoolWatch.takeChanges();
        auto drained = m_spool.drain(TalvoCore::Support::Time::now());
        if (drained.trimmed > 0)
            log("zapas wiadomości mostu był przepełniony, odrzucono najstarsze: " + std::to_string(drained.trimmed));
        // Files there (or still coming, written in place): looked at again
        // in a while; an empty spool costs no wake-ups.
        if (drained.taken + drained.left > 0)
            m_spoolLookAt = Clock::now() + kSpoolLookInterval;
        else
            m_spoolLookAt.reset();
        const std::size_t before = m_gathered.size();
        gather(std::move(drained.messages), insertAt, true);
        m_fromSpool += m_gathered.size() - before;
    } catch (const std::exception&) {
        // Out of memory: what was taken out of the folder is lost, as with
        // a connection's messages.
    }
}

// The run's start as the wall clock reads it now: a clock set back or
// forward since the start moves it along, so that a message made after the
// start is not taken for an older one (nor the reverse), whatever the clock
// did meanwhile. The clock that counts suspended time too measures how much
// time really passed.
std::optional<double> ServeLoop::startOnWallClock() const
{
    if (!m_settings.discardBefore)
        return std::nullopt;
    const double stepped = (TalvoCore::Support::Time::now() - m_startWall) - (secondsSinceBoot() - m_startBoot);
    return *m_settings.discardBefore + stepped;
}

// Adds the messages at `insertAt` in the gathered ones, in their order.
void ServeLoop::gather(std::vector<Claude::BridgeMessage> messages, std::size_t insertAt, bool fromSpool)
{
    if (messages.empty())
        return;
    const std::optional<double> start = fromSpool ? startOnWallClock() : std::nullopt;
    const std::uint64_t latestMade = Claude::BridgeSpool::madeNow();
    std::erase_if(messages, [&](const Claude::BridgeMessage& message) {
        if (start && message.ts < *start) {
            ++m_discarded;
            return true;
        }
        return false;
    });
    for (auto& message : messages)
        if (message.made && *message.made > latestMade)
            message.made.reset();
    m_gathered.insert(m_gathered.begin() + static_cast<std::ptrdiff_t>(std::min(insertAt, m_gathered.size())),
                      std::make_move_iterator(messages.begin()), std::make_move_iterator(messages.end()));
}

void ServeLoop::log(const std::string& line) const
{
    if (!m_settings.log)
        return;
    try {
        m_settings.log(line);
    } catch (const std::exception&) {
        // The log is not worth ending the application for.
    }
}

void ServeLoop::reportDiscarded()
{
    if (m_discarded == 0)
        return;
    log("odrzucono wiadomości haków sprzed uruchomienia: " + std::to_string(m_discarded));
    m_discarded = 0;
}

std::optional<int> ServeLoop::waitForWork()
{
    const auto now = Clock::now();
    if (m_acceptPausedUntil && now >= *m_acceptPausedUntil)
        m_acceptPausedUntil.reset();
    const bool acceptMore = !m_acceptPausedUntil && !m_takeInAt;
    m_fds.clear();
    m_fds.push_back({m_wake, POLLIN, 0});
    m_fds.push_back({acceptMore ? m_listening : -1, POLLIN, 0});
    m_fds.push_back({m_spoolWatch.valid() ? m_spoolWatch.fd() : -1, POLLIN, 0});
    for (const auto& connection : m_connections)
        m_fds.push_back({connection.fd.get(), POLLIN, 0});
    const int ready = ::poll(m_fds.data(), static_cast<nfds_t>(m_fds.size()), pollTimeout(now));
    if ((ready < 0 && errno != EINTR) || (ready > 0 && m_fds[0].revents))
        return std::nullopt;
    return std::max(ready, 0);
}

// Until the earliest of the end of an accept pause, the next take-in, a due
// hand-over and the connections' deadlines; with none of them, for ever.
int ServeLoop::pollTimeout(Clock::time_point now) const
{
    std::optional<Clock::time_point> wakeAt = m_acceptPausedUntil;
    auto noLaterThan = [&wakeAt](Clock::time_point at) { wakeAt = wakeAt ? std::min(*wakeAt, at) : at; };
    if (m_takeInAt)
        noLaterThan(*m_takeInAt);
    if (m_spoolLookAt)
        noLaterThan(*m_spoolLookAt);
    if (!m_gathered.empty() && m_handedOver)
        noLaterThan(*m_handedOver + m_handOverInterval);
    for (const auto& connection : m_connections)
        noLaterThan(connection.deadline);
    if (!wakeAt)
        return -1;
    return static_cast<int>(std::clamp<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(*wakeAt - now).count() + 1, 0, 60'000));
}

// Reads the connections poll found ready and ends those past their deadline.
// Older connections first, so a hook that finished before the next one
// started is also delivered first.
void ServeLoop::readReady(bool anyReady, Clock::time_point now)
{
    for (std::size_t i = 0; i < m_connections.size(); ++i) {
        Connection& connection = m_connections[i];
        std::optional<Ending> ending;
        if (anyReady && m_fds[i + kFirstConnectionSlot].revents)
            ending = readAvailable(connection);
        if (!ending && now >= connection.deadline)
            ending = endNow(connection);
        if (ending)
            finish(connection, *ending);
    }
}

void ServeLoop::scheduleHandOver(Clock::time_point now, bool takeInNow)
{
    if (!m_handedOver || now >= *m_handedOver + m_handOverInterval) {
        const bool burst = !m_gathered.empty() && m_handOverInterval.count() > 0;
        handOver(now);
        m_takeInAt.reset();
        if (burst)
            m_takeInAt = now + std::min(BridgeServer::kBurstAcceptSpacing, m_handOverInterval);
    } else if (takeInNow) {
        m_takeInAt = std::min(now + BridgeServer::kBurstAcceptSpacing, *m_handedOver + m_handOverInterval);
    }
}

void ServeLoop::finish(Connection& connection, Ending ending)
{
    connection.fd.reset();
    ++m_endedThisRound;
    try {
        gather(decodeLines(connection.bytes, ending == Ending::Cut), m_gathered.size(), false);
    } catch (const std::exception&) {
        // Out of memory for one connection's messages: they are lost, the
        // server goes on (an exception leaving this thread would end the
        // application).
    }
    connection.bytes.clear();
    connection.bytes.shrink_to_fit();
}

void ServeLoop::handOver(Clock::time_point now)
{
    if (m_gathered.empty())
        return;
    try {
        std::vector<Claude::BridgeMessage> messages = std::exchange(m_gathered, {});
        orderEachSession(messages);
        std::vector<BridgeServer::Task> tasks;
        tasks.reserve(messages.size());
        for (auto& message : messages)
            tasks.push_back([receiver = m_onMessage, message = std::move(message)] { receiver(message); });
        m_post(std::move(tasks));
    } catch (const std::exception&) {
        m_gathered.clear(); // out of memory, as above
    }
    m_handedOver = now;
}

void ServeLoop::eraseFinished()
{
    m_connections.erase(std::remove_if(m_connections.begin(), m_connections.end(),
                                       [](const Connection& c) { return !c.fd; }),
                        m_connections.end());
}

void ServeLoop::readAll()
{
    for (Connection& connection : m_connections)
        if (connection.fd)
            if (auto ending = readAvailable(connection))
                finish(connection, *ending);
    // A finished one holds no place among the open.
    eraseFinished();
}

// Every place taken and another connection waiting: the one that has been
// quiet longest gives way. Clients that connect and say nothing (or dribble)
// can then never keep a hook out; one of them that was a hook held up between
// connect and write finds its write refused, and tries again.
void ServeLoop::makeRoom()
{
    auto quietest =
        std::min_element(m_connections.begin(), m_connections.end(),
                         [](const Connection& a, const Connection& b) { return a.lastActive < b.lastActive; });
    finish(*quietest, endNow(*quietest));
    m_connections.erase(quietest);
}

// Accepts what waits in the backlog and reads the connections at once: a hook
// has usually written its line and closed by then, which saves another round
// of poll per connection. They are read in the order they were taken in,
// older ones again too: a client connects anew only once it has written and
// closed its connection before, so the line of one taken in before it arrived
// is complete when the next one is read, and the client's messages keep their
// order.
bool ServeLoop::acceptPending()
{
    // Those done by now free their places before anybody is made to give way
    // (a burst of hooks); once reading frees none (idle connections hold them
    // all), the quietest gives way without reading them all again for each
    // new one.
    bool readingFrees = true;
    bool emptied = false;
    for (std::size_t attempts = 0; attempts < kMaxAcceptsPerRound; ++attempts) {
        TalvoCore::Support::FileDescriptor client(
            ::accept4(m_listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!client) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            emptied = errno == EAGAIN || errno == EWOULDBLOCK;
            if (!emptied)
                m_acceptPausedUntil = Clock::now() + std::chrono::milliseconds(100);
            break;
        }
        if (!peerRunsAs(client.get(), m_user))
            continue;
        if (m_connections.size() >= BridgeServer::kMaxOpenConnections && readingFrees) {
            readAll();
            readingFrees = m_connections.size() < BridgeServer::kMaxOpenConnections;
        }
        if (m_connections.size() >= BridgeServer::kMaxOpenConnections)
            makeRoom();
        const auto now = Clock::now();
        m_connections.push_back(
            {std::move(client), {}, now + m_settings.messageLimit, now});
    }
    readAll();
    return emptied;
}

} // namespace

BridgeServer::BridgeServer(std::string socketPath, Post post, Receiver onMessage,
                           std::chrono::milliseconds handOverInterval)
    : m_path(std::move(socketPath))
    , m_post(std::move(post))
    , m_onMessage(std::move(onMessage))
{
    m_settings.handOverInterval = std::max(handOverInterval, std::chrono::milliseconds(0));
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
    requireOwnFolder(folder.empty() ? std::string(".") : folder);
    removeStaleSocket(m_path, *address);
    // Before the socket: a hook that finds somebody listening finds the
    // spool too.
    auto [spool, spoolWatch] = openSpool(m_path, m_settings);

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
    m_readsSpool = spool.valid();
    m_watchesSpool = spoolWatch.valid();
    m_spool = std::move(spool);
    m_spoolWatch = std::move(spoolWatch);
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
    m_spool = {};
    m_spoolWatch = {};
    struct stat current {};
    if (::stat(m_path.c_str(), &current) == 0 && current.st_dev == m_socketDevice && current.st_ino == m_socketInode)
        ::unlink(m_path.c_str());
    m_socketDevice = 0;
    m_socketInode = 0;
}

void BridgeServer::serve()
{
    ServeLoop(m_fd.get(), m_wake.get(), m_settings, m_post, m_onMessage, m_spool, m_spoolWatch, m_fromSpool).run();
}

} // namespace TalvoBridge
