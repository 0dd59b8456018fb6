#pragma once

// A Claude or shell session's pane: the header on top and, below it, the
// session's terminal. The pane starts the
// process once the terminal is larger than 120 × 60 or 0.8 s after it was
// shown, whichever comes first; reports the process's end once, as an exit
// code; restarts it in a fresh terminal when the header asks; and answers
// Claude Code's folder-trust question, by itself when the preference says so,
// else when the user presses the pane's trust button. The button takes the
// keyboard while the question waits, so that Enter answers as it says.
//
// Restart is the pane's own; every other header action leaves through
// actionRequested() with the session id. Text for the program goes through
// terminal()->send() / sendText() / pasteText(), the terminal's one input path.

#include "TalvoViews/Panes/PaneView.h"
#include "TalvoCore/Support/Uuid.h"
#include "TalvoCore/Workspace/LaunchSpec.h"

#include "TalvoCore/Claude/ClaudePrompts.h"

#include <QByteArrayView>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class Preferences;
class FolderTrustWatcher;
class QPushButton;
class QTimer;
class TalvoTerminalView;
class TerminalSessions;
class TrustButton;

class TerminalPaneView : public PaneView, private TerminalAccess {
    Q_OBJECT
public:
    using Launch = std::function<TalvoCore::Workspace::LaunchSpec()>;
    /// Seconds on a steady clock; tests pass their own.
    using Clock = std::function<double()>;
    using TrustDialog = TalvoCore::Claude::ClaudePrompts::TrustDialog;

    static constexpr int kStartWidth = 120;
    static constexpr int kStartHeight = 60;
    static constexpr int kStartFallbackMs = 800;
    static constexpr double kTrustKeyGap = 0.5;
    static constexpr double kTrustYesHold = 0.3;
    static constexpr int kTrustRecheckMs = 350;
    /// Without a question by then, watching for one ends: later output that
    /// merely quotes the question (a file shown by Claude, a crafted
    /// repository text) must never be answered.
    static constexpr double kTrustWatchLimit = 30;
    /// How long Claude Code's idle title must stand, with no hook message in
    /// between, before the turn counts as cancelled: the hook that ends a turn
    /// (Stop) or asks (PermissionRequest) is sent before the title changes,
    /// but reaches the application on another road that may come later.
    static constexpr int kIdleTitleGraceMs = 700;
    /// Without Claude Code's title (CLAUDE_CODE_DISABLE_TERMINAL_TITLE) the
    /// screen is the sign: once a working session's pane has been quiet this
    /// long (its spinner stopped), a screen without Claude Code's "esc to
    /// interrupt" counts as its idle title, with the same grace. (Claude Code
    /// 2.1 draws its spinner at least every 0.46 s while it works.)
    static constexpr int kQuietScreenMs = 600;
    /// Quiet this long with no sign either way: the working state may be
    /// stale, and the sidebar says so instead of counting the minutes.
    static constexpr int kUnsureAfterQuietMs = 2000;

    /// A null `launch` makes a pane that never starts a process (layout tests).
    /// The terminal's font, copy on select and folder trust follow `preferences`.
    TerminalPaneView(const TalvoCore::Support::Uuid& sessionID, Launch launch, StoreAdapter& store, ThemeManager& themes,
                     const Preferences& preferences, QWidget* parent = nullptr);
    /// A pane showing the session `sessions` keeps for the id: the pane may
    /// go and come again while the program runs on. A session whose
    /// program already started is not started again.
    TerminalPaneView(const TalvoCore::Support::Uuid& sessionID, Launch launch, StoreAdapter& store, ThemeManager& themes,
                     const Preferences& preferences, TerminalSessions& sessions, QWidget* parent = nullptr);
    ~TerminalPaneView() override;

    /// The terminal; a restart replaces it.
    TalvoTerminalView* terminal() const override;
    bool hasStarted() const { return m_started; }
    bool isClosed() const { return m_closed; }
    bool exitReported() const { return m_exitReported; }
    /// The 0.8 s fallback start is waiting.
    bool isStartPending() const;

    /// Starts the process now (normally the start gate does it).
    void start();
    /// Until releaseStart(), a start asked for (by the gate, a restart) waits:
    /// the pane shows before its process's environment is known.
    void holdStart();
    /// Lets the pane start, at once when a start waited.
    void releaseStart();
    bool isStartHeld() const { return m_startHeld; }
    /// Ends the process for good: hang-up to its group, reaped in the
    /// background; no exit is reported and no later start happens. A pane
    /// of kept sessions ends its session there.
    void terminate() override;
    /// A fresh terminal and process.
    void restart() override;
    /// Back to the newest output, focus into the terminal.
    void jumpToBottom();
    /// The trust button's action.
    void acceptTrust();

    void setClock(Clock clock) { m_clock = std::move(clock); }

    /// This pane, as the commands reach its terminal; null while it holds none.
    TerminalAccess* terminalAccess() override;

