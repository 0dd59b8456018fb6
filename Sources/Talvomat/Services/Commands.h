#pragma once

// The command controller: every menu item, sidebar button, pane header and
// palette entry acts through it. It turns an intention into store calls,
// asks for confirmation or a name through the dialog service where needed,
// and reaches windows and panes, which it does not own, through ports that
// the main window and the application fill in and through the pane area,
// which hands itself over (CommandPanes.h). Every port has a harmless
// default, so each command works (as a no-op or a beep) before the window
// exists. GUI thread only.
//
// Conversation titles and costs are read on a small pool; at most one read
// per session and kind is in flight, and a request arriving meanwhile runs
// it once more afterwards, so a burst of hook events costs two reads.

#include "TalvoServices/CommandPanes.h"
#include "TalvoServices/UuidMetaType.h"
#include "TalvoCore/Support/Environment.h"
#include "TalvoCore/Support/Uuid.h"
#include "TalvoCore/Transcripts/ClaudeHistory.h"
#include "TalvoCore/Git/ChangedFile.h"
#include "TalvoCore/Workspace/CommandButton.h"
#include "TalvoCore/Workspace/LayoutNode.h"
#include "TalvoCore/Workspace/StateTransition.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace TalvoCore::Git {
struct WorktreeInfo;
}

namespace TalvoCore::Workspace {
class WorkspaceStore;
struct Project;
struct Session;
}

class QWidget;
struct PaneAction;
class ThemeManager;

class Commands : public QObject {
    Q_OBJECT
public:
    using Environment = TalvoCore::Support::Environment;

    /// Tabs of the windows other issues build; the values are their names.
    enum class SettingsTab { Wyglad, Terminal, Powiadomienia, Skroty };
    enum class ClaudeTab { Czat, Pisarz };
    enum class SidebarMode { Sessions, Files, Changes };

    Commands(TalvoCore::Workspace::WorkspaceStore& store, std::string claudeSettingsPath, std::string socketPath,
             QObject* parent = nullptr);
    ~Commands() override;

    TalvoCore::Workspace::WorkspaceStore& store() const { return m_store; }
    const std::string& claudeSettingsPath() const { return m_claudeSettingsPath; }
    const std::string& socketPath() const { return m_socketPath; }

    /// The main window: prompts are window-modal on it.
    QPointer<QWidget> window;
    QPointer<ThemeManager> themes;
    /// The pane area hands itself over when it is made; `owner` is the object
    /// whose life it shares (the commands forget it when that goes).
    void setPanes(CommandPanes* panes, QObject* owner);

    // Ports, each with a harmless default.
    std::function<void()> toggleSidebarHandler = [] {};
    std::function<void(const TalvoCore::Workspace::StateTransition&)> onTransition = [](const auto&) {};
    /// The focused session's pane and a session's pane, as made: by default
    /// the pane area's, none before it exists.
    std::function<CommandPane*()> focusedPane = [this] { return m_panesOwner ? m_panes->focusedCommandPane() : nullptr; };
    std::function<CommandPane*(const TalvoCore::Support::Uuid&)> paneFor = [this](const TalvoCore::Support::Uuid& id) {
        return m_panesOwner ? m_panes->commandPane(id) : nullptr;
    };
    std::function<void(std::optional<SettingsTab>)> showSettings = [](auto) {};
    std::function<void()> showPalette = [] {};
    std::function<void(std::optional<ClaudeTab>)> showClaudeWindow = [](auto) {};
    /// "Rozszerzenia Claude (wtyczki i skille)…": the extensions window, refreshed.
    std::function<void()> showExtensions = [] {};
    std::function<void()> checkForUpdates = [] {};
    std::function<void(const QString& path)> previewFile = [](const QString&) {};
    std::function<void(SidebarMode)> setSidebarMode = [](SidebarMode) {};
    /// The beep of a command that found no target.
    std::function<void()> beep;

