#pragma once

// One terminal: the program on its pseudo-terminal, the model its output is
// parsed into (SharedTerminalCore) and its place in the TerminalScheduler.
// It is not a widget and lives as long as its owner wants the program, not
// as long as something shows it: a TalvoTerminalView attaches to it to show
// it and take the user's input, and detaches again; meanwhile the output
// keeps being read and parsed, the program's queries answered and its exit
// reported, with no view or with one.
//
// The scheduler's threads parse the output into the model through parse(),
// and send the model's answers to the program's queries at once, unless
// input waits to be written before them; the GUI thread hears of it in
// parsed(), which sends the answers left, hands the raw output to whoever
// listens and tells the view, if one is attached, what it has to paint.
// Everything else the program receives goes through send() (typed input,
// pastes), and all of it is announced through inputSent().
//
// The session knows its view only as a TerminalSession::View: what it is
// told once per parsed batch, frame or event, and what it is asked (focus,
// shown). The signals here are the session's own; a view relays the
// session's doings to its own signals through the same interface.
//
// A session may be made and started before the QApplication exists (with
// the application's scheduler, made then too): reading and parsing need no
// event loop, nor do the answers to the program's queries; its exit waits
// for it.
// Its grid is then given in cells, as no font is known yet.

#include "TalvoTerminal/PtyProcess.h"
#include "TalvoTerminal/SharedTerminalCore.h"
#include "TalvoTerminal/TerminalColors.h"
#include "TalvoTerminal/TerminalScheduler.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class QThread;

class TerminalSession : public QObject, private TerminalScheduler::Client {
    Q_OBJECT
public:
    /// What the session tells the view that shows it (TalvoTerminalView),
    /// on the GUI thread; none of it per byte or per cell.
    class View {
    public:
        /// Output was parsed (or fed on the GUI thread): the reading
        /// position the parser left, and whether the model holds damage.
        virtual void outputParsed(int linesAboveBottom, bool damaged) = 0;
        /// Turn the model's damage into painting now (see
        /// TerminalScheduler::Client::flushFrame).
        virtual bool flushFrame(bool waitForCore) = 0;
        /// The program set its window title.
        virtual void titleArrived(const QString& title) = 0;
        /// The program chose the grid's width (DECCOLM); the model and the
        /// program's terminal have it already.
        virtual void columnsArrived() = 0;
        /// The program set colours of its own (OSC 4, 10, 11, 12).
        virtual void programColorsArrived() = 0;
        virtual bool hasInputFocus() const = 0;
        virtual bool isShown() const = 0;
        /// The view wants the raw output too (relayOutput()).
        virtual bool wantsOutput() const = 0;
        /// The session's outputReceived and inputSent, for the view's own
        /// signals, each right after the session's; its exit, before the
        /// session's processExited (the view's owner hears it first).
        virtual void relayOutput(QByteArrayView bytes) = 0;
        virtual void relayInput(QByteArrayView bytes) = 0;
        virtual void relayExit(std::optional<int> waitStatus) = 0;
        /// The session goes, or another view shows it now: show none.
        virtual void sessionLeft() = 0;

    protected:
        ~View() = default;
    };

    /// A 24 × 80 model on the application's scheduler.
    explicit TerminalSession(QObject* parent = nullptr);
    /// A model of `rows` × `columns` cells.
    TerminalSession(TerminalScheduler& scheduler, int rows, int columns, QObject* parent = nullptr);
    /// Stops the reading and ends the program; no exit is reported.
    ~TerminalSession() override;
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    TerminalScheduler& scheduler() const { return m_scheduler; }
    /// The session's place in the scheduler, for its view's frames.
    TerminalScheduler::Registration& registration() const { return *m_registration; }

    /// The model, locked for as long as the handle lives (see
    /// TalvoTerminalView::lockCore()).
    TerminalCoreLock lockCore() const;
    /// The model if no parse thread holds it; an empty handle otherwise.
    TerminalCoreLock tryLockCore() const { return m_core->tryLock(); }

    /// The theme's colours, answered to the program's colour queries.
    void setColors(const TerminalColors& colors);
    const TerminalColors& colors() const { return m_colors; }

    /// Starts the program on a pseudo-terminal of the current grid, ending
    /// one that runs; false (with errorText(), also written into the
    /// terminal in red) when no terminal or process could be made.
    bool start(const PtyProcess::Launch& launch);
    const QString& errorText() const { return m_errorText; }
    PtyProcess* process() const { return m_process.get(); }
    /// Hangs up the program and stops reading it; no exit is reported.
    void terminate();

