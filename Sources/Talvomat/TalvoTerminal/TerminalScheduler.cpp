#include "TalvoTerminal/TerminalScheduler.h"

#include "TalvoTerminal/PtyProcess.h"
#include "TalvoTerminal/PtyReadWatcher.h"

#include <QLoggingCategory>
#include <QThread>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcTerminal)

TerminalScheduler& TerminalScheduler::application()
{
    static TerminalScheduler* const scheduler = new TerminalScheduler;
    return *scheduler;
}

TerminalScheduler::TerminalScheduler(std::function<Clock::time_point()> now,
                                     std::function<std::optional<ProcessorTime>()> processorTime)
    : m_now(std::move(now))
    , m_processorTime(std::move(processorTime))
{
    // The parse tasks of every terminal: a few threads, whatever the number
    // of views; each task yields after a slice, so the queue turns round-robin.
    m_pool.setMaxThreadCount(parseThreads(QThread::idealThreadCount()));
    m_pool.setExpiryTimeout(5000);

    // While the user types, the other terminals' output is parsed on fewer
    // threads: less of the machine goes to floods, so the threads an echo
    // needs (the program, the watcher, the GUI) find a processor sooner. The
    // floods still advance, in turns. Back to all threads kInteractive after
    // the last input.
    m_restoreThreads.setSingleShot(true);
    m_restoreThreads.setInterval(kInteractive);
    QObject::connect(&m_restoreThreads, &QTimer::timeout, &m_context, [this] {
        m_typing = false;
        m_pool.setMaxThreadCount(parseThreads(QThread::idealThreadCount()));
    });

    m_handOverTimer.setSingleShot(true);
    QObject::connect(&m_handOverTimer, &QTimer::timeout, &m_context, [this] { handOver(); });

    m_frameTimer.setSingleShot(true);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    m_frameTimer.setInterval(kFrame);
    QObject::connect(&m_frameTimer, &QTimer::timeout, &m_context, [this] { tick(); });

    m_floodReader = std::thread([this] { readFloods(); });
}

TerminalScheduler::~TerminalScheduler()
{
    m_echo.end(); // nothing waits for an echo that no view will paint
    {
        std::lock_guard lock(m_floodMutex);
        m_floodStop = true;
    }
    m_floodWake.notify_all();
    m_floodReader.join();
    m_pool.waitForDone();
    m_watcher.reset();
}

// While the user types, parsing floods gives way to input and painting: the
// pool's threads never preempt the GUI and watcher threads when they wake.
// Not by a higher nice value: on a busy machine that cut a flood's share of
// a processor to a third, and the output waited for it. Otherwise batch too
// while a woken parse thread finds a processor at once: then it waits only
// for the flood's own program and reader, whose reads are what it needs
// next. On a crowded machine (processors that never idle) a batch thread
// woken for a chunk waited for a stranger's slice to end, the read-ahead
// filled meanwhile and the flood's reading stopped: there the parser waits
// for a processor like any normal thread.
int TerminalScheduler::parsePolicy(bool typing, bool crowded)
{
    return typing || !crowded ? SCHED_BATCH : SCHED_OTHER;
}

bool TerminalScheduler::crowdedBy(ProcessorTime wanted, bool crowded)
{
    const auto total = wanted.ran + wanted.waited;
    if (total <= std::chrono::nanoseconds::zero())
        return false;
    const double share = static_cast<double>(wanted.waited.count()) / static_cast<double>(total.count());
    return share >= (crowded ? kCrowdedStays : kCrowdedShare);
}

void TerminalScheduler::noteProcessorTime(ProcessorTime wanted)
{
    if (crowdedBy(wanted, crowded()))
        m_crowdedUntil = (Clock::now() + m_crowdedHold.load()).time_since_epoch().count();
}

