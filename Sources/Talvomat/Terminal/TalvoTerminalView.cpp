#include "Terminal/TalvoTerminalView.h"

#include "Services/DialogService.h"
#include "Services/NativePath.h"
#include "Settings/TerminalPrefs.h"
#include "Terminal/BoxDrawing.h"
#include "Terminal/PtyReadWatcher.h"
#include "Terminal/TerminalFindBar.h"
#include "Terminal/TerminalKeys.h"
#include "Terminal/TerminalText.h"
#include "Terminal/TerminalWheel.h"
#include "Widgets/LiteralMenuText.h"
#include "Widgets/PlainToolTip.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>
#include <QPushButton>
#include <QRegion>
#include <QStyleHints>
#include <QWheelEvent>

#include <QMetaMethod>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcTerminal, "talvo.terminal")

using namespace TerminalCellCodes;
namespace TerminalText = TalvoCore::Terminal::TerminalText;

namespace {

// A busy terminal's parse task gives its thread back after this long; the
// watcher thread parses an interactive terminal's output itself for at most
// the shorter slice, so an echo does not queue behind the floods.
constexpr auto kParseSlice = std::chrono::milliseconds(4);
constexpr auto kInlineSlice = std::chrono::milliseconds(1);
constexpr int kParseNice = 5;
// How often a flooding terminal's parser wakes the GUI thread at most.
constexpr auto kAnnounceInterval = std::chrono::milliseconds(2);
// Output kept for outputReceived while the GUI thread is behind.
constexpr qsizetype kRawLimit = 4 * 1024 * 1024;
// Painting of views other than the interactive one: at most this much
// estimated painting per frame, the views that waited longest first.
constexpr qint64 kBackgroundPaintBudgetNs = 4'000'000;
// A view counts as interactive this long after input was sent to it.
constexpr qint64 kInteractiveMs = 1000;
// Parse threads for the other views meanwhile.
constexpr int kTypingParseThreads = 1;
// While the user types, the other views paint right after each echo (the
// next key is then furthest away) and otherwise at most this often.
constexpr qint64 kTypingOthersMs = 100;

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

// From a keystroke until its echo is painted (at most kEchoWaitLimit), the
// other views' parse tasks pause: the echo's path (the program, the kernel's
// terminal work, the watcher, the GUI thread and the display server) has the
// processors to itself.
constexpr auto kEchoWaitLimit = std::chrono::milliseconds(20);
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

// While the user types into a terminal, the other terminals' output is
// parsed on fewer threads: less of the machine goes to floods, so the
// threads an echo needs (the program, the watcher, the GUI) find a processor
// sooner. The floods still advance, in turns. Back to all threads a second
// after the last input.
void holdBackFloods()
{
    static QTimer* const restore = [] {
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        timer->setInterval(static_cast<int>(kInteractiveMs));
        QObject::connect(timer, &QTimer::timeout, [] { parsePool().setMaxThreadCount(parseThreads()); });
        return timer;
    }();
    if (!restore->isActive())
        parsePool().setMaxThreadCount(kTypingParseThreads);
    restore->start();
}
constexpr int kFrameMilliseconds = 16;
constexpr int kResizeMilliseconds = 30;

std::string toStd(const QString& text)
{
    return text.toStdString();
}

QString fromStd(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Too close to tell apart at a glance.
bool alike(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 96;
}

bool hasControlCharacter(const QString& text)
{
    for (const char32_t codePoint : text.toUcs4())
        if (codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint <= 0x9F))
            return true;
    return false;
}


} // namespace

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

    /// Made on the GUI thread (the first view's constructor).
    static HandOver& shared()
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
    void add(TalvoTerminalView* view)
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
    void remove(TalvoTerminalView* view)
    {
        std::replace(handing.begin(), handing.end(), view, static_cast<TalvoTerminalView*>(nullptr));
        std::lock_guard lock(mutex);
        std::erase(views, view);
    }

    void handOver()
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
};

// What the view shares with the threads that read and parse its program's
// output: the watcher thread, which wakes when the terminal is readable, and
// the parse pool, which reads and parses it in chunks of kParseChunk bytes.
// The view's destructor (and terminateProcess) stops the watching and waits
// for a running step, so neither the core nor the view is gone under it.
struct TalvoTerminalView::Feed {
    mutable std::recursive_mutex coreMutex;
    TerminalCore core{24, 80};
    /// The GUI thread waits for coreMutex: a worker gives the core up after
    /// its current chunk instead of taking it again.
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
    /// When the GUI thread was last told of parsed output (by the one
    /// running step, so unguarded).
    std::chrono::steady_clock::time_point lastAnnounce{};

    enum class Step { More, Empty, Ended };

