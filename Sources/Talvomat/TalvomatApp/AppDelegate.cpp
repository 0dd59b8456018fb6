#include "TalvomatApp/AppDelegate.h"
#include "TalvomatApp/ApplicationSetup.h"
#include "TalvoCore/Support/WriteSignals.h"

#include "TalvoServices/AppLog.h"
#include "TalvoServices/AppearanceSource.h"
#include "TalvomatApp/Autosaver.h"
#include "TalvoServices/BackgroundPool.h"
#include "TalvoServices/Commands.h"
#include "TalvoServices/ConversationDialogs.h"
#include "TalvoServices/DialogService.h"
#include "TalvomatApp/FilePreviewWindow.h"
#include "TalvomatApp/IdleMonitor.h"
#include "TalvomatApp/MainWindow.h"
#include "TalvoViews/ClaudeWindow/ClaudeWindowController.h"
#include "TalvoViews/Panes/PaneAreaView.h"
#include "TalvoViews/Palette/CommandPalette.h"
#include "TalvoViews/Palette/ConversationSearchModel.h"
#include "TalvoViews/Palette/PaletteConversationDialogs.h"
#include "TalvoViews/Updates/Updater.h"
#include "TalvoViews/Extensions/ExtensionsWindowController.h"
#include "TalvoViews/SettingsWindow/SettingsWindowController.h"
#include "TalvoViews/Sidebar/SessionList.h"
#include "TalvoViews/Sidebar/SessionRow.h"
#include "TalvoViews/Sidebar/SidebarView.h"
#include "TalvoViews/Panes/TerminalPaneView.h"
#include "TalvoViews/Panes/TerminalSessions.h"
#include "TalvoTerminal/TalvoTerminalView.h"
#include "TalvoServices/Notifier.h"
#include "TalvomatApp/SingleInstance.h"
#include "TalvomatApp/SlicedQueue.h"
#include "TalvoServices/RepositoryTrust.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoServices/TranscriptWatcher.h"
#include "TalvoWidgets/WindowActivation.h"
#include "TalvoCore/Text/VisibleText.h"
#include "TalvoBridge/BridgeServer.h"
#include "TalvoCore/Claude/BridgePaths.h"
#include "TalvoCore/Claude/ClaudeSettings.h"
#include "TalvoCore/Notifications/PhonePush.h"
#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Support/Environment.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "TalvoCore/Support/Time.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoBridge/ShellEnvironment.h"
#include "TalvoCore/Transcripts/ClaudeHistory.h"
#include "TalvoCore/Workspace/NotificationPolicy.h"
#include "TalvoCore/Workspace/SessionLauncher.h"
#include "TalvoCore/Workspace/SessionReducer.h"
#include "TalvoCore/Workspace/SessionText.h"
#include "TalvoCore/Workspace/WorkspaceStateFile.h"

#include <QApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QMetaObject>
#include <QProcessEnvironment>
#include <QSessionManager>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <system_error>
#include <thread>
#include <utility>

#include <sys/resource.h>

using TalvoCore::Support::Uuid;
using TalvoCore::Claude::BridgeMessage;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::SessionState;
using TalvoCore::Workspace::StateTransition;
namespace BridgePaths = TalvoCore::Claude::BridgePaths;

namespace {

// Niceness the login-shell probe adds to the application's.
constexpr int kProbeNiceness = 10;

// The calling thread only: Linux keeps the nice value per thread, and a
// process started from the thread inherits it.
void lowerThreadPriority()
{
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, 0);
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, 0, std::min(current + kProbeNiceness, 19));
}

// Hook messages reach the window at most this often, gathered: a busy Claude
// session sends several a second, twenty sessions send fifty, and each
// hand-over wakes the GUI thread, repaints the rows that changed and the
// window's title and flushes the frame, which costs more than handling the
// messages. A message after a quiet spell is still shown at once; within a
// burst a state is at most this late, too little to notice in a status.
constexpr std::chrono::milliseconds kBridgeHandOverInterval{100};

} // namespace

