// The main window's title and sidebar, and the session commands' edge cases,
// headless with the dialog service scripted.

#include "TalvoServices/AppearanceSource.h"
#include "TalvoServices/Commands.h"
#include "TalvomatApp/MainWindow.h"
#include "TalvoViews/Panes/PaneAreaView.h"
#include "TalvoViews/Panes/PaneHeader.h"
#include "TalvoViews/Panes/FilePaneView.h"
#include "TalvoViews/Panes/TerminalPaneView.h"
#include "TalvoViews/Preview/FilePreviewView.h"
#include "TalvoViews/Sidebar/SessionList.h"
#include "TalvoViews/Sidebar/SessionRow.h"
#include "TalvoViews/Sidebar/SidebarView.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoSettings/SettingsStore.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "TalvoSettings/Preferences.h"
#include "Support/FixedAppearance.h"
#include "Support/HookMessages.h"
#include "Support/MainWindowFixture.h"
#include "Support/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QSplitter>
#include <QTemporaryDir>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using TalvoCore::Support::Uuid;
using TalvoCore::Claude::BridgeMessage;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::WorkspaceStore;


// Drives a real main window and the session commands against an in-memory workspace store and
// compares what the user would see. Window tests take their parts from MainWindowFixture. Command
// tests build a bare WorkspaceStore and Commands, with ScriptedDialogs answering the questions. In
// both, a test changes the store or calls a command, then reads titles, rows, panes or recorded
// dialogs. Values worked out from the store are compared at once, while widgets that follow it on
// a later event-loop turn are awaited with the QTRY macros. The settings file and home folder are
// process-wide, so they are redirected around each test.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each test and each data row, and pairs a test with its
    // rows by the _data suffix. Rename both of a pair together, or the test runs without its rows.
    void init();
    void cleanup();
    void title();
    void fileNamesCannotPoseInTitles_data();
    void fileNamesCannotPoseInTitles();
    void sidebarComesBackAt250();
    void firstFrameHasTheSidebarAt250();
    void narrowWindowKeepsEveryMenuInTheBar();
    void noPaneForAGoneProject();
    void eachKindGetsItsPane_data();
    void eachKindGetsItsPane();
    void sessionsProjectAtHome();
    void filePreviewTargetsTheLongestProject();
    void closeAsksOnlyForBusyClaude();
    void closeProjectTexts_data();
    void closeProjectTexts();
    void blankRenameReturnsToAutomaticTitles();
    void panesMadeAfterTheTreeStartAfterTheLast();

private:
    // Qt Test runs the slots on one object, so this is shared by the tests that build Commands by
    // hand. Tests using the fixture bind the fixture's own preferences instead.
    Preferences m_preferences;
    // Held by pointer so that init can replace it; replacing it deletes the previous test's folder
    // and its contents.
    std::unique_ptr<QTemporaryDir> m_folder;
};

void MainWindowTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    // Must come before the test body builds anything that reads settings, so the redirect belongs
    // here and not in the tests.
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
    // Only a path is set; the folder itself is not created here. sessionsProjectAtHome builds the
    // same path again to get a project at home.
    TalvoCore::Support::setHomeFolder(m_folder->filePath(QStringLiteral("home")).toStdString());
}

// Runs even when a failed QCOMPARE has returned early from the test, so the overrides do not leak
// into the next one.
void MainWindowTest::cleanup()
{
    TalvoCore::Support::setHomeFolder(std::nullopt);
    SettingsStore::useFile(QString());
}

