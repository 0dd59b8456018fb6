#pragma once

// What the files of TalvoTerminalView share and nothing else needs: what the
// view shares with the threads that read and parse its program's output
// (Feed), the hand-over of parsed output to the GUI thread (HandOver), the
// painting schedule of all views (Frames), the pause of the floods while an
// echo is on its way (EchoWait), and the times they agree on. How they work
// together is told in TalvoTerminalView.h; the code of Feed and HandOver is in
// TerminalViewOutput.cpp, that of Frames in TerminalViewPainting.cpp.

#include "TalvoTerminal/TalvoTerminalView.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcTerminal)

namespace TerminalViewDetail {

// A view counts as interactive this long after input was sent to it.
inline constexpr qint64 kInteractiveMs = 1000;
// Damage becomes painting at most once a frame.
inline constexpr int kFrameMilliseconds = 16;

// From a keystroke until its echo is painted (at most kEchoWaitLimit), the
// other views' parse tasks pause: the echo's path (the program, the kernel's
// terminal work, the watcher, the GUI thread and the display server) has the
// processors to itself.
inline constexpr auto kEchoWaitLimit = std::chrono::milliseconds(20);
struct EchoWait {
    std::mutex mutex;
    std::condition_variable answered;
    std::chrono::steady_clock::time_point until{};
    std::atomic<bool> pending{false};

    static EchoWait& shared()
    {
        static EchoWait* const wait = new EchoWait;
        return *wait;
    }
    void begin()
    {
        std::lock_guard lock(mutex);
        until = std::chrono::steady_clock::now() + kEchoWaitLimit;
        pending = true;
    }
    void end()
    {
        if (!pending.exchange(false))
            return;
        std::lock_guard lock(mutex);
        answered.notify_all();
    }
    void waitWhilePending()
    {
        if (!pending)
            return;
        std::unique_lock lock(mutex);
        answered.wait_until(lock, until, [this] { return !pending; });
    }
};

/// Fewer parse threads while the user types (TerminalViewOutput.cpp).
void holdBackFloods();

inline std::string toStd(const QString& text)
{
    return text.toStdString();
}

inline QString fromStd(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace TerminalViewDetail

// Parsed output of the views nobody types in reaches the GUI thread together,
// at most every kHandOverMs: twenty floods would otherwise wake it thousands
// of times a second, one chunk at a time, and a busy GUI thread answers the
// echo late.
struct TalvoTerminalView::HandOver {
    static constexpr qint64 kHandOverMs = 8;
    std::mutex mutex;
    std::vector<TalvoTerminalView*> views; ///< guarded by mutex
    bool posted = false;                   ///< guarded by mutex
    // On the GUI thread only:
    QTimer timer;
    QElapsedTimer sinceLast;
    std::vector<TalvoTerminalView*> handing; ///< being handed over; a deleted view becomes nullptr

    static HandOver& shared();
    void add(TalvoTerminalView* view);
    void remove(TalvoTerminalView* view);
    void handOver();
};

// What the view shares with the threads that read and parse its program's
// output: the watcher thread, which wakes when the terminal is readable, and
// the parse pool, which reads and parses it in chunks of kParseChunk bytes.
// The view's destructor (and terminateProcess) stops the watching and waits
// for a running step, so neither the core nor the view is gone under it.
struct TalvoTerminalView::Feed {
    SharedTerminalCore core{24, 80};
    /// The GUI thread waits for the core: a worker gives it up after its
    /// current chunk instead of taking it again.
    std::atomic<int> guiWaiting{0};
    /// Set by a worker after parsing; read without the core's lock.
    std::atomic<bool> damaged{false};
    std::atomic<int> linesAboveBottom{0};
    std::atomic<bool> notifyPending{false}; ///< parsed() is posted to the view
    std::atomic<bool> handOverPending{false}; ///< the view waits in the shared hand-over
    /// Typed at recently or focused: its output is parsed first.
    std::atomic<bool> interactive{false};

    std::mutex mutex; ///< guards the fields below
    std::condition_variable idle;
    TalvoCore::Support::FileDescriptor terminal; ///< our duplicate of the terminal
    bool scheduled = false; ///< a step runs or is queued
    bool closed = false;    ///< reading stops
    bool draining = false;  ///< the program has ended: read what is left, then stop
    bool ended = true;      ///< nothing more will be read
    std::size_t drainedBytes = 0;
    bool wantRaw = false;   ///< someone listens to outputReceived
    QByteArray raw;         ///< output for outputReceived, not yet handed over
    std::string replies;    ///< what libvterm answered while a worker parsed
    /// A flood's next chunk, read by the watcher thread while a step parses
    /// the one before: the terminal's reads (a kernel hand-over every 4 KiB)
    /// and the parsing overlap instead of taking turns. At most kParseChunk
    /// bytes; every read of the terminal happens under `mutex`, and a step
    /// takes these bytes before reading more, so the order is kept.
    std::vector<char> ahead;
    /// When the GUI thread was last told of parsed output (by the one
    /// running step, so unguarded).
    std::chrono::steady_clock::time_point lastAnnounce{};

    enum class Step { More, Empty, Ended };

    Step step(std::vector<char>& buffer, TalvoTerminalView* view);
    void start(const std::shared_ptr<Feed>& feed, TalvoTerminalView* view);
    static void run(const std::shared_ptr<Feed>& feed, TalvoTerminalView* view, std::chrono::milliseconds slice,
                    bool onWatcher);
    static void ready(const std::shared_ptr<Feed>& feed, TalvoTerminalView* view);
    /// Under `mutex`: moves what was read ahead into `buffer`, then reads
    /// the terminal until `buffer` is full or it would block. Returns the
    /// bytes taken, or -1 (with errno) when none were and the read failed.
    ssize_t takeLocked(std::vector<char>& buffer);
    /// Under `mutex`, on the watcher thread while a step runs.
    void readAheadLocked();
    void announce(TalvoTerminalView* view);
};

// Painting of every terminal view in the application, once per frame: the
// interactive view at once when it has not painted for a frame, the others
// within a time budget per frame, those that waited longest first, so twenty
// flooding panes cannot keep the GUI thread from the one being typed in.
struct TalvoTerminalView::Frames {
    QTimer timer;
    std::vector<QPointer<TalvoTerminalView>> waiting;
    /// Since input was last typed into any view; invalid before the first.
    QElapsedTimer sinceTyping;
    /// Since a key was typed whose echo is not painted yet; invalid when none.
    QElapsedTimer echoPending;
    /// Since the views not typed in last painted while the user types.
    QElapsedTimer sinceOthers;
    bool othersDue = false; ///< an echo was just painted: the others' turn

    static Frames& shared();
    void request(TalvoTerminalView* view);
    void ensureRunning();
    void keyTyped();
    void echoPainted();
    void tick();
};