AppDelegate::AppDelegate(Preferences& preferences, QObject* parent)
    : AppDelegate(preferences, Options{}, parent)
{
}

AppDelegate::AppDelegate(Preferences& preferences, Options options, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_options(std::move(options))
{
    m_adapter = std::make_unique<StoreAdapter>(m_store);
    if (!m_options.isApplicationActive)
        m_options.isApplicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    // Not quit(): in Qt 6 that first asks every window to close, and the main
    // window answers a close by asking the delegate, which would cancel it.
    if (!m_options.exitEventLoop)
        m_options.exitEventLoop = [] { QCoreApplication::exit(0); };
    if (!m_options.bringWindowForward)
        m_options.bringWindowForward = [](QWidget* window, const QString& token) { WindowActivation::bringForward(window, token); };
}

AppDelegate::~AppDelegate()
{
    ApplicationSetup::awaitWarmUp(); // the warm-up must not outlive the QApplication
    shutdown();
    // Views first: they hold the commands, the themes and the store adapter.
    delete m_preview;
    delete m_palette;
    if (m_conversationDialogs) {
        setConversationDialogs(nullptr);
        delete m_conversationDialogs;
    }
    delete m_settingsWindow;
    delete m_window;
    delete m_transcripts;
    delete m_autosaver;
    delete m_commands;
}

std::string AppDelegate::supportFolder() const
{
    return BridgePaths::supportDirectory();
}

std::string AppDelegate::statePath() const
{
    return TalvoCore::Files::joinPath(supportFolder(), "state.json");
}

bool AppDelegate::launch()
{
    // 1. A write to a closed socket or pipe, or past the file-size limit,
    // must fail with its cause, not end the process.
    TalvoCore::Support::ignoreWriteSignals();
    m_steps << QStringLiteral("sigpipe");

    // 2. One running copy.
    m_instance = new SingleInstance(this);
    if (!m_instance->acquire(QString::fromStdString(supportFolder()))) {
        m_steps << QStringLiteral("second-copy");
        SingleInstance::activateRunningCopy(WindowActivation::launchToken());
        return false;
    }
    connect(m_instance, &SingleInstance::activationRequested, this,
            [this](const QString& token) { m_options.bringWindowForward(m_window, token); });
    m_steps << QStringLiteral("single-instance");

    // No git call runs a program a repository names before its folder is trusted.
    RepositoryTrust::install();

    // The login shell's PATH (a profile may take seconds): asked first, so
    // its answer is as early as can be; only the processes wait for it.
    resolveSessionPath();
    m_steps << QStringLiteral("path-probe");

    // 3. Themes.
    AppearanceSource* appearance = m_options.appearance;
    if (!appearance)
        appearance = m_portal = new PortalAppearance(this);
    m_themes = new ThemeManager(m_preferences, appearance, this);
    m_steps << QStringLiteral("themes");

    // 4. The settings file that makes Claude Code run the hook.
    writeClaudeSettings();
    m_steps << QStringLiteral("claude-settings");

    // 5, 6. Commands.
    m_commands = new Commands(m_store, m_preferences, BridgePaths::claudeSettingsURL(), BridgePaths::socketPath());
    // Transitions reported through the commands (a pane's process ending)
    // pass the same notification decision as those from the bridge.
    m_commands->targets().setShell(this);
    m_commands->start().holdUntilPath();
    m_steps << QStringLiteral("commands");

    // 7. Bridge.
    startBridge();
    m_steps << QStringLiteral("bridge");

    // 8. Notifications.
    m_notifier = new Notifier(m_preferences, QGuiApplication::desktopFileName(), this);
    m_notifier->attachBusLater([] { return QDBusConnection::sessionBus(); });
    connect(m_notifier, &Notifier::openRequested, this, &AppDelegate::focusFromNotification);
    connect(m_notifier, &Notifier::beepWanted, this, &AppDelegate::beep);
    m_idle = new IdleMonitor(this);
    m_idle->useOutbox(&m_notifier->outbox());
    m_steps << QStringLiteral("notifications");

    // The saved workspace, before the window, so its first frame shows it;
    // its panes hold their processes until the PATH is known.
    m_autosaver = new Autosaver(*m_adapter, m_preferences, statePath());
    if (restoreWorkspace())
        m_steps << QStringLiteral("restored");

    // 9. Main window.
    ApplicationSetup::awaitWarmUp();
    m_commands->start().setRestoringWorkspace(true);
    m_window = new MainWindow(*m_adapter, *m_themes, *m_commands, m_preferences,
                              m_options.showWindow ? &ApplicationSetup::prepareFirstFrame : nullptr);
    m_commands->targets().setWindow(m_window);
    connect(m_window, &MainWindow::closeRequested, this, &AppDelegate::requestQuit);
    // Logging out asks as quitting does, and may be refused.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
            const bool mayAsk = manager.allowsInteraction();
            if (!commitSession(mayAsk))
                manager.cancel();
            else if (mayAsk)
                manager.release();
        }, Qt::DirectConnection);
    m_palette = new CommandPalette(this);
    // The commands' resume and search open the real pickers from now on.
    m_conversationDialogs = new PaletteConversationDialogs(*m_themes, nullptr, this);
    setConversationDialogs(m_conversationDialogs);
    if (m_options.showWindow) {
        ApplicationSetup::awaitFirstFrame();
        m_window->show();
    }
    // The session bus (the running-copy name, the portal's appearance, the
    // notification server's signals), the icon and the sidebar's rows below
    // the window's bottom are not needed for the first paint; connecting,
    // drawing and making them came before it, with a few milliseconds of
    // every start.
    ApplicationSetup::afterFirstPaint(m_options.showWindow ? m_window : nullptr, [this] {
        // The layout's panes are made first, then the sidebar's rows below its
        // bottom: the panes are what the window shows, and the two made turn
        // about took twice as long to draw every pane.
        SessionList* rows = m_window->sidebar()->sessions();
        PaneAreaView* area = m_window->paneArea();
        area->holdPanes(false);
        if (area->isMakingPanes())
            connect(area, &PaneAreaView::panesMade, rows, &SessionList::showHeldRows, Qt::SingleShotConnection);
        else
            rows->showHeldRows();
        ApplicationSetup::setIcon();
        m_instance->listen();
        if (m_portal)
            m_portal->listen();
        m_notifier->attachBus(QDBusConnection::sessionBus());
        m_firstFrameShown = true;
        m_readSnapshot.reset();
        // The conversation search's index, brought up to date at idle
        // priority from the first frame on, so that the first search finds it
        // ready (or takes it over where it stands).
        if (m_conversationDialogs) {
            m_conversationDialogs->search()->prepare();
            // Its window too, once what waits now has run: the first opening
            // then only shows it.
            if (m_options.showWindow)
                QTimer::singleShot(0, m_conversationDialogs, [this] { m_conversationDialogs->prepareSearch(m_window); });
        }
        if (auto path = std::exchange(m_pathBeforeFirstFrame, std::nullopt))
            continueLaunch(path->first, path->second);
    });
    m_steps << QStringLiteral("window");
    // A damaged preferences or workspace file was moved aside when it was
    // read; the user hears of it over the window, without holding up the start.
    if (auto message = std::exchange(m_stateDamage, std::nullopt))
        QMetaObject::invokeMethod(this, [this, message = *message] { showStateDamage(message); }, Qt::QueuedConnection);
    connect(m_autosaver, &Autosaver::fileSetAside, this, &AppDelegate::showStateDamage);
    m_preferences.setDamageHandler([this](const QString& title, const QString& message) {
        dialogService().question(m_window, DialogAlert{title, message, {}}, {});
    });

    // 10. Panel badge.
    connect(m_adapter.get(), &StoreAdapter::waitingCountChanged, m_notifier, &Notifier::setBadge);
    m_notifier->setBadge(m_store.waitingCount());
    m_steps << QStringLiteral("badge");

    // 11. The updater: checks shortly after launch and every few hours.
    m_updater = new Updater(m_preferences, [this] { return m_commands ? m_commands->sessions().busyCount() : 0; }, {}, this);
    connect(m_updater, &Updater::quitForRestart, this, &AppDelegate::quitNow);
    m_updater->finishInterruptedUpdate();
    m_updater->startAutomaticChecks();
    m_steps << QStringLiteral("updater");

    m_transcripts = new TranscriptWatcher(
        *m_adapter, TalvoCore::Transcripts::ClaudeHistory::rootFromEnvironment(TalvoCore::Support::userHomeFolder()));
    // A turn that left the transcript as it was needs no new title or cost.
    m_commands->transcripts().setTranscriptVersion(
        [watcher = QPointer<TranscriptWatcher>(m_transcripts)](const Uuid& sessionID) -> std::optional<std::uint64_t> {
            return watcher ? watcher->transcriptVersion(sessionID) : std::nullopt;
        });
    // However it ended (Esc, a refusal, the process gone): its last lines count.
    connect(m_transcripts, &TranscriptWatcher::turnEnded, this, [this](const Uuid& sessionID) {
        if (m_commands)
            m_commands->transcripts().refreshAfterTurn(sessionID);
    });

    // 12. The conversation search's index, brought up to date at idle priority
    // from the first frame on (the first paint's work above starts it).

    return true;
}

