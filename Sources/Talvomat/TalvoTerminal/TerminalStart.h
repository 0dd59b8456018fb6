#pragma once

// A program started on its pseudo-terminal before any view of it exists,
// its output read and parsed meanwhile into a session's model by the
// scheduler's threads, so that building a window overlaps the program's
// start and first output instead of preceding them (the example terminal
// builds its window after starting its command). A view takes the session
// over (TalvoTerminalView's constructor from a TerminalStart), with what was
// parsed, the process, the reading in progress, the answers to the
// program's queries not yet sent and an exit that came meanwhile.
//
// It may be made and started before the QApplication exists (with the
// application's scheduler, made then too): the reading, the parsing and the
// answers to the program's queries need no event loop; its exit waits for it.
//
// The grid is given in cells, as no font is known yet: the program sees
// it from its first byte. The cell's size in pixels (for the program's
// size reports) comes with the view's font; the terminal's window size
// carries no pixels, so it does not change then.

#include "TalvoTerminal/PtyProcess.h"
#include "TalvoTerminal/TerminalColors.h"
#include "TalvoTerminal/TerminalScheduler.h"
#include "TalvoTerminal/TerminalSession.h"

#include <QString>

#include <memory>

class TerminalStart final {
public:
    /// A model of `rows` × `columns` cells answering the program's colour
    /// queries with `colors`.
    TerminalStart(TerminalScheduler& scheduler, int rows, int columns, const TerminalColors& colors);
    /// Unless a view took it over: stops the reading and ends the program.
    ~TerminalStart();
    TerminalStart(const TerminalStart&) = delete;
    TerminalStart& operator=(const TerminalStart&) = delete;

    /// Starts the program and reads it; false (with errorText()) when no
    /// terminal or process could be made. Once.
    bool start(const PtyProcess::Launch& launch);
    QString errorText() const { return m_session ? m_session->errorText() : QString(); }

private:
    friend class TalvoTerminalView;

    std::unique_ptr<TerminalSession> m_session;
};