std::optional<TerminalScheduler::ProcessorTime> TerminalScheduler::threadProcessorTime()
{
    // The first two numbers: nanoseconds on a processor, and runnable
    // waiting for one. Read again from the start, not opened each time.
    thread_local const TalvoCore::Support::FileDescriptor statistics(
        ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC));
    if (!statistics)
        return std::nullopt;
    std::array<char, 96> text{};
    const ssize_t count = ::pread(statistics.get(), text.data(), text.size(), 0);
    if (count <= 0)
        return std::nullopt;
    const char* const end = text.data() + count;
    unsigned long long ran = 0;
    unsigned long long waited = 0;
    const auto first = std::from_chars(text.data(), end, ran);
    if (first.ec != std::errc() || first.ptr == end)
        return std::nullopt;
    if (std::from_chars(first.ptr + 1, end, waited).ec != std::errc())
        return std::nullopt;
    return ProcessorTime{std::chrono::nanoseconds(ran), std::chrono::nanoseconds(waited)};
}

void TerminalScheduler::sampleProcessorTime()
{
    thread_local Clock::time_point sampled{};
    thread_local std::optional<ProcessorTime> judged; // the times at the last judgement
    const auto at = Clock::now();
    if (at - sampled < kProcessorSample)
        return;
    sampled = at;
    const std::optional<ProcessorTime> times = m_processorTime();
    if (!times)
        return;
    if (!judged) {
        judged = times;
        return;
    }
    // Time asleep counts in neither: what the thread did since the last
    // judgement, however long ago, once it is enough to tell.
    const ProcessorTime wanted{times->ran - judged->ran, times->waited - judged->waited};
    if (wanted.ran + wanted.waited < kProcessorJudged)
        return;
    judged = times;
    noteProcessorTime(wanted);
}

bool TerminalScheduler::crowded() const
{
    return Clock::now().time_since_epoch().count() < m_crowdedUntil;
}

void TerminalScheduler::keepParsePolicy()
{
    thread_local int policy = -1; // a new thread has its maker's, maybe the floods' reader's
    if (const int wanted = parsePolicy(m_typing, crowded()); wanted != policy) {
        const sched_param parameters{};
        if (::pthread_setschedparam(::pthread_self(), wanted, &parameters) == 0)
            policy = wanted;
    }
}

int TerminalScheduler::parseThreads(int processors)
{
    return std::clamp(processors / 2, 2, 4);
}

bool TerminalScheduler::announcesNow(bool interactive, bool urgent, Clock::duration sinceLast)
{
    return interactive || urgent || sinceLast >= kAnnounceInterval;
}

TerminalScheduler::Milliseconds TerminalScheduler::handOverDelay(std::optional<Clock::duration> sinceLast)
{
    if (!sinceLast)
        return Milliseconds::zero();
    return std::max(Milliseconds::zero(), kHandOverInterval - std::chrono::duration_cast<Milliseconds>(*sinceLast));
}

// ---- views ------------------------------------------------------------------

std::shared_ptr<TerminalScheduler::Registration> TerminalScheduler::add(Client& client)
{
    std::shared_ptr<Registration> registration(new Registration(*this, client));
    registration->m_lastFlush = now();
    ++m_clients;
    return registration;
}

void TerminalScheduler::remove(Registration& registration)
{
    stopReading(registration);
    std::replace(m_handing.begin(), m_handing.end(), &registration, static_cast<Registration*>(nullptr));
    {
        std::lock_guard lock(m_handOverMutex);
        std::erase(m_handOverViews, &registration);
    }
    std::erase(m_waiting, &registration);
    std::replace(m_ticking.begin(), m_ticking.end(), &registration, static_cast<Registration*>(nullptr));
    registration.m_client = nullptr;
    --m_clients;
}

// ---- reading ----------------------------------------------------------------

PtyReadWatcher& TerminalScheduler::watcher()
{
    std::lock_guard lock(m_watcherMutex);
    if (!m_watcher)
        m_watcher = std::make_unique<PtyReadWatcher>();
    return *m_watcher;
}