void AppDelegate::writeClaudeSettings()
{
    try {
        const std::string hook = TalvoCore::Claude::ClaudeSettings::hookBinaryBesideExecutable();
        TalvoCore::Claude::ClaudeSettings::write(BridgePaths::claudeSettingsURL(), hook);
    } catch (const std::exception& error) {
        AppLog::write(QStringLiteral("Talvomat: nie zapisano ustawień Claude: ") + QString::fromUtf8(error.what()));
    }
}

void AppDelegate::startBridge()
{
    m_bridgeInbox = new SlicedQueue(this);
    auto bridge = std::make_unique<TalvoBridge::BridgeServer>(
        BridgePaths::socketPath(),
        [inbox = m_bridgeInbox](std::vector<TalvoBridge::BridgeServer::Task> tasks) {
            // From the server's thread; the delegate and its inbox outlive the
            // server (shutdown stops it first).
            inbox->post(std::move(tasks));
        },
        [this](const BridgeMessage& message) { handleMessage(message); }, kBridgeHandOverInterval);
    // Restored sessions keep their ids: an earlier run's spooled messages
    // must not change or notify them.
    bridge->discardMessagesMadeBefore(TalvoCore::Support::Time::now());
    bridge->setLog([this](const std::string& line) {
        QMetaObject::invokeMethod(
            this, [text = QString::fromStdString(line)] { AppLog::write(QStringLiteral("Talvomat: ") + text); },
            Qt::QueuedConnection);
    });
    try {
        bridge->start();
        m_bridge = std::move(bridge);
    } catch (const std::exception& error) {
        AppLog::write(QStringLiteral("Talvomat: most nie wystartował: ") + QString::fromUtf8(error.what()));
    }
}