void MainWindowTest::title()
{
    MainWindowFixture f;
    // The binding goes by position: the names must match the number and order of the fixture's
    // members, so a member added there has to be added to these lists too. They refer into f and
    // are not copies.
    auto& [preferences, store, adapter, appearance, themes, commands, window, shell] = f;
    QCOMPARE(window.computedTitle(), QStringLiteral("Talvomat"));

    const auto project = store.addProject("/tmp/projekt", std::string("Projekt"));
    QCOMPARE(window.computedTitle(), QStringLiteral("Projekt"));
    const Uuid session = store.addSession(project.id, SessionKind::Claude, std::string("Naprawa")).id;
    // The new session shows up without a separate focus call, since adding a session also focuses
    // it.
    QCOMPARE(window.computedTitle(), QStringLiteral("Projekt › Naprawa"));

    // Renaming updates the title by itself, one turn later.
    store.renameSession(session, "Inna nazwa");
    QTRY_COMPARE(window.windowTitle(), QStringLiteral("Projekt › Inna nazwa"));

    // Waiting sessions are counted in front.
    BridgeMessage message;
    message.session = session.text();
    message.event = "Notification";
    message.ts = 1;
    store.handle(message);
    // A Notification event turns the session into a waiting one; this count is the number put in
    // brackets before the title.
    QCOMPARE(store.waitingCount(), 1);
    QCOMPARE(window.computedTitle(), QStringLiteral("(1) Projekt › Inna nazwa"));
    QTRY_COMPARE(window.windowTitle(), QStringLiteral("(1) Projekt › Inna nazwa"));

    // A theme switch repaints the window.
    themes.choose("talvo-dzien");
    // QColor::name() gives lower-case hex, so the theme's own spelling is lowered before
    // comparing.
    QTRY_COMPARE(window.palette().color(QPalette::Window).name(),
                 QString::fromStdString(themes.current().ui.sidebar).toLower());
}

// A file named "b", U+202E, "txt.exe" reads "bexe.txt" wherever its name is
// obeyed: its row, its pane's header and the window's title show the
// override instead, as the changes list does.
void MainWindowTest::fileNamesCannotPoseInTitles_data()
{
    QTest::addColumn<bool>("diff");
    QTest::newRow("as a diff") << true;
    QTest::newRow("as a preview") << false;
}

