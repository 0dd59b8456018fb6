#pragma once

// The application's end of the bridge: a Unix-domain stream socket that
// talvomat-hook connects to once per message.
//
// Protocol: a client writes one or more lines, each a BridgeMessage as compact
// JSON and a line feed, and closes; nothing is sent back. The server reads a
// connection to its end, splits the bytes at line feeds, skips empty pieces
// and decodes each remaining piece strictly; a piece that does not decode is
// dropped, the others are delivered in their order. A last piece without a
// line feed counts like the others.
//
// One thread of its own serves every connection with poll: the listening
// socket and all open connections sit in one poll set, each connection with
// its own buffer and deadline, so a client that connects and stays silent
// (or trickles bytes) holds up nobody else. A connection ends at end of
// stream, kMessageLimitMs after it was accepted (however its bytes trickle),
// or once it has sent kMaxConnectionBytes; in that last case the unfinished
// line is dropped. With every one of the kMaxOpenConnections places taken, a
// new connection takes the place of the one quiet for longest: a flood of
// connections that say nothing cannot keep a hook out. A connection ended
// early has its reading shut before the last read, so a client that writes
// after that gets an error (and tries again) rather than a line that is
// never read.
// Connections are served in the order they were accepted, so messages from
// hooks that ran one after the other arrive in that order.
//
// Only peers running as the same user are served (SO_PEERCRED); the socket
// file is 0600 in a folder created 0700, and a folder that is another user's
// or that others may write in is not used at all (start throws
// UnsafeFolder). Decoded messages are handed to the
// caller's `post` function as tasks, one per message and in their order, each
// of which runs `onMessage` on whatever thread the caller chooses; a task
// holds the receiver and the message, not the server, so it may run after the
// server is gone. Every `post` call hands over all the messages gathered
// since the last one, so the receiving thread is woken once for them. With a
// hand-over interval, a message that comes within that interval of the last
// hand-over waits for its end together with those that follow it (a hook
// message after a quiet spell still goes at once): Claude Code's hooks come
// in bursts, and each wake-up of the receiving thread costs it more than
// handling one message. Within that interval the thread does not wake for
// each connection either: it takes in the listen backlog as a whole, every
// kBurstAcceptSpacing and before each hand-over (hooks connect, write and
// close, and the kernel keeps their lines until the accept); a hand-over that
// finds nothing ends the burst. Messages still waiting when the server
// stops, those of connections still in the backlog among them, are handed
// over then.
//
// Beside the socket lies the spool (TalvoCore/Claude/BridgeSpool.h), where
// a hook leaves the message the socket did not take within its send
// time-out. start() creates it (0700) and watches it from the same thread
// and loop as the socket (SpoolWatch), so an idle server still sleeps. It is
// read when a file is reported, whenever a connection ends, and, while the
// last look found files there, again a second later: files written in place
// (a restore or sync tool) are never reported. What the spool holds at start
// (an earlier run's messages, or hooks' that came before the socket) is read
// before anything else.
//
// One order per session, whichever way its messages came: before the
// spool's messages are handed over, the connections waiting in the backlog
// are taken in (a hook's line waits there while the server is stalled, and
// the session's next hooks, finding the socket slow, go to the spool), and at
// every hand-over each session's messages are put in the order the hooks
// made them (MessageOrder.h). A round's spooled messages otherwise go before
// its connections'.

#include "TalvoBridge/SpoolReader.h"
#include "TalvoBridge/SpoolWatch.h"

#include "TalvoCore/Claude/BridgeMessage.h"
#include "TalvoCore/Support/FileDescriptor.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace TalvoBridge {

class BridgeServer {
public:
    using Task = std::function<void()>;
    /// Called on the server's thread with the tasks of the messages gathered
    /// since the last call, in order (never none); must queue them and return.
    using Post = std::function<void(std::vector<Task>)>;
    using Receiver = std::function<void(const TalvoCore::Claude::BridgeMessage&)>;
    /// Receives a line for the application's log (a Polish sentence, without
    /// the program's name), on the server's thread or, from start(), on the
    /// caller's.
    using Log = std::function<void(const std::string& line)>;