void AppDelegate::resolveSessionPath()
{
    const auto environment = TalvoCore::Support::currentEnvironment();
    const bool probe = m_options.probeLoginPath;
    const std::string home = TalvoCore::Support::homeFolder();
    QPointer<AppDelegate> guard(this);
    backgroundPool().start([guard, environment, probe, probeOverride = m_options.loginPathProbe, home] {
        auto path = environment.find("PATH");
        const std::string base = path != environment.end() ? path->second : std::string("/usr/bin:/bin");
        std::optional<std::string> resolved;
        // The login shell reads the user's profiles while the window is built
        // and painted, and on a busy machine would take processor time from
        // it: it is started from a thread of lower priority, which it and its
        // children inherit (a thread of its own: the pool's thread could not
        // get its priority back). Only the panes' processes wait for it.
        const auto ask = [&] {
            if (probeOverride)
                resolved = probeOverride();
            else if (probe)
                resolved = TalvoBridge::ShellEnvironment::loginPath(
                    TalvoCore::Workspace::SessionLauncher::loginShell(environment), 3.0);
        };
        try {
            std::thread([&] {
                lowerThreadPriority();
                ask();
            }).join();
        } catch (const std::system_error&) {
            ask(); // no thread to be had: asked at the usual priority
        }
        const std::string merged = TalvoCore::Workspace::SessionLauncher::mergedPath(base, resolved, home);
        // The login shell's PATH leads; folders only the application's own
        // PATH holds follow it, so what the application finds, its children find.
        const std::string withOwn = TalvoCore::Workspace::SessionLauncher::withFallbackPath(merged, base);
        deliverToGui(guard, [merged, withOwn](AppDelegate* delegate) { delegate->pathKnown(merged, withOwn); });
    });
}

