#pragma once

// The terminal sessions of the panes, by session id, for as long as the
// store holds their sessions: a pane's terminal view shows its session while
// the pane is in the shown layout, and the program goes on without any
// widget while it is not (another project shown). A session whose id left
// the store ends, and so do all at quit (endAll()). A program that ends
// while no view shows it is reported through exited(); one shown is
// reported by its pane. What the application keeps of a session besides
// the terminal (the signs of a Claude turn) is in the session's entry.

#include "TalvoCore/Support/Uuid.h"

#include <QObject>

#include <map>
#include <memory>
#include <optional>
#include <string_view>

class ClaudeTurnSigns;
class StoreAdapter;
class TerminalSession;

class TerminalSessions : public QObject {
    Q_OBJECT
public:
    /// Shown in a Claude session whose command was not found (exit 127): on
    /// a first start without Claude Code the shell's own "not found" line
    /// says nothing about what to do.
    static constexpr std::string_view kClaudeMissing =
        "\r\n\x1b[1mClaude Code nie jest zainstalowany\x1b[0m (nie znaleziono polecenia claude).\r\n"
        "Zainstaluj go w terminalu:\r\n"
        "    curl -fsSL https://claude.ai/install.sh | bash\r\n"
        "albo, z Node.js 18 lub nowszym:\r\n"
        "    npm install -g @anthropic-ai/claude-code\r\n"
        "Potem kliknij „Uruchom ponownie” w nagłówku panelu.\r\n";

    /// The exit code of the program of `sessionID`, shown by `session`
    /// (128 + signal; -1 when unknown). A Claude session whose command was
    /// not found (127) is told how to install Claude Code. The one reading
    /// of an exit, whichever reports it: these sessions for one no view
    /// shows, the pane for the one it shows.
    static int reportExit(StoreAdapter& store, const TalvoCore::Support::Uuid& sessionID, TerminalSession& session,
                          std::optional<int> waitStatus);

    explicit TerminalSessions(StoreAdapter& store, QObject* parent = nullptr);
    ~TerminalSessions() override;

    /// The session of `sessionID`, made (its program not started) at the
    /// first call.
    TerminalSession& session(const TalvoCore::Support::Uuid& sessionID);
    /// The session of `sessionID` if one was made.
    TerminalSession* find(const TalvoCore::Support::Uuid& sessionID) const;
    /// The signs of a Claude turn watching the session of `sessionID`,
    /// made (with the session, if need be) at the first call.
    ClaudeTurnSigns& turnSigns(const TalvoCore::Support::Uuid& sessionID);
    /// A fresh session in place of the one of `sessionID`, whose program
    /// ends (a restart).
    TerminalSession& renew(const TalvoCore::Support::Uuid& sessionID);
    /// Ends the program of `sessionID` (no exit is reported) and forgets
    /// its session.
    void end(const TalvoCore::Support::Uuid& sessionID);
    /// Ends every program (quit).
    void endAll();
    int count() const { return static_cast<int>(m_sessions.size()); }

signals:
    /// The program of a session no view showed ended with this code (128 +
    /// signal; -1 when unknown).
    void exited(const TalvoCore::Support::Uuid& sessionID, int code);

private:
    struct Entry {
        std::unique_ptr<TerminalSession> session;
        ClaudeTurnSigns* signs = nullptr; ///< the session's child, made by turnSigns()
    };

    Entry& make(const TalvoCore::Support::Uuid& sessionID);

    StoreAdapter& m_store;
    std::map<TalvoCore::Support::Uuid, Entry> m_sessions;
};