    static constexpr std::size_t kMaxConnectionBytes = 1'000'000;
    /// A connection's whole message must come within this; a hook's takes
    /// well under a millisecond.
    static constexpr int kMessageLimitMs = 1000;
    /// The kernel caps it at its own largest backlog (net.core.somaxconn):
    /// a burst of hooks must wait in the queue, not fail to connect.
    static constexpr int kBacklog = std::numeric_limits<int>::max();
    /// Connections served at once; past it the quietest gives way.
    static constexpr std::size_t kMaxOpenConnections = 128;
    /// The longest a connection waits in the backlog within a burst (or the
    /// hand-over interval, when that is shorter: what is taken in sooner is
    /// handed over no sooner, so the application's 100 ms take in once per
    /// hand-over). A line larger than the socket's send buffer holds its hook
    /// until the server reads, and the hook gives up after 500 ms in all:
    /// this keeps such a wait well inside that, also on a busy machine.
    static constexpr std::chrono::milliseconds kBurstAcceptSpacing{100};

    /// Opens nothing. `handOverInterval` 0: every round of reading hands over
    /// at once what it decoded.
    BridgeServer(std::string socketPath, Post post, Receiver onMessage,
                 std::chrono::milliseconds handOverInterval = std::chrono::milliseconds(0));
    /// Runs stop().
    ~BridgeServer();
    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;

    /// Creates the parent folder (0700) when missing, removes a socket left at
    /// the path by a server that no longer answers, binds (0600), listens and
    /// starts serving. Anything else at the path is left alone and start
    /// throws BridgeError (NotASocket, or InUse when a server answers there),
    /// as for every other failure; a failed start leaves nothing open. Does
    /// nothing while the server is already listening.
    void start();

    /// Stops serving (open connections are dropped unread) and removes the
    /// socket file when it is still the one this server bound: a newer server
    /// on the same path keeps its file. Safe to call more than once.
    void stop();

    bool isListening() const { return m_thread.joinable(); }

    // Settings, each taking effect at the next start().
    /// Where the server says what it dropped (see Log); nothing by default.
    void setLog(Log log) { m_settings.log = std::move(log); }
    /// Spooled messages made before `secondsSince1970` (their "ts") are
    /// dropped, and how many is logged once per round: what an earlier run
    /// left in the spool must not change or notify the restored sessions that
    /// carry the same ids. (Through the socket only this run's hooks come: a
    /// hook connects while the application listens, or not at all.) The wall
    /// clock set back or
    /// forward while serving moves that moment along with it, so a message
    /// made after the start is never taken for an older one. Nothing is
    /// dropped by default.
    void discardMessagesMadeBefore(double secondsSince1970) { m_settings.discardBefore = secondsSince1970; }
    /// false: the spool is not watched, as when the watch cannot be set up;
    /// it is still read whenever a connection ends, and while it holds files.
    void setSpoolWatched(bool watched) { m_settings.watchSpool = watched; }
    void setSpoolLimits(SpoolLimits limits) { m_settings.spoolLimits = limits; }
    /// How long a connection's whole message may take; kMessageLimitMs by
    /// default. Longer only where a slow reader must not be taken for a
    /// trickling client (a test sending megabytes under a sanitizer).
    void setMessageLimit(std::chrono::milliseconds limit) { m_settings.messageLimit = limit; }

    /// Messages delivered from the spool since the server was made (any
    /// thread).
    std::uint64_t messagesFromSpool() const { return m_fromSpool.load(); }
    /// Whether the last start() found a safe spool to read, and could watch it.
    bool readsSpool() const { return m_readsSpool; }
    bool watchesSpool() const { return m_watchesSpool; }

    struct Settings {
        std::chrono::milliseconds handOverInterval {0};
        Log log;
        std::optional<double> discardBefore;
        bool watchSpool = true;
        SpoolLimits spoolLimits;
        std::chrono::milliseconds messageLimit {kMessageLimitMs};
    };

private:
    void serve();

    std::string m_path;
    Post m_post;
    Receiver m_onMessage;
    Settings m_settings;
    SpoolReader m_spool;
    SpoolWatch m_spoolWatch;
    std::atomic<std::uint64_t> m_fromSpool {0};
    bool m_readsSpool = false;
    bool m_watchesSpool = false;
    TalvoCore::Support::FileDescriptor m_fd;
    TalvoCore::Support::FileDescriptor m_wake;
    dev_t m_socketDevice = 0;
    ino_t m_socketInode = 0;
    std::thread m_thread;
};

} // namespace TalvoBridge
