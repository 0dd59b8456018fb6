// Reading and parsing the program's output, off the GUI thread. The shared
// watcher thread (PtyReadWatcher) wakes when a terminal is readable and hands
// it to Feed::ready(): the output of the view typed in is parsed there and
// then, for at most kInlineSlice, the rest by a task on the small shared parse
// pool. A task reads what the terminal has, up to kParseChunk bytes, and
// parses it under the core's lock (Feed::step), again and again until the
// terminal is empty; after kParseSlice, or as soon as the GUI thread waits for
// the core, it queues itself anew behind the other views' tasks, so a flood
// neither starves the other panes nor the painting. While the user types, the
// floods get one thread and pause from each keystroke until its echo is
// painted (EchoWait). The GUI thread hears of parsed output through parsed():
// at once for the view typed in, for the others through the shared
// hand-over, at most every HandOver::kHandOverMs; it then delivers libvterm's
// answers to the program, emits the raw output, and schedules a repaint.
// The exit is reported only after the last output was parsed.

#include "TalvoTerminal/TalvoTerminalView.h"

#include "TalvoTerminal/PtyReadWatcher.h"
#include "TalvoTerminal/TerminalViewDetail.h"

#include <QMetaMethod>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace {

// A busy terminal's parse task gives its thread back after this long; the
// watcher thread parses an interactive terminal's output itself for at most
// the shorter slice, so an echo does not queue behind the floods.
constexpr auto kParseSlice = std::chrono::milliseconds(4);
constexpr auto kInlineSlice = std::chrono::milliseconds(1);
// How often a flooding terminal's parser wakes the GUI thread at most.
constexpr auto kAnnounceInterval = std::chrono::milliseconds(2);
// Output kept for outputReceived while the GUI thread is behind.
constexpr qsizetype kRawLimit = 4 * 1024 * 1024;
// Parse threads for the other views while the user types.
constexpr int kTypingParseThreads = 1;

// The parse tasks of every terminal: a few threads, whatever the number of
// panes; each task yields after a slice, so the queue turns round-robin.
int parseThreads()
{
    return std::clamp(QThread::idealThreadCount() / 2, 2, 4);
}

QThreadPool& parsePool()
{
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(parseThreads());
        created->setExpiryTimeout(5000);
        return created;
    }();
    return *pool;
}

} // namespace

// While the user types into a terminal, the other terminals' output is
// parsed on fewer threads: less of the machine goes to floods, so the
// threads an echo needs (the program, the watcher, the GUI) find a processor
// sooner. The floods still advance, in turns. Back to all threads a second
// after the last input.
void TerminalViewDetail::holdBackFloods()
{
    static QTimer* const restore = [] {
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        timer->setInterval(static_cast<int>(TerminalViewDetail::kInteractiveMs));
        QObject::connect(timer, &QTimer::timeout, [] { parsePool().setMaxThreadCount(parseThreads()); });
        return timer;
    }();
    if (!restore->isActive())
        parsePool().setMaxThreadCount(kTypingParseThreads);
    restore->start();
}

/// Made on the GUI thread (the first view's constructor).
TalvoTerminalView::HandOver& TalvoTerminalView::HandOver::shared()
{
    static HandOver* const handOver = [] {
        auto* created = new HandOver;
        created->timer.setSingleShot(true);
        QObject::connect(&created->timer, &QTimer::timeout, [created] { created->handOver(); });
        return created;
    }();
    return *handOver;
}

// On a parse thread.
void TalvoTerminalView::HandOver::add(TalvoTerminalView* view)
{
    std::lock_guard lock(mutex);
    views.push_back(view);
    if (std::exchange(posted, true))
        return;
    QMetaObject::invokeMethod(&timer, [this] {
        const qint64 left = sinceLast.isValid() ? kHandOverMs - sinceLast.elapsed() : 0;
        if (left > 0)
            timer.start(static_cast<int>(left));
        else
            handOver();
    }, Qt::QueuedConnection);
}

/// The view is going: after its reading stopped, so it is not added again.
void TalvoTerminalView::HandOver::remove(TalvoTerminalView* view)
{
    std::replace(handing.begin(), handing.end(), view, static_cast<TalvoTerminalView*>(nullptr));
    std::lock_guard lock(mutex);
    std::erase(views, view);
}

void TalvoTerminalView::HandOver::handOver()
{
    {
        std::lock_guard lock(mutex);
        handing.swap(views);
        posted = false;
    }
    sinceLast.start();
    for (std::size_t i = 0; i < handing.size(); ++i)
        if (TalvoTerminalView* view = handing[i])
            view->parsed();
    handing.clear();
}

