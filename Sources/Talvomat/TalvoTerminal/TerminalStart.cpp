/*
 * Holds one session, coloured before any launch so the first colour query is answered right.
 */
#include "TalvoTerminal/TerminalStart.h"

TerminalStart::TerminalStart(TerminalScheduler& scheduler, int rows, int columns, const TerminalColors& colors)
    : m_session(std::make_unique<TerminalSession>(scheduler, rows, columns))
{
    m_session->setColors(colors);
}

TerminalStart::~TerminalStart() = default;

bool TerminalStart::start(const PtyProcess::Launch& launch)
{
    // Dereferences m_session unchecked, so it must still be held.
    return m_session->start(launch);
}
