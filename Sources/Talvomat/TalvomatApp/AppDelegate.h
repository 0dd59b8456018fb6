#pragma once

// The composition root: creates the long-lived objects, starts them in a
// fixed order, connects the bridge to the store, gives new sessions the login
// shell's PATH, restores or begins the workspace, keeps state.json saved and
// stops everything at quit. GUI thread, except the PATH probe.
//
// Launch order: SIGPIPE and SIGXFSZ ignored; one running copy (the lock is taken before
// anything touches the socket or the settings file; a second copy asks the
// first to come forward and ends); the login shell's PATH probe, in the
// background; theme manager; Claude settings file; commands; bridge;
// notifications; the saved workspace restored; main window, which shows it
// at once; panel badge. Only when the PATH is known do the panes start their
// processes (or, with nothing restored, one new Claude session begins).
//
// It is the commands' shell (CommandShell): the windows they open are made
// here on first use and kept until quit.
//
// Quitting: requestQuit() asks while Claude works or waits; quitNow() does
// not (signals, the updater's restart). The shutdown steps run from
// aboutToQuit: save, end every pane's process, stop the bridge (which removes
// the socket).

#include "TalvoCore/Claude/BridgeMessage.h"
#include "TalvoServices/CommandShell.h"
#include "TalvoCore/Workspace/StateTransition.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace TalvoBridge {
class BridgeServer;
}
class AppearanceSource;
class PortalAppearance;
class Autosaver;
class Commands;
class FilePreviewWindow;
class IdleMonitor;
class MainWindow;
class ClaudeWindowController;
class CommandPalette;
class PaletteConversationDialogs;
class Preferences;
class Updater;
class ExtensionsWindowController;
class SettingsWindowController;
class Notifier;
class SingleInstance;
class SlicedQueue;
class StoreAdapter;
class ThemeManager;
class TranscriptWatcher;
class QWidget;

class AppDelegate : public QObject, public CommandShell {
    Q_OBJECT
public:
    struct Options {
        /// Run the login-shell PATH probe (tests skip the 3-second shell).
        bool probeLoginPath = true;
        bool showWindow = true;
        /// The appearance source; nullptr: the desktop portal.
        AppearanceSource* appearance = nullptr;
        /// Answers in place of the login shell, on the thread of lower priority
        /// the shell would start from (tests hold it).
        std::function<std::optional<std::string>()> loginPathProbe;
        // What the desktop answers and does, in place of it (tests); empty:
        // the desktop's own.
        /// Whether the application is the active one.
        std::function<bool()> isApplicationActive;
        /// Ends the event loop.
        std::function<void()> exitEventLoop;
        /// Brings the main window forward with an activation token (may be
        /// empty), for a second start and a notification's "Otwórz".
        std::function<void(QWidget*, const QString&)> bringWindowForward;
        /// Whether the updater restarts the application (no quit question
        /// then); empty: the updater says.
        std::function<bool()> restarting;
    };

    /// `preferences` are handed to every part that reads or writes one; they
    /// outlive the delegate (main() makes them, a test its own over its file).
    AppDelegate(Preferences& preferences, Options options, QObject* parent = nullptr);
    explicit AppDelegate(Preferences& preferences, QObject* parent = nullptr);
    ~AppDelegate() override;

    /// The launch sequence. False when another copy runs: this one must exit.
    bool launch();
    /// Asks first when Claude works or waits in a session; then quits.
    void requestQuit();
    /// The quit question when Claude works or waits somewhere (none while
    /// the updater restarts); true to go on.
    bool confirmQuit();
    /// Quits without asking (termination signals, a restart).
    void quitNow();
    /// The desktop session is ending (the session manager's commit request):
    /// asks, when it may, as requestQuit() does, and saves the workspace.
    /// False when the user kept the application running, which cancels the
    /// logout. The session manager ends the application afterwards.
    bool commitSession(bool mayAsk);
    /// The shutdown steps (aboutToQuit); safe to call twice.
    void shutdown();

    /// One bridge message, on the GUI thread.
    void handleMessage(const TalvoCore::Claude::BridgeMessage& message);
    /// The one notification decision for every state transition.
    void notifyIfNeeded(const TalvoCore::Workspace::StateTransition& transition);