void MainWindowTest::fileNamesCannotPoseInTitles()
{
    QFETCH(bool, diff);
    MainWindowFixture f;
    auto& [preferences, store, adapter, appearance, themes, commands, window, shell] = f;
    const QString folder = m_folder->filePath(QStringLiteral("projekt"));
    QVERIFY(QDir().mkpath(folder));
    const QString name = QStringLiteral("b\u202Etxt.exe");
    QFile file(folder + QLatin1Char('/') + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("MZ\n");
    file.close();
    // The given name differs from the folder's in its capital letter, so the title check below
    // also tells which of the two is shown.
    store.addProject(folder.toStdString(), std::string("Projekt"));
    window.resize(1100, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const std::string path = file.fileName().toStdString();
    if (diff)
        commands.sessions().openDiff(path);
    else
        commands.sessions().openFilePreview(path);
    // The commands return no id here; the opened file is found through the focus it takes.
    const auto id = store.focusedSessionID();
    QVERIFY(id);
    // The store keeps the real path with the override in it. Only the displayed text is changed,
    // otherwise the file could no longer be opened by its path.
    QCOMPARE(store.session(*id)->filePath, std::optional<std::string>(path));
    const QString shown = QStringLiteral("b?txt.exe");
    // Rows and panes are made on a later turn. Waiting for the pointer first makes a timeout end
    // the test here instead of dereferencing null on the next line.
    QTRY_VERIFY(window.sidebar()->sessions()->rowOf(*id));
    QTRY_COMPARE(window.sidebar()->sessions()->rowOf(*id)->titleText(), shown);
    QTRY_VERIFY(window.paneArea()->existingPane(*id));
    QTRY_COMPARE(window.paneArea()->existingPane(*id)->header()->titleText(), shown);
    QTRY_COMPARE(window.windowTitle(), QStringLiteral("Projekt › ") + shown);

    // A title kept from before (a saved workspace, a rename) and a project's
    // folder name are shown the same way.
    store.renameSession(*id, "x\u2067y");
    // Each control is replaced by one question mark and the rest is kept: x, U+2067, y becomes
    // "x?y", and "Pro", U+202E, "jekt" becomes "Pro?jekt".
    store.renameProject(store.project(store.session(*id)->projectID)->id, "Pro\u202Ejekt");
    QTRY_COMPARE(window.sidebar()->sessions()->rowOf(*id)->titleText(), QStringLiteral("x?y"));
    QTRY_COMPARE(window.paneArea()->existingPane(*id)->header()->titleText(), QStringLiteral("x?y"));
    QTRY_COMPARE(window.windowTitle(), QStringLiteral("Pro?jekt › x?y"));
    for (const QChar control : {QChar(0x202E), QChar(0x2067)})
        QVERIFY(!window.windowTitle().contains(control));
}

void MainWindowTest::sidebarComesBackAt250()
{
    MainWindowFixture f;
    auto& [preferences, store, adapter, appearance, themes, commands, window, shell] = f;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(window.sidebarWidth(), MainWindow::kSidebarWidth);
    window.mainSplit()->setSizes({380, 900});
    // Proves that the sidebar really left its starting width; without this the last comparison
    // would pass even if nothing had been resized.
    QCOMPARE(window.sidebarWidth(), 380);
    commands.targets().shell().toggleSidebar();
    QVERIFY(!window.isSidebarVisible());
    commands.targets().shell().showSidebar(SidebarMode::Files);
    QVERIFY(window.isSidebarVisible());
    // The 380 set by hand is not restored after hiding: the sidebar returns at its starting width.
    QCOMPARE(window.sidebarWidth(), MainWindow::kSidebarWidth);
}

// The first frame already has the sidebar at its starting width: set only
// after the first layout, it was drawn at its own preferred width first and
// then jumped.
void MainWindowTest::firstFrameHasTheSidebarAt250()
{
    MainWindowFixture f;
    auto& window = f.window;
    QWidget* sidebar = window.mainSplit()->widget(0);
    struct FirstPaint : QObject {
        // Stays -1 until the first paint, which lets the wait below tell "not painted yet" from a
        // real width, zero included.
        int width = -1;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            // The negative check keeps the first width; a later repaint at a corrected width must
            // not hide a wrong first frame.
            if (event->type() == QEvent::Paint && width < 0)
                width = static_cast<QWidget*>(watched)->width();
            // False passes the event on, so the sidebar still paints and lays out as usual.
            return false;
        }
    } firstPaint;
    // Installed before show(), or the first paint could be missed.
    sidebar->installEventFilter(&firstPaint);
    window.show();
    // Showing lays the window out at once; whatever the event loop does next,
    // the first frame is drawn from this layout.
    QCOMPARE(sidebar->width(), MainWindow::kSidebarWidth);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(firstPaint.width >= 0);
    QCOMPARE(firstPaint.width, MainWindow::kSidebarWidth);
    QCOMPARE(window.sidebarWidth(), MainWindow::kSidebarWidth);
}

// The search gives up its key hint and then its words before a menu has to
// move into the bar's overflow list; it gets them back with the room.
void MainWindowTest::narrowWindowKeepsEveryMenuInTheBar()
{
    MainWindowFixture f;
    MainWindow& window = f.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Wider than the test's screen: set once showing fitted the window to it.
    window.resize(1280, 800);
    QTRY_COMPARE(window.width(), 1280);
    QMenuBar* bar = window.menuBar();
    // A visible menu with an empty rectangle has no place in the bar and counts as moved to the
    // overflow list. Hidden menus are skipped, as they need no place.
    auto allMenusPlaced = [bar] {
        for (QAction* menu : bar->actions())
            if (menu->isVisible() && bar->actionGeometry(menu).isEmpty())
                return false;
        return true;
    };
    QTRY_VERIFY(allMenusPlaced());
    // Taken only once the menus fit at full width, as the reference for both the shortened and the
    // restored text.
    const QString wide = window.searchButton()->text();
    QVERIFY(!wide.trimmed().isEmpty());
    // Narrower than the usual minimum, as a small screen allows.
    window.setMinimumSize(400, 300);
    window.resize(560, 600);
    // Waits for the bar and not just the window, since the menus are placed by the bar's own
    // width.
    QTRY_COMPARE(bar->width(), 560);
    QTRY_VERIFY(allMenusPlaced());
    QVERIFY(window.searchButton()->isVisible());
    QVERIFY(window.searchButton()->text() != wide); // its full text would not have left the room
    window.resize(1280, 800);
    QTRY_COMPARE(window.searchButton()->text(), wide);
    // Not awaited: when the full text is back, the menus must already have their places beside it.
    QVERIFY(allMenusPlaced());
}

void MainWindowTest::eachKindGetsItsPane_data()
{
    QTest::addColumn<SessionKind>("kind");
    // Rows come from the list of kinds, so a kind added there is tested too, and is expected to
    // get a terminal unless it is File.
    for (const SessionKind kind : TalvoCore::Workspace::kAllSessionKinds)
        QTest::newRow(std::string(rawValue(kind)).c_str()) << kind;
}

// A Claude or shell session gets a terminal; a file session a preview and
// nothing to type into, so the commands that write to a terminal leave it alone.
void MainWindowTest::eachKindGetsItsPane()
{
    QFETCH(SessionKind, kind);
    MainWindowFixture f;
    auto& [preferences, store, adapter, appearance, themes, commands, window, shell] = f;
    const auto project = store.addProject("/tmp/p");
    const Uuid session = kind == SessionKind::File ? store.openFile(project.id, "/etc/hostname", false).id
                                                   : store.addSession(project.id, kind).id;
    adapter.flush();
    // makePane hands over a raw pointer that the caller owns here. Declared after the fixture, the
    // pane is destroyed before the window and store it was made from.
    const std::unique_ptr<PaneView> pane(window.makePane(session));
    QVERIFY(pane);
    QCOMPARE(pane->sessionID(), session);
    auto* terminalPane = qobject_cast<TerminalPaneView*>(pane.get());
    auto* filePane = qobject_cast<FilePaneView*>(pane.get());
    // qobject_cast gives null for another type, so the two checks together demand exactly one pane
    // type: for Shell the terminal pane is set and the file pane null, for File the reverse.
    QCOMPARE(terminalPane != nullptr, kind != SessionKind::File);
    QCOMPARE(filePane != nullptr, kind == SessionKind::File);
    QCOMPARE(pane->terminalAccess() != nullptr, kind != SessionKind::File);
    QCOMPARE(pane->terminal() != nullptr, kind != SessionKind::File);
    if (filePane) {
        QVERIFY(filePane->preview());
        QCOMPARE(pane->header()->badgeText(), QStringLiteral("plik"));
    }
}

void MainWindowTest::noPaneForAGoneProject()
{
    MainWindowFixture f;
    auto& [preferences, store, adapter, appearance, themes, commands, window, shell] = f;
    const auto project = store.addProject("/tmp/p");
    const Uuid session = store.addSession(project.id, SessionKind::Shell).id;
    store.closeProject(project.id);
    // No event-loop turn passes after the close, so makePane has to cope with a session whose
    // project has just gone. An id the store never held gets the same null.
    QCOMPARE(window.makePane(session), nullptr);
    QCOMPARE(window.makePane(Uuid::random()), nullptr);
}

void MainWindowTest::sessionsProjectAtHome()
{
    WorkspaceStore store;
    Commands commands(store, m_preferences, "/tmp/s.json", "/tmp/b.sock");
    // With no project open, the first call creates one at the home folder; the second finds it and
    // adds a session, giving one project and two sessions.
    commands.sessions().newClaude();
    QCOMPARE(store.projects().size(), 1u);
    QCOMPARE(store.projects()[0].name, std::string("Sesje"));
    commands.sessions().newClaude();
    QCOMPARE(store.projects().size(), 1u);
    QCOMPARE(store.sessions().size(), 2u);

    // An existing project at the home folder keeps its name.
    WorkspaceStore other;
    Commands second(other, m_preferences, "/tmp/s.json", "/tmp/b.sock");
    const auto home = other.addProject(m_folder->filePath(QStringLiteral("home")).toStdString(), std::string("Dom"));
    other.addProject("/tmp/x");
    // Index 1 is /tmp/x, as projects stand in the order they were added. After this only the home
    // project is left.
    other.closeProject(other.projects()[1].id);
    second.sessions().newClaude();
    // The session landed in the existing project, so it was matched by path and not by the default
    // name.
    QCOMPARE(other.sessionsIn(home.id).size(), 1u);
    QCOMPARE(other.project(home.id)->name, std::string("Dom"));
}

void MainWindowTest::filePreviewTargetsTheLongestProject()
{
    struct Case {
        const char* name;
        std::vector<std::string> projects;
        std::string file;
        std::string expected;
    };
    // A project holds a file only if its path ends at a folder boundary in the file's path. "/a/b"
    // matches the first characters of "/a/bc/file" but stops inside "bc", so "/a/bc" is chosen.
    // For "/z/file" neither project fits, and the last one added, "/q", is the active one.
    const Case cases[] = {
        {"/a/b is no prefix of /a/bc", {"/a/b", "/a/bc"}, "/a/bc/file", "/a/bc"},
        {"the longer of /a and /a/bc", {"/a", "/a/bc"}, "/a/bc/file", "/a/bc"},
        {"in no project: the active one", {"/a/b", "/q"}, "/z/file", "/q"},
    };
    for (const Case& c : cases) {
        WorkspaceStore store;
        Commands commands(store, m_preferences, "/tmp/s.json", "/tmp/b.sock");
        for (const auto& path : c.projects)
            store.addProject(path);
        commands.sessions().openFilePreview(c.file);
        auto focused = store.session(*store.focusedSessionID());
        QVERIFY2(focused && focused->kind == SessionKind::File, c.name);
        QCOMPARE(store.project(focused->projectID)->path, c.expected);
    }
}

void MainWindowTest::closeAsksOnlyForBusyClaude()
{
    WorkspaceStore store;
    Commands commands(store, m_preferences, "/tmp/s.json", "/tmp/b.sock");
    const auto project = store.addProject("/tmp/p");
    const Uuid busy = store.addSession(project.id, SessionKind::Claude, std::string("Praca")).id;
    const Uuid idle = store.addSession(project.id, SessionKind::Claude).id;
    const Uuid shell = store.addSession(project.id, SessionKind::Shell).id;
    store.handle(hookMessage(busy, "UserPromptSubmit"));
    ScriptedDialogs dialogs;
    // Answers are used up in order, one per dialog: 1 is the second button, which declines, and 0
    // the first, which closes. The idle and shell sessions must use none, or the busy one would
    // get the wrong answer.
    dialogs.buttons = {1, 0};
    commands.sessions().close(idle);
    commands.sessions().close(shell);
    QVERIFY(dialogs.alerts.isEmpty());
    commands.sessions().close(busy);
    QCOMPARE(dialogs.alerts.size(), 1);
    QCOMPARE(dialogs.alerts[0].title, QStringLiteral("Zamknąć sesję „Praca”?"));
    QVERIFY(store.session(busy)); // declined
    commands.sessions().close(busy);
    QVERIFY(!store.session(busy));
}

void MainWindowTest::closeProjectTexts_data()
{
    QTest::addColumn<int>("sessions");
    QTest::addColumn<int>("busy");
    QTest::addColumn<QString>("info");
    // Built by Qt rather than written out, because the native text of a shortcut differs between
    // platforms.
    const QString resume = QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R).toString(QKeySequence::NativeText);
    QTest::newRow("no sessions: no dialog") << 0 << 0 << QString();
    QTest::newRow("one idle session") << 1 << 0
                                      << QStringLiteral("Zamknie to 1 sesję tego projektu. Rozmowy Claude można potem "
                                                        "wznowić (%1).")
                                             .arg(resume);
    QTest::newRow("three idle sessions") << 3 << 0
                                         << QStringLiteral("Zamknie to 3 sesji tego projektu. Rozmowy Claude można "
                                                           "potem wznowić (%1).")
                                                .arg(resume);
    // One busy session is enough to replace the text about resuming, and the number given is of
    // busy sessions, not of the two being closed.
    QTest::newRow("two sessions, one busy") << 2 << 1
                                            << QStringLiteral("Claude pracuje jeszcze w 1 sesji — zamknięcie przerwie pracę.");
}