bool TerminalScheduler::startReading(Registration& registration, TalvoCore::Support::FileDescriptor terminal)
{
    const int descriptor = terminal.get();
    {
        std::lock_guard lock(registration.m_mutex);
        registration.m_terminal = std::move(terminal);
        registration.m_aheadBegin = registration.m_aheadEnd = 0; // read from the terminal before
        registration.m_armed = false;
        registration.m_closed = false;
        registration.m_draining = false;
        registration.m_drainedBytes = 0;
        registration.m_ended = descriptor < 0;
    }
    if (descriptor < 0)
        return true;
    // The watcher's callback holds the registration, not the view: after
    // stopReading() nothing reaches the view.
    if (!watcher().add(descriptor, [this, shared = registration.shared_from_this()] { ready(shared); })) {
        qCWarning(lcTerminal) << "Nie można obserwować terminala:" << strerror(errno);
        std::lock_guard lock(registration.m_mutex);
        registration.m_ended = true;
        return false;
    }
    return true;
}

void TerminalScheduler::stopReading(Registration& registration)
{
    int descriptor = -1;
    {
        std::lock_guard lock(registration.m_mutex);
        registration.m_closed = true;
        descriptor = registration.m_terminal.get();
        registration.m_arrived.notify_all();
    }
    if (descriptor >= 0)
        watcher().remove(descriptor);
    {
        // A read ahead in progress on the floods' reader ends before the
        // terminal closes; a later one sees the reading stopped.
        std::lock_guard reading(registration.m_readMutex);
    }
    std::unique_lock lock(registration.m_mutex);
    registration.m_idle.wait(lock, [&] { return !registration.m_scheduled; });
    registration.m_terminal.reset();
    registration.m_ended = true;
}

void TerminalScheduler::drainAfterExit(Registration& registration)
{
    std::lock_guard lock(registration.m_mutex);
    registration.m_draining = true;
    if (registration.m_ended || registration.m_scheduled || registration.m_closed)
        return;
    registration.m_scheduled = true;
    start(registration.shared_from_this());
}

bool TerminalScheduler::readingDone(Registration& registration) const
{
    std::lock_guard lock(registration.m_mutex);
    return registration.m_ended && !registration.m_scheduled;
}

TerminalScheduler::GuiWait::GuiWait(Registration& registration)
    : m_registration(registration)
{
    ++m_registration.m_guiWaiting;
}

TerminalScheduler::GuiWait::~GuiWait()
{
    --m_registration.m_guiWaiting;
}

void TerminalScheduler::clearAnnouncement(Registration& registration)
{
    registration.m_notifyPending = false;
    registration.m_handOverPending = false;
}

namespace {

// Reads the terminal into `data` until `room` bytes are there or it would
// block; `count` is what is there already. Returns the last read's result
// when it stopped short (0 at the end, -1 with errno), else 1.
ssize_t readUpTo(int terminal, char* data, std::size_t room, std::size_t& count)
{
    while (count < room) {
        const ssize_t got = ::read(terminal, data + count, room - count);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got;
        count += static_cast<std::size_t>(got);
    }
    return 1;
}

} // namespace

ssize_t TerminalScheduler::Registration::takeLocked(std::vector<char>& buffer)
{
    std::size_t count = std::min(aheadLocked(), buffer.size());
    if (count > 0) {
        // The watcher reads on meanwhile: reading here too would only keep
        // it from the terminal (an empty pseudo-terminal's read waits for
        // the kernel's hand-over in progress).
        std::copy_n(m_ahead.data() + m_aheadBegin, count, buffer.data());
        m_aheadBegin += count;
        if (m_aheadBegin == m_aheadEnd)
            m_aheadBegin = m_aheadEnd = 0;
        return static_cast<ssize_t>(count);
    }
    // A pseudo-terminal hands over at most 4 KiB a read: gather what is
    // there, up to a whole chunk, so the core is taken once for it. The
    // rest (EAGAIN, or EIO at the end) comes with the next step.
    const ssize_t last = readUpTo(m_terminal.get(), buffer.data(), buffer.size(), count);
    return count > 0 ? static_cast<ssize_t>(count) : last;
}