    /// Input for the program: to the process when there is one, and always
    /// announced through inputSent(). May be called with the model locked.
    void send(std::string_view bytes);
    /// Bytes shown as if the program wrote them.
    void dataReceived(std::string_view bytes);

    /// The view attached now; none while the session runs unseen.
    View* view() const { return m_view; }
    /// `view` shows the session from now on; one that showed it is told
    /// to leave it (View::sessionLeft()).
    void setView(View& view);
    /// `view` shows the session no more (if it did).
    void dropView(const View& view);
    /// The view wants the raw output from now on (its outputReceived was
    /// connected): what is parsed is kept for it.
    void wantOutput();

    /// Output the GUI thread has not painted yet, or has: painting clears
    /// it, a paint that found the model busy sets it again.
    void setDamaged(bool damaged) { m_damaged = damaged; }
    /// The view moved the reading position (the user scrolled): what the
    /// next parsed() reports unless the parser moves it again.
    void setLinesAboveBottom(int linesAboveBottom) { m_parsedLinesAboveBottom = linesAboveBottom; }
    /// GUI thread: the model's answers to the program not yet sent, sent
    /// now, unless a parse thread holds them.
    void sendReplies();

signals:
    /// The program's output as it is parsed, in order (see
    /// TalvoTerminalView::outputReceived).
    void outputReceived(QByteArrayView bytes);
    /// Bytes sent to the program. May come while the model is locked: a
    /// slot must not reach the model.
    void inputSent(QByteArrayView bytes);
    /// The program set its window title (OSC 0 or 2).
    void titleChanged(const QString& title);
    /// The program ended: its raw wait status, or nullopt when unknown.
    /// Once per program, after its last output was parsed.
    void processExited(std::optional<int> waitStatus);

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    // TerminalScheduler::Client
    bool parse(std::string_view output) override;
    void parsed() override;
    bool flushFrame(bool waitForCore) override;
    bool hasInputFocus() const override;
    bool isShown() const override;

    /// `typed` is false for the answers to the program's queries.
    void deliver(std::string_view bytes, bool typed);
    /// inputSent() for bytes the program was sent.
    void announceSent(std::string_view bytes);
    /// The program's terminal takes the size the grid has now, from the
    /// thread that parses; ends with closeSizeTerminal().
    void setProgramSize(int rows, int columns);
    void closeSizeTerminal();
    void titleArrived();
    void columnsArrived();
    void reportExitWhenParsed();
    /// Someone wants the raw output: a slot of ours or of the view's.
    bool wantsOutput() const;
    void emitOutput(QByteArrayView bytes);

    TerminalScheduler& m_scheduler;
    const std::unique_ptr<SharedTerminalCore> m_core;
    std::shared_ptr<TerminalScheduler::Registration> m_registration;
    QThread* m_guiThread = nullptr;
    View* m_view = nullptr; ///< cleared by the view when it detaches or goes
    TerminalColors m_colors;
    std::unique_ptr<PtyProcess> m_process;
    QString m_errorText;
    std::optional<std::optional<int>> m_exitStatus; ///< the exit, waiting for its output to be parsed

    // Shared with the scheduler's threads, which parse into the core.
    std::atomic<bool> m_damaged{false}; ///< set after parsing; read without the core's lock
    std::atomic<int> m_parsedLinesAboveBottom{0};
    std::atomic<bool> m_titlePending{false}; ///< a parse thread's output set the title: parsed() reports it
    /// A program that changes the grid's width (DECCOLM) sees the new size
    /// in its terminal by the time anything after it is parsed, not when
    /// the GUI thread comes to it: a duplicate of the terminal's descriptor
    /// for the thread that parses, closed before the program is hung up.
    std::mutex m_sizeMutex;
    TalvoCore::Support::FileDescriptor m_sizeTerminal; ///< guarded by m_sizeMutex
    std::mutex m_outputMutex; ///< guards the four below
    bool m_wantRaw = false;   ///< someone listens to outputReceived
    QByteArray m_raw;         ///< output for outputReceived, not yet handed over
    std::string m_replies;    ///< what the core answered while a parse thread parsed, to be sent
    std::string m_answered;   ///< answers a parse thread sent, for inputSent
};