void MainWindowTest::closeProjectTexts()
{
    QFETCH(int, sessions);
    QFETCH(int, busy);
    QFETCH(QString, info);
    WorkspaceStore store;
    Commands commands(store, m_preferences, "/tmp/s.json", "/tmp/b.sock");
    const auto project = store.addProject("/tmp/p", std::string("Projekt"));
    for (int i = 0; i < sessions; ++i) {
        const Uuid id = store.addSession(project.id, SessionKind::Claude).id;
        // Makes the first sessions busy: with 2 and 1, session 0 gets the prompt event and session
        // 1 stays idle.
        if (i < busy)
            store.handle(hookMessage(id, "UserPromptSubmit"));
    }
    ScriptedDialogs dialogs;
    dialogs.buttons = {0};
    commands.sessions().closeProject(project.id);
    QVERIFY(!store.project(project.id));
    // An empty text in the row stands for "no dialog". Returning here also keeps alerts[0] below
    // from being read on an empty list.
    if (info.isEmpty()) {
        QVERIFY(dialogs.alerts.isEmpty());
        return;
    }
    QCOMPARE(dialogs.alerts.size(), 1);
    QCOMPARE(dialogs.alerts[0].title, QStringLiteral("Zamknąć projekt „Projekt”?"));
    QCOMPARE(dialogs.alerts[0].info, info);
    QCOMPARE(dialogs.alerts[0].buttons, (QStringList{"Zamknij projekt", "Anuluj"}));
}

