// What the view does with the output its session parsed: the session's
// parsed() runs on the GUI thread when the scheduler hands the output over,
// delivers the answers to the program and the raw output, and then tells
// the view (outputParsed()), which reports the reading position and
// schedules a repaint.

#include "TalvoTerminal/TalvoTerminalView.h"

#include "TalvoTerminal/TerminalViewDetail.h"

#include <QMetaMethod>

// Output is kept for outputReceived only while someone listens: set here,
// cleared by the session's parsed() (a disconnection may not ask
// isSignalConnected()).
void TalvoTerminalView::connectNotify(const QMetaMethod& signal)
{
    QWidget::connectNotify(signal);
    if (signal == QMetaMethod::fromSignal(&TalvoTerminalView::outputReceived)) {
        std::lock_guard lock(m_session->m_outputMutex);
        m_session->m_wantRaw = true;
    }
}

void TalvoTerminalView::outputParsed()
{
    const int above = m_session->m_parsedLinesAboveBottom;
    if (above != m_reportedLinesAboveBottom) {
        m_reportedLinesAboveBottom = above;
        emit linesAboveBottomChanged(above);
    }
    if (m_session->m_damaged)
        scheduleRepaint();
}

// A paint takes milliseconds, and the GUI thread may paint before it hears
// of the output parsed meanwhile: a program that asks (a cursor position
// request after its output) and waits would wait for the painting too. What
// the core answered goes out first.
void TalvoTerminalView::deliverReplies()
{
    std::string replies;
    {
        const std::unique_lock lock(m_session->m_outputMutex, std::try_to_lock);
        if (!lock.owns_lock() || m_session->m_replies.empty())
            return;
        replies.swap(m_session->m_replies);
    }
    m_session->deliver(replies, false);
}