void AppDelegate::pathKnown(const std::string& loginPath, const std::string& sessionPath)
{
    // Starting the panes' processes takes the GUI thread a while; a quick
    // profile must not hold back the frame that shows the workspace.
    if (m_window && m_window->isVisible() && !m_firstFrameShown) {
        m_pathBeforeFirstFrame = std::pair(loginPath, sessionPath);
        return;
    }
    continueLaunch(loginPath, sessionPath);
}

void AppDelegate::continueLaunch(const std::string& loginPath, const std::string& sessionPath)
{
    if (m_quitting || m_shutDown)
        return;
    m_steps << QStringLiteral("path");
    m_commands->start().setLoginPath(loginPath, sessionPath);

    if (!m_restored) {
        m_commands->sessions().newClaude();
        m_steps << QStringLiteral("new-session");
    }

    m_autosaver->start();
    WaitingNote::prepareFont();
    m_commands->start().setRestoringWorkspace(false);
    if (m_window)
        m_window->paneArea()->holdEmptyState(false);
    m_workspaceReady = true;
    // Restored conversations' costs count from now, as after a hook, also
    // for projects whose processes start only when they are first shown: the
    // usage card's total does not drop across a restart.
    if (m_restored && m_commands)
        for (const auto& session : m_store.sessions())
            if (session.kind == SessionKind::Claude && session.claudeSessionID)
                m_commands->transcripts().refreshAfterHook(session.id);
    m_steps << QStringLiteral("autosave");
    emit workspaceReady();
}

bool AppDelegate::restoreWorkspace()
{
    namespace StateFile = TalvoCore::Workspace::WorkspaceStateFile;
    // What saves killed midway left beside the file goes first, whether or
    // not the workspace comes back.
    for (const std::string& name : StateFile::removeLeftovers(statePath()))
        AppLog::write(QStringLiteral("Talvomat: usunięto plik tymczasowy przerwanego zapisu: ") + QString::fromStdString(name));
    if (!m_preferences.restoreSessions())
        return false;
    ApplicationSetup::StateAhead ahead = ApplicationSetup::takeStateAhead(statePath());
    auto loaded = StateFile::read(statePath(), TalvoCore::Workspace::WorkspaceStore::defaultClock()(), std::move(ahead.file));
    if (loaded.bytes)
        m_autosaver->setLastWritten(std::move(*loaded.bytes), loaded.stamp);
    // Told over the window once it stands (see showStateDamage).
    if (loaded.damage) {
        m_stateDamage = QString::fromStdString(StateFile::damageMessage(*loaded.damage));
        AppLog::write(QStringLiteral("Talvomat: ") + *m_stateDamage);
    }
    // The records made ahead are of the file as it still is; their snapshot
    // went into them, and read gives none.
    if (loaded.fromReadAhead && ahead.restored) {
        m_store.restore(std::move(*ahead.restored));
    } else {
        const auto& snapshot = loaded.snapshot;
        if (!snapshot || snapshot->isEmpty())
            return false;
        m_store.restore(*snapshot);
        m_readSnapshot = std::move(loaded.snapshot);
    }
    // Announced now, to nobody: the window is built from the store as it is.
    m_adapter->flush();
    // What the user changes before the PATH arrives is saved like any change.
    m_autosaver->start();
    m_restored = true;
    return true;
}

