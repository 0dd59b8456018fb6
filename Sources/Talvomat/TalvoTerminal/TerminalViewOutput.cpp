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
    if (m_session && signal == QMetaMethod::fromSignal(&TalvoTerminalView::outputReceived))
        m_session->wantOutput();
}

bool TalvoTerminalView::wantsOutput() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&TalvoTerminalView::outputReceived));
}

void TalvoTerminalView::outputParsed(int above, bool damaged)
{
    if (above != m_reportedLinesAboveBottom) {
        m_reportedLinesAboveBottom = above;
        emit linesAboveBottomChanged(above);
    }
    if (damaged)
        scheduleRepaint();
}