void TerminalScheduler::Registration::appendAheadLocked(const char* data, std::size_t count)
{
    if (count == 0)
        return;
    // What was taken makes room at the front when the rest would not fit;
    // the buffer grows only as far as a flood needs (a quiet terminal's
    // stays small).
    if (m_aheadEnd + count > m_ahead.size()) {
        std::copy(m_ahead.begin() + static_cast<std::ptrdiff_t>(m_aheadBegin),
                  m_ahead.begin() + static_cast<std::ptrdiff_t>(m_aheadEnd), m_ahead.begin());
        m_aheadEnd -= m_aheadBegin;
        m_aheadBegin = 0;
        if (m_aheadEnd + count > m_ahead.size())
            m_ahead.resize(m_aheadEnd + count);
    }
    std::copy_n(data, count, m_ahead.data() + m_aheadEnd);
    m_aheadEnd += count;
}

// One chunk read and parsed. Runs only while `m_scheduled` is set, which
// keeps the terminal open.
TerminalScheduler::Step TerminalScheduler::step(Registration& registration, std::vector<char>& buffer)
{
    ssize_t count = 0;
    bool arm = false;
    Client* client = nullptr;
    {
        // What the watcher read ahead is taken without waiting for a read
        // it may be in; only when there is none does the step read itself.
        // While the watcher is reading, a step short of a whole chunk waits
        // for kWakeAhead (or the end of those reads) instead: a parser
        // faster than the terminal's hand-overs would otherwise sleep and
        // wake for every 4 KiB, and parse chunks that small.
        std::unique_lock reading(registration.m_readMutex, std::defer_lock);
        std::unique_lock lock(registration.m_mutex);
        if (registration.aheadLocked() < kParseChunk)
            registration.m_arrived.wait(lock, [&] {
                return !registration.m_readingAhead || registration.m_closed || registration.aheadLocked() >= kWakeAhead;
            });
        if (registration.aheadLocked() == 0) {
            lock.unlock();
            reading.lock();
            lock.lock();
        }
        count = registration.takeLocked(buffer);
        if (count == 0 || (count < 0 && errno != EAGAIN))
            return Step::Ended; // EIO: nobody holds the terminal any more
        if (count < 0)
            return registration.m_draining ? Step::Ended : Step::Empty;
        arm = !std::exchange(registration.m_armed, true);
        client = registration.m_client;
    }
    // While this chunk is parsed the watcher reads the next one (it watches
    // on by itself while it finds room).
    if (arm)
        watcher().arm(registration.m_terminal.get());
    const bool urgent = client->parse(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
    bool stop = false;
    {
        std::lock_guard lock(registration.m_mutex);
        if (registration.m_draining) {
            registration.m_drainedBytes += static_cast<std::size_t>(count);
            stop = registration.m_drainedBytes >= PtyProcess::kFinalReadBudget;
        }
    }
    // A flood tells the GUI thread at most every kAnnounceInterval (the
    // end of a pass always tells it); typed-at output and answers to the
    // program's queries at once.
    const auto at = Clock::now();
    if (announcesNow(registration.m_interactive, urgent, at - registration.m_lastAnnounce)) {
        registration.m_lastAnnounce = at;
        announce(registration, urgent);
    }
    return stop ? Step::Ended : Step::More;
}

void TerminalScheduler::start(const std::shared_ptr<Registration>& registration)
{
    // The echo itself needs the pool: paused floods must not hold its threads.
    if (registration->m_interactive)
        m_echo.end();
    m_pool.start([this, registration] {
        thread_local const bool named = ::pthread_setname_np(::pthread_self(), "talvo-parse") == 0;
        (void)named;
        keepParsePolicy();
        run(registration, kParseSlice, true);
    }, registration->m_interactive ? 1 : 0);
}

// Steps until the terminal is empty or the slice is spent; then watches
// again, hands over to the pool, or ends. `m_scheduled` is set on entry.
void TerminalScheduler::run(const std::shared_ptr<Registration>& registration, Milliseconds slice, bool pooled)
{
    Registration& self = *registration;
    thread_local std::vector<char> buffer(kParseChunk);
    auto started = Clock::now();
    Step result = Step::More;
    for (int steps = 0;; ++steps) {
        {
            std::lock_guard lock(self.m_mutex);
            if (self.m_closed) {
                result = Step::Ended;
                break;
            }
        }
        // After a step, not before: a task that starts while the GUI
        // thread holds the core simply waits for it in its first step.
        if (steps > 0 && (self.m_guiWaiting > 0 || Clock::now() - started >= slice)) {
            // A slice spent while the pool has a thread to spare: nobody
            // waits for this one, and handing the task to another would
            // only wake that thread and move the model's memory to it.
            if (pooled && self.m_guiWaiting == 0 && m_pool.activeThreadCount() < m_pool.maxThreadCount()) {
                started = Clock::now();
            } else {
                announce(self);
                start(registration); // `m_scheduled` stays set
                return;
            }
        }
        if (!self.m_interactive)
            m_echo.waitWhilePending();
        result = step(self, buffer);
        if (pooled) {
            // A key makes a normal parser batch before its next chunk.
            sampleProcessorTime();
            keepParsePolicy();
        }
        if (result != Step::More)
            break;
    }
    std::lock_guard lock(self.m_mutex);
    if (result == Step::Empty && (self.m_draining || self.aheadLocked() > 0) && !self.m_closed) {
        // The end came while this pass read, or the watcher read ahead
        // after the last step looked: one more pass.
        start(registration);
        return;
    }
    self.m_scheduled = false;
    if (result == Step::Ended) {
        self.m_ended = true;
    } else if (!self.m_closed) {
        self.m_armed = true;
        watcher().arm(self.m_terminal.get());
    }
    // Still under the lock: once stopReading() sees the task done, nothing
    // announces to the view any more.
    if (!self.m_closed)
        announce(self);
    self.m_idle.notify_all();
}

// On the watcher thread: the terminal is readable.
void TerminalScheduler::ready(const std::shared_ptr<Registration>& registration)
{
    bool inlineParse = false;
    {
        std::lock_guard lock(registration->m_mutex);
        registration->m_armed = false;
        if (registration->m_closed || registration->m_ended)
            return;
        if (!registration->m_scheduled) {
            registration->m_scheduled = true;
            inlineParse = registration->m_interactive;
            if (!inlineParse)
                start(registration);
        }
    }
    // Otherwise armed by a step that is parsing, or the one just started:
    // its next chunks are read ahead.
    if (inlineParse)
        run(registration, kInlineSlice);
    else if (m_typing)
        queueReadAhead(registration);
    else
        readAhead(registration);
}

// On the watcher thread, while the user types: a flood's next chunks are
// read on the floods' own thread, so the watcher goes back to waiting at once
// and the output of the view typed in never waits behind nineteen floods'
// reads. Otherwise the watcher reads ahead itself: one more thread between a
// flood's program and its parsing, and one of batch priority, slowed a lone
// flood by about a fifth on a busy machine.
void TerminalScheduler::queueReadAhead(const std::shared_ptr<Registration>& registration)
{
    {
        std::lock_guard lock(m_floodMutex);
        if (std::exchange(registration->m_readQueued, true))
            return;
        m_floodQueue.push_back(registration);
    }
    m_floodWake.notify_one();
}

// The floods' reader. Batch priority: it never preempts the threads an echo
// needs when they wake (not a higher nice value, which on a busy machine
// cut a flood's share of a processor to a third). From a keystroke until
// its echo is painted it reads nothing, so the floods' programs stop on
// full terminals and leave the processors to the echo; what became readable
// meanwhile is read afterwards, in order.
void TerminalScheduler::readFloods()
{
    const sched_param parameters{};
    ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &parameters);
    ::pthread_setname_np(::pthread_self(), "talvo-pty-flood");
    for (;;) {
        std::shared_ptr<Registration> next;
        {
            std::unique_lock lock(m_floodMutex);
            m_floodWake.wait(lock, [this] { return m_floodStop || !m_floodQueue.empty(); });
            if (m_floodStop)
                return;
            next = std::move(m_floodQueue.front());
            m_floodQueue.pop_front();
        }
        m_echo.waitWhilePending();
        {
            // Queued again only from here on: a view that became readable
            // during the pause is read once, now.
            std::lock_guard lock(m_floodMutex);
            next->m_readQueued = false;
        }
        readAhead(next);
    }
}

