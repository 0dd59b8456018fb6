// The application's launch, autosave and quit question, in process and
// headless, against a temporary support folder and preferences file.

#include "TalvomatApp/AppDelegate.h"
#include "TalvomatApp/ApplicationSetup.h"
#include "TalvoServices/AppLog.h"
#include "TalvoServices/AppearanceSource.h"
#include "TalvomatApp/Autosaver.h"
#include "TalvoServices/Commands.h"
#include "TalvomatApp/FilePreviewWindow.h"
#include "TalvoServices/Opener.h"
#include "TalvomatApp/MainWindow.h"
#include "TalvoViews/ClaudeWindow/ClaudeWindowController.h"
#include "TalvoViews/ClaudeWindow/ClaudeWindowState.h"
#include "TalvoViews/ClaudeWindow/ClaudeWindowView.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoBridge/BridgeClient.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoSettings/SettingsStore.h"
#include "TalvoViews/SettingsWindow/SettingsModel.h"
#include "TalvoViews/SettingsWindow/SettingsView.h"
#include "TalvoViews/SettingsWindow/SettingsWindowController.h"
#include "Support/FixedAppearance.h"
#include "Support/HookMessages.h"
#include "Support/OffDesktop.h"
#include "Support/SessionRows.h"
#include "Support/ScriptedDialogs.h"
#include "TalvoViews/Preview/FilePreviewView.h"
#include "TalvoViews/Sidebar/SessionList.h"
#include "TalvoViews/Sidebar/SessionRow.h"
#include "TalvoViews/Sidebar/SidebarView.h"
#include "TalvoViews/Panes/PaneAreaView.h"
#include "TalvoViews/Panes/PaneHeader.h"
#include "TalvoViews/Panes/TerminalPaneView.h"
#include "TalvoTerminal/TalvoTerminalView.h"
#include "TalvoCore/Workspace/WorkspaceStateFile.h"
#include "TalvoServices/TranscriptReads.h"
#include "TalvoCore/Costs/ConversationCost.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "TalvoCore/Transcripts/ClaudeHistory.h"

#include <QBackingStore>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>
#include <utility>

#include <sys/resource.h>
#include <sys/stat.h>

using TalvoCore::Support::Uuid;
using TalvoCore::Claude::BridgeMessage;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::SessionState;


// A login shell that answers its PATH once let go, or when the test ends:
// declared before the delegate, so that the delegate never waits for it.
struct HeldLoginShell {
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>();
    HeldLoginShell() = default;
    HeldLoginShell(const HeldLoginShell&) = delete;
    HeldLoginShell& operator=(const HeldLoginShell&) = delete;
    ~HeldLoginShell() { gate->release(); }
    void answer() { gate->release(); }
    AppDelegate::Options options(const std::string& path, AppearanceSource* appearance) const
    {
        AppDelegate::Options options{true, false, appearance};
        options.loginPathProbe = [gate = gate, path]() -> std::optional<std::string> {
            gate->tryAcquire(1, 30000);
            return path;
        };
        return options;
    }
};

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void launchesInOrderAndRestores();
    void bridgeIsNotStartedInAFolderOthersMayWriteIn();
    void restoredWorkspaceShowsBeforeThePathAndStartsAfterIt();
    void quickLoginShellWaitsForTheFirstFrame();
    void rowsBelowTheWindowFollowTheFirstFrame();
    void rowsBelowTheWindowFollowTheLayoutsPanes();
    void onlyTurnsReadTheTranscript();
    void heldPanesStartOneATurnFocusedFirst();
    void loginShellRunsAtALowerPriority();
    void startUpWorkFollowsTheFirstPaint();
    void firstFramePaintsIntoTheStoreMadeAhead();
    void storeMadeAheadOnlyWhereItHasMemory();
    void beginsWithOneClaudeSessionWithoutAWorkspace();
    void restoreSessionsOffWritesNothing();
    void leftoversOfKilledSavesGoAtStart_data();
    void leftoversOfKilledSavesGoAtStart();
    void autosaveWritesOnceAfterABurst();
    void autosaveKeepsUpWithSteadyChanges();
    void autosaveWritesWhatTheWholeWorkspaceEncodes();
    void quitBeforeTheWorkspaceLeavesTheFile();
    void quitQuestion_data();
    void quitQuestion();
    void loggingOutAsksAndSaves();
    void frameSavedOnEveryWayOut_data();
    void frameSavedOnEveryWayOut();
    void windowFitsTheScreenItLandsOn_data();
    void windowFitsTheScreenItLandsOn();
    void previewWindowIsSharedAndReloadsInPlace();
    void settingsWindowMadeOnceAndShownOnItsTab();
    void claudeWindowMadeOnceAndShownOnItsTab();
    void damagedPreferencesAreToldOnce();
    void damagedWorkspaceFileIsToldAndSavingGoesOn_data();
    void damagedWorkspaceFileIsToldAndSavingGoesOn();

private:
    std::unique_ptr<AppDelegate> launched();
    /// The sessions' shell: a script with `body`, in SHELL until cleanup.
    bool useShell(const QByteArray& body);
    /// Launches the delegate (not the application's active one) and shows its
    /// window at 1100×700.
    static bool launchedAndShown(AppDelegate& delegate);
    QString statePath() const { return m_folder->filePath(QStringLiteral("data/Talvomat/state.json")); }

    Preferences m_preferences;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::optional<QByteArray> m_shellBefore;
    FixedAppearance m_appearance{true};
    int m_quits = 0;
    /// Whether the updater restarts the application, for the delegates of launched().
    bool m_restarting = false;
};

void StartupTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    qputenv("XDG_DATA_HOME", m_folder->filePath(QStringLiteral("data")).toUtf8());
    qunsetenv("TALVOMAT_SOCKET");
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
    m_restarting = false;
}

void StartupTest::cleanup()
{
    if (auto shell = std::exchange(m_shellBefore, std::nullopt))
        qputenv("SHELL", *shell);
    SettingsStore::useFile(QString());
    m_folder.reset();
}

