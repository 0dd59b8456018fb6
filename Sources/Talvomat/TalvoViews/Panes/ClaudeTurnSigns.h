#pragma once

// What a Claude session's terminal tells of its turn where no hook does.
// Esc before Claude's first output cancels without a hook or a transcript
// record: Claude Code's window title going back to its idle glyph is the
// sign, and without the title (CLAUDE_CODE_DISABLE_TERMINAL_TITLE) the screen
// is, once the output pauses. The idle title alone could also be a turn's own
// end whose Stop hook is still on its way, so it is given a grace; when the
// screen shows the turn interrupted as well (the prompt put back into the
// input box, or Claude Code's interruption line, see ClaudeScreen), the turn
// ends at once. A long pause with no sign either way marks the state as
// unsure. These watch the session, not a pane: a session whose project is
// not shown has no pane and is still told apart.
//
// One per terminal session, its child: a restart's fresh session gets fresh
// signs, and they go with the session. TerminalSessions keeps them in the
// session's entry.

#include "TalvoCore/Claude/ClaudeScreen.h"
#include "TalvoCore/Support/Uuid.h"

#include <QByteArrayView>
#include <QElapsedTimer>
#include <QObject>

#include <cstdint>
#include <optional>

class QTimer;
class StoreAdapter;
class TerminalSession;

class ClaudeTurnSigns : public QObject {
    Q_OBJECT
public:
    /// How long Claude Code's idle title must stand, with no hook message in
    /// between, before the turn counts as cancelled: the hook that ends a turn
    /// (Stop) or asks (PermissionRequest) is sent before the title changes,
    /// but reaches the application on another road that may come later.
    static constexpr int kIdleTitleGraceMs = 700;
    /// The grace given from now on: kIdleTitleGraceMs, unless a test made it
    /// long to see which turns end without it.
    static int idleTitleGraceMs();
    static void setIdleTitleGraceMs(int milliseconds);
    /// Without Claude Code's title the screen is the sign: once a working
    /// session has been quiet this long (its spinner stopped), a screen
    /// without Claude Code's "esc to interrupt" counts as its idle title,
    /// with the same grace. (Claude Code 2.1 draws its spinner at least every
    /// 0.46 s while it works.)
    static constexpr int kQuietScreenMs = 600;
    /// Quiet this long with no sign either way: the working state may be
    /// stale, and the sidebar says so instead of counting the minutes.
    static constexpr int kUnsureAfterQuietMs = 2000;
    /// Without Claude Code's title, how often its input box is read while it
    /// works (with the title, at each turn of the title's glyph).
    static constexpr int kPromptAreaEveryMs = 400;

    /// Signs watching `session`, as its child.
    ClaudeTurnSigns(TerminalSession& session, const TalvoCore::Support::Uuid& sessionID, StoreAdapter& store);

    /// The idle title (or the screen's idle sign) was seen and is being given its grace.
    bool isIdleTitlePending() const;
    /// The session ends for good: nothing more is read from it.
    void stop();

private:
    void titleChanged(const QString& title);
    /// Any output of the process: its spinner, its title.
    void outputSeen(QByteArrayView bytes);
    /// The output has paused: looks at the screen for the turn's end, and
    /// after a longer pause marks the state as unsure.
    void quietCheck();
    /// Whether the visible screen shows Claude Code's turn in progress.
    bool screenShowsTurn() const;
    /// Starts the grace after an idle sign; the screen's is taken back by
    /// output that follows it, the title's only by another title. Ends the
    /// turn at once instead when the screen shows it interrupted.
    void idleSignSeen(bool fromScreen);
    /// Ends the turn at once when the screen shows it interrupted (see
    /// ClaudeScreen), unless a hook came after the idle sign; true then.
    bool endIfInterrupted();
    /// The input box and the conversation's end as the screen shows them now.
    TalvoCore::Claude::ClaudeScreen::PromptArea promptArea() const;
    /// Keeps the prompt area as read while Claude works with nothing typed
    /// in its box: the prompt it shows is the one Esc would put back.
    void readWhileWorking();

    TerminalSession& m_session;
    const TalvoCore::Support::Uuid m_sessionID;
    StoreAdapter& m_store;
    QTimer* m_idleTitle = nullptr;
    QTimer* m_quiet = nullptr;
    QElapsedTimer m_sinceOutput;
    QElapsedTimer m_sinceRead;
    /// The prompt area read while the turn was drawn.
    std::optional<TalvoCore::Claude::ClaudeScreen::PromptArea> m_whileWorking;
    bool m_stopped = false;
    bool m_screenLooked = false;
    bool m_idleFromScreen = false;
    bool m_markedUnsure = false;
    /// This process's Claude Code keeps its window title.
    bool m_titleInUse = false;
    /// This process's Claude Code has drawn a turn in progress as it is known
    /// ("esc to interrupt"): its screen can tell a turn's end.
    bool m_turnDrawn = false;
    /// This process has written anything at all.
    bool m_outputSeen = false;
    bool m_titleIdle = false;
    bool m_knownWorking = false;
    std::uint64_t m_hooksAtIdleTitle = 0;
};