// On the watcher thread or the floods' reader, while a step parses: reads
// the terminal's next chunks into the read-ahead buffer, and goes on
// watching while there is room (a full buffer is watched again when a step
// takes from it). Each read's bytes are appended as they come, so a step
// waiting for a chunk gets it without waiting for the whole pass. The reads
// themselves are outside `m_mutex`, so a step takes what is there without
// waiting for the kernel; `m_readMutex` keeps the step's own reads out
// meanwhile.
void TerminalScheduler::readAhead(const std::shared_ptr<Registration>& registration)
{
    Registration& self = *registration;
    std::lock_guard reading(self.m_readMutex);
    std::size_t room = 0;
    {
        std::lock_guard lock(self.m_mutex);
        if (self.m_closed || self.m_ended)
            return;
        room = kReadAhead - self.aheadLocked();
        self.m_readingAhead = true;
    }
    // A pseudo-terminal hands over at most 4 KiB a read.
    thread_local std::vector<char> scratch(kParseChunk);
    std::size_t count = 0;
    ssize_t last = 1;
    std::unique_lock lock(self.m_mutex, std::defer_lock);
    while (room > 0) {
        const ssize_t got = ::read(self.m_terminal.get(), scratch.data(), std::min(room, scratch.size()));
        if (got < 0 && errno == EINTR)
            continue;
        const int error = errno;
        lock.lock();
        if (self.m_closed) {
            self.m_readingAhead = false;
            self.m_arrived.notify_all();
            return;
        }
        if (got <= 0) {
            errno = error;
            last = got;
            break; // still locked
        }
        self.appendAheadLocked(scratch.data(), static_cast<std::size_t>(got));
        count += static_cast<std::size_t>(got);
        room = kReadAhead - self.aheadLocked();
        if (self.aheadLocked() >= kWakeAhead)
            self.m_arrived.notify_all();
        lock.unlock();
    }
    const bool wouldBlock = last < 0 && errno == EAGAIN; // an error or the end shows again to the step's own read
    if (!lock.owns_lock())
        lock.lock();
    self.m_readingAhead = false;
    self.m_arrived.notify_all();
    if (self.m_closed)
        return;
    if (!self.m_scheduled) {
        // The step ended while this read: these bytes need one of their own.
        if (count > 0) {
            self.m_scheduled = true;
            start(registration);
        } else if (!self.m_armed) {
            self.m_armed = true;
            watcher().arm(self.m_terminal.get());
        }
        return;
    }
    if (wouldBlock && !std::exchange(self.m_armed, true))
        watcher().arm(self.m_terminal.get());
}

