#pragma once

// Every thread of the terminals and every decision about time, for all
// views of the application: when output is read and parsed, when the GUI
// thread hears of it, and when a view paints.
//
// Output never passes through the GUI thread. One watcher thread waits for
// the terminals to become readable (PtyReadWatcher); a small pool of parse
// threads reads and parses, kParseChunk bytes at a time, through the view's
// Client::parse(), while the watcher reads a flood's next chunks ahead (up
// to kReadAhead); while the user types, a reader thread of batch priority
// does that instead, so the watcher is free for the view typed in. A busy
// terminal's task gives its thread back after
// kParseSlice (or as soon as the GUI thread waits for its core), so a flood
// neither starves the other views nor the painting, and a terminal is read
// only as fast as it is parsed. The output of the view typed in (focused, or
// given input within kInteractive) is parsed first, on the watcher thread
// itself for at most kInlineSlice. While the user types, the other views
// parse on kTypingParseThreads threads, and their parsing and reading pause
// from each keystroke until its echo is painted (at most kEchoWaitLimit):
// their programs then wait on full terminals instead of taking processors
// from the echo.
//
// The GUI thread hears of parsed output (Client::parsed()) at once for the
// view typed in, and for any view whose program waits for answers to its
// queries; a flooding view's parser tells it at most every
// kAnnounceInterval, and the views nobody types in are handed over together,
// at most every kHandOverInterval. Damage is painted at most once a frame:
// the view typed in at once when it has not painted for a frame, the others
// at the frame's tick within kBackgroundPaintBudget of estimated painting,
// those that waited longest first; while the user types, the others paint
// right after each echo and otherwise every kTypingOthersInterval. A flood
// (the whole screen replaced since the last frame, or output read and not
// yet parsed) is shown every other frame, unless an echo waits.
//
// The decisions on the GUI thread read the scheduler's clock, which a test
// replaces; the threads' own waits (a slice, the pause for an echo) use the
// real one.

#include "TalvoCore/Support/FileDescriptor.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

class PtyReadWatcher;

class TerminalScheduler {
public:
    using Clock = std::chrono::steady_clock;
    using Milliseconds = std::chrono::milliseconds;

    /// Damage becomes painting at most once a frame.
    static constexpr Milliseconds kFrame{16};
    /// A view counts as typed in this long after input was sent to it.
    static constexpr Milliseconds kInteractive{1000};
    /// From a keystroke until its echo is painted, at most this long, the
    /// other views' parsing pauses.
    static constexpr Milliseconds kEchoWaitLimit{20};
    /// A busy terminal's parse task gives its thread back after this long.
    static constexpr Milliseconds kParseSlice{4};
    /// The watcher parses the typed-in view's output itself this long at most.
    static constexpr Milliseconds kInlineSlice{1};
    /// A flooding terminal's parser wakes the GUI thread at most this often.
    static constexpr Milliseconds kAnnounceInterval{2};
    /// The views nobody types in reach the GUI thread together, at most this often.
    static constexpr Milliseconds kHandOverInterval{8};
    /// While the user types, the other views paint at least this often.
    static constexpr Milliseconds kTypingOthersInterval{100};
    /// Estimated painting of the views not typed in, per frame.
    static constexpr std::chrono::nanoseconds kBackgroundPaintBudget{4'000'000};
    /// Parse threads for the views not typed in while the user types.
    static constexpr int kTypingParseThreads = 1;
    /// Output read and parsed between two releases of a view's core.
    static constexpr std::size_t kParseChunk = 16 * 1024;
    /// A flood's output the watcher reads ahead of its parsing, at most:
    /// enough that the program goes on writing while a busy machine keeps
    /// the parser from a processor for a few milliseconds.
    static constexpr std::size_t kReadAhead = 32 * kParseChunk;
    /// A step that waits for the watcher's reads wakes when this much is
    /// there (or the reads stop).
    static constexpr std::size_t kWakeAhead = 4 * kParseChunk;
    /// A parse thread compares its time on a processor with its time
    /// waiting for one at most this often, and judges the machine once it
    /// wanted a processor kProcessorJudged since it last did.
    static constexpr Milliseconds kProcessorSample{10};
    static constexpr Milliseconds kProcessorJudged{20};
    /// The machine counts as crowded when a batch parse thread waited for a
    /// processor this share of the time it wanted one: on a busy machine
    /// mostly 0.75-0.97 at a time; on a quiet one 0.05-0.35 (the flood's
    /// own program and reader first), on two processors shared with them too.
    /// It stays crowded while the (then normal) threads wait kCrowdedStays.
    static constexpr double kCrowdedShare = 0.75;
    static constexpr double kCrowdedStays = 0.5;
    /// The parse threads stay normal threads this long after the machine
    /// last counted as crowded.
    static constexpr Milliseconds kCrowdedHold{1000};