    /// The environment of every new session and child window: the process's,
    /// with PATH merged with the login shell's once that is known.
    Environment sessionEnvironment;
    /// Where the login shell of a session is expected to look for `claude`:
    /// the PATH merged with the login shell's, before the application's own
    /// folders were added after it.
    std::string loginSearchPath;
    /// True from start-up until the workspace is restored: a pane area made
    /// meanwhile shows no "no sessions" view for the empty store.
    bool restoringWorkspace = false;
    /// False from start-up until the login shell's PATH is known: panes made
    /// meanwhile (the restored workspace) show at once but hold their
    /// processes until sessionPathArrived().
    bool sessionPathKnown = true;
    /// The absolute path of a `claude` that only the application's own PATH
    /// finds (the login shell would report it missing); none when the login
    /// shell finds one itself, or when there is none anywhere.
    std::optional<std::string> claudeOutsideLoginPath() const;
    QString composeDraft;

    // Session and project commands.
    void newClaude(std::optional<TalvoCore::Support::Uuid> projectID = std::nullopt);
    void newShell(std::optional<TalvoCore::Support::Uuid> projectID = std::nullopt);
    void openProject();
    void openDiff(const std::string& path);
    void openFilePreview(const std::string& path);
    void insertPath(const std::string& path);
    void openTerminal(const std::string& folder);
    void split(TalvoCore::Workspace::SplitAxis axis);
    void close(const TalvoCore::Support::Uuid& sessionID);
    void closeFocused();
    void renameSession(const TalvoCore::Support::Uuid& sessionID);
    void renameProject(const TalvoCore::Support::Uuid& projectID);
    void closeProject(const TalvoCore::Support::Uuid& projectID);
    void refreshAutoTitle(const TalvoCore::Support::Uuid& sessionID);
    void refreshCost(const TalvoCore::Support::Uuid& sessionID);
    /// Both, a moment after a hook message: the messages of one turn, and a
    /// burst of many sessions, are served by one read of each transcript.
    void refreshAfterHook(const TalvoCore::Support::Uuid& sessionID);

    // Pane and menu commands.
    /// The focused pane's whole text (scroll-back and screen) to the clipboard.
    void copyAll();
    /// ±1 point, or back to 13 for 0; clamped to 9…28; the focused pane shows the size.
    void changeFontSize(double step);
    /// The focused session's project folder in the file manager / its path to the clipboard.
    void revealFolder();
    void copyFolderPath();
    /// Empties the focused pane's screen and scroll-back and asks its program to redraw.
    void clearFocused();
    /// Flips copy on select; the focused pane says which way.
    void toggleCopyOnSelect();
    /// The long-message composer for the focused pane; a cancelled text is kept in composeDraft.
    void compose();
    /// Discards one changed file after asking; `done` runs after an attempt, not after "Anuluj".
    void restoreFile(const TalvoCore::Git::ChangedFile& file, std::function<void()> done);
    /// Theme files chosen by the user, imported one by one, then one summary.
    static void importTheme(ThemeManager& themes, QWidget* parent);
    /// A pane header's action for its session (restart is the pane's own).
    void handlePaneAction(const TalvoCore::Support::Uuid& sessionID, const PaneAction& action);
    /// Runs a command button in the project, preferring the session `from`:
    /// Claude buttons are pasted and submitted, shell buttons typed as a
    /// command (into a new shell session when the project has none).
    void runButton(const TalvoCore::Workspace::CommandButton& button, const TalvoCore::Support::Uuid& projectID,
                   std::optional<TalvoCore::Support::Uuid> from);
    /// The project's command-button editor in a sheet; a saved list is stored
    /// (the store drops what is not valid), a cancelled one changes nothing.
    void showButtonsEditor(const TalvoCore::Support::Uuid& projectID);

    // Worktree copies.
    /// A copy of the project's repository on a branch of its own, as a new project with one Claude session.
    void newWorktreeSession(std::optional<TalvoCore::Support::Uuid> from = std::nullopt);
    /// Commits the copy's work, merges it into the main folder, closes the project and removes the copy.
    void finishWorktree(const TalvoCore::Support::Uuid& projectID);
    /// Closes the project and removes the copy with whatever it holds.
    void discardWorktree(const TalvoCore::Support::Uuid& projectID);
    /// True while a copy operation of the project runs in the background.
    bool isWorktreeBusy(const TalvoCore::Support::Uuid& projectID) const { return m_worktreeBusy.contains(projectID); }
    /// What the running copy operation of the project does ("Tworzenie kopii…",
    /// "Scalanie kopii…"); empty when none runs.
    QString worktreeActivity(const TalvoCore::Support::Uuid& projectID) const;