// The view typed in hears of its output at once; the others through the
// hand-over.
void TerminalScheduler::announce(Registration& registration, bool urgent)
{
    // A program that waits for an answer waits for the GUI thread, which
    // sends it: not the views' hand-over too (up to kHandOverInterval).
    if (registration.m_interactive || urgent) {
        if (!registration.m_notifyPending.exchange(true))
            QMetaObject::invokeMethod(&m_context, [weak = registration.weak_from_this()] {
                if (const auto alive = weak.lock(); alive && alive->m_client)
                    alive->m_client->parsed();
            }, Qt::QueuedConnection);
        return;
    }
    if (registration.m_handOverPending.exchange(true))
        return;
    std::lock_guard lock(m_handOverMutex);
    m_handOverViews.push_back(&registration);
    if (std::exchange(m_handOverPosted, true))
        return;
    QMetaObject::invokeMethod(&m_context, [this] {
        const auto delay = handOverDelay(m_lastHandOver ? std::optional(now() - *m_lastHandOver) : std::nullopt);
        if (delay.count() > 0)
            m_handOverTimer.start(delay);
        else
            handOver();
    }, Qt::QueuedConnection);
}

void TerminalScheduler::handOver()
{
    {
        std::lock_guard lock(m_handOverMutex);
        m_handing.swap(m_handOverViews);
        m_handOverPosted = false;
    }
    m_lastHandOver = now();
    for (std::size_t i = 0; i < m_handing.size(); ++i)
        if (Registration* registration = m_handing[i])
            registration->m_client->parsed();
    m_handing.clear();
}