void AppDelegate::showStateDamage(const QString& message)
{
    dialogService().question(m_window, DialogAlert{QString::fromUtf8(TalvoCore::Workspace::WorkspaceStateFile::kDamageTitle), message, {}},
                             {});
}

void AppDelegate::handleMessage(const BridgeMessage& message)
{
    const auto transition = m_store.handle(message);
    if (message.type == BridgeMessage::Kind::Hook && message.event && message.session && m_commands) {
        const auto read = TalvoCore::Workspace::SessionReducer::transcriptRead(message.event->value());
        if (read != TalvoCore::Workspace::SessionReducer::TranscriptRead::None)
            if (auto id = Uuid::parse(*message.session))
                m_commands->transcripts().readAfterHook(*id, read);
    }
    if (m_commands)
        m_commands->transcripts().takeDueWork();
    if (transition)
        notifyIfNeeded(*transition);
}

void AppDelegate::notifyIfNeeded(const StateTransition& transition)
{
    // Most changes (into working, idle, exited) tell nobody: skip the
    // session's copy, the texts and the settings for them.
    if (!TalvoCore::Workspace::NotificationPolicy::wantsAttention(transition.to))
        return;
    auto session = m_store.session(transition.sessionID);
    if (!session)
        return;
    auto project = m_store.project(session->projectID);
    if (!project || !m_notifier)
        return;
    // Names and Claude's texts come from outside: their direction controls
    // are shown, not obeyed, by the notification server.
    const QString title = QString::fromStdString(TalvoCore::Text::visibleText(project->name + " · " + session->title));
    const QString body = QString::fromStdString(
        TalvoCore::Text::visibleText(TalvoCore::Workspace::SessionText::subtitle(*session)));

    const auto config = m_preferences.phonePush();
    // Ask for the idle time only when a push could follow: it is a D-Bus round trip.
    if (TalvoCore::Notifications::PhonePush::shouldSend(transition.to, config, 1e12) && m_idle) {
        QPointer<AppDelegate> guard(this);
        const SessionState to = transition.to;
        m_idle->query([guard, to, title, body](double idleSeconds) {
            if (!guard || !guard->m_notifier)
                return;
            const auto config = guard->m_preferences.phonePush();
            if (TalvoCore::Notifications::PhonePush::shouldSend(to, config, idleSeconds))
                guard->m_notifier->postPhone(title, body, to.is<SessionState::Waiting>(), config);
        });
    }
    const bool active = m_options.isApplicationActive();
    if (TalvoCore::Workspace::NotificationPolicy::shouldNotify(transition, active,
                                                               m_store.isVisible(transition.sessionID)))
        m_notifier->post(title, body, transition.sessionID);
}

// MARK: The commands' shell

void AppDelegate::toggleSidebar()
{
    if (m_window)
        m_window->toggleSidebar();
}

void AppDelegate::showSidebar(SidebarMode mode)
{
    if (m_window)
        m_window->showSidebar(mode);
}

void AppDelegate::showSettings(std::optional<SettingsTab> tab)
{
    // Made at the first request, then only shown.
    if (!m_settingsWindow)
        m_settingsWindow = new SettingsWindowController(*m_themes, m_preferences, m_notifier, this);
    m_settingsWindow->show(tab);
}