ssize_t TalvoTerminalView::Feed::takeLocked(std::vector<char>& buffer)
{
    std::size_t count = std::min(ahead.size(), buffer.size());
    std::copy_n(ahead.begin(), count, buffer.begin());
    ahead.erase(ahead.begin(), ahead.begin() + static_cast<std::ptrdiff_t>(count));
    // A pseudo-terminal hands over at most 4 KiB a read: gather what is
    // there, up to a whole chunk, so the core is taken once for it.
    while (count < buffer.size()) {
        const ssize_t got = ::read(terminal.get(), buffer.data() + count, buffer.size() - count);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return count > 0 ? static_cast<ssize_t>(count) : got; // the rest (EAGAIN, or EIO at the end) comes next
        count += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(count);
}

void TalvoTerminalView::Feed::readAheadLocked()
{
    const std::size_t had = ahead.size();
    ahead.resize(kParseChunk);
    std::size_t count = had;
    while (count < ahead.size()) {
        const ssize_t got = ::read(terminal.get(), ahead.data() + count, ahead.size() - count);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // an error shows again to the step's own read
        count += static_cast<std::size_t>(got);
    }
    ahead.resize(count);
}

// One chunk read and parsed. Runs only while `scheduled` is set, which
// keeps `terminal` open.
TalvoTerminalView::Feed::Step TalvoTerminalView::Feed::step(std::vector<char>& buffer, TalvoTerminalView* view)
{
    ssize_t count = 0;
    {
        std::lock_guard lock(mutex);
        count = takeLocked(buffer);
        if (count == 0 || (count < 0 && errno != EAGAIN))
            return Step::Ended; // EIO: nobody holds the terminal any more
        if (count < 0)
            return draining ? Step::Ended : Step::Empty;
    }
    // While this chunk is parsed the watcher reads the next one.
    PtyReadWatcher::shared().arm(terminal.get());
    {
        const TerminalCoreLock locked = core.lock();
        locked->feed(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
        linesAboveBottom = locked.window().linesAboveBottom();
        damaged = damaged || locked->hasDamage();
    }
    bool stop = false;
    bool answered = false;
    {
        std::lock_guard lock(mutex);
        answered = !replies.empty();
        if (wantRaw) {
            raw.append(buffer.data(), count);
            if (raw.size() > kRawLimit)
                raw.remove(0, raw.size() - kRawLimit);
        }
        if (draining) {
            drainedBytes += static_cast<std::size_t>(count);
            stop = drainedBytes >= PtyProcess::kFinalReadBudget;
        }
    }
    // A flood tells the GUI thread at most every kAnnounceInterval (the
    // end of a pass always tells it); typed-at output and answers to the
    // program's queries at once.
    const auto now = std::chrono::steady_clock::now();
    if (interactive || answered || now - lastAnnounce >= kAnnounceInterval) {
        lastAnnounce = now;
        announce(view);
    }
    return stop ? Step::Ended : Step::More;
}

void TalvoTerminalView::Feed::start(const std::shared_ptr<Feed>& feed, TalvoTerminalView* view)
{
    // The echo itself needs the pool: paused floods must not hold its threads.
    if (interactive)
        TerminalViewDetail::EchoWait::shared().end();
    parsePool().start([feed, view] {
        // Parsing floods gives way to input and painting: the pool's
        // threads never preempt the GUI and watcher threads when they wake.
        // Not by a higher nice value: on a busy machine that cut a flood's
        // share of a processor to a third, and the output waited for it.
        thread_local const bool batch = [] {
            const sched_param parameters{};
            return ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &parameters) == 0;
        }();
        (void)batch;
        run(feed, view, kParseSlice, false);
    }, interactive ? 1 : 0);
}

// Steps until the terminal is empty or the slice is spent; then watches
// again, hands over to the pool, or ends. `scheduled` is set on entry.
void TalvoTerminalView::Feed::run(const std::shared_ptr<Feed>& feed, TalvoTerminalView* view, std::chrono::milliseconds slice,
                                  bool onWatcher)
{
    thread_local std::vector<char> buffer(kParseChunk);
    const auto started = std::chrono::steady_clock::now();
    Step result = Step::More;
    for (int steps = 0;; ++steps) {
        {
            std::lock_guard lock(feed->mutex);
            if (feed->closed) {
                result = Step::Ended;
                break;
            }
        }
        // After a step, not before: a task that starts while the GUI
        // thread holds the core simply waits for it in its first step.
        if (steps > 0 && (feed->guiWaiting > 0 || std::chrono::steady_clock::now() - started >= slice)) {
            feed->announce(view);
            feed->start(feed, view); // `scheduled` stays set
            return;
        }
        if (!feed->interactive)
            TerminalViewDetail::EchoWait::shared().waitWhilePending();
        result = feed->step(buffer, view);
        if (result != Step::More)
            break;
    }
    {
        std::lock_guard lock(feed->mutex);
        if (result == Step::Empty && (feed->draining || !feed->ahead.empty()) && !feed->closed) {
            // The end came while this pass read, or the watcher read ahead
            // after the last step looked: one more pass.
            feed->start(feed, view);
            return;
        }
        feed->scheduled = false;
        if (result == Step::Ended)
            feed->ended = true;
        else if (!feed->closed)
            PtyReadWatcher::shared().arm(feed->terminal.get());
        // Still under the lock: once stopReading() sees the task done,
        // nothing announces to the view any more.
        if (!feed->closed)
            feed->announce(view);
        feed->idle.notify_all();
    }
    (void)onWatcher;
}

// On the watcher thread: the terminal is readable.
void TalvoTerminalView::Feed::ready(const std::shared_ptr<Feed>& feed, TalvoTerminalView* view)
{
    bool inlineParse = false;
    {
        std::lock_guard lock(feed->mutex);
        if (feed->closed || feed->ended)
            return;
        if (feed->scheduled) {
            // Armed by a step that is parsing: read its next chunk meanwhile.
            if (feed->ahead.size() < kParseChunk)
                feed->readAheadLocked();
            return;
        }
        feed->scheduled = true;
        inlineParse = feed->interactive;
    }
    if (inlineParse)
        run(feed, view, kInlineSlice, true);
    else
        feed->start(feed, view);
}

// The view typed in hears of its output at once; the others through the
// shared hand-over.
void TalvoTerminalView::Feed::announce(TalvoTerminalView* view)
{
    if (interactive) {
        if (!notifyPending.exchange(true))
            QMetaObject::invokeMethod(view, [view] { view->parsed(); }, Qt::QueuedConnection);
    } else if (!handOverPending.exchange(true)) {
        HandOver::shared().add(view);
    }
}

void TalvoTerminalView::stopReading()
{
    int descriptor = -1;
    {
        std::lock_guard lock(m_feed->mutex);
        m_feed->closed = true;
        descriptor = m_feed->terminal.get();
    }
    if (descriptor >= 0)
        PtyReadWatcher::shared().remove(descriptor);
    std::unique_lock lock(m_feed->mutex);
    m_feed->idle.wait(lock, [this] { return !m_feed->scheduled; });
    m_feed->terminal.reset();
    m_feed->ended = true;
}

void TalvoTerminalView::startReading(TalvoCore::Support::FileDescriptor terminal)
{
    const int descriptor = terminal.get();
    {
        std::lock_guard lock(m_feed->mutex);
        m_feed->terminal = std::move(terminal);
        m_feed->closed = false;
        m_feed->draining = false;
        m_feed->drainedBytes = 0;
        m_feed->ended = descriptor < 0;
    }
    if (descriptor < 0)
        return;
    if (!PtyReadWatcher::shared().add(descriptor, [feed = m_feed, this] { Feed::ready(feed, this); })) {
        qCWarning(lcTerminal) << "Nie można obserwować terminala:" << strerror(errno);
        std::lock_guard lock(m_feed->mutex);
        m_feed->ended = true;
    }
}

void TalvoTerminalView::drainAfterExit()
{
    std::lock_guard lock(m_feed->mutex);
    m_feed->draining = true;
    if (m_feed->ended || m_feed->scheduled || m_feed->closed)
        return;
    m_feed->scheduled = true;
    m_feed->start(m_feed, this);
}

// Output is kept for outputReceived only while someone listens: set here,
// cleared by parsed() (a disconnection may not ask isSignalConnected()).
void TalvoTerminalView::connectNotify(const QMetaMethod& signal)
{
    QWidget::connectNotify(signal);
    if (signal == QMetaMethod::fromSignal(&TalvoTerminalView::outputReceived)) {
        std::lock_guard lock(m_feed->mutex);
        m_feed->wantRaw = true;
    }
}

void TalvoTerminalView::parsed()
{
    std::string replies;
    QByteArray raw;
    const bool listened = isSignalConnected(QMetaMethod::fromSignal(&TalvoTerminalView::outputReceived));
    {
        // Not waiting for a parse thread that holds the feed: it may not run
        // for a while on a busy machine. Come back a moment later.
        const std::unique_lock lock(m_feed->mutex, std::try_to_lock);
        if (!lock.owns_lock()) {
            QTimer::singleShot(1, this, &TalvoTerminalView::parsed);
            return;
        }
        m_feed->notifyPending = false;
        m_feed->handOverPending = false;
        replies.swap(m_feed->replies);
        raw.swap(m_feed->raw);
        m_feed->wantRaw = listened;
    }
    if (!replies.empty())
        deliver(replies, false);
    if (!raw.isEmpty())
        emit outputReceived(QByteArrayView(raw));
    const int above = m_feed->linesAboveBottom;
    if (above != m_reportedLinesAboveBottom) {
        m_reportedLinesAboveBottom = above;
        emit linesAboveBottomChanged(above);
    }
    if (m_feed->damaged)
        scheduleRepaint();
    reportExitWhenParsed();
}

void TalvoTerminalView::reportExitWhenParsed()
{
    if (!m_exitStatus)
        return;
    {
        std::lock_guard lock(m_feed->mutex);
        if (!m_feed->ended || m_feed->scheduled)
            return; // parsed() comes back when the reading is done
    }
    const std::optional<int> status = *m_exitStatus;
    m_exitStatus.reset();
    emit processExited(status);
}