    /// What a view does for the scheduler.
    class Client {
    public:
        /// On a parse thread (or the watcher): parse the output just read.
        /// True when the GUI thread should hear of it at once (answers to
        /// the program's queries wait).
        virtual bool parse(std::string_view output) = 0;
        /// GUI thread: output was parsed since the last call, or the
        /// reading ended.
        virtual void parsed() = 0;
        /// GUI thread: turn damage into painting now, waiting for the core
        /// or not. False when nothing was done and the view waits for the
        /// next frame (its core was busy, or a flood waits a frame).
        virtual bool flushFrame(bool waitForCore) = 0;
        virtual bool hasInputFocus() const = 0;
        virtual bool isShown() const = 0;

    protected:
        ~Client() = default;
    };

    /// One view's place in the scheduler; shared with the threads that read
    /// for it, which never reach the view once stopReading() returned.
    class Registration;

    /// The scheduler of the application's views (made on the first call,
    /// which must be on the GUI thread, and never destroyed: its threads may
    /// still wait when static objects go). It may be made, and read for a
    /// TerminalStart, before the QApplication exists: what its threads tell
    /// the GUI thread waits for the event loop.
    static TerminalScheduler& application();

    /// A thread's time on a processor and waiting for one, runnable.
    struct ProcessorTime {
        std::chrono::nanoseconds ran{0};
        std::chrono::nanoseconds waited{0};
    };
    /// The calling thread's, from the kernel's scheduler statistics;
    /// nothing where the kernel does not keep them.
    static std::optional<ProcessorTime> threadProcessorTime();

    /// `now` is the clock of the GUI thread's decisions (a test's fake),
    /// `processorTime` the calling thread's processor times.
    explicit TerminalScheduler(std::function<Clock::time_point()> now = &Clock::now,
                               std::function<std::optional<ProcessorTime>()> processorTime = &threadProcessorTime);
    ~TerminalScheduler();
    TerminalScheduler(const TerminalScheduler&) = delete;
    TerminalScheduler& operator=(const TerminalScheduler&) = delete;

    Clock::time_point now() const { return m_now(); }

    // ---- views (GUI thread) -------------------------------------------
    std::shared_ptr<Registration> add(Client& client);
    /// Stops the reading and forgets the view; nothing reaches it afterwards.
    void remove(Registration& registration);
    /// The clients added and not removed.
    int clients() const { return m_clients; }

    // ---- reading (GUI thread) -----------------------------------------
    /// Reads `terminal` until it ends or stopReading(); false when it
    /// cannot be watched (reading counts as ended).
    bool startReading(Registration& registration, TalvoCore::Support::FileDescriptor terminal);
    /// When it returns, no thread reads or parses for the view.
    void stopReading(Registration& registration);
    /// The program has ended: read what is left (at most
    /// PtyProcess::kFinalReadBudget), then stop.
    void drainAfterExit(Registration& registration);
    /// Nothing is read any more and every read byte was parsed.
    bool readingDone(Registration& registration) const;
    /// While one lives, the GUI thread waits for the view's core: its
    /// parser gives the core up after the current chunk.
    class GuiWait {
    public:
        explicit GuiWait(Registration& registration);
        ~GuiWait();
        GuiWait(const GuiWait&) = delete;
        GuiWait& operator=(const GuiWait&) = delete;

    private:
        Registration& m_registration;
    };
    /// Called by the view's parsed() before it takes what was parsed.
    void clearAnnouncement(Registration& registration);

    // ---- input and painting (GUI thread) ------------------------------
    /// Focused, or given input within kInteractive.
    bool isInteractive(const Registration& registration) const;
    /// Input went to the view's program; `typed` is false for answers to
    /// the program's queries, `echoExpected` when a process runs.
    void inputSent(Registration& registration, bool typed, bool echoExpected);
    /// The view got the focus: its output is parsed first.
    void focused(Registration& registration);
    /// The view has damage to show; `frameHeld` while the program draws a
    /// synchronized frame (the view paints at its end).
    void damaged(Registration& registration, bool frameHeld);
    /// Paint the view at the next frame.
    void requestFrame(Registration& registration);
    /// Whether a flush that `mayWait` skips this frame: output that scrolled
    /// `pendingScroll` lines of a `rows`-row screen, or output read and not
    /// yet parsed.
    bool floodWaits(const Registration& registration, int pendingScroll, int rows) const;
    /// Whether a `flood`'s frame waits, the view last flushed `sinceFlush` ago.
    static bool frameWaits(bool flood, bool echoWaits, Clock::duration sinceFlush);
    /// The view turned damage into painting (it paints now when `shown`).
    void flushed(Registration& registration, bool shown);
    /// The view painted, in `cost`.
    void painted(Registration& registration, std::chrono::nanoseconds cost);
    /// A frame: paints the waiting views (normally run by a timer).
    void tick();

