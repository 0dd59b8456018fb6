#include "TalvoTerminal/TerminalSession.h"

#include "TalvoTerminal/TerminalViewDetail.h"

#include <QMetaMethod>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace {

// Output kept for outputReceived while the GUI thread is behind.
constexpr qsizetype kRawLimit = 4 * 1024 * 1024;

} // namespace

TerminalSession::TerminalSession(QObject* parent)
    : TerminalSession(TerminalScheduler::application(), 24, 80, parent)
{
}

TerminalSession::TerminalSession(TerminalScheduler& scheduler, int rows, int columns, QObject* parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_core(std::make_unique<SharedTerminalCore>(rows, columns))
    , m_registration(scheduler.add(*this))
    , m_guiThread(QThread::currentThread())
{
    const TerminalCoreLock core = m_core->lock();
    core->setSink([this](const char* bytes, std::size_t length) {
        if (QThread::currentThread() == m_guiThread) {
            send(std::string_view(bytes, length));
            return;
        }
        // An answer to the program's query goes out from the thread that
        // parsed the query: a program that waits for it (a cursor position
        // request after its output) does not wait for the GUI thread too,
        // which may be painting or, on a busy machine, without a processor.
        // What the terminal does not take at once, and what follows it,
        // goes the GUI thread's way, in order.
        std::lock_guard lock(m_outputMutex);
        const std::size_t written = m_replies.empty() && m_process ? m_process->writeNow({bytes, length}) : 0;
        m_answered.append(bytes, written);
        m_replies.append(bytes + written, length - written);
    });
    core->setEventSink([this](const TerminalEvent& event) {
        // Queued: the event comes from inside the parser, with the model
        // locked; the call reads the newest state when it runs.
        if (std::holds_alternative<TerminalEvents::TitleChanged>(event)) {
            // Output parsed on the scheduler's threads reports its newest
            // title with the hand-over (parsed()): a program that sets its
            // title with every frame would otherwise wake the GUI thread
            // once a title, and the core's lock, taken to read it, would
            // stop the parsing each time.
            if (QThread::currentThread() != m_guiThread)
                m_titlePending = true;
            else
                QMetaObject::invokeMethod(this, [this] { titleArrived(); }, Qt::QueuedConnection);
        } else if (std::holds_alternative<TerminalEvents::ColorsChanged>(event)) {
            QMetaObject::invokeMethod(this, [this] {
                if (m_view)
                    m_view->programColorsArrived();
            }, Qt::QueuedConnection);
        } else if (const auto* size = std::get_if<TerminalEvents::ColumnsChanged>(&event)) {
            setProgramSize(size->rows, size->columns);
            QMetaObject::invokeMethod(this, [this] { columnsArrived(); }, Qt::QueuedConnection);
        }
    });
    m_colors.applyTo(*core);
}

TerminalSession::~TerminalSession()
{
    if (m_view)
        m_view->sessionLeft();
    m_scheduler.remove(*m_registration);
    closeSizeTerminal();
    if (m_process) {
        m_process->disconnect(this);
        m_process->terminate();
    }
}

TerminalCoreLock TerminalSession::lockCore() const
{
    TerminalCoreLock core = m_core->tryLock();
    if (!core) {
        const TerminalScheduler::GuiWait waiting(*m_registration);
        core = m_core->lock();
    }
    return core;
}

void TerminalSession::setColors(const TerminalColors& colors)
{
    m_colors = colors;
    colors.applyTo(*lockCore());
}

bool TerminalSession::start(const PtyProcess::Launch& launch)
{
    m_scheduler.stopReading(*m_registration);
    closeSizeTerminal();
    if (m_process) {
        m_process->disconnect(this);
        m_process->terminate();
    }
    m_exitStatus.reset();
    m_errorText.clear();
    m_process = std::make_unique<PtyProcess>();
    connect(m_process.get(), &PtyProcess::exited, this, [this](std::optional<int> status) {
        m_exitStatus = status;
        m_scheduler.drainAfterExit(*m_registration);
        reportExitWhenParsed();
    });
    const auto [rows, columns] = [&] {
        const TerminalCoreLock core = lockCore();
        return std::pair(core->rows(), core->columns());
    }();
    if (!m_process->start(launch, rows, columns)) {
        m_errorText = m_process->errorText();
        qCWarning(lcTerminal).noquote() << m_errorText;
        dataReceived(TerminalViewDetail::toStd(QStringLiteral("\x1b[31m%1\x1b[0m\r\n").arg(m_errorText)));
        return false;
    }
    {
        std::lock_guard lock(m_sizeMutex);
        m_sizeTerminal = m_process->readingDescriptor();
    }
    m_scheduler.startReading(*m_registration, m_process->readingDescriptor());
    return true;
}

void TerminalSession::terminate()
{
    m_scheduler.stopReading(*m_registration);
    closeSizeTerminal();
    if (m_process)
        m_process->terminate();
}

void TerminalSession::setProgramSize(int rows, int columns)
{
    std::lock_guard lock(m_sizeMutex);
    if (m_sizeTerminal.valid())
        PtyProcess::setWindowSize(m_sizeTerminal.get(), rows, columns);
}

void TerminalSession::closeSizeTerminal()
{
    std::lock_guard lock(m_sizeMutex);
    m_sizeTerminal.reset();
}

void TerminalSession::send(std::string_view bytes)
{
    deliver(bytes, true);
}

void TerminalSession::deliver(std::string_view bytes, bool typed)
{
    if (bytes.empty())
        return;
    // The core's answers to the program's queries are not typing.
    if (QThread::currentThread() == m_guiThread)
        m_scheduler.inputSent(*m_registration, typed, m_process != nullptr);
    if (m_process)
        m_process->write(bytes);
    announceSent(bytes);
}

void TerminalSession::announceSent(std::string_view bytes)
{
    const QByteArrayView sent(bytes.data(), static_cast<qsizetype>(bytes.size()));
    emit inputSent(sent);
    if (m_view)
        m_view->relayInput(sent);
}

void TerminalSession::dataReceived(std::string_view bytes)
{
    int above = 0;
    {
        const auto core = lockCore();
        core->feed(bytes);
        above = core.window().linesAboveBottom();
    }
    emitOutput(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    m_parsedLinesAboveBottom = above;
    if (m_view)
        m_view->outputParsed(above, true);
}

void TerminalSession::emitOutput(QByteArrayView bytes)
{
    emit outputReceived(bytes);
    if (m_view)
        m_view->relayOutput(bytes);
}

bool TerminalSession::wantsOutput() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&TerminalSession::outputReceived))
        || (m_view && m_view->wantsOutput());
}