    // The commands' shell.
    void toggleSidebar() override;
    void showSidebar(SidebarMode mode) override;
    void showSettings(std::optional<SettingsTab> tab) override;
    void showPalette() override;
    void showClaudeWindow(std::optional<ClaudeTab> tab) override;
    void showExtensions() override;
    void checkForUpdates() override;
    void previewFile(const QString& path) override;
    void reportTransition(const TalvoCore::Workspace::StateTransition& transition) override;
    void beep() override;

    TalvoCore::Workspace::WorkspaceStore& store() { return m_store; }
    StoreAdapter* adapter() const { return m_adapter.get(); }
    ThemeManager* themes() const { return m_themes; }
    Commands* commands() const { return m_commands; }
    MainWindow* window() const { return m_window; }
    /// The shared file preview window; nullptr until a preview was asked for.
    FilePreviewWindow* previewWindow() const { return m_preview; }
    CommandPalette* palette() const { return m_palette; }
    PaletteConversationDialogs* conversationDialogs() const { return m_conversationDialogs; }
    Updater* updater() const { return m_updater; }
    ExtensionsWindowController* extensionsWindow() const { return m_extensionsWindow; }
    /// The settings window, once it was asked for.
    SettingsWindowController* settingsWindow() const { return m_settingsWindow; }
    Notifier* notifier() const { return m_notifier; }
    Autosaver* autosaver() const { return m_autosaver; }
    TalvoBridge::BridgeServer* bridge() const { return m_bridge.get(); }
    bool isWorkspaceReady() const { return m_workspaceReady; }
    /// The launch steps done so far, in order (the start-up test reads them).
    const QStringList& launchSteps() const { return m_steps; }

    std::string supportFolder() const;
    std::string statePath() const;

signals:
    /// The workspace was restored or begun; the autosave runs from now on.
    void workspaceReady();

private:
    void writeClaudeSettings();
    void startBridge();
    void resolveSessionPath();
    /// The saved workspace into the store; false when there is none to restore.
    bool restoreWorkspace();
    /// Tells the user that the workspace file was set aside, and where.
    void showStateDamage(const QString& message);
    void continueLaunch(const std::string& loginPath, const std::string& sessionPath);
    void pathKnown(const std::string& loginPath, const std::string& sessionPath);
    void focusFromNotification(const TalvoCore::Support::Uuid& sessionID, const QString& activationToken);
    /// The updater's restart: no quit question while it runs.
    bool restarting() const;

    Preferences& m_preferences;
    Options m_options;
    TalvoCore::Workspace::WorkspaceStore m_store;
    std::unique_ptr<StoreAdapter> m_adapter;
    SingleInstance* m_instance = nullptr;
    PortalAppearance* m_portal = nullptr;
    ThemeManager* m_themes = nullptr;
    Commands* m_commands = nullptr;
    std::unique_ptr<TalvoBridge::BridgeServer> m_bridge;
    // The server's messages reach the store through it, a slice per turn.
    SlicedQueue* m_bridgeInbox = nullptr;
    Notifier* m_notifier = nullptr;
    IdleMonitor* m_idle = nullptr;
    MainWindow* m_window = nullptr;
    ClaudeWindowController* m_claudeWindow = nullptr;
    FilePreviewWindow* m_preview = nullptr;
    CommandPalette* m_palette = nullptr;
    PaletteConversationDialogs* m_conversationDialogs = nullptr;
    Updater* m_updater = nullptr;
    ExtensionsWindowController* m_extensionsWindow = nullptr;
    SettingsWindowController* m_settingsWindow = nullptr;
    Autosaver* m_autosaver = nullptr;
    TranscriptWatcher* m_transcripts = nullptr;
    QStringList m_steps;
    bool m_workspaceReady = false;
    bool m_restored = false;
    /// What loading found wrong with the workspace file, until the window can say it.
    std::optional<QString> m_stateDamage;
    // The workspace file as read, let go after the first frame: a large
    // one's thousands of entries took the GUI thread milliseconds to free
    // before it.
    std::optional<TalvoCore::Workspace::WorkspaceSnapshot> m_readSnapshot;
    bool m_firstFrameShown = false;
    std::optional<std::pair<std::string, std::string>> m_pathBeforeFirstFrame;
    bool m_shutDown = false;
    bool m_quitting = false;
};