    /// Parse threads allowed now.
    int parseThreadLimit() const { return m_pool.maxThreadCount(); }
    /// Parse threads for the views nobody types in, from the processors.
    static int parseThreads(int processors);
    /// The parse threads' scheduling policy, the user `typing` or not, on
    /// a `crowded` machine or not.
    static int parsePolicy(bool typing, bool crowded);
    /// Whether a parse thread that `wanted` a processor so (since its last
    /// judgement) makes the machine count as `crowded` (as it did so far).
    static bool crowdedBy(ProcessorTime wanted, bool crowded);
    /// On a parse thread: it `wanted` a processor so since its last
    /// judgement.
    void noteProcessorTime(ProcessorTime wanted);
    /// Whether the parse threads wait for processors (within kCrowdedHold
    /// of the last judgement that said so).
    bool crowded() const;
    /// The machine counts as crowded `hold` after the last judgement that
    /// said so (kCrowdedHold unless a test changes it).
    void setCrowdedHold(Clock::duration hold) { m_crowdedHold = hold; }
    /// Whether the reading and parsing of the views not typed in wait for
    /// an echo now.
    bool echoPending() const { return m_echo.pending; }
    /// The echo's pause lasts `limit` at most (kEchoWaitLimit unless a test
    /// changes it).
    void setEchoWaitLimit(Milliseconds limit) { m_echo.limit = limit; }
    /// Whether a parser that announced `sinceLast` ago tells the GUI thread now.
    static bool announcesNow(bool interactive, bool urgent, Clock::duration sinceLast);
    /// How long a hand-over waits, the last one `sinceLast` ago (none: 0).
    static Milliseconds handOverDelay(std::optional<Clock::duration> sinceLast);

private:
    enum class Step { More, Empty, Ended };
    struct EchoWait {
        std::mutex mutex;
        std::condition_variable answered;
        Milliseconds limit{kEchoWaitLimit};
        Clock::time_point until{};
        std::atomic<bool> pending{false};
        void begin();
        void end();
        void waitWhilePending();
    };

    PtyReadWatcher& watcher();
    void start(const std::shared_ptr<Registration>& registration);
    /// `pooled`: on a parse thread (not the watcher's inline parse).
    void run(const std::shared_ptr<Registration>& registration, Milliseconds slice, bool pooled = false);
    void ready(const std::shared_ptr<Registration>& registration);
    void readAhead(const std::shared_ptr<Registration>& registration);
    void queueReadAhead(const std::shared_ptr<Registration>& registration);
    void readFloods();
    Step step(Registration& registration, std::vector<char>& buffer);
    /// On a parse thread: its processor times judged, at most every
    /// kProcessorSample.
    void sampleProcessorTime();
    /// On a parse thread: its scheduling policy as parsePolicy() has it now.
    void keepParsePolicy();
    /// `urgent`: answers to the program's queries wait to be sent.
    void announce(Registration& registration, bool urgent = false);
    void handOver();
    void holdBackFloods();
    void echoPainted();

    std::function<Clock::time_point()> m_now;
    std::function<std::optional<ProcessorTime>()> m_processorTime;
    std::atomic<int> m_clients{0};
    QObject m_context; ///< the GUI thread's, for calls queued to it
    std::unique_ptr<PtyReadWatcher> m_watcher;
    std::mutex m_watcherMutex;
    QThreadPool m_pool;

    // The floods' reader: the views whose read-ahead is due, in the order
    // they became readable, each once.
    std::mutex m_floodMutex;
    std::condition_variable m_floodWake;
    std::deque<std::shared_ptr<Registration>> m_floodQueue; ///< guarded by m_floodMutex
    bool m_floodStop = false;                                ///< guarded by m_floodMutex
    std::thread m_floodReader;
    std::atomic<bool> m_typing{false}; ///< input within kInteractive: floods read on m_floodReader
    std::atomic<Clock::duration> m_crowdedHold{kCrowdedHold};
    std::atomic<Clock::rep> m_crowdedUntil{0}; ///< Clock's ticks: crowded() until then
    QTimer m_restoreThreads;
    EchoWait m_echo;