void AppDelegate::showPalette()
{
    if (m_palette && m_window)
        m_palette->show(m_window, m_store, m_commands->conversations(), *m_themes);
}

void AppDelegate::showClaudeWindow(std::optional<ClaudeTab> tab)
{
    // Made on first use and kept until quit; its runs start from the same
    // environment as the sessions.
    if (!m_claudeWindow) {
        m_claudeWindow = new ClaudeWindowController(
            m_themes->current(), [this] { return m_commands->start().environment(); }, m_preferences, this);
        connect(m_themes, &ThemeManager::currentChanged, m_claudeWindow,
                [this] { m_claudeWindow->setTheme(m_themes->current()); });
    }
    m_claudeWindow->show(tab);
}

void AppDelegate::showExtensions()
{
    // Likewise; it keeps the theme of its first opening.
    if (!m_extensionsWindow)
        m_extensionsWindow = new ExtensionsWindowController(
            m_themes->current(), [this] { return m_commands->start().environment(); }, this);
    m_extensionsWindow->show();
}

void AppDelegate::checkForUpdates()
{
    if (m_updater)
        m_updater->check(true);
}

void AppDelegate::previewFile(const QString& path)
{
    // The file preview window, made on first use and kept until quit.
    if (!m_preview) {
        m_preview = new FilePreviewWindow(m_preferences);
        m_preview->setTheme(m_themes->current());
        connect(m_themes, &ThemeManager::currentChanged, m_preview, [this] { m_preview->setTheme(m_themes->current()); });
    }
    m_preview->preview(path);
}

void AppDelegate::reportTransition(const StateTransition& transition)
{
    notifyIfNeeded(transition);
}

void AppDelegate::beep()
{
    QApplication::beep();
}

void AppDelegate::focusFromNotification(const Uuid& sessionID, const QString& activationToken)
{
    m_options.bringWindowForward(m_window, activationToken);
    m_store.focus(sessionID);
}

bool AppDelegate::restarting() const
{
    if (m_options.restarting)
        return m_options.restarting();
    return m_updater && m_updater->restarting();
}

bool AppDelegate::confirmQuit()
{
    if (restarting() || !m_commands)
        return true;
    const int busy = m_commands->sessions().busyCount();
    if (busy < 1)
        return true;
    DialogAlert alert{QStringLiteral("Zamknąć Talvomat?"), SessionCommands::quitInfo(busy),
                      {QStringLiteral("Zamknij"), QStringLiteral("Anuluj")}};
    return dialogService().alert(m_window, alert) == 0;
}

void AppDelegate::requestQuit()
{
    if (m_quitting)
        return;
    if (confirmQuit())
        quitNow();
}

bool AppDelegate::commitSession(bool mayAsk)
{
    if (mayAsk && !m_quitting && !confirmQuit())
        return false;
    // The session may end the process without another word: save now.
    if (m_autosaver && m_autosaver->isReady())
        m_autosaver->saveNow();
    if (m_window)
        m_window->saveFrame();
    return true;
}

void AppDelegate::quitNow()
{
    m_quitting = true;
    m_options.exitEventLoop();
}

void AppDelegate::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    m_preferences.setDamageHandler({});
    // Every way out keeps the window's frame, not only its close button:
    // the quit command, a termination signal, the end of the session.
    if (m_window)
        m_window->saveFrame();
    // Only a workspace that was restored or begun is saved: before that the
    // store is empty and would replace the user's file with nothing.
    if (m_autosaver && m_autosaver->isReady())
        m_autosaver->saveNow();
    if (m_window && m_window->paneArea())
        m_window->paneArea()->terminateAll();
    if (m_window)
        m_window->terminals().endAll();
    if (m_bridge)
        m_bridge->stop();
}