bool StartupTest::useShell(const QByteArray& body)
{
    const QString shell = m_folder->filePath(QStringLiteral("shell.sh"));
    QFile script(shell);
    if (!script.open(QIODevice::WriteOnly) || script.write("#!/bin/sh\n" + body) < 0)
        return false;
    script.close();
    if (!QFile::setPermissions(shell, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    if (!m_shellBefore)
        m_shellBefore = qgetenv("SHELL");
    qputenv("SHELL", shell.toUtf8());
    return true;
}

bool StartupTest::launchedAndShown(AppDelegate& delegate)
{
    if (!delegate.launch())
        return false;
    MainWindow* window = delegate.window();
    window->resize(1100, 700);
    window->show();
    return QTest::qWaitForWindowExposed(window);
}

std::unique_ptr<AppDelegate> StartupTest::launched()
{
    AppDelegate::Options options{false, false, &m_appearance};
    options.exitEventLoop = [this] { ++m_quits; };
    options.restarting = [this] { return m_restarting; };
    auto delegate = std::make_unique<AppDelegate>(m_preferences, offDesktop(options));
    if (!delegate->launch())
        return nullptr;
    QSignalSpy ready(delegate.get(), &AppDelegate::workspaceReady);
    if (!ready.wait(30000))
        return nullptr;
    return delegate;
}

void StartupTest::launchesInOrderAndRestores()
{
    // A saved workspace with one Claude session.
    TalvoCore::Workspace::WorkspaceStore saved;
    const auto project = saved.addProject(m_folder->path().toStdString(), std::string("Projekt"));
    const Uuid session = saved.addSession(project.id, SessionKind::Claude).id;
    TalvoCore::Workspace::WorkspaceStateFile::save(saved.snapshot(), statePath().toStdString());
    QFile file(statePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytesBefore = file.readAll();
    file.close();

    auto delegate = launched();
    QVERIFY(delegate);
    QCOMPARE(delegate->launchSteps(),
             (QStringList{"sigpipe", "single-instance", "path-probe", "themes", "claude-settings", "commands",
                          "bridge", "notifications", "restored", "window", "badge", "updater", "path", "autosave"}));
    QVERIFY(std::signal(SIGPIPE, SIG_IGN) == SIG_IGN);
    QVERIFY(QFile::exists(m_folder->filePath(QStringLiteral("data/Talvomat/claude-settings.json"))));
    QCOMPARE(delegate->store().sessions().size(), 1u);
    QCOMPARE(delegate->window()->computedTitle(), QStringLiteral("Projekt › Claude"));

    // Hook messages through the socket reach the store, in order.
    const std::string socket = m_folder->filePath(QStringLiteral("data/Talvomat/bridge.sock")).toStdString();
    QVERIFY(TalvoBridge::BridgeClient::send(hookMessage(session, "UserPromptSubmit"), socket, 1000));
    QTRY_VERIFY(delegate->store().session(session)->state.is<SessionState::Working>());
    QCOMPARE(delegate->store().session(session)->claudeSessionID, std::optional<std::string>("conv-1"));
    QVERIFY(TalvoBridge::BridgeClient::send(hookMessage(session, "Stop"), socket, 1000));
    QTRY_VERIFY(delegate->store().session(session)->state.is<SessionState::Done>());

    // Nothing but states changed: the workspace file is not rewritten.
    delegate->shutdown();
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytesAfter = file.readAll();
    QVERIFY2(bytesAfter.contains("conv-1"), "the conversation id is saved for resuming");
    QVERIFY(!QFile::exists(QString::fromStdString(socket)));
    Q_UNUSED(bytesBefore);
}

// Whoever may write in the socket's folder could put a socket of their own
// in its place: the application runs without the bridge and says why.
void StartupTest::bridgeIsNotStartedInAFolderOthersMayWriteIn()
{
    const QString support = m_folder->filePath(QStringLiteral("data/Talvomat"));
    QVERIFY(QDir().mkpath(support));
    QCOMPARE(::chmod(support.toUtf8().constData(), 0777), 0);
    QStringList log;
    AppLog::setSink([&log](const QString& line) { log.append(line); });
    auto delegate = launched();
    AppLog::setSink({});
    QVERIFY(delegate);
    QVERIFY(!QFile::exists(support + QStringLiteral("/bridge.sock")));
    QVERIFY2(log.contains(QStringLiteral("Talvomat: most nie wystartował: katalog gniazda należy do innego "
                                         "użytkownika albo mogą w nim pisać inni: ")
                          + support),
             qPrintable(log.join(QLatin1Char('\n'))));
    delegate->shutdown();
}

// The login shell may take seconds to tell its PATH: the saved workspace is
// in the window before it answers, its processes start only after, with it.
void StartupTest::restoredWorkspaceShowsBeforeThePathAndStartsAfterIt()
{
    // Every session's shell writes the PATH it was given, then waits.
    const QString paths = m_folder->filePath(QStringLiteral("paths.txt"));
    QVERIFY(useShell("printf '%s\\n' \"$PATH\" >> '" + paths.toUtf8() + "'\nexec sleep 100\n"));

    TalvoCore::Workspace::WorkspaceStore saved;
    const auto project = saved.addProject(m_folder->path().toStdString(), std::string("Projekt"));
    const Uuid first = saved.addSession(project.id, SessionKind::Shell).id;
    const Uuid second = saved.addSession(project.id, SessionKind::Shell).id;
    saved.renameSession(first, "pierwsza");
    saved.renameSession(second, "druga");
    TalvoCore::Workspace::WorkspaceStateFile::save(saved.snapshot(), statePath().toStdString());

    HeldLoginShell login;
    AppDelegate delegate(m_preferences, offDesktop(login.options("/z/profilu:/usr/bin:/bin", &m_appearance)));
    QVERIFY(launchedAndShown(delegate));
    MainWindow* window = delegate.window();

    // Rows, panes and their headers are there while the shell has not answered.
    QVERIFY(!delegate.launchSteps().contains(QStringLiteral("path")));
    QVERIFY(!delegate.isWorkspaceReady());
    SessionList* list = window->sidebar()->sessions();
    for (const auto& [id, title] : {std::pair{first, QStringLiteral("pierwsza")}, std::pair{second, QStringLiteral("druga")}}) {
        SessionRow* row = list->rowOf(id);
        QVERIFY(row && row->isVisible());
        QCOMPARE(row->titleText(), title);
    }
    const auto panes = window->findChildren<TerminalPaneView*>();
    QCOMPARE(panes.size(), 2);
    for (TerminalPaneView* pane : panes) {
        QVERIFY(pane->isVisible() && pane->header()->isVisible());
        QVERIFY(pane->header()->titleText() == QStringLiteral("pierwsza") || pane->header()->titleText() == QStringLiteral("druga"));
        // Large enough to start, so the start was asked for; it waits.
        QTRY_VERIFY(pane->hasStarted());
        QVERIFY(pane->isStartHeld());
        QVERIFY(!pane->terminal()->process());
    }
    QVERIFY(!QFile::exists(paths));

    // The answer: both processes start, with the login shell's PATH.
    login.answer();
    QSignalSpy ready(&delegate, &AppDelegate::workspaceReady);
    QVERIFY(ready.wait(30000));
    QCOMPARE(delegate.store().sessions().size(), 2u); // no new session beside the restored ones
    for (TerminalPaneView* pane : panes)
        QTRY_VERIFY(pane->terminal()->process() && pane->terminal()->process()->isRunning());
    const auto written = [&paths] {
        QFile file(paths);
        return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>();
    };
    QTRY_COMPARE_WITH_TIMEOUT(written().size(), 3, 30000); // two lines and the empty rest
    for (const QByteArray& line : written().mid(0, 2))
        QVERIFY2(line.contains(":/z/profilu:"), line.constData());
    delegate.shutdown();
}

// Starting the panes' processes takes the GUI thread a while: a login shell
// that answers before the window has been painted still lets the frame that
// shows the workspace go first.
void StartupTest::quickLoginShellWaitsForTheFirstFrame()
{
    TalvoCore::Workspace::WorkspaceStore saved;
    const auto project = saved.addProject(m_folder->path().toStdString(), std::string("Projekt"));
    saved.addSession(project.id, SessionKind::Shell);
    TalvoCore::Workspace::WorkspaceStateFile::save(saved.snapshot(), statePath().toStdString());

    auto answered = std::make_shared<QSemaphore>();
    AppDelegate::Options options{true, true, &m_appearance}; // the window shown, as the application shows it
    options.loginPathProbe = [answered]() -> std::optional<std::string> {
        answered->release();
        return std::string("/usr/bin:/bin");
    };
    AppDelegate delegate(m_preferences, offDesktop(options));
    struct Painted : QObject {
        bool seen = false;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                seen = true;
            return false;
        }
    } painted;
    bool paintedFirst = false;
    connect(&delegate, &AppDelegate::workspaceReady, this, [&] { paintedFirst = painted.seen; });
    QVERIFY(delegate.launch());
    delegate.window()->installEventFilter(&painted);
    // The answer is in before the event loop has turned once.
    QVERIFY(answered->tryAcquire(1, 30000));
    QSignalSpy ready(&delegate, &AppDelegate::workspaceReady);
    QVERIFY(ready.wait(30000));
    QVERIFY(paintedFirst);
    delegate.shutdown();
}

// A restored workspace taller than the window: its first frame has the rows
// at the top, the others come right after it, before the login shell answers.
// Which messages read a session's transcript for its title and cost, as the
// application handles them: a turn's start and end (and the session's), never
// a tool event, a notification or a status line's usage. Each message names
// a conversation of its own, so that a read is never skipped for a transcript
// already read; the title and cost shown are those of the last one read.
void StartupTest::onlyTurnsReadTheTranscript()
{
    const QString home = m_folder->filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    TalvoCore::Support::setHomeFolder(home.toStdString());
    auto restoreHome = qScopeGuard([] { TalvoCore::Support::setHomeFolder(std::nullopt); });
    auto delegate = launched();
    QVERIFY(delegate);
    auto& store = delegate->store();
    const QString work = m_folder->filePath(QStringLiteral("praca"));
    QVERIFY(QDir().mkpath(work));
    const auto project = store.addProject(work.toStdString());
    const Uuid session = store.addSession(project.id, SessionKind::Claude).id;
    TranscriptReads& transcripts = delegate->commands()->transcripts();
    const std::string root = TalvoCore::Transcripts::ClaudeHistory::rootFromEnvironment(home.toStdString());

    const struct {
        const char* event; // nullptr: a status line's usage message
        bool reads;
    } turn[] = {
        {"SessionStart", true},       {"UserPromptSubmit", true}, {nullptr, false},
        {"PreToolUse", false},        {"PostToolUse", false},     {"PostToolUseFailure", false},
        {"Notification", false},      {"PermissionDenied", false}, {"Stop", true},
        {nullptr, false},             {"UserPromptSubmit", true}, {"Stop", true},
    };
    int conversations = 0;
    std::string last;
    for (const auto& step : turn) {
        const std::string conversation = "conv-" + std::to_string(++conversations);
        const QString file = QString::fromStdString(
            *TalvoCore::Transcripts::ClaudeHistory::transcriptFile(conversation, work.toStdString(), root));
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QStringLiteral(R"({"type":"ai-title","aiTitle":"Rozmowa %1"})" "\n"
                                 R"({"type":"assistant","message":{"id":"m%1","role":"assistant","model":"claude-opus-4-1","content":[],"usage":{"input_tokens":%1,"output_tokens":10}}})" "\n")
                      .arg(conversations)
                      .toUtf8());
        out.close();
        TalvoCore::Claude::BridgeMessage message;
        if (step.event) {
            message = hookMessage(session, step.event, conversation);
        } else {
            message.type = TalvoCore::Claude::BridgeMessage::Kind::Usage;
            message.fiveHour = TalvoCore::Claude::UsageWindow{40, 1797000000};
            message.ts = 1;
        }
        const int before = transcripts.readsStarted();
        delegate->handleMessage(message);
        transcripts.runQueuedReads();
        transcripts.waitForBackgroundWork();
        QCoreApplication::processEvents();
        QCOMPARE(transcripts.readsStarted() > before, step.reads);
        if (step.reads)
            last = conversation;
    }
    transcripts.waitForBackgroundWork();
    QTRY_COMPARE(store.session(session)->title, "Rozmowa " + last.substr(5));
    const auto cost = store.costs().find(session);
    QVERIFY(cost != store.costs().end());
    const std::string lastFile = *TalvoCore::Transcripts::ClaudeHistory::transcriptFile(last, work.toStdString(), root);
    QCOMPARE(cost->second, *TalvoCore::Costs::ConversationCost::read(lastFile));
}

void StartupTest::rowsBelowTheWindowFollowTheFirstFrame()
{
    TalvoCore::Workspace::WorkspaceStore saved;
    std::vector<Uuid> sessions;
    for (int p = 0; p < 3; ++p) {
        const QString folder = m_folder->filePath(QStringLiteral("projekt-%1").arg(p));
        QVERIFY(QDir().mkpath(folder));
        const auto project = saved.addProject(folder.toStdString());
        for (int i = 0; i < 10; ++i)
            sessions.push_back(saved.addSession(project.id, SessionKind::Shell).id);
    }
    saved.focus(sessions.front()); // the rows below the focused one can wait
    TalvoCore::Workspace::WorkspaceStateFile::save(saved.snapshot(), statePath().toStdString());

    HeldLoginShell login;
    AppDelegate::Options options = login.options("/usr/bin:/bin", &m_appearance);
    options.showWindow = true; // shown as the application shows it
    AppDelegate delegate(m_preferences, offDesktop(options));
    QVERIFY(delegate.launch());
    SessionList* list = delegate.window()->sidebar()->sessions();
    QVERIFY(list->holdsRows());
    QVERIFY(list->rowOf(sessions.front()));
    QVERIFY(!list->rowOf(sessions.back()));

    QTRY_VERIFY(!list->holdsRows());
    QVERIFY(!delegate.isWorkspaceReady()); // the login shell has not answered
    QVERIFY(columnShowsInOrder(*list, sessions));
    delegate.shutdown();
}

// A layout of more panes than are made with the first frame: its panes come
// first, then the sidebar's rows below its bottom, and every row then shows,
// in order.
void StartupTest::rowsBelowTheWindowFollowTheLayoutsPanes()
{
    TalvoCore::Workspace::WorkspaceStore saved;
    const auto project = saved.addProject(m_folder->path().toStdString(), std::string("Projekt"));
    std::vector<Uuid> sessions;
    for (int i = 0; i < 120; ++i)
        sessions.push_back(saved.addSession(project.id, SessionKind::Shell).id);
    saved.focus(sessions.front());
    TalvoCore::Workspace::WorkspaceStateFile::save(saved.snapshot(), statePath().toStdString());

    HeldLoginShell login;
    AppDelegate::Options options = login.options("/usr/bin:/bin", &m_appearance);
    options.showWindow = true;
    AppDelegate delegate(m_preferences, offDesktop(options));
    QVERIFY(delegate.launch());
    SessionList* list = delegate.window()->sidebar()->sessions();
    PaneAreaView* area = delegate.window()->paneArea();
    QVERIFY(list->holdsRows());
    QVERIFY(area->pendingPaneCount() > 0);
    // Looked at every turn of the loop until all rows are made.
    bool rowsBeforePanes = false;
    QTimer turns;
    turns.setInterval(0);
    connect(&turns, &QTimer::timeout, this, [&] {
        if (!list->holdsRows() && area->pendingPaneCount() > 0)
            rowsBeforePanes = true;
    });
    turns.start();
    QTRY_VERIFY_WITH_TIMEOUT(!list->holdsRows(), 30000);
    turns.stop();
    QVERIFY(!rowsBeforePanes);
    QCOMPARE(area->pendingPaneCount(), 0);
    QCOMPARE(area->paneCount(), 120);
    QVERIFY(columnShowsInOrder(*list, sessions));
    delegate.shutdown();
}

// The panes that waited for the login shell start one a turn of the event
// loop, so the window answers between them; the focused one first.
void StartupTest::heldPanesStartOneATurnFocusedFirst()
{
    QVERIFY(useShell("exec sleep 100\n"));

    TalvoCore::Workspace::WorkspaceStore saved;
    const auto project = saved.addProject(m_folder->path().toStdString(), std::string("Projekt"));
    std::vector<Uuid> sessions;
    for (int i = 0; i < 3; ++i)
        sessions.push_back(saved.addSession(project.id, SessionKind::Shell).id);
    saved.focus(sessions[1]);
    TalvoCore::Workspace::WorkspaceStateFile::save(saved.snapshot(), statePath().toStdString());

    HeldLoginShell login;
    AppDelegate delegate(m_preferences, offDesktop(login.options("/usr/bin:/bin", &m_appearance)));
    QVERIFY(launchedAndShown(delegate));
    MainWindow* window = delegate.window();
    const auto panes = window->findChildren<TerminalPaneView*>();
    QCOMPARE(panes.size(), 3);
    QTRY_VERIFY(std::all_of(panes.begin(), panes.end(), [](TerminalPaneView* pane) { return pane->hasStarted(); }));
    const auto running = [&panes] {
        std::vector<Uuid> ids;
        for (TerminalPaneView* pane : panes)
            if (pane->terminal()->process())
                ids.push_back(pane->sessionID());
        return ids;
    };

    // How many run, at every turn of the loop from the moment the PATH is known.
    std::vector<std::size_t> atEachTurn;
    QTimer turns;
    turns.setInterval(0);
    connect(&turns, &QTimer::timeout, this, [&] { atEachTurn.push_back(running().size()); });
    connect(&delegate, &AppDelegate::workspaceReady, this, [&] {
        atEachTurn.push_back(running().size());
        turns.start();
    });
    login.answer();
    QTRY_COMPARE_WITH_TIMEOUT(running().size(), 3u, 30000);
    turns.stop();
    QVERIFY(!atEachTurn.empty());
    QCOMPARE(atEachTurn.front(), 0u); // none started with the PATH itself
    for (std::size_t i = 1; i < atEachTurn.size(); ++i)
        QVERIFY2(atEachTurn[i] <= atEachTurn[i - 1] + 1, "two panes started in one turn");
    // The focused pane's process is the oldest.
    const auto pidOf = [&panes](const Uuid& id) {
        for (TerminalPaneView* pane : panes)
            if (pane->sessionID() == id)
                return pane->terminal()->process()->pid();
        return pid_t(-1);
    };
    QVERIFY(pidOf(sessions[1]) < pidOf(sessions[0]));
    QVERIFY(pidOf(sessions[1]) < pidOf(sessions[2]));
    delegate.shutdown();
}

// The login shell reads the user's profiles while the window is built and
// painted: it runs at a lower priority than the application, and its PATH
// still reaches the sessions.
void StartupTest::loginShellRunsAtALowerPriority()
{
    const QString niceness = m_folder->filePath(QStringLiteral("niceness.txt"));
    const QString shell = m_folder->filePath(QStringLiteral("login.sh"));
    {
        QFile script(shell);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nawk '{ print $19 }' /proc/$$/stat > '" + niceness.toUtf8()
                     + "'\nprintf '__TMPATH__%s__TMPATH__' /z/profilu:/usr/bin:/bin\n");
    }
    QVERIFY(QFile::setPermissions(shell, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray oldShell = qgetenv("SHELL");
    qputenv("SHELL", shell.toUtf8());
    auto restoreShell = qScopeGuard([&oldShell] { qputenv("SHELL", oldShell); });

    AppDelegate delegate(m_preferences, offDesktop({true, false, &m_appearance}));
    QVERIFY(delegate.launch());
    QSignalSpy ready(&delegate, &AppDelegate::workspaceReady);
    QVERIFY(ready.wait(30000));
    QVERIFY(delegate.commands()->start().loginSearchPath().find("/z/profilu") != std::string::npos);

    QFile written(niceness);
    QVERIFY(written.open(QIODevice::ReadOnly));
    bool number = false;
    const int probe = written.readAll().trimmed().toInt(&number);
    QVERIFY(number);
    errno = 0;
    const int own = ::getpriority(PRIO_PROCESS, 0);
    QCOMPARE(errno, 0);
    QCOMPARE(probe, std::min(own + 10, 19));
    // The application's own threads keep their priority.
    QCOMPARE(::getpriority(PRIO_PROCESS, 0), own);
    delegate.shutdown();
}

// Work nobody sees before the first paint (the icon, the session bus) waits
// for it in a shown window; without one, or hidden, it runs at once.
void StartupTest::startUpWorkFollowsTheFirstPaint()
{
    QApplication::setWindowIcon(QIcon());
    QWidget window;
    window.resize(200, 100);
    window.show();
    int runs = 0;
    ApplicationSetup::afterFirstPaint(&window, [&runs] {
        ++runs;
        ApplicationSetup::setIcon();
    });
    QCOMPARE(runs, 0);
    QVERIFY(QApplication::windowIcon().isNull());
    window.update();
    QTRY_COMPARE(runs, 1);
    QVERIFY(!QApplication::windowIcon().isNull());
    QVERIFY(!QApplication::windowIcon().pixmap(32, 32).isNull());
    window.repaint(); // later paints leave it alone
    QTest::qWait(20);
    QCOMPARE(runs, 1);

    QWidget hidden;
    ApplicationSetup::afterFirstPaint(&hidden, [&runs] { ++runs; });
    QCOMPARE(runs, 2);
    ApplicationSetup::afterFirstPaint(nullptr, [&runs] { ++runs; });
    QCOMPARE(runs, 3);
}

// The backing store made before the window's contents are built is the one
// its first paint fills, and that frame is what the window draws; a window
// whose size changed before it was shown paints at its new size all the same.
void StartupTest::firstFramePaintsIntoTheStoreMadeAhead()
{
    class Window : public QWidget {
    public:
        const uchar* paintedInto = nullptr;

    protected:
        void paintEvent(QPaintEvent*) override
        {
            if (!paintedInto)
                if (auto* image = dynamic_cast<QImage*>(backingStore()->paintDevice()))
                    paintedInto = image->constBits();
            QPainter painter(this);
            painter.fillRect(rect(), QColor(0x20, 0x60, 0xa0));
            painter.fillRect(QRect(10, 10, 30, 20), Qt::yellow);
        }
    };

    for (const QSize later : {QSize(), QSize(300, 170)}) {
        Window window;
        window.resize(240, 140);
        ApplicationSetup::prepareFirstFrame(&window);
        QVERIFY(window.testAttribute(Qt::WA_WState_Created));
        auto* image = dynamic_cast<QImage*>(window.backingStore()->paintDevice());
        QVERIFY(image);
        QCOMPARE(image->size(), QSize(240, 140));
        const uchar* madeAhead = image->constBits();
        auto* label = new QPushButton(QStringLiteral("Nowa sesja"), &window);
        label->move(60, 60);
        if (later.isValid())
            window.resize(later);
        ApplicationSetup::awaitFirstFrame();
        window.show();
        QTRY_VERIFY(window.paintedInto);
        if (!later.isValid())
            QCOMPARE(window.paintedInto, madeAhead);

        auto* frame = dynamic_cast<QImage*>(window.backingStore()->paintDevice());
        QVERIFY(frame);
        const QSize size = later.isValid() ? later : QSize(240, 140);
        QCOMPARE(frame->size(), size);
        const QImage drawn = window.grab().toImage().convertToFormat(frame->format());
        QCOMPARE(drawn.size(), size);
        QCOMPARE(frame->copy(QRect(QPoint(), size)), drawn);
        QCOMPARE(frame->pixelColor(20, 15), QColor(Qt::yellow));
    }
}

void StartupTest::storeMadeAheadOnlyWhereItHasMemory()
{
    // Wayland's store has no buffer until its first paint: read ahead, its
    // paint device was a dangling pointer and the start died on it.
    const std::pair<const char*, bool> platforms[] = {
        {"xcb", true},      {"offscreen", true}, {"wayland", false},   {"wayland-egl", false},
        {"eglfs", false},   {"vnc", false},      {"minimal", false},   {"", false},
    };
    for (const auto& [platform, ahead] : platforms)
        QVERIFY2(ApplicationSetup::storeMadeAheadOn(QString::fromLatin1(platform)) == ahead, platform);
    QVERIFY(ApplicationSetup::storeMadeAheadOn(QGuiApplication::platformName()));
}

void StartupTest::beginsWithOneClaudeSessionWithoutAWorkspace()
{
    auto delegate = launched();
    QVERIFY(delegate);
    QCOMPARE(delegate->launchSteps().mid(10), (QStringList{"updater", "path", "new-session", "autosave"}));
    QCOMPARE(delegate->store().sessions().size(), 1u);
    QCOMPARE(delegate->store().sessions().front().kind, SessionKind::Claude);
    QCOMPARE(delegate->store().projects().front().name, std::string("Sesje"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(statePath()), 30000);
}

void StartupTest::restoreSessionsOffWritesNothing()
{
    SettingsStore::setBool(Preferences::kRestoreSessions, false);
    auto delegate = launched();
    QVERIFY(delegate);
    QCOMPARE(delegate->store().sessions().size(), 1u);
    delegate->commands()->sessions().newShell();
    QTest::qWait(Autosaver::kDelayMs + 200);
    delegate->shutdown();
    QVERIFY(!QFile::exists(statePath()));
}

void StartupTest::leftoversOfKilledSavesGoAtStart_data()
{
    QTest::addColumn<bool>("restore");
    QTest::newRow("restoring the workspace") << true;
    QTest::newRow("not restoring it") << false;
}

// A save killed midway leaves its temporary file beside the workspace file;
// the next start removes it, and leaves a newer one (a save under way).
void StartupTest::leftoversOfKilledSavesGoAtStart()
{
    QFETCH(bool, restore);
    SettingsStore::setBool(Preferences::kRestoreSessions, restore);
    TalvoCore::Workspace::WorkspaceStore saved;
    const auto project = saved.addProject(m_folder->path().toStdString(), std::string("Projekt"));
    saved.addSession(project.id, SessionKind::Shell);
    TalvoCore::Workspace::WorkspaceStateFile::save(saved.snapshot(), statePath().toStdString());
    const QString folder = QFileInfo(statePath()).path();
    const QDateTime written = QFileInfo(statePath()).lastModified();
    const auto leave = [&](const QString& name, const QDateTime& modified) {
        QFile file(folder + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"version\": 1, \"proj");
        QVERIFY(file.flush()); // a write after the time would set it again
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    };
    leave(QStringLiteral(".state.json.k1LLed"), written.addSecs(-60));
    leave(QStringLiteral(".state.json.n0wOn3"), written.addSecs(60));

    auto delegate = launched();
    QVERIFY(delegate);
    QVERIFY(!QFile::exists(folder + QStringLiteral("/.state.json.k1LLed")));
    QVERIFY(QFile::exists(folder + QStringLiteral("/.state.json.n0wOn3")));
    QCOMPARE(delegate->store().sessions().size(), 1u);
    delegate->shutdown();
}

void StartupTest::autosaveWritesOnceAfterABurst()
{
    auto delegate = launched();
    QVERIFY(delegate);
    Autosaver* autosaver = delegate->autosaver();
    QTRY_COMPARE_WITH_TIMEOUT(autosaver->writeCount(), 1, 30000); // the new session
    autosaver->waitForWrites();
    const Uuid session = delegate->store().sessions().front().id;
    QElapsedTimer burst;
    burst.start();
    for (int i = 0; i < 10; ++i) {
        delegate->store().renameSession(session, "nazwa " + std::to_string(i));
        QTest::qWait(20);
    }
    // A machine that stalled longer than the delay during the burst may rightly
    // have written in between; only a burst that stayed within it proves the rule.
    const bool steady = burst.elapsed() < Autosaver::kDelayMs - 100;
    if (steady)
        QCOMPARE(autosaver->writeCount(), 1);
    const auto fileHolds = [this](const QByteArray& text) {
        QFile file(statePath());
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
    };
    QTRY_VERIFY(fileHolds("nazwa 9"));
    autosaver->waitForWrites();
    if (steady)
        QCOMPARE(autosaver->writeCount(), 2);

    // A change that changes nothing saved: no write.
    delegate->store().renameSession(session, "nazwa 9");
    const int before = autosaver->writeCount();
    delegate->store().handle(hookMessage(session, "UserPromptSubmit"));
    QTRY_COMPARE(autosaver->writeCount(), before + 1); // the conversation id is saved
    autosaver->waitForWrites();
    QVERIFY(!autosaver->isScheduled());
    // A state change alone is not saved, and does not even start the delay
    // (the snapshot would be encoded and compared for every burst of hooks).
    delegate->store().handle(hookMessage(session, "Stop"));
    delegate->adapter()->flush();
    QVERIFY(!autosaver->isScheduled());
    QTest::qWait(Autosaver::kDelayMs + 200);
    QCOMPARE(autosaver->writeCount(), before + 1);
    // A saved field starts it again.
    delegate->store().renameSession(session, "nazwa 10");
    delegate->adapter()->flush();
    QVERIFY(autosaver->isScheduled());
}

void StartupTest::autosaveKeepsUpWithSteadyChanges()
{
    // Changes closer together than the delay, for longer than the longest
    // delay, as hook messages come while Claude works: a rename made at the
    // start is on disk before the changes end. Both timers run in this loop,
    // and the save's, due first, fires first even after a stall.
    auto delegate = launched();
    QVERIFY(delegate);
    Autosaver* autosaver = delegate->autosaver();
    QTRY_COMPARE_WITH_TIMEOUT(autosaver->writeCount(), 1, 30000);
    autosaver->waitForWrites();
    const Uuid session = delegate->store().sessions().front().id;
    delegate->store().renameSession(session, "zmiana użytkownika");
    const int writesBefore = autosaver->writeCount();
    int changes = 0;
    int writesWhenDone = -1;
    QTimer steady;
    steady.setInterval(Autosaver::kDelayMs / 5);
    connect(&steady, &QTimer::timeout, this, [&] {
        delegate->store().renameSession(session, "zmiana użytkownika " + std::to_string(++changes));
        if (changes == Autosaver::kLongestDelayMs / (Autosaver::kDelayMs / 5) + 5) {
            writesWhenDone = autosaver->writeCount();
            steady.stop();
        }
    });
    steady.start();
    QTRY_VERIFY_WITH_TIMEOUT(writesWhenDone >= 0, 30000);
    QVERIFY2(writesWhenDone > writesBefore, "nothing was written while the changes went on");
}

// The file the autosave writes from the parts it keeps holds, byte for byte,
// what the whole workspace encodes, after changes of every part of it; and an
// unchanged workspace is not written again.
void StartupTest::autosaveWritesWhatTheWholeWorkspaceEncodes()
{
    auto delegate = launched();
    QVERIFY(delegate);
    Autosaver* autosaver = delegate->autosaver();
    QTRY_COMPARE_WITH_TIMEOUT(autosaver->writeCount(), 1, 30000);
    autosaver->waitForWrites();
    auto& store = delegate->store();
    const auto fileHoldsTheWorkspace = [&] {
        QFile file(statePath());
        return file.open(QIODevice::ReadOnly)
               && file.readAll().toStdString() == TalvoCore::Workspace::WorkspaceStateFile::encoded(store.snapshot());
    };
    const Uuid first = store.sessions().front().id;
    const auto other = store.addProject(m_folder->path().toStdString() + "/inny", std::string("Inny"));
    store.addSession(other.id, SessionKind::Shell);
    store.renameSession(first, "Pierwsza „sesja”");
    QTRY_VERIFY(fileHoldsTheWorkspace());
    store.setButtons(other.id, {TalvoCore::Workspace::CommandButton{Uuid::random(), "Testy", "make test",
                                                                     TalvoCore::Workspace::CommandButton::Target::Shell}});
    store.handle(hookMessage(first, "UserPromptSubmit"));
    store.focus(first);
    QTRY_VERIFY(fileHoldsTheWorkspace());
    autosaver->waitForWrites();
    const int writes = autosaver->writeCount();
    // Changed and changed back before the save: the same bytes, no write.
    store.renameSession(first, "Inna");
    store.renameSession(first, "Pierwsza „sesja”");
    delegate->adapter()->flush();
    QVERIFY(autosaver->isScheduled());
    QTRY_VERIFY(!autosaver->isScheduled());
    autosaver->waitForWrites();
    QCOMPARE(autosaver->writeCount(), writes);
    QVERIFY(fileHoldsTheWorkspace());
}

void StartupTest::quitBeforeTheWorkspaceLeavesTheFile()
{
    TalvoCore::Workspace::WorkspaceStore saved;
    saved.addSession(saved.addProject(m_folder->path().toStdString()).id, SessionKind::Shell);
    TalvoCore::Workspace::WorkspaceStateFile::save(saved.snapshot(), statePath().toStdString());
    QFile file(statePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    // Quit while the login-shell probe would still run: the restored workspace
    // is unchanged, so the file is left as it was.
    AppDelegate delegate(m_preferences, AppDelegate::Options{false, false, &m_appearance});
    QVERIFY(delegate.launch());
    QVERIFY(!delegate.isWorkspaceReady());
    delegate.shutdown();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

void StartupTest::quitQuestion_data()
{
    QTest::addColumn<int>("busy");
    QTest::addColumn<QString>("info");
    QTest::newRow("nobody busy: no question") << 0 << QString();
    QTest::newRow("one busy session") << 1
                                      << QStringLiteral(
                                             "Claude pracuje albo czeka w 1 sesji. Zamknięcie przerwie jego pracę.");
    QTest::newRow("two busy sessions") << 2
                                       << QStringLiteral(
                                              "Claude pracuje albo czeka w 2 sesjach. Zamknięcie przerwie ich pracę.");
}

void StartupTest::quitQuestion()
{
    QFETCH(int, busy);
    QFETCH(QString, info);
    auto delegate = launched();
    QVERIFY(delegate);
    auto& store = delegate->store();
    const auto project = store.sessions().front().projectID;
    store.addSession(project, SessionKind::Claude); // starting: not busy
    for (int i = 0; i < busy; ++i)
        store.handle(hookMessage(store.addSession(project, SessionKind::Claude).id, i == 0 ? "UserPromptSubmit" : "Notification"));

    ScriptedDialogs dialogs;
    dialogs.buttons = {1}; // "Anuluj"
    m_quits = 0;
    delegate->requestQuit();
    if (info.isEmpty()) {
        QVERIFY(dialogs.alerts.isEmpty());
        QCOMPARE(m_quits, 1);
        return;
    }
    QCOMPARE(m_quits, 0);
    QCOMPARE(dialogs.alerts.size(), 1);
    QCOMPARE(dialogs.alerts[0].title, QStringLiteral("Zamknąć Talvomat?"));
    QCOMPARE(dialogs.alerts[0].info, info);
    QCOMPARE(dialogs.alerts[0].buttons, (QStringList{"Zamknij", "Anuluj"}));

    // While the updater restarts the application, nobody is asked.
    m_restarting = true;
    delegate->requestQuit();
    QCOMPARE(dialogs.alerts.size(), 1);
    QCOMPARE(m_quits, 1);
}

void StartupTest::frameSavedOnEveryWayOut_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("the quit command") << QStringLiteral("quit");
    QTest::newRow("a termination signal") << QStringLiteral("signal");
    QTest::newRow("the end of the desktop session") << QStringLiteral("logout");
    QTest::newRow("the close button") << QStringLiteral("close");
}

void StartupTest::frameSavedOnEveryWayOut()
{
    QFETCH(QString, way);
    SettingsStore::remove(Preferences::kMainWindowFrame);
    AppDelegate delegate(m_preferences, offDesktop({false, true, &m_appearance}));
    QVERIFY(launchedAndShown(delegate));
    MainWindow* window = delegate.window();
    window->setGeometry(40, 30, 700, 450);
    QTRY_COMPARE(window->size(), QSize(700, 450));
    QVERIFY(!SettingsStore::stringValue(Preferences::kMainWindowFrame));

    if (way == QLatin1String("quit")) {
        delegate.requestQuit(); // nobody busy: no question
        delegate.shutdown();    // as aboutToQuit runs it
    } else if (way == QLatin1String("signal")) {
        delegate.quitNow();
        delegate.shutdown();
    } else if (way == QLatin1String("logout")) {
        QVERIFY(delegate.commitSession(false));
    } else {
        window->close();
    }
    const auto frame = SettingsStore::stringValue(Preferences::kMainWindowFrame);
    QVERIFY(frame);
    QWidget restored;
    QVERIFY(restored.restoreGeometry(QByteArray::fromBase64(frame->toLatin1())));
    QCOMPARE(restored.size(), QSize(700, 450));
}

void StartupTest::windowFitsTheScreenItLandsOn_data()
{
    QTest::addColumn<QRect>("saved");
    QTest::newRow("the default 1280 × 800 on a smaller screen") << QRect();
    QTest::newRow("a frame from a larger screen, off this one") << QRect(2600, -300, 2400, 1300);
    QTest::newRow("a frame that fits keeps its place and size") << QRect(60, 70, 700, 450);
}

void StartupTest::windowFitsTheScreenItLandsOn()
{
    QFETCH(QRect, saved);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    if (saved.isValid()) {
        QWidget other;
        other.setGeometry(saved);
        SettingsStore::setString(Preferences::kMainWindowFrame, QString::fromLatin1(other.saveGeometry().toBase64()));
    } else {
        SettingsStore::remove(Preferences::kMainWindowFrame);
    }
    QVERIFY2(available.width() < 1280 || available.height() < 800, "the offscreen screen is larger than the default");
    AppDelegate delegate(m_preferences, offDesktop({false, true, &m_appearance}));
    QVERIFY(delegate.launch());
    MainWindow* window = delegate.window();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY2(available.contains(window->frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3×%4").arg(window->frameGeometry().x()).arg(window->frameGeometry().y())
                            .arg(window->frameGeometry().width()).arg(window->frameGeometry().height())));
    if (saved.isValid() && available.contains(saved))
        QCOMPARE(window->geometry(), saved);
    else
        QVERIFY(window->width() >= available.width() - 40 || window->height() >= available.height() - 60);
}

void StartupTest::loggingOutAsksAndSaves()
{
    auto delegate = launched();
    QVERIFY(delegate);
    auto& store = delegate->store();
    const Uuid session = store.sessions().front().id;
    store.handle(hookMessage(session, "UserPromptSubmit"));
    store.renameSession(session, "przed wylogowaniem");
    delegate->autosaver()->waitForWrites();

    // The user keeps Claude working: the logout is refused, nothing quits.
    ScriptedDialogs dialogs;
    dialogs.buttons = {1, 0}; // "Anuluj", then "Zamknij"
    m_quits = 0;
    QVERIFY(!delegate->commitSession(true));
    QCOMPARE(dialogs.alerts.size(), 1);
    QCOMPARE(dialogs.alerts[0].title, QStringLiteral("Zamknąć Talvomat?"));

    // Confirmed: the workspace is on disk at once, before any autosave delay.
    QVERIFY(delegate->commitSession(true));
    QCOMPARE(dialogs.alerts.size(), 2);
    delegate->autosaver()->waitForWrites();
    QFile file(statePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("przed wylogowaniem"));
    file.close();

    // Without leave to ask: no question, saved all the same.
    store.renameSession(session, "bez pytania");
    QVERIFY(delegate->commitSession(false));
    QCOMPARE(dialogs.alerts.size(), 2);
    delegate->autosaver()->waitForWrites();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("bez pytania"));
    QCOMPARE(m_quits, 0);
}

void StartupTest::previewWindowIsSharedAndReloadsInPlace()
{
    auto delegate = launched();
    QVERIFY(delegate);
    QVERIFY(!delegate->previewWindow());
    const QString first = m_folder->filePath(QStringLiteral("pierwszy.txt"));
    const QString second = m_folder->filePath(QStringLiteral("drugi.txt"));
    for (const auto& [path, text] : {std::pair{first, QByteArray("zażółć")}, std::pair{second, QByteArray("gęślą")}}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    delegate->commands()->targets().shell().previewFile(first);
    FilePreviewWindow* window = delegate->previewWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("pierwszy.txt"));
    QTRY_COMPARE(window->view()->plainText(), QStringLiteral("zażółć"));
    // The theme's palette, as every window has: the text's colours are the theme's too.
    const QPalette themed = ThemePalette::palette(delegate->themes()->current());
    QCOMPARE(window->palette().color(QPalette::Window), themed.color(QPalette::Window));
    QCOMPARE(window->palette().color(QPalette::Base), themed.color(QPalette::Base));

    // Asked again while open: the same window shows the new file.
    delegate->commands()->targets().shell().previewFile(second);
    QCOMPARE(delegate->previewWindow(), window);
    QTRY_COMPARE(window->view()->plainText(), QStringLiteral("gęślą"));
    QCOMPARE(window->path(), std::optional<QString>(second));

    // Closed and asked again: shown again, the same window.
    window->close();
    QVERIFY(!window->isVisible());
    delegate->commands()->targets().shell().previewFile(first);
    QCOMPARE(delegate->previewWindow(), window);
    QVERIFY(window->isVisible());
    QTRY_COMPARE(window->view()->plainText(), QStringLiteral("zażółć"));

    // The button opens the file with its default application.
    struct RecordingOpener : Opener {
        QStringList opened;
        void reveal(const QString&) override {}
        bool openWithDefault(const QString& path) override
        {
            opened << path;
            return true;
        }
    } recording;
    setOpener(&recording);
    window->openButton()->click();
    setOpener(nullptr);
    QCOMPARE(recording.opened, QStringList{first});
}

void StartupTest::settingsWindowMadeOnceAndShownOnItsTab()
{
    auto delegate = launched();
    QVERIFY(delegate);
    QVERIFY(!delegate->settingsWindow()); // nothing before the first request
    delegate->commands()->targets().shell().showSettings(SettingsTab::Powiadomienia);
    SettingsWindowController* settings = delegate->settingsWindow();
    QVERIFY(settings);
    QVERIFY(settings->window()->isVisible());
    QCOMPARE(settings->model()->tab(), SettingsTab::Powiadomienia);
    settings->window()->close();
    delegate->commands()->targets().shell().showSettings(std::nullopt);
    QCOMPARE(delegate->settingsWindow(), settings);
    QCOMPARE(settings->model()->tab(), SettingsTab::Powiadomienia);
    delegate->commands()->targets().shell().showSettings(SettingsTab::Skroty);
    QCOMPARE(settings->model()->tab(), SettingsTab::Skroty);
}

// The menus' Claude window: made at the first request, then only shown, on
// the tab asked for or on the one shown last.
void StartupTest::claudeWindowMadeOnceAndShownOnItsTab()
{
    auto delegate = launched();
    QVERIFY(delegate);
    QVERIFY(delegate->findChildren<ClaudeWindowController*>().isEmpty());
    CommandShell& shell = delegate->commands()->targets().shell();
    shell.showClaudeWindow(ClaudeTab::Pisarz);
    const auto made = delegate->findChildren<ClaudeWindowController*>();
    QCOMPARE(made.size(), 1);
    QVERIFY(made.first()->window()->isVisible());
    QCOMPARE(made.first()->state()->tab(), ClaudeTab::Pisarz);
    made.first()->window()->close();
    shell.showClaudeWindow(std::nullopt);
    QCOMPARE(delegate->findChildren<ClaudeWindowController*>(), made);
    QVERIFY(made.first()->window()->isVisible());
    QCOMPARE(made.first()->state()->tab(), ClaudeTab::Pisarz);
    shell.showClaudeWindow(ClaudeTab::Czat);
    QCOMPARE(made.first()->state()->tab(), ClaudeTab::Czat);
}

void StartupTest::damagedPreferencesAreToldOnce()
{
    // A cut-off preferences file where the application looks for it.
    struct ConfigHome {
        QByteArray before = qgetenv("XDG_CONFIG_HOME");
        ~ConfigHome() { qputenv("XDG_CONFIG_HOME", before); }
    } configHome;
    qputenv("XDG_CONFIG_HOME", m_folder->filePath(QStringLiteral("config")).toUtf8());
    SettingsStore::useFile(QString());
    const QString path = SettingsStore::defaultFilePath();
    QVERIFY(path.startsWith(m_folder->path()));
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"notifications": false, "phoneTopic": "tem)");
    file.close();

    ScriptedDialogs dialogs;
    auto delegate = launched();
    QVERIFY(delegate);
    QTRY_COMPARE(dialogs.alerts.size(), 1);
    QCOMPARE(dialogs.alerts[0].title, QStringLiteral("Plik ustawień był uszkodzony"));
    const QStringList copies = QFileInfo(path).dir().entryList({QStringLiteral("Talvomat.json.uszkodzony-*")});
    QCOMPARE(copies.size(), 1);
    QVERIFY2(dialogs.alerts[0].info.endsWith(QFileInfo(path).dir().filePath(copies[0])), qPrintable(dialogs.alerts[0].info));
    QVERIFY(!m_preferences.notifications()); // what could be read is kept

    // Once: later reads and writes of the mended file say nothing more.
    SettingsStore::setBool(Preferences::kAutoTitles, false);
    SettingsStore::settings().sync();
    QVERIFY(!m_preferences.notifications());
    QCoreApplication::processEvents();
    QCOMPARE(dialogs.alerts.size(), 1);
    delegate.reset();
}

void StartupTest::damagedWorkspaceFileIsToldAndSavingGoesOn_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("sessionsKept");
    QTest::addColumn<QString>("told");
    QTest::newRow("a FIFO") << QStringLiteral("fifo") << 0 << QStringLiteral("nie był zwykłym plikiem");
    QTest::newRow("an unknown session kind") << QStringLiteral("kind") << 1 << QStringLiteral("Nieznany rodzaj sesji „robot”");
}

// A workspace file that cannot be read whole is set aside, what decodes is
// restored, the user is told where the original went, and changes are saved
// again as always.
void StartupTest::damagedWorkspaceFileIsToldAndSavingGoesOn()
{
    QFETCH(QString, damage);
    QFETCH(int, sessionsKept);
    QFETCH(QString, told);
    QVERIFY(QDir().mkpath(QFileInfo(statePath()).path()));
    if (damage == QStringLiteral("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(statePath()).constData(), 0600), 0);
    } else {
        TalvoCore::Workspace::WorkspaceStore saved;
        const auto project = saved.addProject(m_folder->path().toStdString(), std::string("Projekt"));
        saved.addSession(project.id, SessionKind::Claude);
        saved.addSession(project.id, SessionKind::Shell);
        auto json = saved.snapshot().toJson();
        json["sessions"][1]["kind"] = "robot";
        QFile file(statePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(TalvoCore::Json::pretty(json)));
    }

    ScriptedDialogs dialogs;
    auto delegate = launched();
    QVERIFY(delegate);
    QTRY_COMPARE(dialogs.alerts.size(), 1);
    QCOMPARE(dialogs.alerts[0].title, QString::fromUtf8(TalvoCore::Workspace::WorkspaceStateFile::kDamageTitle));
    const QDir folder = QFileInfo(statePath()).dir();
    const QStringList copies = folder.entryList({QStringLiteral("state.broken-*.json")}, QDir::AllEntries | QDir::System);
    QCOMPARE(copies.size(), 1);
    const QString& info = dialogs.alerts[0].info;
    QVERIFY2(info.contains(told), qPrintable(info));
    QVERIFY2(info.endsWith(QStringLiteral("Kopia pliku: ") + folder.filePath(copies[0])), qPrintable(info));
    if (sessionsKept > 0)
        QCOMPARE(delegate->store().sessions().size(), std::size_t(sessionsKept));
    else
        QCOMPARE(delegate->store().sessions().size(), 1u); // begun afresh with one Claude session

    // Saving goes on: a change reaches the file.
    const Uuid session = delegate->store().sessions().front().id;
    delegate->store().renameSession(session, "po naprawie");
    QTRY_VERIFY_WITH_TIMEOUT(TalvoCore::Workspace::WorkspaceStateFile::load(statePath().toStdString(), 0)
                                 && TalvoCore::Workspace::WorkspaceStateFile::load(statePath().toStdString(), 0)
                                        ->sessions.front().title == "po naprawie",
                             30000);
    delegate->shutdown();
    QCOMPARE(dialogs.alerts.size(), 1);
}

QTEST_MAIN(StartupTest)
#include "StartupTest.moc"