// Output is kept for outputReceived only while someone listens: set here
// (and through wantOutput() for the view's signal), cleared by parsed().
void TerminalSession::connectNotify(const QMetaMethod& signal)
{
    QObject::connectNotify(signal);
    if (signal == QMetaMethod::fromSignal(&TerminalSession::outputReceived))
        wantOutput();
}

void TerminalSession::wantOutput()
{
    std::lock_guard lock(m_outputMutex);
    m_wantRaw = true;
}

void TerminalSession::setView(View& view)
{
    if (m_view == &view)
        return;
    if (m_view)
        m_view->sessionLeft(); // drops itself
    m_view = &view;
}

void TerminalSession::dropView(const View& view)
{
    if (m_view == &view)
        m_view = nullptr;
}

// A paint takes milliseconds, and the GUI thread may paint before it hears
// of the output parsed meanwhile: a program that asks (a cursor position
// request after its output) and waits would wait for the painting too. What
// the core answered goes out first.
void TerminalSession::sendReplies()
{
    std::string replies;
    {
        const std::unique_lock lock(m_outputMutex, std::try_to_lock);
        if (!lock.owns_lock() || m_replies.empty())
            return;
        replies.swap(m_replies);
    }
    deliver(replies, false);
}

bool TerminalSession::parse(std::string_view output)
{
    {
        const TerminalCoreLock locked = m_core->lock();
        locked->feed(output);
        m_parsedLinesAboveBottom = locked.window().linesAboveBottom();
        m_damaged = m_damaged || locked->hasDamage();
    }
    std::lock_guard lock(m_outputMutex);
    if (m_wantRaw) {
        m_raw.append(output.data(), static_cast<qsizetype>(output.size()));
        if (m_raw.size() > kRawLimit)
            m_raw.remove(0, m_raw.size() - kRawLimit);
    }
    return !m_replies.empty();
}

void TerminalSession::parsed()
{
    std::string answered;
    std::string replies;
    QByteArray raw;
    const bool listened = wantsOutput();
    {
        // Not waiting for a parse thread that holds the output: it may not
        // run for a while on a busy machine. Come back a moment later.
        const std::unique_lock lock(m_outputMutex, std::try_to_lock);
        if (!lock.owns_lock()) {
            QTimer::singleShot(1, this, &TerminalSession::parsed);
            return;
        }
        m_scheduler.clearAnnouncement(*m_registration);
        answered.swap(m_answered);
        replies.swap(m_replies);
        raw.swap(m_raw);
        m_wantRaw = listened;
    }
    if (!answered.empty())
        announceSent(answered);
    if (!replies.empty())
        deliver(replies, false);
    // After the announcement was cleared: a title set later announces again.
    if (m_titlePending.exchange(false))
        titleArrived();
    if (!raw.isEmpty())
        emitOutput(QByteArrayView(raw));
    if (m_view)
        m_view->outputParsed(m_parsedLinesAboveBottom, m_damaged);
    reportExitWhenParsed();
}

bool TerminalSession::flushFrame(bool waitForCore)
{
    if (m_view)
        return m_view->flushFrame(waitForCore);
    // Unseen: the damage waits in the model for the next view, which paints
    // everything anyway.
    m_damaged = false;
    return true;
}

bool TerminalSession::hasInputFocus() const
{
    return m_view && m_view->hasInputFocus();
}

bool TerminalSession::isShown() const
{
    return m_view && m_view->isShown();
}

void TerminalSession::titleArrived()
{
    const QString title = lockCore()->title();
    emit titleChanged(title);
    if (m_view)
        m_view->titleArrived(title);
}

// The model changed its width already (DECCOLM), and the program's
// terminal with it: a view fits its cells to it.
void TerminalSession::columnsArrived()
{
    if (m_view)
        m_view->columnsArrived();
}

void TerminalSession::reportExitWhenParsed()
{
    if (!m_exitStatus || !m_scheduler.readingDone(*m_registration))
        return; // parsed() comes back when the reading is done
    const std::optional<int> status = *m_exitStatus;
    m_exitStatus.reset();
    // The view's owner first, as before there were sessions; either may
    // end the session from its slot.
    const QPointer<TerminalSession> alive(this);
    if (m_view)
        m_view->relayExit(status);
    if (alive)
        emit processExited(status);
}
