#pragma once

// A program started on its pseudo-terminal before any view of it exists,
// its output read and parsed meanwhile into a model of its own by the
// scheduler's threads, so that building a window overlaps the program's
// start and first output instead of preceding them (the example terminal
// builds its window after starting its command). A view takes all of it
// over (TalvoTerminalView's constructor from a TerminalStart): the model
// with what was parsed, the process, the reading in progress, the answers
// to the program's queries not yet sent and an exit that came meanwhile.
//
// It may be made and started before the QApplication exists (with the
// application's scheduler, made then too): the reading and parsing need no
// event loop; the answers to the program's queries and its exit wait for it.
//
// The grid is given in cells, as no font is known yet: the program sees
// it from its first byte. The cell's size in pixels (for the program's
// size reports) comes with the view's font; the terminal's window size
// carries no pixels, so it does not change then.

#include "TalvoTerminal/PtyProcess.h"
#include "TalvoTerminal/SharedTerminalCore.h"
#include "TalvoTerminal/TerminalColors.h"
#include "TalvoTerminal/TerminalScheduler.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class TerminalStart final : private TerminalScheduler::Client {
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
    const QString& errorText() const { return m_errorText; }

private:
    friend class TalvoTerminalView;

    // TerminalScheduler::Client, until a view takes over.
    bool parse(std::string_view output) override;
    /// Only when the event loop runs before a view takes over: the answers
    /// go to the program.
    void parsed() override;
    bool flushFrame(bool) override { return true; }
    bool hasInputFocus() const override { return false; }
    bool isShown() const override { return false; }

    TerminalScheduler& m_scheduler;
    std::unique_ptr<SharedTerminalCore> m_core;
    /// The model parse() feeds: while a view takes it over, the view owns
    /// it and its parse threads may still be here.
    SharedTerminalCore* const m_parsedInto;
    std::shared_ptr<TerminalScheduler::Registration> m_registration;
    std::unique_ptr<PtyProcess> m_process;
    TerminalColors m_colors;
    std::mutex m_repliesMutex;
    std::string m_replies; ///< the model's answers to the program, not yet sent
    std::optional<std::optional<int>> m_exitStatus; ///< the program ended: its wait status
    QString m_errorText;
};