void MainWindowTest::blankRenameReturnsToAutomaticTitles()
{
    WorkspaceStore store;
    Commands commands(store, m_preferences, "/tmp/s.json", "/tmp/b.sock");
    const auto project = store.addProject("/tmp/p");
    const Uuid session = store.addSession(project.id, SessionKind::Claude).id;
    ScriptedDialogs dialogs;
    // One answer per rename prompt: first a real name, then nothing but spaces and a tab, which
    // must count as blank.
    dialogs.texts = {QStringLiteral("Moja"), QStringLiteral("  \t ")};
    commands.sessions().renameSession(session);
    QTRY_VERIFY(store.session(session)->titleIsCustom);
    QCOMPARE(dialogs.prompts[0].placeholder, QStringLiteral("np. WMS tury"));
    commands.sessions().renameSession(session);
    QTRY_VERIFY(!store.session(session)->titleIsCustom);
    // A blank answer clears just the custom mark; the old words stay as the title for the time
    // being.
    QCOMPARE(store.session(session)->title, std::string("Moja"));
}

void MainWindowTest::panesMadeAfterTheTreeStartAfterTheLast()
{
    // A layout of many panes: those made a slice a turn after the tree hold
    // their programs until the last pane is made; the focused pane and those
    // made with the tree do not wait for them.
    MainWindowFixture f;
    auto& [preferences, store, adapter, appearance, themes, commands, window, shell] = f;
    const auto project = store.addProject("/tmp/p");
    std::vector<Uuid> ids;
    // Ten more than the tree and one full turn can take, so the making is still under way when the
    // checks below begin.
    constexpr int kCount = PaneAreaView::kPanesWithTree + PaneAreaView::kPanesPerTurn + 10;
    for (int i = 0; i < kCount; ++i)
        ids.push_back(store.addSession(project.id, SessionKind::Shell).id);
    // Brings the views up to date now instead of a turn later; the checks that follow do not wait.
    adapter.flush();
    PaneAreaView* area = window.paneArea();
    QVERIFY(area->isMakingPanes());
    // Looks the pane up afresh on each call and gives null for one not made yet.
    auto pane = [&](int i) { return qobject_cast<TerminalPaneView*>(area->existingPane(ids[static_cast<std::size_t>(i)])); };
    // Last in the list yet already there, because the focused pane does not queue behind the
    // others.
    QVERIFY(pane(kCount - 1)); // focused
    QVERIFY(!pane(kCount - 1)->isStartHeld());
    QVERIFY(!pane(0)->isStartHeld());
    // Told before any pane hears it (they connect as they are made): the
    // panes made after the tree all wait, but the last, made when nothing
    // was left to make.
    const int afterTree = kCount - PaneAreaView::kPanesWithTree;
    // Still -1 if the signal never comes, which differs from a signal that found no pane held.
    int heldAtTheEnd = -1;
    connect(area, &PaneAreaView::panesMade, this, [&] {
        heldAtTheEnd = 0;
        for (int i = 0; i < kCount; ++i)
            if (pane(i) && pane(i)->isStartHeld())
                ++heldAtTheEnd;
    });
    QTRY_VERIFY(!area->isMakingPanes());
    // afterTree is kPanesPerTurn + 10; less the last pane made, that many were still holding their
    // programs.
    QCOMPARE(heldAtTheEnd, afterTree - 1);
    // The holds may end over several turns, so each pane is awaited, and its index is printed if
    // it stays held.
    for (int i = 0; i < kCount; ++i)
        QTRY_VERIFY2(!pane(i)->isStartHeld(), qPrintable(QString::number(i)));
}

// Supplies a main() with a QApplication, which widgets need. The .moc include below is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
