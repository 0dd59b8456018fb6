// What the scheduler's threads parse for the view, and what the GUI thread
// then does with it. parse() runs on a parse thread (or the watcher thread)
// with a chunk just read: it feeds the core under its lock, keeps the core's
// answers and, while someone listens, the raw output. parsed() runs on the
// GUI thread when the scheduler hands the output over: it delivers the
// answers to the program, emits the raw output, schedules a repaint and
// reports the exit once the last output was parsed.

#include "TalvoTerminal/TalvoTerminalView.h"

#include "TalvoTerminal/TerminalViewDetail.h"

#include <QMetaMethod>

namespace {

// Output kept for outputReceived while the GUI thread is behind.
constexpr qsizetype kRawLimit = 4 * 1024 * 1024;

} // namespace

bool TalvoTerminalView::parse(std::string_view output)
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

// Output is kept for outputReceived only while someone listens: set here,
// cleared by parsed() (a disconnection may not ask isSignalConnected()).
void TalvoTerminalView::connectNotify(const QMetaMethod& signal)
{
    QWidget::connectNotify(signal);
    if (signal == QMetaMethod::fromSignal(&TalvoTerminalView::outputReceived)) {
        std::lock_guard lock(m_outputMutex);
        m_wantRaw = true;
    }
}

void TalvoTerminalView::parsed()
{
    std::string replies;
    QByteArray raw;
    const bool listened = isSignalConnected(QMetaMethod::fromSignal(&TalvoTerminalView::outputReceived));
    {
        // Not waiting for a parse thread that holds the output: it may not
        // run for a while on a busy machine. Come back a moment later.
        const std::unique_lock lock(m_outputMutex, std::try_to_lock);
        if (!lock.owns_lock()) {
            QTimer::singleShot(1, this, &TalvoTerminalView::parsed);
            return;
        }
        m_scheduler.clearAnnouncement(*m_registration);
        replies.swap(m_replies);
        raw.swap(m_raw);
        m_wantRaw = listened;
    }
    if (!replies.empty())
        deliver(replies, false);
    // After the announcement was cleared: a title set later announces again.
    if (m_titlePending.exchange(false))
        titleArrived();
    if (!raw.isEmpty())
        emit outputReceived(QByteArrayView(raw));
    const int above = m_parsedLinesAboveBottom;
    if (above != m_reportedLinesAboveBottom) {
        m_reportedLinesAboveBottom = above;
        emit linesAboveBottomChanged(above);
    }
    if (m_damaged)
        scheduleRepaint();
    reportExitWhenParsed();
}

// A paint takes milliseconds, and the GUI thread may paint before it hears
// of the output parsed meanwhile: a program that asks (a cursor position
// request after its output) and waits would wait for the painting too. What
// the core answered goes out first.
void TalvoTerminalView::deliverReplies()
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

void TalvoTerminalView::reportExitWhenParsed()
{
    if (!m_exitStatus || !m_scheduler.readingDone(*m_registration))
        return; // parsed() comes back when the reading is done
    const std::optional<int> status = *m_exitStatus;
    m_exitStatus.reset();
    emit processExited(status);
}