    // One chunk read and parsed. Runs only while `scheduled` is set, which
    // keeps `terminal` open.
    Step step(std::vector<char>& buffer, TalvoTerminalView* view)
    {
        // A pseudo-terminal hands over at most 4 KiB a read: gather what is
        // there, up to a whole chunk, so the core is taken once for it.
        ssize_t count = 0;
        while (static_cast<std::size_t>(count) < buffer.size()) {
            const ssize_t got = ::read(terminal.get(), buffer.data() + count, buffer.size() - static_cast<std::size_t>(count));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                if (count > 0)
                    break; // the rest (EAGAIN, or EIO at the end) comes with the next step
                if (got < 0 && errno == EAGAIN) {
                    std::lock_guard lock(mutex);
                    return draining ? Step::Ended : Step::Empty;
                }
                return Step::Ended; // EIO: nobody holds the terminal any more
            }
            count += got;
        }
        {
            std::lock_guard lock(coreMutex);
            core.feed(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
            linesAboveBottom = core.linesAboveBottom();
            damaged = damaged || core.hasDamage();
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

    void start(const std::shared_ptr<Feed>& feed, TalvoTerminalView* view)
    {
        // The echo itself needs the pool: paused floods must not hold its threads.
        if (interactive)
            EchoWait::shared().end();
        parsePool().start([feed, view] {
            // Parsing floods gives way to input and painting: the pool's
            // threads run a little nicer than the GUI and watcher threads.
            thread_local const bool niced = [] {
                const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
                ::setpriority(PRIO_PROCESS, thread, ::getpriority(PRIO_PROCESS, thread) + kParseNice);
                return true;
            }();
            (void)niced;
            run(feed, view, kParseSlice, false);
        }, interactive ? 1 : 0);
    }

    // Steps until the terminal is empty or the slice is spent; then watches
    // again, hands over to the pool, or ends. `scheduled` is set on entry.
    static void run(const std::shared_ptr<Feed>& feed, TalvoTerminalView* view, std::chrono::milliseconds slice,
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
                EchoWait::shared().waitWhilePending();
            result = feed->step(buffer, view);
            if (result != Step::More)
                break;
        }
        {
            std::lock_guard lock(feed->mutex);
            if (result == Step::Empty && feed->draining && !feed->closed) {
                // The end came while this pass read: one more pass drains.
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
    static void ready(const std::shared_ptr<Feed>& feed, TalvoTerminalView* view)
    {
        bool inlineParse = false;
        {
            std::lock_guard lock(feed->mutex);
            if (feed->closed || feed->scheduled || feed->ended)
                return;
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
    void announce(TalvoTerminalView* view)
    {
        if (interactive) {
            if (!notifyPending.exchange(true))
                QMetaObject::invokeMethod(view, [view] { view->parsed(); }, Qt::QueuedConnection);
        } else if (!handOverPending.exchange(true)) {
            HandOver::shared().add(view);
        }
    }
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

    static Frames& shared()
    {
        static Frames* const frames = [] {
            auto* created = new Frames;
            created->timer.setSingleShot(true);
            created->timer.setTimerType(Qt::PreciseTimer);
            created->timer.setInterval(kFrameMilliseconds);
            QObject::connect(&created->timer, &QTimer::timeout, [created] { created->tick(); });
            return created;
        }();
        return *frames;
    }

    void request(TalvoTerminalView* view)
    {
        for (const auto& entry : waiting)
            if (entry == view)
                return ensureRunning();
        waiting.emplace_back(view);
        ensureRunning();
    }

    void ensureRunning()
    {
        if (!timer.isActive())
            timer.start();
    }

    void keyTyped()
    {
        sinceTyping.start();
        echoPending.start();
    }

    // The echo of the last key is painted (the window hands it to the display
    // before this call's work): the other views' output resumes, and they
    // paint now, while the next key is furthest away.
    void echoPainted()
    {
        if (!echoPending.isValid())
            return;
        echoPending.invalidate();
        QMetaObject::invokeMethod(&timer, [this] {
            EchoWait::shared().end();
            othersDue = true;
            tick();
        }, Qt::QueuedConnection);
    }

    void tick()
    {
        std::erase_if(waiting, [](const QPointer<TalvoTerminalView>& view) { return view.isNull(); });
        // A key was just typed: the others wait until its echo is painted
        // (at most the time the floods pause for it), so the GUI thread and
        // the display server are free when it comes. While the user types,
        // they paint after each echo, and every kTypingOthersMs at least.
        bool othersWait = echoPending.isValid() && echoPending.elapsed() < kEchoWaitLimit.count();
        if (!othersWait && !othersDue && sinceTyping.isValid() && sinceTyping.elapsed() < kInteractiveMs)
            othersWait = sinceOthers.isValid() && sinceOthers.elapsed() < kTypingOthersMs;
        std::stable_sort(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) {
            if (a->isInteractive() != b->isInteractive())
                return a->isInteractive();
            return a->m_lastFlush < b->m_lastFlush;
        });
        qint64 spent = 0;
        bool flushedOther = false;
        std::vector<QPointer<TalvoTerminalView>> later;
        for (const auto& view : waiting) {
            const bool interactive = view->isInteractive();
            const bool other = !interactive && view->isVisible();
            if (!other || (!othersWait && (!flushedOther || spent < kBackgroundPaintBudgetNs))) {
                // Only the view typed in waits for its parser; a hidden one
                // just drops its damage.
                if (!view->flushFrame(interactive)) {
                    later.push_back(view); // its parser holds the core, or a flood waits a frame
                } else if (other) {
                    spent += view->m_paintCostNs;
                    flushedOther = true;
                }
            } else {
                later.push_back(view);
            }
        }
        if (flushedOther) {
            othersDue = false;
            sinceOthers.start();
        }
        waiting.swap(later);
        if (!waiting.empty() && !timer.isActive())
            timer.start();
    }
};

TalvoTerminalView::TalvoTerminalView(QWidget* parent)
    : QWidget(parent)
    , m_feed(std::make_shared<Feed>())
    , m_core(&m_feed->core)
    , m_guiThread(QThread::currentThread())
{
    HandOver::shared(); // its timer lives on this thread
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);

    m_core->setSink([this](const char* bytes, std::size_t length) {
        if (QThread::currentThread() == m_guiThread) {
            send(std::string_view(bytes, length));
        } else {
            std::lock_guard lock(m_feed->mutex);
            m_feed->replies.append(bytes, length);
        }
    });
    m_core->onTitleChanged = [this] {
        QMetaObject::invokeMethod(this, [this] {
            const auto lock = lockCore();
            if (isWindow())
                setWindowTitle(m_core->title());
        }, Qt::QueuedConnection);
    };
    setColors(TerminalColors{});
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    setTerminalFont(font);

    m_frameTimer.setSingleShot(true);
    m_frameTimer.setInterval(kFrameMilliseconds);
    m_resizeTimer.setSingleShot(true);
    m_resizeTimer.setInterval(kResizeMilliseconds);
    connect(&m_frameTimer, &QTimer::timeout, this, &TalvoTerminalView::flushDamage);
    connect(&m_resizeTimer, &QTimer::timeout, this, &TalvoTerminalView::applyGridSize);
    m_lastFlush.start();
}

TalvoTerminalView::~TalvoTerminalView()
{
    stopReading();
    HandOver::shared().remove(this);
    if (m_process) {
        m_process->onOutput = nullptr;
        m_process->onExit = nullptr;
        m_process->terminate();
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

void TalvoTerminalView::setUp()
{
    setTerminalFont(TerminalPrefs::font());
    setAcceptDrops(true);
}

void TalvoTerminalView::setTerminalFont(const QFont& font)
{
    const auto lock = lockCore();
    m_font = font;
    m_font.setKerning(false);
    m_font.setStyleHint(QFont::TypeWriter, QFont::PreferQuality);
    m_fonts = {};
    m_glyphs.clear();
    m_batches.clear();
    const QFontMetricsF metrics(m_font);
    m_cellWidth = std::max(metrics.horizontalAdvance(QLatin1Char('W')), 1.0);
    m_lineHeight = std::max(std::ceil(metrics.ascent() + metrics.descent() + metrics.leading()), 1.0);
    m_ascent = metrics.ascent();
    // Underline and strike-through are drawn as lines under the cells of a
    // run, not by the font (a glyph run would start them at its origin).
    m_lineThickness = std::max(1.0, std::round(metrics.lineWidth()));
    m_underlineOffset = std::clamp(std::round(metrics.underlinePos()), 1.0, std::max(1.0, m_lineHeight - m_ascent - m_lineThickness));
    m_strikeOffset = std::round(metrics.strikeOutPos());
    m_wheelLineHeight = metrics.height();
    applyGridSize();
    m_core->damageAll();
    update();
}

void TalvoTerminalView::setColors(const TerminalColors& colors)
{
    const auto lock = lockCore();
    m_colors = colors;
    m_table = colors.table();
    std::array<std::uint32_t, 16> ansi{};
    for (std::size_t i = 0; i < 16; ++i)
        ansi[i] = TerminalColors::packed(colors.ansi[i]);
    m_core->setColors(TerminalColors::packed(colors.foreground), TerminalColors::packed(colors.background), ansi);
    update();
}

bool TalvoTerminalView::startProcess(const PtyProcess::Launch& launch)
{
    applyGridSize();
    stopReading();
    if (m_process) {
        m_process->onOutput = nullptr;
        m_process->onExit = nullptr;
        m_process->terminate();
    }
    m_exitStatus.reset();
    m_process = std::make_unique<PtyProcess>();
    m_process->onExit = [this](std::optional<int> status) {
        m_exitStatus = status;
        drainAfterExit();
        reportExitWhenParsed();
    };
    if (!m_process->start(launch, rows(), columns())) {
        const QString message = m_process->errorText();
        qCWarning(lcTerminal).noquote() << message;
        dataReceived(toStd(QStringLiteral("\x1b[31m%1\x1b[0m\r\n").arg(message)));
        return false;
    }
    startReading(m_process->handOverReading());
    return true;
}

void TalvoTerminalView::terminateProcess()
{
    stopReading();
    if (m_process)
        m_process->terminate();
}

std::unique_lock<std::recursive_mutex> TalvoTerminalView::lockCore() const
{
    std::unique_lock lock(m_feed->coreMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        ++m_feed->guiWaiting;
        lock.lock();
        --m_feed->guiWaiting;
    }
    return lock;
}

int TalvoTerminalView::linesAboveBottom() const
{
    const auto lock = lockCore();
    return m_core->linesAboveBottom();
}

bool TalvoTerminalView::isInteractive() const
{
    return hasFocus() || (m_sinceInput.isValid() && m_sinceInput.elapsed() < kInteractiveMs);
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

void TalvoTerminalView::dataReceived(std::string_view bytes)
{
    const auto lock = lockCore();
    m_core->feed(bytes);

    emit outputReceived(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    reportLinesAboveBottom();
    scheduleRepaint();
}

void TalvoTerminalView::send(std::string_view bytes)
{
    deliver(bytes, true);
}

void TalvoTerminalView::deliver(std::string_view bytes, bool typed)
{
    if (bytes.empty())
        return;
    // The reading position is pinned to absolute lines, so input never moves
    // it: at the newest output it simply stays 0. Typed keys return to the
    // bottom themselves (keyPressEvent), programmatic input does not.
    // libvterm's answers to the program's queries are not typing.
    if (typed) {
        m_sinceInput.restart();
        m_awaitingEcho = true;
        m_feed->interactive = true;
        if (QThread::currentThread() == m_guiThread) {
            holdBackFloods();
            Frames::shared().keyTyped();
            if (m_process)
                EchoWait::shared().begin();
        }
    }
    if (m_process)
        m_process->write(bytes);
    emit inputSent(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void TalvoTerminalView::sendText(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    send(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void TalvoTerminalView::reportLinesAboveBottom()
{
    const int now = linesAboveBottom();
    m_feed->linesAboveBottom = now;
    if (now != m_reportedLinesAboveBottom) {
        m_reportedLinesAboveBottom = now;
        emit linesAboveBottomChanged(now);
    }
}

void TalvoTerminalView::scrollBy(std::int64_t lines)
{
    const auto lock = lockCore();
    if (!m_core->canScroll())
        return;
    const int before = linesAboveBottom();
    m_core->scrollBy(lines);
    reportLinesAboveBottom();
    if (linesAboveBottom() != before)
        update();
}

void TalvoTerminalView::scrollToBottom()
{
    const auto lock = lockCore();
    const int before = linesAboveBottom();
    m_core->scrollToBottom();
    if (before != 0) {
        reportLinesAboveBottom();
        update();
    }
}

void TalvoTerminalView::wheel(QWheelEvent* event)
{
    const auto lock = lockCore();
    // Lines for the history and for arrow keys; a program that reads the
    // mouse gets one report per notch and scrolls by its own measure.
    int lines = 0;
    int reports = 0;
    if (!event->pixelDelta().isNull()) {
        const auto step = TerminalWheel::precise(event->pixelDelta().y(), m_wheelRemainder, m_wheelLineHeight);
        m_wheelRemainder = step.remainder;
        lines = reports = step.lines;
    } else {
        reports = TerminalWheel::notches(event->angleDelta().y() / 120.0);
        lines = reports * std::max(QApplication::wheelScrollLines(), 1);
    }
    event->accept();
    if (lines == 0)
        return;
    const int count = std::min(std::abs(lines), TerminalWheel::kMaximumReports);
    if (m_core->mouseMode() == MouseMode::None) {
        if (!m_core->altScreen()) {
            scrollBy(lines);
            return;
        }
        // A full-screen program gets arrow keys, in its cursor-key mode.
        for (int i = 0; i < count; ++i)
            m_core->key(lines > 0 ? VTERM_KEY_UP : VTERM_KEY_DOWN, VTERM_MOD_NONE);
        return;
    }
    const QPoint cell = cellAt(event->position());
    const VTermModifier modifiers = TerminalKeys::modifiersOf(event->modifiers());
    m_core->mouseMove(cell.y(), cell.x(), modifiers);
    for (int i = 0; i < std::min(std::abs(reports), TerminalWheel::kMaximumReports); ++i)
        m_core->mouseButton(lines > 0 ? 4 : 5, true, modifiers);
}

QPoint TalvoTerminalView::cellAt(const QPointF& point) const
{
    const int column = static_cast<int>(std::trunc(point.x() / std::max(m_cellWidth, 1.0)));
    const int row = static_cast<int>(std::trunc(point.y() / std::max(m_lineHeight, 1.0)));
    return {std::min(std::clamp(column, 0, columns() - 1), TerminalWheel::kMaximumReportCell),
            std::min(std::clamp(row, 0, rows() - 1), TerminalWheel::kMaximumReportCell)};
}

bool TalvoTerminalView::openLink(const QPointF& point)
{
    const auto lock = lockCore();
    if (m_cellWidth <= 0 || m_lineHeight <= 0)
        return false;
    const int row = static_cast<int>(std::trunc(point.y() / m_lineHeight));
    const int column = static_cast<int>(std::trunc(point.x() / m_cellWidth));
    if (point.y() < 0 || row < 0 || row >= rows())
        return false;
    const std::int64_t line = m_core->visibleLine(row);
    std::optional<std::string> picked = m_core->linkAt(line, column);
    if (!picked) {
        // The text of the whole wrapped line decides, so a URL wrapped over
        // rows opens whole; the column counts from the line's first row.
        std::vector<qsizetype> rowStarts;
        const QString lineText = m_core->logicalText(line, &rowStarts);
        const auto rowIndex = static_cast<std::size_t>(line - m_core->logicalLine(line).first);
        const qsizetype offset = rowStarts[rowIndex] + column;
        const auto links = TerminalText::urls(toStd(lineText), 10);
        if (links.empty())
            return false;
        for (const auto& link : links) {
            const qsizetype at = lineText.indexOf(fromStd(link));
            if (at >= 0 && at <= offset && at + fromStd(link).size() > offset) {
                picked = link;
                break;
            }
        }
        if (!picked && links.size() == 1)
            picked = links.front();
    }
    if (!picked)
        return false;
    const QUrl url(fromStd(*picked), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    QDesktopServices::openUrl(url);
    return true;
}

bool TalvoTerminalView::hasSelection() const
{
    const auto lock = lockCore();
    return m_core->selection().has_value();
}

bool TalvoTerminalView::copySelection(bool showNotice)
{
    const auto lock = lockCore();
    if (!m_core->selection())
        return false;
    const QString selected = m_core->selectedText();
    if (selected.isEmpty())
        return false;
    const QString cleaned = fromStd(TerminalText::cleanCopied(toStd(selected)));
    if (cleaned.isEmpty())
        return false;
    QGuiApplication::clipboard()->setText(cleaned);
    if (showNotice)
        emit noticeRequested(QStringLiteral("Skopiowano"));
    return true;
}

void TalvoTerminalView::paste()
{
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    const QList<QUrl> files = fileUrls(mime);
    if (!files.isEmpty()) {
        insertPaths(files);
        return;
    }
    if (mime && mime->hasText()) {
        pasteText(mime->text());
        return;
    }
    if (mime && mime->hasImage()) {
        // Claude Code reads the image from the clipboard itself on Ctrl-V.
        send("\x16");
        return;
    }
    QApplication::beep();
}

bool TalvoTerminalView::pasteText(const QString& text)
{
    const auto lock = lockCore();
    if (text.isEmpty())
        return false;
    const auto lines = static_cast<int>(std::min<std::size_t>(TerminalText::lineCount(toStd(text)), 1u << 30));
    if (!m_core->bracketedPaste() && lines >= 2) {
        DialogAlert alert;
        alert.title = QStringLiteral("Wkleić %1 linii?").arg(lines);
        alert.info = QStringLiteral("Program w tym panelu nie obsługuje wklejania bloków — każda linia zostanie od razu wykonana jak polecenie.");
        alert.buttons = {QStringLiteral("Wklej"), QStringLiteral("Anuluj")};
        alert.style = DialogAlert::Style::Warning;
        // The pane may be closed while the question is open.
        QPointer<TalvoTerminalView> self(this);
        dialogService().question(window(), alert, [self, text](int button) {
            if (self && button == 0)
                self->sendPaste(text);
        });
        return false;
    }
    sendPaste(text);
    return true;
}

void TalvoTerminalView::sendPaste(const QString& text)
{
    const auto lock = lockCore();
    const std::string utf8 = toStd(text);
    const auto lines = static_cast<int>(std::min<std::size_t>(TerminalText::lineCount(utf8), 1u << 30));
    scrollToBottom();
    send(TerminalText::pastePayload(utf8, m_core->bracketedPaste()));
    if (lines >= 2)
        emit noticeRequested(QStringLiteral("Wklejono %1 linii").arg(lines));
}

bool TalvoTerminalView::insertPaths(const QList<QUrl>& urls)
{
    std::vector<std::string> paths;
    for (const QUrl& url : urls) {
        // The URL's own bytes: a name that is not UTF-8 would not survive toLocalFile().
        const QByteArray bytes = NativePath::bytesOf(url);
        if (bytes.isEmpty())
            continue;
        const QString path = NativePath::decode(bytes);
        // A file name can carry Ctrl-U and a carriage return; typed into a
        // shell or Claude's prompt they would erase the line and submit
        // whatever follows. Such a path is never typed.
        if (hasControlCharacter(path)) {
            QApplication::beep();
            emit noticeRequested(QStringLiteral("Ścieżka zawiera znaki sterujące — nie wstawiono"));
            return false;
        }
        paths.push_back(bytes.toStdString());
    }
    if (paths.empty())
        return false;
    scrollToBottom();
    send(TerminalText::shellQuoted(paths) + " ");
    return true;
}

QString TalvoTerminalView::allText() const
{
    const auto lock = lockCore();
    return fromStd(TerminalText::cleanCopied(toStd(m_core->allText())));
}

QMenu* TalvoTerminalView::menu(QWidget* parent)
{
    const auto lock = lockCore();
    auto* menu = new QMenu(parent);
    menu->setToolTipsVisible(true);
    QPointer<TalvoTerminalView> self(this);
    auto add = [&](const QString& title, const QKeySequence& keys, std::function<void()> action) {
        QAction* item = menu->addAction(title);
        if (!keys.isEmpty()) {
            item->setShortcut(keys);
            item->setShortcutContext(Qt::WidgetShortcut);
        }
        QObject::connect(item, &QAction::triggered, menu, [self, action = std::move(action)] {
            if (self)
                action();
        });
        return item;
    };

    QAction* copyItem = add(QStringLiteral("Kopiuj"), QKeySequence(QStringLiteral("Ctrl+Shift+C")),
                            [this] { copySelection(true); });
    copyItem->setEnabled(m_core->selection().has_value());
    add(QStringLiteral("Wklej"), QKeySequence(QStringLiteral("Ctrl+Shift+V")), [this] { paste(); });
    add(QStringLiteral("Napisz dłuższą wiadomość…"), QKeySequence(QStringLiteral("Ctrl+Shift+E")),
        [this] { emit composeRequested(); });
    menu->addSeparator();
    add(QStringLiteral("Kopiuj cały panel"), QKeySequence(QStringLiteral("Ctrl+Alt+Shift+C")), [this] {
        QGuiApplication::clipboard()->setText(allText());
        emit noticeRequested(QStringLiteral("Skopiowano cały panel"));
    });
    add(QStringLiteral("Zaznacz wszystko"), QKeySequence(QStringLiteral("Ctrl+Shift+A")), [this] { selectAll(); });
    const auto links = TerminalText::urls(toStd(allText()), 10);
    if (!links.empty()) {
        QMenu* submenu = menu->addMenu(QStringLiteral("Otwórz link"));
        submenu->setToolTipsVisible(true);
        for (const auto& link : links) {
            const QString whole = fromStd(link);
            const QString title = whole.size() <= 70 ? whole : whole.left(67) + QStringLiteral("…");
            QAction* item = submenu->addAction(literalMenuText(title));
            item->setToolTip(plainToolTip(whole));
            QObject::connect(item, &QAction::triggered, menu, [self, whole] {
                const QUrl url(whole, QUrl::StrictMode);
                const QString scheme = url.scheme().toLower();
                if (self && url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
                    QDesktopServices::openUrl(url);
            });
        }
    }
    menu->addSeparator();
    add(QStringLiteral("Wyczyść"), QKeySequence(QStringLiteral("Ctrl+Shift+K")), [this] { clear(); });
    if (m_directory) {
        const QString folder = *m_directory;
        add(QStringLiteral("Pokaż folder w menedżerze plików"), {}, [folder] {
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        });
    }
    return menu;
}

void TalvoTerminalView::clear()
{
    const auto lock = lockCore();
    m_core->feed("\x1b[H\x1b[2J\x1b[3J");
    reportLinesAboveBottom();
    send("\x0c");
    update();
}

void TalvoTerminalView::selectAll()
{
    const auto lock = lockCore();
    m_core->selectAll();
    update();
    emit selectionChanged();
}

QList<QUrl> TalvoTerminalView::fileUrls(const QMimeData* mime)
{
    QList<QUrl> files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            files.append(url);
    return files;
}

// ---- find bar ---------------------------------------------------------------

void TalvoTerminalView::showFindBar()
{
    if (!m_findBar) {
        m_findBar = new TerminalFindBar(this);
        connect(m_findBar, &TerminalFindBar::queryChanged, this, [this] { runSearch(true, false); });
        connect(m_findBar, &TerminalFindBar::nextRequested, this, &TalvoTerminalView::findNext);
        connect(m_findBar, &TerminalFindBar::previousRequested, this, &TalvoTerminalView::findPrevious);
        connect(m_findBar, &TerminalFindBar::closeRequested, this, &TalvoTerminalView::hideFindBar);
    }
    placeFindBar();
    m_findBar->show();
    m_findBar->raise();
    m_findBar->focusQuery();
}

void TalvoTerminalView::hideFindBar()
{
    const auto lock = lockCore();
    if (!m_findBar)
        return;
    m_findBar->hide();
    m_core->setSearchMatch(std::nullopt);
    setFocus(Qt::OtherFocusReason);
    update();
}

bool TalvoTerminalView::isFindBarVisible() const
{
    return m_findBar && m_findBar->isVisible();
}

void TalvoTerminalView::findNext()
{
    if (!isFindBarVisible()) {
        showFindBar();
        return;
    }
    runSearch(true, true);
}

void TalvoTerminalView::findPrevious()
{
    if (!isFindBarVisible()) {
        showFindBar();
        return;
    }
    runSearch(false, true);
}

void TalvoTerminalView::runSearch(bool backward, bool fromCurrent)
{
    const auto lock = lockCore();
    const QString query = m_findBar ? m_findBar->query() : QString();
    std::optional<TerminalPoint> from;
    if (fromCurrent && m_core->searchMatch())
        from = TerminalPoint{m_core->searchMatch()->line, m_core->searchMatch()->column};
    const auto match = query.isEmpty() ? std::nullopt : m_core->find(query, from, backward);
    m_core->setSearchMatch(match);
    if (m_findBar)
        m_findBar->setFound(match.has_value());
    if (match)
        revealLine(match->line);
    update();
}

void TalvoTerminalView::revealLine(std::int64_t line)
{
    if (m_core->altScreen())
        return;
    const std::int64_t top = m_core->visibleLine(0);
    const std::int64_t bottom = m_core->visibleLine(rows() - 1);
    if (line >= top && line <= bottom)
        return;
    // Put the line a third of the way down, so its context shows.
    const std::int64_t wantedTop = line - rows() / 3;
    const std::int64_t wanted = m_core->screenTop() - wantedTop;
    scrollBy(wanted - linesAboveBottom());
}

void TalvoTerminalView::placeFindBar()
{
    if (!m_findBar)
        return;
    const QSize hint = m_findBar->sizeHint();
    const int barWidth = std::min(hint.width(), std::max(width() - 16, 120));
    m_findBar->setGeometry(std::max(width() - barWidth - 8, 0), 4, barWidth, hint.height());
}

// ---- geometry and painting ---------------------------------------------------

void TalvoTerminalView::applyGridSize()
{
    const auto lock = lockCore();
    m_resizeTimer.stop();
    const int newColumns = std::max(1, static_cast<int>(std::floor(width() / m_cellWidth)));
    const int newRows = std::max(1, static_cast<int>(std::floor(height() / m_lineHeight)));
    if (newColumns == columns() && newRows == rows())
        return;
    m_core->resize(newRows, newColumns);
    if (m_process)
        m_process->resize(newRows, newColumns);
    reportLinesAboveBottom();
    update();
}

void TalvoTerminalView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeFindBar();
    m_resizeTimer.start();
}

void TalvoTerminalView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    applyGridSize();
    {
        const auto lock = lockCore();
        m_core->damageAll();
    }
    update();
}

void TalvoTerminalView::scheduleRepaint()
{
    m_feed->interactive = isInteractive();
    if (m_frameTimer.isActive())
        return; // a synchronized frame is being drawn
    if (!m_feed->interactive || m_lastFlush.elapsed() < kFrameMilliseconds || !flushFrame(true))
        Frames::shared().request(this);
}

void TalvoTerminalView::flushDamage()
{
    const auto lock = lockCore();
    flushLocked(false);
}

bool TalvoTerminalView::flushFrame(bool waitForCore)
{
    std::unique_lock<std::recursive_mutex> lock;
    if (waitForCore)
        lock = lockCore();
    else
        lock = std::unique_lock(m_feed->coreMutex, std::try_to_lock);
    return lock.owns_lock() && flushLocked(true);
}

bool TalvoTerminalView::flushLocked(bool mayWait)
{
    if (m_repaintAll) {
        m_repaintAll = false;
        m_core->damageAll();
    }
    m_frameTimer.stop();
    m_feed->damaged = false;
    if (!m_core->hasDamage())
        return true;
    if (m_core->synchronizedOutput()) {
        // The program is drawing a frame: show it whole, when it ends, unless
        // it takes too long.
        const auto waited = std::chrono::steady_clock::now() - m_core->synchronizedSince();
        if (waited < TerminalCore::kSynchronizedLimit) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(TerminalCore::kSynchronizedLimit - waited);
            m_frameTimer.start(std::max<int>(1, static_cast<int>(left.count())));
            return true;
        }
    }
    // Output that replaces the whole screen every frame (a flood) is shown
    // every other frame, unless an echo waits: painting all of it 60 times a
    // second would cost the parsing processor time, the more the more rows.
    if (mayWait && m_core->pendingScroll() >= rows() && !m_awaitingEcho
        && m_lastFlush.elapsed() < 2 * kFrameMilliseconds)
        return false;
    const auto damage = m_core->takeDamage(m_damageRows);
    m_lastFlush.restart();
    if (std::exchange(m_awaitingEcho, false)) {
        if (isVisible())
            m_echoInPaint = true;
        else
            Frames::shared().echoPainted();
    }
    if (!isVisible())
        return true; // shown again, the whole view is painted anyway
    const bool decorationsMoved = m_core->selectionRange() != m_paintedSelection || m_core->searchMatch() != m_paintedMatch;
    if (damage.all || linesAboveBottom() > 0 || decorationsMoved) {
        update();
        return true;
    }
    if (damage.scrolledUp > 0) {
        // Output scrolled the screen: move what is painted instead of
        // painting it again; only the new rows and the changed ones follow.
        const int pixels = static_cast<int>(damage.scrolledUp * m_lineHeight);
        scroll(0, -pixels, QRect(0, 0, width(), static_cast<int>(rows() * m_lineHeight)));
        const int cursorRow = m_paintedCursorRow - damage.scrolledUp;
        if (cursorRow >= 0 && cursorRow < static_cast<int>(m_damageRows.size()))
            m_damageRows[static_cast<std::size_t>(cursorRow)] = 1; // the old cursor moved with the pixels
        m_paintedCursorRow = -1;
    }
    QRegion region;
    for (int row = 0; row < static_cast<int>(m_damageRows.size()); ++row) {
        if (!m_damageRows[static_cast<std::size_t>(row)])
            continue;
        const int top = static_cast<int>(std::floor(row * m_lineHeight));
        region += QRect(0, top, width(), static_cast<int>(std::ceil(m_lineHeight)) + 1);
    }
    if (!region.isEmpty())
        update(region);
    return true;
}

QColor TalvoTerminalView::colorOf(std::uint32_t packed, bool foreground) const
{
    switch (packed & kTagMask) {
    case kIndexedTag:
        return QColor::fromRgb(m_table[packed & 0xFF]);
    case kRgbTag:
        return QColor::fromRgb(static_cast<QRgb>(0xFF000000u | (packed & 0xFFFFFF)));
    default:
        return foreground ? m_colors.foreground : m_colors.background;
    }
}

const TalvoTerminalView::Glyph& TalvoTerminalView::glyphFor(char32_t codePoint, std::uint16_t style)
{
    const quint64 key = (quint64(codePoint) << 8) | style;
    if (const auto found = m_glyphs.find(key); found != m_glyphs.end())
        return found.value();
    if (m_glyphs.size() >= kGlyphCacheLimit)
        m_glyphs.clear();
    // Qt's own font matching (fallbacks included) decides the font once.
    Glyph glyph;
    QTextLayout layout(QString::fromUcs4(&codePoint, 1), fontFor(style));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() == 1 && runs.first().glyphIndexes().size() == 1) {
        glyph.font = runs.first().rawFont();
        glyph.index = runs.first().glyphIndexes().first();
        glyph.advance = glyph.font.advancesForGlyphIndexes(QList<quint32>{glyph.index}).value(0).x();
        glyph.found = glyph.index != 0;
    }
    return m_glyphs.insert(key, glyph).value();
}

const QFont& TalvoTerminalView::fontFor(std::uint16_t attributes)
{
    const int key = ((attributes & Bold) ? 1 : 0) | ((attributes & Italic) ? 2 : 0);
    auto& slot = m_fonts[static_cast<std::size_t>(key)];
    if (!slot) {
        QFont font = m_font;
        font.setBold(key & 1);
        font.setItalic(key & 2);
        slot = font;
    }
    return *slot;
}

void TalvoTerminalView::paintEvent(QPaintEvent* event)
{
    QElapsedTimer clock;
    clock.start();
    const QRect area = event->rect();
    const int firstRow = std::max(0, static_cast<int>(std::floor(area.top() / m_lineHeight)));
    std::optional<std::pair<TerminalPoint, TerminalPoint>> selection;
    int lastRow = -1;
    {
        // What the rows show, copied under the lock; painting goes on
        // without it, so the parser does not wait for the painter. A view
        // not typed in does not wait for its parser either (a parse thread
        // holding the core may not run for a while on a busy machine): it
        // keeps what it shows and paints everything at a later frame.
        std::unique_lock<std::recursive_mutex> lock;
        if (isInteractive()) {
            lock = lockCore();
        } else {
            lock = std::unique_lock(m_feed->coreMutex, std::try_to_lock);
            if (!lock.owns_lock()) {
                m_repaintAll = true;
                m_feed->damaged = true;
                Frames::shared().request(this);
                return;
            }
        }
        lastRow = std::min(rows() - 1, static_cast<int>(std::floor(area.bottom() / m_lineHeight)));
        selection = m_core->selectionRange();
        m_paintState.current = m_core->searchMatch();
        m_paintState.cursor = m_core->cursor();
        m_paintState.cursorVisible = m_core->cursorVisible();
        m_paintState.cursorShape = m_core->cursorShape();
        m_paintState.reverse = m_core->reverseScreen();
        const QString foldedQuery = isFindBarVisible() ? TerminalCore::foldForSearch(m_findBar->query()) : QString();
        if (m_paintRows.size() < static_cast<std::size_t>(std::max(lastRow + 1, 0)))
            m_paintRows.resize(static_cast<std::size_t>(lastRow + 1));
        // The pixels on screen are those of the last flush, which moved them
        // by what had scrolled until then; output parsed since may have
        // scrolled further, and the next flush moves the pixels by that.
        // So rows are painted where they were at the last flush: a row
        // painted where it is now would be moved once more (a burst of
        // scrolling in a pager showed some lines twice). From a whole
        // screen on, the next flush repaints everything instead.
        const int pending = m_core->pendingScroll();
        const int lag = m_core->linesAboveBottom() == 0 && pending < rows() ? pending : 0;
        for (int row = firstRow; row <= lastRow; ++row) {
            PaintedRow& painted = m_paintRows[static_cast<std::size_t>(row)];
            painted.line = m_core->visibleLine(row - lag);
            painted.matches.clear();
            if (m_core->altScreen() && painted.line < m_core->screenTop()) {
                // Gone with the scroll (the alternate screen keeps no
                // history): the next flush moves it out of sight.
                painted.cells.assign(static_cast<std::size_t>(columns()), TerminalCell{});
                painted.combining.clear();
                continue;
            }
            m_core->lineCells(painted.line, painted.cells, painted.combining);
            if (!foldedQuery.isEmpty())
                m_core->matchesOnLine(foldedQuery, painted.line, painted.matches);
        }
    }
    QPainter painter(this);
    m_paintedSelection = selection;
    m_paintedMatch = m_paintState.current;
    for (int row = firstRow; row <= lastRow; ++row)
        paintRow(painter, row, m_paintRows[static_cast<std::size_t>(row)], selection);
    // What lies below the last row or right of the last column.
    const double gridBottom = (lastRow + 1) * m_lineHeight;
    if (area.bottom() >= gridBottom)
        painter.fillRect(QRectF(area.left(), gridBottom, area.width(), area.bottom() - gridBottom + 1), m_colors.background);
    m_paintCostNs = clock.nsecsElapsed();
    if (std::exchange(m_echoInPaint, false))
        Frames::shared().echoPainted();
}

void TalvoTerminalView::paintRow(QPainter& painter, int row, const PaintedRow& painted,
                                 const std::optional<std::pair<TerminalPoint, TerminalPoint>>& selection)
{
    const double y = row * m_lineHeight;
    const std::int64_t line = painted.line;
    const std::vector<TerminalCell>& cells = painted.cells;
    const std::vector<char32_t>& combining = painted.combining;
    const std::vector<SearchMatch>& matches = painted.matches;
    const int count = static_cast<int>(cells.size());
    painter.fillRect(QRectF(0, y, width(), m_lineHeight), m_colors.background);

    const auto& current = m_paintState.current;
    QColor hit = m_colors.ansi[11];
    hit.setAlpha(110);

    auto isSelected = [&](int column) {
        if (!selection || line < selection->first.line || line > selection->second.line)
            return false;
        if (line == selection->first.line && column < selection->first.column)
            return false;
        return !(line == selection->second.line && column > selection->second.column);
    };
    // The current search match is shown in the theme's selection colours,
    // its text in the theme's foreground, so it reads like a selection; all
    // its parts, when it crosses a soft wrap.
    int currentFrom = -1;
    int currentTo = -1;
    for (const auto& match : matches)
        if (current && match.partOf(*current)) {
            currentFrom = match.column;
            currentTo = match.column + match.length;
        }
    auto resolve = [&](const TerminalCell& cell, QColor& foreground, QColor& background) {
        foreground = colorOf(cell.foreground, true);
        background = colorOf(cell.background, false);
        if (((cell.attributes & Reverse) != 0) != m_paintState.reverse)
            std::swap(foreground, background);
        if (cell.attributes & Dim)
            foreground = QColor::fromRgbF((foreground.redF() + background.redF()) / 2,
                                          (foreground.greenF() + background.greenF()) / 2,
                                          (foreground.blueF() + background.blueF()) / 2);
    };

    // Backgrounds, in runs of one colour.
    QColor foreground;
    QColor background;
    int runStart = 0;
    QColor runColor = m_colors.background;
    auto flushBackground = [&](int end) {
        if (end > runStart && runColor != m_colors.background)
            painter.fillRect(QRectF(runStart * m_cellWidth, y, (end - runStart) * m_cellWidth, m_lineHeight), runColor);
    };
    for (int column = 0; column < count; ++column) {
        resolve(cells[static_cast<std::size_t>(column)], foreground, background);
        if (isSelected(column))
            background = m_colors.selection;
        if (background != runColor) {
            flushBackground(column);
            runStart = column;
            runColor = background;
        }
    }
    flushBackground(count);
    for (const auto& match : matches) {
        const QColor color = current && match.partOf(*current) ? m_colors.selection : hit;
        painter.fillRect(QRectF(match.column * m_cellWidth, y, match.length * m_cellWidth, m_lineHeight), color);
    }

    // Text: glyphs looked up once per character and style, placed on their
    // cells and drawn as one glyph run per font for each stretch of one
    // colour and style; fallback fonts (CJK, emoji) join the same stretch.
    const double baseline = y + m_ascent;
    QColor textColor;
    std::uint16_t textAttributes = 0;
    int textStart = 0; ///< the first column of the stretch
    auto flushText = [&](int end) {
        for (auto& batch : m_batches) {
            if (batch.indexes.isEmpty())
                continue;
            QGlyphRun run;
            run.setRawFont(batch.font);
            run.setGlyphIndexes(batch.indexes);
            run.setPositions(batch.positions);
            painter.setPen(textColor);
            painter.drawGlyphRun(QPointF(0, 0), run);
            batch.indexes.resize(0);
            batch.positions.resize(0);
        }
        if ((textAttributes & (Underline | DoubleUnderline | Strike)) && end > textStart) {
            const double left = textStart * m_cellWidth;
            const double span = (end - textStart) * m_cellWidth;
            auto line = [&](double top) { painter.fillRect(QRectF(left, top, span, m_lineThickness), textColor); };
            if (textAttributes & (Underline | DoubleUnderline))
                line(baseline + m_underlineOffset);
            if (textAttributes & DoubleUnderline)
                line(std::min(baseline + m_underlineOffset + 2 * m_lineThickness, y + m_lineHeight - m_lineThickness));
            if (textAttributes & Strike)
                line(baseline - m_strikeOffset);
        }
    };
    std::size_t mark = 0;
    QString single;
    for (int column = 0; column < count; ++column) {
        const TerminalCell& cell = cells[static_cast<std::size_t>(column)];
        const std::size_t marks = cell.combining;
        if (cell.codePoint == kContinuation) {
            mark += marks;
            continue;
        }
        resolve(cell, foreground, background);
        if (column >= currentFrom && column < currentTo)
            foreground = m_colors.foreground;
        const std::uint16_t fontAttributes = cell.attributes & (Bold | Italic | Underline | DoubleUnderline | Strike);
        if (foreground != textColor || fontAttributes != textAttributes) {
            flushText(column);
            textColor = foreground;
            textAttributes = fontAttributes;
            textStart = column;
        }
        if (BoxDrawing::handles(cell.codePoint)) {
            const int left = static_cast<int>(std::lround(column * m_cellWidth));
            const int right = static_cast<int>(std::lround((column + std::max<int>(cell.width, 1)) * m_cellWidth));
            const QRect box(left, static_cast<int>(std::lround(y)), right - left, static_cast<int>(std::lround(m_lineHeight)));
            BoxDrawing::draw(painter, box, cell.codePoint, foreground,
                             BoxDrawing::lineWidthFor(static_cast<int>(m_cellWidth), box.height()));
            mark += marks;
            continue;
        }
        if (marks == 0 && !isBlank(cell.codePoint)) {
            const Glyph& glyph = glyphFor(cell.codePoint, fontAttributes & (Bold | Italic));
            if (glyph.found) {
                // A glyph narrower than its cells is centred on them.
                const double room = m_cellWidth * std::max<int>(cell.width, 1);
                const double x = column * m_cellWidth + std::max(0.0, (room - glyph.advance) / 2) * (cell.width > 1);
                Batch* batch = nullptr;
                for (auto& candidate : m_batches)
                    if (candidate.font == glyph.font)
                        batch = &candidate;
                if (!batch) {
                    m_batches.push_back({glyph.font, {}, {}});
                    batch = &m_batches.back();
                }
                batch->indexes.append(glyph.index);
                batch->positions.append(QPointF(x, baseline));
                continue;
            }
        }
        if (isBlank(cell.codePoint) && marks == 0)
            continue;
        // Combining marks and characters no font maps to one glyph: shaped
        // by Qt on their own.
        single.resize(0);
        single.append(QString::fromUcs4(&cell.codePoint, 1));
        for (std::size_t i = 0; i < marks; ++i)
            single.append(QString::fromUcs4(&combining[mark + i], 1));
        mark += marks;
        painter.setFont(fontFor(fontAttributes));
        painter.setPen(foreground);
        painter.drawText(QPointF(column * m_cellWidth, baseline), single);
    }
    flushText(count);

    // The cursor.
    const TerminalPoint cursor = m_paintState.cursor;
    if (m_paintedCursorRow == row)
        m_paintedCursorRow = -1;
    if (cursor.line == line && m_paintState.cursorVisible && cursor.column < count) {
        m_paintedCursorRow = row;
        const TerminalCell& cell = cells[static_cast<std::size_t>(cursor.column)];
        const double width = m_cellWidth * std::max<int>(cell.width, 1);
        const QRectF box(cursor.column * m_cellWidth, y, width, m_lineHeight);
        // The theme's cursor colour, unless the cell's background is about
        // that colour (a blue status bar under a blue cursor): then the cell
        // inverted, its text colour as the cursor and its background as the
        // character, so the cursor shows on any cell.
        resolve(cell, foreground, background);
        QColor cursorColor = m_colors.cursor;
        QColor letterColor = m_colors.background;
        if (alike(cursorColor, background)) {
            cursorColor = alike(foreground, background) ? QColor(255 - background.red(), 255 - background.green(), 255 - background.blue())
                                                        : foreground;
            letterColor = background;
        }
        if (!m_focused) {
            painter.setPen(cursorColor);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
        } else if (m_paintState.cursorShape == CursorShape::Underline) {
            painter.fillRect(QRectF(box.left(), box.bottom() - 2, box.width(), 2), cursorColor);
        } else if (m_paintState.cursorShape == CursorShape::Bar) {
            painter.fillRect(QRectF(box.left(), box.top(), 2, box.height()), cursorColor);
        } else {
            painter.fillRect(box, cursorColor);
            if (cell.codePoint != 0 && cell.codePoint != U' ' && cell.codePoint != kContinuation) {
                painter.setFont(fontFor(cell.attributes & (Bold | Italic)));
                painter.setPen(letterColor);
                painter.drawText(QPointF(box.left(), baseline), QString::fromUcs4(&cell.codePoint, 1));
            }
        }
        if (!m_preedit.isEmpty()) {
            QFont font = m_font;
            font.setUnderline(true);
            painter.setFont(font);
            const QFontMetricsF metrics(font);
            const QRectF preeditBox(box.left(), y, metrics.horizontalAdvance(m_preedit), m_lineHeight);
            painter.fillRect(preeditBox, m_colors.background);
            painter.setPen(m_colors.foreground);
            painter.drawText(QPointF(box.left(), baseline), m_preedit);
        }
    }
}

// ---- keyboard ------------------------------------------------------------------

bool TalvoTerminalView::event(QEvent* event)
{
    // Painting copies what it needs under the lock and paints without it.
    if (event->type() == QEvent::Paint)
        return QWidget::event(event);
    const auto lock = lockCore();
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (TerminalKeys::isTerminalKey(*key)) {
            key->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

bool TalvoTerminalView::focusNextPrevChild(bool)
{
    // Tab belongs to the program, never to focus traversal.
    return false;
}

void TalvoTerminalView::keyPressEvent(QKeyEvent* event)
{
    const auto modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    // The view's own chords; in the application the menus take them first.
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
        switch (key) {
        case Qt::Key_C:
            copySelection(true);
            return;
        case Qt::Key_V:
            paste();
            return;
        case Qt::Key_F:
            showFindBar();
            return;
        default:
            break;
        }
    }
    if (modifiers == Qt::ShiftModifier && key == Qt::Key_Insert) {
        paste();
        return;
    }
    if (modifiers == Qt::ShiftModifier && (key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
        scrollBy(key == Qt::Key_PageUp ? rows() - 2 : 2 - rows());
        return;
    }
    if (isFindBarVisible() && key == Qt::Key_F3) {
        if (modifiers == Qt::ShiftModifier)
            findPrevious();
        else
            findNext();
        return;
    }
    // Typing returns to the newest output, as in every terminal.
    const int before = linesAboveBottom();
    const bool modifierOnly = event->text().isEmpty()
        && (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta
            || key == Qt::Key_AltGr || key == Qt::Key_CapsLock);
    if (!modifierOnly && before != 0) {
        m_core->scrollToBottom();
        reportLinesAboveBottom();
        update();
    }
    if (TerminalKeys::send(*event, *m_core))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void TalvoTerminalView::inputMethodEvent(QInputMethodEvent* event)
{
    if (!event->commitString().isEmpty()) {
        scrollToBottom();
        sendText(event->commitString());
    }
    m_preedit = event->preeditString();
    update();
    event->accept();
}

QVariant TalvoTerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const auto lock = lockCore();
    switch (query) {
    case Qt::ImCursorRectangle:
    case Qt::ImAnchorRectangle: {
        const TerminalPoint cursor = m_core->cursor();
        const std::int64_t row = cursor.line - m_core->visibleLine(0);
        return QRect(static_cast<int>(cursor.column * m_cellWidth), static_cast<int>(row * m_lineHeight),
                     static_cast<int>(m_cellWidth), static_cast<int>(m_lineHeight));
    }
    case Qt::ImFont:
        return m_font;
    case Qt::ImEnabled:
        return true;
    default:
        return QWidget::inputMethodQuery(query);
    }
}

void TalvoTerminalView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    m_focused = true;
    m_feed->interactive = true;
    m_core->focusIn();
    update();
}

void TalvoTerminalView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    m_focused = false;
    m_core->focusOut();
    update();
}

// ---- mouse ---------------------------------------------------------------------

TerminalPoint TalvoTerminalView::pointAt(const QPointF& position) const
{
    const int row = std::clamp(static_cast<int>(std::floor(position.y() / m_lineHeight)), 0, rows() - 1);
    const int column = std::clamp(static_cast<int>(std::floor(position.x() / m_cellWidth)), 0, columns() - 1);
    return {m_core->visibleLine(row), column};
}

bool TalvoTerminalView::reportsMouse(Qt::KeyboardModifiers modifiers) const
{
    // Shift always selects locally, as in xterm.
    return m_core->mouseMode() != MouseMode::None && !(modifiers & Qt::ShiftModifier);
}

void TalvoTerminalView::reportMouse(QMouseEvent* event, int button, bool pressed)
{
    const QPoint cell = cellAt(event->position());
    const VTermModifier modifiers = TerminalKeys::modifiersOf(event->modifiers());
    m_core->mouseMove(cell.y(), cell.x(), modifiers);
    if (button > 0)
        m_core->mouseButton(button, pressed, modifiers);
}

void TalvoTerminalView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    emit focusRequested();
    const Qt::MouseButton button = event->button();
    if (button == Qt::RightButton)
        return; // the context menu, never reported to the program
    if (reportsMouse(event->modifiers())) {
        m_pressedButton = button == Qt::LeftButton ? 1 : button == Qt::MiddleButton ? 2 : 0;
        if (m_pressedButton)
            reportMouse(event, m_pressedButton, true);
        return;
    }
    if (button == Qt::MiddleButton) {
        const QString primary = QGuiApplication::clipboard()->text(QClipboard::Selection);
        if (!primary.isEmpty())
            pasteText(primary);
        return;
    }
    if (button != Qt::LeftButton)
        return;
    const TerminalPoint point = pointAt(event->position());
    m_pressPosition = event->position();
    m_pressPoint = point;
    m_dragged = false;
    m_selecting = true;
    if ((event->modifiers() & Qt::ShiftModifier) && m_core->selection()) {
        auto selection = *m_core->selection();
        selection.head = point;
        m_core->setSelection(selection);
        m_gestureMode = selection.mode;
        m_dragged = true;
        update();
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - m_lastDoubleClick <= QGuiApplication::styleHints()->mouseDoubleClickInterval()) {
        m_gestureMode = SelectionMode::Line;
        m_core->setSelection(TerminalSelection{point, point, SelectionMode::Line});
        m_dragged = true;
        update();
        return;
    }
    m_gestureMode = SelectionMode::Character;
    if (m_core->selection()) {
        m_core->clearSelection();
        update();
        emit selectionChanged();
    }
}

void TalvoTerminalView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || reportsMouse(event->modifiers())) {
        mousePressEvent(event);
        return;
    }
    const TerminalPoint point = pointAt(event->position());
    m_lastDoubleClick = QDateTime::currentMSecsSinceEpoch();
    m_selecting = true;
    m_dragged = true;
    m_gestureMode = SelectionMode::Word;
    m_core->setSelection(TerminalSelection{point, point, SelectionMode::Word});
    update();
}

void TalvoTerminalView::mouseMoveEvent(QMouseEvent* event)
{
    if (reportsMouse(event->modifiers())) {
        reportMouse(event, 0, false);
        return;
    }
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    if (!m_dragged && (event->position() - m_pressPosition).manhattanLength() < 3)
        return;
    // Dragging past the top or bottom edge extends the selection into the
    // lines beyond it.
    if (event->position().y() < 0)
        scrollBy(1);
    else if (event->position().y() >= height())
        scrollBy(-1);
    const TerminalPoint point = pointAt(event->position());
    if (!m_dragged) {
        m_dragged = true;
        m_core->setSelection(TerminalSelection{m_pressPoint, point, m_gestureMode});
    } else if (auto selection = m_core->selection()) {
        selection->head = point;
        m_core->setSelection(selection);
    }
    update();
}

void TalvoTerminalView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressedButton) {
        reportMouse(event, m_pressedButton, false);
        m_pressedButton = 0;
        return;
    }
    if (!m_selecting || event->button() != Qt::LeftButton)
        return;
    m_selecting = false;
    if (!m_dragged) {
        if (event->modifiers() & Qt::ControlModifier)
            openLink(event->position());
        return;
    }
    emit selectionChanged();
    if (QGuiApplication::clipboard()->supportsSelection() && m_core->selection()) {
        const QString text = fromStd(TerminalText::cleanCopied(toStd(m_core->selectedText())));
        if (!text.isEmpty())
            QGuiApplication::clipboard()->setText(text, QClipboard::Selection);
    }
}

void TalvoTerminalView::wheelEvent(QWheelEvent* event)
{
    wheel(event);
}

void TalvoTerminalView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* popup = menu(this);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->popup(event->globalPos());
    event->accept();
}

void TalvoTerminalView::dragEnterEvent(QDragEnterEvent* event)
{
    if (fileUrls(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TalvoTerminalView::dropEvent(QDropEvent* event)
{
    const QList<QUrl> files = fileUrls(event->mimeData());
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    insertPaths(files);
    emit focusRequested();
    setFocus(Qt::OtherFocusReason);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}