// ---- the pause for an echo ---------------------------------------------------

void TerminalScheduler::EchoWait::begin()
{
    std::lock_guard lock(mutex);
    until = Clock::now() + limit;
    pending = true;
}

void TerminalScheduler::EchoWait::end()
{
    if (!pending.exchange(false))
        return;
    std::lock_guard lock(mutex);
    answered.notify_all();
}

void TerminalScheduler::EchoWait::waitWhilePending()
{
    if (!pending)
        return;
    std::unique_lock lock(mutex);
    answered.wait_until(lock, until, [this] { return !pending; });
}

// ---- input and painting ----------------------------------------------------------

bool TerminalScheduler::isInteractive(const Registration& registration) const
{
    return (registration.m_client && registration.m_client->hasInputFocus())
        || (registration.m_lastInput && now() - *registration.m_lastInput < kInteractive);
}

void TerminalScheduler::inputSent(Registration& registration, bool typed, bool echoExpected)
{
    // The core's answers to the program's queries are not typing.
    if (!typed)
        return;
    const auto at = now();
    registration.m_lastInput = at;
    registration.m_awaitingEcho = true;
    registration.m_interactive = true;
    holdBackFloods();
    m_lastTyped = at;
    m_echoPending = at;
    if (echoExpected)
        m_echo.begin();
}

void TerminalScheduler::holdBackFloods()
{
    m_typing = true;
    if (!m_restoreThreads.isActive())
        m_pool.setMaxThreadCount(kTypingParseThreads);
    m_restoreThreads.start();
}

void TerminalScheduler::focused(Registration& registration)
{
    registration.m_interactive = true;
}

void TerminalScheduler::damaged(Registration& registration, bool frameHeld)
{
    const bool interactive = isInteractive(registration);
    registration.m_interactive = interactive;
    if (frameHeld)
        return; // the view paints when the program's frame ends
    if (!interactive || now() - registration.m_lastFlush < kFrame || !registration.m_client->flushFrame(true))
        requestFrame(registration);
}

void TerminalScheduler::requestFrame(Registration& registration)
{
    if (std::find(m_waiting.begin(), m_waiting.end(), &registration) == m_waiting.end())
        m_waiting.push_back(&registration);
    if (!m_frameTimer.isActive())
        m_frameTimer.start();
}