    // State the tests read.
    TrustButton* trustButton() const { return m_trustButton; }
    QPushButton* bottomButton() const { return m_bottomButton; }
    FolderTrustWatcher* trustWatcher() const { return m_trust; }
    std::optional<TrustDialog> trustState() const { return m_trustState; }
    bool isAcceptingTrust() const { return m_trustAccepting; }
    /// Claude Code's idle title (or its screen's idle sign) was seen and is
    /// being given its grace.
    bool isIdleTitlePending() const;

signals:
    /// The process ended with this code (128 + signal; -1 when unknown). Once per run.
    void exited(const TalvoCore::Support::Uuid& sessionID, int code);
    void composeRequested(const TalvoCore::Support::Uuid& sessionID);
    /// A click or a drop into the terminal.
    void focusRequested(const TalvoCore::Support::Uuid& sessionID);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void placeChildren() override;
    void raiseFloating() override;
    void applyTheme() override;

private:
    // TerminalAccess, on the terminal held now.
    QWidget* terminalWidget() const override;
    QString terminalText() const override;
    void sendText(const QString& text) override;
    bool pasteText(const QString& text) override;
    void sendBytes(std::string_view bytes) override;
    void clearTerminal() override;
    bool hasSelection() const override;
    void copy() override;
    void paste() override;
    void selectAll() override;
    void showFindBar() override;
    void findNext() override;
    void findPrevious() override;
    QMetaObject::Connection watchSelection(QObject* context, std::function<void()> changed) override;

    TerminalPaneView(const TalvoCore::Support::Uuid& sessionID, Launch launch, StoreAdapter& store, ThemeManager& themes,
                     const Preferences& preferences, TerminalSessions* sessions, QWidget* parent);
    /// A new view of the pane's session (a fresh one when `fresh`).
    TalvoTerminalView* makeTerminal(bool fresh);
    void install(TalvoTerminalView* view);
    /// The terminal's accessible name: its session's title.
    void nameTerminal();
    void maybeStartFromSize();
    void reportExit(std::optional<int> waitStatus);
    void applyFont();
    double now() const;

    void titleChanged(const QString& title);
    /// Any output of a Claude session's process: its spinner, its title.
    void outputSeen(QByteArrayView bytes);
    /// The pane's output has paused: looks at the screen for the turn's end,
    /// and after a longer pause marks the state as unsure.
    void quietCheck();
    /// Whether the visible screen shows Claude Code's turn in progress.
    bool screenShowsTurn() const;
    /// Starts the grace after an idle sign; the screen's is taken back by
    /// output that follows it, the title's only by another title.
    void idleSignSeen(bool fromScreen);
    void trustDialogChanged(std::optional<TrustDialog> result);
    /// A pane made again while its Claude Code may still ask about the
    /// folder: the question already on the screen is looked for there.
    void resumeTrustWatch();
    void stepTrust(TrustDialog state);
    void stopTrust();
    /// The trust button shown, taking the keyboard from the terminal when a
    /// new question finds it there; hidden, giving the keyboard back.
    void showTrustButton();
    void hideTrustButton();
    void focusTrustButton();

    const Preferences& m_preferences;
    Launch m_launch;
    /// Where the pane's session is kept; without, the terminal view's own
    /// session lives and ends with the pane.
    TerminalSessions* m_sessions = nullptr;
    bool m_startHeld = false;
    bool m_startWaiting = false;
    QPointer<TalvoTerminalView> m_terminal;
    FolderTrustWatcher* m_trust = nullptr;
    QPushButton* m_bottomButton = nullptr;
    TrustButton* m_trustButton = nullptr;
    QTimer* m_startFallback = nullptr;
    QTimer* m_trustRecheck = nullptr;
    QTimer* m_idleTitle = nullptr;
    QTimer* m_quiet = nullptr;
    double m_lastOutputAt = 0;
    bool m_screenLooked = false;
    bool m_idleFromScreen = false;
    bool m_claude = false;
    bool m_markedUnsure = false;
    /// This process's Claude Code keeps its window title.
    bool m_titleInUse = false;
    /// This process's Claude Code has drawn a turn in progress as it is known
    /// ("esc to interrupt"): its screen can tell a turn's end.
    bool m_turnDrawn = false;
    /// This process has written anything at all.
    bool m_outputSeen = false;
    Clock m_clock;

    bool m_started = false;
    bool m_closed = false;
    bool m_exitReported = false;
    double m_startedAt = 0;
    bool m_titleIdle = false;
    std::uint64_t m_hooksAtIdleTitle = 0;

    std::optional<TrustDialog> m_trustState;
    /// The folder Claude was started in: what its trust question is about.
    std::string m_trustFolder;
    bool m_trustAccepting = false;
    /// The user answers the question with their own keys: nothing is typed
    /// for them and the button stays hidden, but the watch goes on, so their
    /// Enter on the Yes option counts as the button's yes would.
    bool m_trustByHand = false;
    /// Escape (or a key typed) on the trust button sent the keyboard back to
    /// the terminal: it stays there until the next question.
    bool m_trustDismissed = false;
    bool m_trustHiding = false;
    double m_trustKeyAt = -1e9;
    std::optional<double> m_trustYesSince;
};