    // Resume and conversation search.
    void resume(const TalvoCore::Transcripts::ClaudeConversation& conversation, const TalvoCore::Support::Uuid& projectID);
    void showResume(std::optional<TalvoCore::Support::Uuid> projectID = std::nullopt);
    void showConversationSearch();
    /// A transcript written this recently may still be in use elsewhere.
    static constexpr double kRecentTranscriptSeconds = 120;

    /// The beep of a command that found no target (the `beep` port, else the system's).
    void doBeep();

    // Dialog helpers shared by the commands.
    /// One-line prompt; `done` gets the text as typed when the user confirms.
    void ask(const QString& title, const QString& info, const QString& value, const QString& placeholder,
             const QString& button, std::function<void(const QString&)> done);
    bool confirmClose(const TalvoCore::Workspace::Session& session);
    /// Asks before an action that ends the project's busy sessions; true without asking when none is busy.
    bool confirmBusy(const TalvoCore::Support::Uuid& projectID, const QString& action);

    /// "Claude pracuje albo czeka w …": the quit question's informative text for `busy` ≥ 1 sessions.
    static QString quitInfo(int busy);
    /// The busy sessions (working or waiting) in store order.
    int busyCount() const;
    static bool isBusy(const TalvoCore::Workspace::Session& session);

    /// Where conversation titles and costs are read from (tests point it elsewhere).
    std::string transcriptRoot;
    /// Waits for the background reads (tests, shutdown).
    void waitForBackgroundWork();

signals:
    /// A copy operation of the project started or ended.
    void worktreeBusyChanged(const TalvoCore::Support::Uuid& projectID);
    /// The login shell's PATH is in sessionEnvironment: held panes start.
    void sessionPathArrived();

private:
    void sendButton(const TalvoCore::Workspace::CommandButton& button, const TalvoCore::Support::Uuid& sessionID);
    /// Enter into the pane's terminal after `delayMs`, once its program has taken a paste in.
    static void sendEnterLater(CommandPane* pane, int delayMs);
    /// Pastes as if typed; with `enter`, Enter follows once the paste went through.
    static void pasteThenEnter(CommandPane* pane, const QString& text, bool enter);
    enum class ReadKind { Title, Cost };
    TalvoCore::Support::Uuid targetProject(std::optional<TalvoCore::Support::Uuid> projectID);
    void openFile(const std::string& path, bool diff);
    void runRead(const TalvoCore::Support::Uuid& sessionID, ReadKind kind);
    void runQueuedReads();
    /// The project when it is a worktree copy with no operation running (then it beeps).
    std::optional<TalvoCore::Workspace::Project> idleCopy(const TalvoCore::Support::Uuid& projectID);
    void setWorktreeActivity(const TalvoCore::Support::Uuid& projectID, const QString& activity);
    /// Ends the copy's sessions, removes the copy on the pool with the project
    /// marked by `activity`, then closes the project and hands `done` git's
    /// error text (empty on success).
    void removeCopy(const TalvoCore::Support::Uuid& projectID, const TalvoCore::Git::WorktreeInfo& info, bool force,
                    const QString& activity, std::function<void(const QString& error)> done);
    /// The project of the focused session; beeps when there is none.
    std::optional<std::string> focusedProjectFolder();

    TalvoCore::Workspace::WorkspaceStore& m_store;
    CommandPanes* m_panes = nullptr;
    QPointer<QObject> m_panesOwner;
    std::string m_claudeSettingsPath;
    std::string m_socketPath;
    QThreadPool m_pool;
    std::set<std::pair<TalvoCore::Support::Uuid, ReadKind>> m_inFlight;
    std::set<std::pair<TalvoCore::Support::Uuid, ReadKind>> m_dirty;
    std::set<TalvoCore::Support::Uuid> m_queued;
    QTimer m_queuedReads;
    std::map<TalvoCore::Support::Uuid, QString> m_worktreeBusy;
};