// A flood is shown every other frame, unless an echo waits: painting all of
// it 60 times a second would cost the parsing processor time (the painting
// takes the core from the parser, and on a busy machine a processor), the
// more the more rows. A flood is output that replaced the whole screen since
// the last frame, or output read and not yet parsed: the program writes
// faster than the view follows, whatever it draws.
bool TerminalScheduler::floodWaits(const Registration& registration, int pendingScroll, int rows) const
{
    bool backlog = false;
    {
        std::lock_guard lock(registration.m_mutex);
        backlog = registration.m_readingAhead || registration.aheadLocked() > 0;
    }
    return frameWaits(pendingScroll >= rows || backlog, registration.m_awaitingEcho, now() - registration.m_lastFlush);
}

bool TerminalScheduler::frameWaits(bool flood, bool echoWaits, Clock::duration sinceFlush)
{
    return flood && !echoWaits && sinceFlush < 2 * kFrame;
}

void TerminalScheduler::flushed(Registration& registration, bool shown)
{
    registration.m_lastFlush = now();
    if (!std::exchange(registration.m_awaitingEcho, false))
        return;
    if (shown)
        registration.m_echoInPaint = true;
    else
        echoPainted();
}

void TerminalScheduler::painted(Registration& registration, std::chrono::nanoseconds cost)
{
    registration.m_paintCost = cost;
    if (std::exchange(registration.m_echoInPaint, false))
        echoPainted();
}

// The echo of the last key is painted (the window hands it to the display
// before the queued call runs): the other views' output resumes, and they
// paint now, while the next key is furthest away.
void TerminalScheduler::echoPainted()
{
    if (!m_echoPending)
        return;
    m_echoPending.reset();
    QMetaObject::invokeMethod(&m_context, [this] {
        m_echo.end();
        m_othersDue = true;
        tick();
    }, Qt::QueuedConnection);
}

void TerminalScheduler::tick()
{
    const auto at = now();
    // A key was just typed: the others wait until its echo is painted (at
    // most the time the floods pause for it), so the GUI thread and the
    // display server are free when it comes. While the user types, they
    // paint after each echo, and every kTypingOthersInterval at least.
    bool othersWait = m_echoPending && at - *m_echoPending < kEchoWaitLimit;
    if (!othersWait && !m_othersDue && m_lastTyped && at - *m_lastTyped < kInteractive)
        othersWait = m_othersPainted && at - *m_othersPainted < kTypingOthersInterval;
    m_ticking.swap(m_waiting);
    std::stable_sort(m_ticking.begin(), m_ticking.end(), [this](const Registration* a, const Registration* b) {
        if (isInteractive(*a) != isInteractive(*b))
            return isInteractive(*a);
        return a->m_lastFlush < b->m_lastFlush;
    });
    std::chrono::nanoseconds spent{0};
    bool flushedOther = false;
    std::vector<Registration*> later;
    for (std::size_t i = 0; i < m_ticking.size(); ++i) {
        Registration* const registration = m_ticking[i];
        if (!registration)
            continue; // removed while an earlier view painted
        const bool interactive = isInteractive(*registration);
        const bool other = !interactive && registration->m_client->isShown();
        if (!other || (!othersWait && (!flushedOther || spent < kBackgroundPaintBudget))) {
            // Only the view typed in waits for its parser; a hidden one
            // just drops its damage.
            if (!registration->m_client->flushFrame(interactive)) {
                later.push_back(registration); // its parser holds the core, or a flood waits a frame
            } else if (other) {
                spent += registration->m_paintCost;
                flushedOther = true;
            }
        } else {
            later.push_back(registration);
        }
    }
    if (flushedOther) {
        m_othersDue = false;
        m_othersPainted = at;
    }
    m_ticking.clear();
    for (Registration* registration : m_waiting) // asked for during this tick
        if (std::find(later.begin(), later.end(), registration) == later.end())
            later.push_back(registration);
    m_waiting.swap(later);
    if (!m_waiting.empty() && !m_frameTimer.isActive())
        m_frameTimer.start();
}