    // Hand-over of the views nobody types in.
    std::mutex m_handOverMutex;
    std::vector<Registration*> m_handOverViews; ///< guarded by m_handOverMutex
    bool m_handOverPosted = false;              ///< guarded by m_handOverMutex
    QTimer m_handOverTimer;
    std::optional<Clock::time_point> m_lastHandOver;
    std::vector<Registration*> m_handing; ///< being handed over; a removed view becomes nullptr

    // Frames.
    QTimer m_frameTimer;
    std::vector<Registration*> m_waiting;
    std::vector<Registration*> m_ticking; ///< being painted; a removed view becomes nullptr
    std::optional<Clock::time_point> m_lastTyped;
    std::optional<Clock::time_point> m_echoPending; ///< a key whose echo is not painted yet
    std::optional<Clock::time_point> m_othersPainted; ///< the others last painted while the user typed
    bool m_othersDue = false; ///< an echo was just painted: the others' turn
};

class TerminalScheduler::Registration : public std::enable_shared_from_this<Registration> {
public:
    /// Parse first (read by the threads).
    bool interactive() const { return m_interactive; }

private:
    friend class TerminalScheduler;
    Registration(TerminalScheduler& scheduler, Client& client)
        : m_scheduler(scheduler)
        , m_client(&client)
    {
    }

    /// Under `m_mutex`: moves what was read ahead into `buffer`, then reads
    /// the terminal until `buffer` is full or it would block. Returns the
    /// bytes taken, or -1 (with errno) when none were and the read failed.
    ssize_t takeLocked(std::vector<char>& buffer);
    /// Under `m_mutex`: appends what the watcher read ahead (at most the
    /// room kReadAhead leaves).
    void appendAheadLocked(const char* data, std::size_t count);
    /// Under `m_mutex`: bytes read ahead and not yet taken.
    std::size_t aheadLocked() const { return m_aheadEnd - m_aheadBegin; }

    TerminalScheduler& m_scheduler;
    /// Null once removed. Written on the GUI thread under `m_mutex`; a step
    /// reads it under `m_mutex`, the GUI thread without.
    Client* m_client;

    // Shared with the threads.
    std::atomic<int> m_guiWaiting{0};
    std::atomic<bool> m_interactive{false};
    std::atomic<bool> m_notifyPending{false};   ///< parsed() is queued to the view
    std::atomic<bool> m_handOverPending{false}; ///< the view waits in the hand-over
    bool m_readQueued = false; ///< waits for the floods' reader; guarded by the scheduler's m_floodMutex
    /// Held for every read of the terminal (before `m_mutex`, when both
    /// are): reads never overlap, so their bytes stay in order.
    std::mutex m_readMutex;
    mutable std::mutex m_mutex; ///< guards the fields below
    std::condition_variable m_idle;
    std::condition_variable m_arrived; ///< a chunk was read ahead, or the reading ahead stopped
    TalvoCore::Support::FileDescriptor m_terminal;
    bool m_scheduled = false; ///< a step runs or is queued
    bool m_closed = false;    ///< reading stops
    bool m_draining = false;  ///< the program has ended: read what is left, then stop
    bool m_ended = true;      ///< nothing more will be read
    bool m_armed = false;     ///< the watcher watches the terminal
    bool m_readingAhead = false; ///< the watcher (or the floods' reader) is reading ahead
    std::size_t m_drainedBytes = 0;
    /// A flood's next chunks, read by the watcher thread while a step
    /// parses the one before: the terminal's reads (a kernel hand-over every
    /// 4 KiB) and the parsing overlap instead of taking turns. The watcher
    /// keeps reading as output comes, up to kReadAhead bytes, so the program
    /// writes at the pace of the reads, not of the parsing, and a parse
    /// thread that loses its processor for a while does not stop it. Reads
    /// never overlap (`m_readMutex`), their bytes are appended here under
    /// `m_mutex` before the read ends, and a step takes these bytes before
    /// reading more, so the order is kept. The bytes not yet taken are those
    /// from `m_aheadBegin` to `m_aheadEnd`.
    std::vector<char> m_ahead;
    std::size_t m_aheadBegin = 0;
    std::size_t m_aheadEnd = 0;
    /// When the GUI thread was last told (by the one running step: unguarded).
    Clock::time_point m_lastAnnounce{};

    // GUI thread only.
    std::optional<Clock::time_point> m_lastInput;
    Clock::time_point m_lastFlush{};
    std::chrono::nanoseconds m_paintCost{0};
    bool m_awaitingEcho = false; ///< input sent, nothing flushed since
    bool m_echoInPaint = false;  ///< the echo is flushed: the next paint shows it
};
