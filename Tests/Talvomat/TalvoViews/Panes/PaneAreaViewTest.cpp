// The pane area's layout rules, drag and drop and input monitors, offscreen,
// with panes that run no process.

#include "TalvoServices/Commands.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoServices/UuidMetaType.h"
#include "TalvoViews/Panes/ClaudeTurnSigns.h"
#include "TalvoViews/Panes/EmptyStateView.h"
#include "TalvoViews/Panes/PaneAreaView.h"
#include "TalvoViews/Panes/PaneEditingKeys.h"
#include "TalvoViews/Panes/PaneHeader.h"
#include "TalvoViews/Panes/TerminalPaneView.h"
#include "TalvoViews/Panes/TerminalSessions.h"
#include "TalvoViews/Panes/ThemedSplitView.h"
#include "TalvoSettings/SettingsStore.h"
#include "TalvoSettings/Preferences.h"
#include "Support/FixedAppearance.h"
#include "Support/HookMessages.h"
#include "TalvoTerminal/TalvoTerminalView.h"
#include "TalvoTerminal/TerminalSession.h"

#include "TalvoCore/Workspace/WorkspaceSnapshot.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <csignal>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::DropEdge;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::SplitAxis;
using TalvoCore::Workspace::SessionState;
using TalvoCore::Workspace::WorkspaceStore;

namespace {

// Wires a store to a shown pane area the way the program does, with a factory that makes terminal
// panes. Tests change the store, flush the adapter so that the area hears of it, and then look at
// the area. The members' order matters: the area comes last because its factory uses the ones
// above it through the captured pointer, and it has to be destroyed before them.
struct PaneAreaFixture {
    PaneAreaFixture()
        : adapter(store)
        , themes(preferences, &appearance)
        , area(adapter, themes, nullptr, [this](const Uuid& id) {
            // Counts factory calls, so a test can tell a pane that was kept from one that was made
            // again for the same session.
            ++made;
            // Read at each call and not when the fixture is built, so a test may set the launch
            // after constructing the fixture, as long as no pane has been made yet.
            if (launch)
                return new TerminalPaneView(id, launch, adapter, themes, preferences, terminals);
            return new TerminalPaneView(id, nullptr, adapter, themes, preferences);
        })
    {
        // Showing the area as a top-level widget creates the window that windowHandle returns,
        // into which the mouse and key tests send their events. The width of 900 divides evenly by
        // two and by three.
        area.resize(900, 600);
        area.show();
    }

    /// A project with `count` shell sessions side by side.
    std::vector<Uuid> project(const char* path, int count, SplitAxis axis = SplitAxis::Columns)
    {
        const Uuid projectID = store.addProject(path).id;
        std::vector<Uuid> ids;
        // Each session after the first is split off the one before it. With a count of 3 the
        // neighbours are none, ids[0] and ids[1], so the returned ids run from left to right, or
        // from top to bottom with SplitAxis::Rows.
        for (int i = 0; i < count; ++i)
            ids.push_back(store.addSession(projectID, SessionKind::Shell, std::nullopt,
                                           ids.empty() ? std::nullopt : std::optional<Uuid>(ids.back()), axis)
                              .id);
        // Without the flush the area would not have the panes yet when the caller asks for them.
        adapter.flush();
        return ids;
    }

    // Null when the root is a single pane, as with one session or while zoomed, and when it is the
    // empty state. A rebuild may replace the split, so tests ask again after a change of layout.
    ThemedSplitView* rootSplit() const { return qobject_cast<ThemedSplitView*>(area.root()); }
    /// Every session here is a shell: its pane holds a terminal.
    TerminalPaneView* terminalPane(const Uuid& id) const { return qobject_cast<TerminalPaneView*>(area.existingPane(id)); }

    Preferences preferences;
    WorkspaceStore store;
    StoreAdapter adapter;
    FixedAppearance appearance{true};
    ThemeManager themes;
    /// Set, the panes run it in sessions `terminals` keeps.
    TerminalPaneView::Launch launch;
    TerminalSessions terminals{adapter};
    int made = 0;
    PaneAreaView area;
};

/// A saved workspace of one project with `count` shell sessions whose saved
/// layout names only the first three panes: the restore puts the others to
/// the right of the last, in one row. The focus is on session `focused`.
TalvoCore::Workspace::WorkspaceSnapshot oneRow(int count, int focused, std::vector<Uuid>& ids)
{
    using TalvoCore::Workspace::LayoutNode;
    // The ids are appended in row order to the caller's vector. It must come in empty, since the
    // focused session is looked up by its index there, and that index has to be below the count.
    TalvoCore::Workspace::WorkspaceSnapshot snapshot;
    TalvoCore::Workspace::Project project;
    project.id = Uuid::random();
    project.name = "a";
    project.path = "/tmp/a";
    std::vector<LayoutNode> named;
    for (int i = 0; i < count; ++i) {
        TalvoCore::Workspace::WorkspaceSnapshot::SavedSession saved;
        saved.id = Uuid::random();
        saved.projectID = project.id;
        saved.kind = SessionKind::Shell;
        saved.title = "sh " + std::to_string(i);
        snapshot.sessions.push_back(saved);
        ids.push_back(saved.id);
        if (i < 3)
            named.push_back(LayoutNode::pane(saved.id));
    }
    // With fewer than three sessions the layout names just those. With 40 it names three, and the
    // restore has to place the other 37.
    snapshot.layouts.push_back({project.id, LayoutNode::split(SplitAxis::Columns, std::move(named))});
    snapshot.activeProjectID = project.id;
    snapshot.focusedSessionID = ids[static_cast<std::size_t>(focused)];
    snapshot.projects.push_back(project);
    return snapshot;
}

QPoint paneAreaCenterOf(const QWidget* widget, const QWidget* area)
{
    // The area must be an ancestor of the widget for mapTo to work. The result serves as a window
    // position because the area is the top-level widget itself.
    return widget->mapTo(area, widget->rect().center());
}

/// The left button held down on a pane's header, where a drag starts, and moved through the area's window.
/// A pane area with the commands of a start whose workspace is still being
/// restored.
struct RestoringPaneArea {
    // The area is initialised last, and its argument restoringNow raises the flag before the
    // area's constructor runs. Raised in the body below, it would come too late. The factory keeps
    // a reference to the caller's preferences, so those must outlive this object.
    explicit RestoringPaneArea(Preferences& preferences)
        : adapter(store)
        , themes(preferences, &appearance)
        , commands(store, preferences, "/tmp/s.json", "/tmp/b.sock")
        , area(adapter, themes, restoringNow(commands), [this, &preferences](const Uuid& id) {
            return new TerminalPaneView(id, nullptr, adapter, themes, preferences);
        })
    {
        area.resize(900, 600);
        area.show();
    }

    /// Restoring before the area is made, as at a start.
    static Commands* restoringNow(Commands& commands)
    {
        commands.start().setRestoringWorkspace(true);
        return &commands;
    }

    // The tests unpack this struct with a structured binding of six names, which follows the order
    // of these members. A member added, removed or moved here has to be matched in those bindings.
    WorkspaceStore store;
    StoreAdapter adapter;
    FixedAppearance appearance{true};
    ThemeManager themes;
    Commands commands;
    PaneAreaView area;
};

// Sends the events to the window and not to a widget, so they pass through the same dispatch and
// filters as real input. The pane must already exist, because its header gives the starting point.
struct PaneAreaDrag {
    PaneAreaDrag(PaneAreaFixture& f, const Uuid& pane)
        : window(f.area.windowHandle())
        , start(f.area.existingPane(pane)->header()->mapTo(&f.area, QPoint(60, 16)))
        , at(start)
    {
    }
    void press() { QTest::mousePress(window, Qt::LeftButton, {}, at); }
    void moveTo(const QPoint& point)
    {
        // The point is remembered so that release happens where the pointer was last moved to, as
        // with a real mouse.
        at = point;
        QTest::mouseMove(window, at);
    }
    void release() { QTest::mouseRelease(window, Qt::LeftButton, {}, at); }

    QWindow* window;
    // In the coordinates of the area's window. It has to stay declared before the current point,
    // which is initialised from it.
    QPoint start;
    QPoint at;
};

} // namespace

// Qt Test runs the slots one by one, with init and cleanup around each, and around each data row
// as well. The slots ending in _data run no checks: they supply the rows for the slot of the same
// name.
class PaneAreaViewTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void stateChangeRebuildsNothing();
    void samePaneAfterTenRebuilds();
    void ratiosSurviveHiddenCloseZoomAndSwitch();
    void closingOneOfThreeEqualisesThatSplit();
    void swappedChildrenAreEqualised();
    void noLayoutShowsTheEmptyState();
    void emptyStateWaitsForTheRestore();
    void goneSessionsPaneIsTerminated();
    void sessionsRunOnWithoutTheirPanes();
    void unseenExitIsReportedOnce();
    void shownMissingClaudeIsToldOnce();
    void turnSignsAreOnePerSession();
    void unseenClaudeTurnEndsByItsTitle();
    void equalizeThreeAt900();
    void badLineColourPaintsMagenta();
    void signatureSortsWithinChildren();
    void focusFollowsTheStore();
    void clickFocusesItsPaneNotTheDivider();
    void dropTargets_data();
    void dropTargets();
    void dragByHeaderMovesThePane();
    void smallMoveIsAClick();
    void noOpDropShowsNoPreview();
    void escapeCancelsAndNeverReachesTheTerminal();
    void addedSessionCancelsTheDrag();
    void areaGoneMidDragGivesTheCursorBackAndHearsNoMore();
    void editingChords_data();
    void editingChords();
    void chordReachesTheTerminalThroughTheWindow();
    void pageScrollIsConsumedEvenWithNothingToScroll();
    void copyOnSelect();
    void largeLayoutIsBuiltOnceAndFilledInPlace();
    void restoredPanesWaitForTheFirstFrame();
    void largeRestoredTreeWaitsForTheFirstFrame();
    void dividerDragMovesOnlyItsNeighbours();
    void splitAndHandlesHaveQtsRoles();

private:
    // Used by the tests that build a RestoringPaneArea; PaneAreaFixture brings its own.
    Preferences m_preferences;
    std::unique_ptr<QTemporaryDir> m_folder;
};

void PaneAreaViewTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    // A new settings file for each test. A value that a test switches on and doesn't reset because
    // it stopped early, such as copy on select, stays in that test's own file.
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
}

void PaneAreaViewTest::cleanup()
{
    SettingsStore::useFile(QString());
}

void PaneAreaViewTest::stateChangeRebuildsNothing()
{
    PaneAreaFixture f;
    const auto ids = f.project("/tmp/a", 2);
    // Both counters are read after the panes exist, since building them raises the counts. The
    // flush below is just as needed: without it the comparison would pass simply because the area
    // had not heard of the changes.
    const int rebuilds = f.area.rebuildCount();
    const int made = f.made;
    f.store.handle(hookMessage(ids[0], "UserPromptSubmit"));
    f.store.renameSession(ids[1], "nowa");
    f.adapter.flush();
    QCOMPARE(f.area.rebuildCount(), rebuilds);
    QCOMPARE(f.made, made);
}

void PaneAreaViewTest::samePaneAfterTenRebuilds()
{
    PaneAreaFixture f;
    const auto ids = f.project("/tmp/a", 2);
    // A QPointer turns null when its object is deleted, so the later check proves that the widget
    // survived, not merely that some pane answers to the id.
    QPointer<TerminalPaneView> first = f.terminalPane(ids[0]);
    QVERIFY(first);
    const int rebuilds = f.area.rebuildCount();
    for (int i = 0; i < 10; ++i) {
        // Focus and zoom change together before one flush and must cost one rebuild, so ten rounds
        // give exactly ten. The factory count stays at 2: rebuilding moves panes about and makes
        // none.
        f.store.focus(ids[i % 2]);
        f.store.toggleZoom();
        f.adapter.flush();
    }
    QCOMPARE(f.area.rebuildCount(), rebuilds + 10);
    QVERIFY(first);
    QCOMPARE(f.area.existingPane(ids[0]), first.data());
    QVERIFY(!first->isClosed());
    QCOMPARE(f.made, 2);
}

void PaneAreaViewTest::ratiosSurviveHiddenCloseZoomAndSwitch()
{
    PaneAreaFixture f;
    const auto other = f.project("/tmp/other", 2);
    const auto ids = f.project("/tmp/a", 3);
    // The project made last is the active one, so this is the split of three, and the other
    // project is hidden.
    ThemedSplitView* split = f.rootSplit();
    QVERIFY(split);
    PaneAreaView::place(split, {0.2, 0.7});
    // The positions are read back instead of compared with 0.2 and 0.7, because dividers land on
    // whole pixels. The tolerance of 0.01 is about 9 pixels at a width of 900.
    const auto before = PaneAreaView::dividerRatios(split);

    // Fetches the split again, since it may have been rebuilt. A failed check inside the lambda
    // leaves just the lambda: the test is marked as failed but carries on with the next step.
    auto same = [&] {
        ThemedSplitView* now = f.rootSplit();
        QVERIFY(now);
        const auto after = PaneAreaView::dividerRatios(now);
        QCOMPARE(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i)
            QVERIFY2(std::abs(after[i] - before[i]) < 0.01, qPrintable(QString::number(after[i])));
    };

    // A session of the hidden project closes: rebuilt, positions unchanged.
    const int rebuilds = f.area.rebuildCount();
    f.store.closeSession(other[0]);
    f.adapter.flush();
    QCOMPARE(f.area.rebuildCount(), rebuilds + 1);
    same();

    f.store.focus(ids[1]);
    f.store.toggleZoom();
    f.adapter.flush();
    // While zoomed, the pane itself is the root and no split is on show, so the ratios have to be
    // remembered somewhere other than in the split widget.
    QCOMPARE(f.area.root(), static_cast<QWidget*>(f.area.existingPane(ids[1])));
    f.store.toggleZoom();
    f.adapter.flush();
    same();

    // Going by way of the other project replaces the tree with that project's and brings this one
    // back, the last of the three ways in which the divider positions could be lost.
    f.store.activateProject(f.store.session(other[1])->projectID);
    f.adapter.flush();
    f.store.activateProject(f.store.session(ids[0])->projectID);
    f.adapter.flush();
    same();
}

void PaneAreaViewTest::closingOneOfThreeEqualisesThatSplit()
{
    PaneAreaFixture f;
    const auto ids = f.project("/tmp/a", 3);
    // Uneven on purpose. With the middle pane gone, one divider is left and neither 0.2 nor 0.7
    // fits it, so the pair must come out at 0.5.
    PaneAreaView::place(f.rootSplit(), {0.2, 0.7});
    f.store.closeSession(ids[1]);
    f.adapter.flush();
    ThemedSplitView* split = f.rootSplit();
    QVERIFY(split);
    QCOMPARE(split->count(), 2);
    const auto ratios = PaneAreaView::dividerRatios(split);
    QCOMPARE(ratios.size(), std::size_t(1));
    QVERIFY(std::abs(ratios[0] - 0.5) < 0.01);
}

void PaneAreaViewTest::swappedChildrenAreEqualised()
{
    PaneAreaFixture f;
    const auto ids = f.project("/tmp/a", 2);
    PaneAreaView::place(f.rootSplit(), {0.25});
    // Dropping on the centre swaps the two panes. The number of children and dividers is the same
    // as before, yet the 0.25 must not carry over, because it belonged to the former order.
    f.store.movePane(ids[0], ids[1], DropEdge::Center);
    f.adapter.flush();
    ThemedSplitView* split = f.rootSplit();
    QCOMPARE(qobject_cast<TerminalPaneView*>(split->widget(0))->sessionID(), ids[1]);
    QVERIFY(std::abs(PaneAreaView::dividerRatios(split)[0] - 0.5) < 0.01);
}

void PaneAreaViewTest::noLayoutShowsTheEmptyState()
{
    PaneAreaFixture f;
    QCOMPARE(f.area.root(), static_cast<QWidget*>(f.area.emptyView()));
    // Three states in turn: no project, so the greeting; one session, whose pane is the root
    // without any split; and that session closed, which leaves the project and therefore the empty
    // view's other text.
    QVERIFY(!f.area.emptyView()->isProjectCase());
    const auto ids = f.project("/tmp/a", 1);
    QVERIFY(qobject_cast<TerminalPaneView*>(f.area.root()));
    f.store.closeSession(ids[0]);
    f.adapter.flush();
    QCOMPARE(f.area.root(), static_cast<QWidget*>(f.area.emptyView()));
    QVERIFY(f.area.emptyView()->isProjectCase());
    QCOMPARE(f.area.emptyView()->lineLabel()->text(), QStringLiteral("Brak otwartych sesji w tym projekcie."));
}

void PaneAreaViewTest::emptyStateWaitsForTheRestore()
{
    // At start-up the store is empty until the workspace is restored: the
    // "no sessions" view must not flash before the restored panes.
    RestoringPaneArea restoring(m_preferences);
    // The names are references to the members, not copies, so the calls below act on the area that
    // is being restored.
    auto& [store, adapter, appearance, themes, commands, area] = restoring;
    QCOMPARE(area.root(), static_cast<QWidget*>(nullptr));

    // Restored sessions show at once, held or not.
    const Uuid projectID = store.addProject("/tmp/a").id;
    const Uuid session = store.addSession(projectID, SessionKind::Shell).id;
    adapter.flush();
    QVERIFY(qobject_cast<TerminalPaneView*>(area.root()));
    store.closeSession(session);
    adapter.flush();
    // The hold outlasts a session that came and went: an empty layout during the restore shows
    // nothing at all, not the empty view.
    QCOMPARE(area.root(), static_cast<QWidget*>(nullptr));

    // The flag in the commands and the hold in the area are separate, and both are released before
    // the empty view is expected.
    commands.start().setRestoringWorkspace(false);
    area.holdEmptyState(false);
    QCOMPARE(area.root(), static_cast<QWidget*>(area.emptyView()));
    QVERIFY(area.emptyView()->isVisible());
}

void PaneAreaViewTest::goneSessionsPaneIsTerminated()
{
    PaneAreaFixture f;
    const auto ids = f.project("/tmp/a", 2);
    QPointer<TerminalPaneView> gone = f.terminalPane(ids[0]);
    f.store.closeSession(ids[0]);
    f.adapter.flush();
    // The area forgets the pane as soon as the flush is done, while the widget may be deleted a
    // little later from the event loop. That is why the next check waits.
    QVERIFY(!f.area.existingPane(ids[0]));
    QTRY_VERIFY(!gone);
    QCOMPARE(f.area.paneCount(), 1);
}

// A program starts when its pane is first shown, and runs on, the same
// process in the same session, while another project is shown and its pane
// is gone: no hidden pane holds it. Its pane made again shows that session.
void PaneAreaViewTest::sessionsRunOnWithoutTheirPanes()
{
    PaneAreaFixture f;
    // The exec makes the shell become the sleep command, so the process id belongs to the program
    // itself and not to a parent shell. The 100 seconds put a limit on a process left behind by a
    // failed test.
    f.launch = [] {
        return TalvoCore::Workspace::LaunchSpec{"/bin/sh", {"-c", "exec sleep 100"}, {"PATH=/usr/bin:/bin"}, "/tmp"};
    };
    const Uuid first = f.project("/tmp/first", 1)[0];
    // Another project's session, added and left before the area saw it.
    const Uuid laterProject = f.store.addProject("/tmp/later").id;
    // Adding the session and going back to the first happen before one flush, so the area never
    // shows this project in between. Its program must therefore not have been started, which is
    // checked below.
    const Uuid later = f.store.addSession(laterProject, SessionKind::Shell).id;
    f.store.focus(first);
    f.adapter.flush();
    // Starting takes a few turns of the event loop. The lookup comes first in the condition
    // because it gives null until the session has an entry.
    QTRY_VERIFY(f.terminals.find(first) && f.terminals.find(first)->process());
    TerminalSession* running = f.terminals.find(first);
    const pid_t pid = running->process()->pid();
    QVERIFY(!f.terminals.find(later));

    const QPointer<TerminalPaneView> away = f.terminalPane(first);
    // The 200 empty lines fill the scrollback; without them there would be nothing to scroll, and
    // the position of 3 checked at the end could not arise.
    away->terminal()->dataReceived(std::string(200, '\n'));
    away->terminal()->scrollBy(3);
    f.store.activateProject(laterProject);
    f.adapter.flush();
    QTRY_VERIFY(!away);
    QTRY_VERIFY(f.terminals.find(later)->process());
    QCOMPARE(f.terminals.find(first), running);
    QCOMPARE(running->process()->pid(), pid);
    // Signal 0 delivers nothing and just reports whether the process exists, so this shows the
    // program still running without disturbing it.
    QCOMPARE(::kill(pid, 0), 0);
    // With its pane gone the session has no view, and the one pane left inside the area is that of
    // the project now shown.
    QVERIFY(!running->view());
    const auto panes = f.area.findChildren<PaneView*>();
    QCOMPARE(panes.size(), 1);
    QVERIFY(panes[0]->isVisible());

    f.store.activateProject(f.store.session(first)->projectID);
    f.adapter.flush();
    TerminalPaneView* again = f.terminalPane(first);
    QVERIFY(again);
    // The pane is a new widget, but it is attached to the session that kept running. It must count
    // as started, with no start pending; otherwise showing it would launch a second program.
    QCOMPARE(again->terminal()->session(), running);
    QVERIFY(again->hasStarted());
    QCOMPARE(running->process()->pid(), pid);
    QVERIFY(!again->isStartPending());
    // Read scrolled back as it was left.
    QCOMPARE(again->terminal()->linesAboveBottom(), 3);
    QVERIFY(!again->bottomButton()->isHidden());
}

// A Claude turn ended by Esc while its project is not shown still ends: the
// session's turn signs see the idle title without a pane.
void PaneAreaViewTest::unseenClaudeTurnEndsByItsTitle()
{
    // The order is what counts: the session becomes Working while its pane is there, the pane is
    // gone before the title arrives, and the title is fed straight into the session.
    PaneAreaFixture f;
    f.launch = [] {
        return TalvoCore::Workspace::LaunchSpec{"/bin/sh", {"-c", "exec sleep 100"}, {"PATH=/usr/bin:/bin"}, "/tmp"};
    };
    const Uuid claudeProject = f.store.addProject("/tmp/claude").id;
    const Uuid claude = f.store.addSession(claudeProject, SessionKind::Claude).id;
    const Uuid otherProject = f.store.addProject("/tmp/other").id;
    f.store.addSession(otherProject, SessionKind::Shell);
    f.store.activateProject(claudeProject);
    f.store.focus(claude);
    f.adapter.flush();
    QTRY_VERIFY(f.area.existingPane(claude));
    f.store.handle(hookMessage(claude, "UserPromptSubmit"));
    QVERIFY(f.store.session(claude)->state.is<SessionState::Working>());

    // Esc while another project is shown: no hook comes, only Claude Code's
    // idle title, which no pane is there to see.
    const QPointer<PaneView> away = f.area.existingPane(claude);
    f.store.activateProject(otherProject);
    f.adapter.flush();
    QTRY_VERIFY(!away);
    TerminalSession* session = f.terminals.find(claude);
    QVERIFY(session);
    // The terminal sequence that sets the window title, closed by the bell character. The star at
    // its front is the part that marks the idle title.
    session->dataReceived("\x1b]0;\u2733 Claude Code\x07");
    // Waits up to 30 seconds instead of QTRY_VERIFY's usual 5, since the end of the turn need not
    // follow the title at once.
    QTRY_VERIFY_WITH_TIMEOUT(f.store.session(claude)->state.is<SessionState::Idle>(), 30000);
}

// A program that ends while no pane shows it is reported by the sessions,
// once; its pane made again does not report it a second time.
void PaneAreaViewTest::unseenExitIsReportedOnce()
{
    PaneAreaFixture f;
    f.launch = [] {
        return TalvoCore::Workspace::LaunchSpec{"/bin/sh", {"-c", "exec sleep 100"}, {"PATH=/usr/bin:/bin"}, "/tmp"};
    };
    // Listens to the sessions and not to a pane, and from before the first program starts, so no
    // exit can slip by uncounted.
    QSignalSpy exited(&f.terminals, &TerminalSessions::exited);
    const Uuid first = f.project("/tmp/first", 1)[0];
    QTRY_VERIFY(f.terminals.find(first) && f.terminals.find(first)->process());
    f.project("/tmp/other", 1);
    // Making the other project has switched the area over to it. The kill must wait until the
    // first pane is really gone, or that pane would be there to see the exit.
    QTRY_VERIFY(!f.terminalPane(first));
    QCOMPARE(::kill(f.terminals.find(first)->process()->pid(), SIGTERM), 0);
    QTRY_COMPARE(exited.size(), 1);
    QCOMPARE(exited[0][0].value<Uuid>(), first);
    // An end by signal is given as 128 plus the signal's number, the way shells do it: SIGTERM is
    // 15, so 143.
    QCOMPARE(exited[0][1].toInt(), 128 + SIGTERM);

    f.store.focus(first);
    f.adapter.flush();
    QVERIFY(f.terminalPane(first));
    QVERIFY(f.terminalPane(first)->hasStarted());
    QCOMPARE(exited.size(), 1);
}

// A shown Claude session whose command is not found: its pane reports the
// exit, and the terminal tells how to install Claude Code once, not once
// more for the sessions.
void PaneAreaViewTest::shownMissingClaudeIsToldOnce()
{
    PaneAreaFixture f;
    f.launch = [] {
        return TalvoCore::Workspace::LaunchSpec{"/bin/sh", {"-c", "exec claude-not-installed-here"}, {"PATH=/usr/bin:/bin"}, "/tmp"};
    };
    // Two spies tell the two reporters apart: this one hears the sessions, the one below the shown
    // pane. Just the pane may report here.
    QSignalSpy unseen(&f.terminals, &TerminalSessions::exited);
    const Uuid project = f.store.addProject("/tmp/claude").id;
    const Uuid claude = f.store.addSession(project, SessionKind::Claude).id;
    f.store.activateProject(project);
    f.adapter.flush();
    TerminalPaneView* pane = f.terminalPane(claude);
    QVERIFY(pane);
    // The spy can be attached after the pane is made, because the exit arrives through the event
    // loop, which next runs in the QTRY_COMPARE.
    QSignalSpy exited(pane, &TerminalPaneView::exited);
    QTRY_COMPARE(exited.size(), 1);
    // 127 is the shell's exit status for a command that was not found.
    QCOMPARE(exited[0][1].toInt(), 127);
    // Gives a second report, if one were queued, the chance to arrive before the text is counted.
    QCoreApplication::processEvents();
    const QString shown = pane->terminal()->allText();
    QCOMPARE(shown.count(QStringLiteral("Claude Code nie jest zainstalowany")), 1);
    QCOMPARE(unseen.size(), 0);
}

// The signs of a Claude turn live in the session's entry: the same for the
// session's every pane, fresh for a restart's session, and its child.
void PaneAreaViewTest::turnSignsAreOnePerSession()
{
    PaneAreaFixture f;
    const Uuid id = f.store.addSession(f.store.addProject("/tmp/claude").id, SessionKind::Claude).id;
    // Asked for before any flush, so no pane has been made for the session: the signs come from
    // the sessions alone, and a second call returns the same object.
    ClaudeTurnSigns& signs = f.terminals.turnSigns(id);
    QCOMPARE(&f.terminals.turnSigns(id), &signs);
    QCOMPARE(signs.parent(), f.terminals.find(id));
    const QPointer<ClaudeTurnSigns> old(&signs);
    // This replaces the session, and the old signs are deleted with it, possibly later. From here
    // on the first reference must not be used; the QPointer is what can still be asked.
    TerminalSession& renewed = f.terminals.renew(id);
    ClaudeTurnSigns& fresh = f.terminals.turnSigns(id);
    QCOMPARE(fresh.parent(), &renewed);
    QVERIFY(old != &fresh);
    QTRY_VERIFY(!old); // the ended session goes, and its signs with it
}

void PaneAreaViewTest::equalizeThreeAt900()
{
    QWidget holder;
    auto* split = new ThemedSplitView(Qt::Horizontal, &holder);
    for (int i = 0; i < 3; ++i)
        split->addWidget(new QWidget);
    split->setGeometry(0, 0, 900, 100);
    PaneAreaView::equalize(split);
    // QRect::right is the last pixel inside, hence the added 1. The dividers start at 900 × 1/3 =
    // 300 and 900 × 2/3 = 600. A handle's width lies after each, so the first child is 300 wide
    // and the second narrower by one handle.
    QCOMPARE(split->widget(0)->geometry().right() + 1, 300);
    QCOMPARE(split->widget(1)->geometry().right() + 1, 600);
    QCOMPARE(split->widget(1)->geometry().left(), 300 + ThemedSplitView::kHandleWidth);
}

void PaneAreaViewTest::badLineColourPaintsMagenta()
{
    QWidget holder;
    holder.resize(200, 100);
    auto* split = new ThemedSplitView(Qt::Horizontal, &holder);
    split->addWidget(new QWidget);
    split->addWidget(new QWidget);
    split->setGeometry(0, 0, 200, 100);
    // An unreadable colour name comes back as magenta. The first colour is the line in the middle
    // of the handle, the second the ground on both sides, so the centre pixel must be magenta and
    // the leftmost black.
    split->setColors(ThemePalette::color("nonsense"), Qt::black);
    holder.show();
    QWidget* handle = split->handle(1);
    const QImage image = handle->grab().toImage();
    QCOMPARE(image.pixelColor(handle->width() / 2, 50), QColor(255, 0, 255));
    QCOMPARE(image.pixelColor(0, 50), QColor(Qt::black));
}

void PaneAreaViewTest::signatureSortsWithinChildren()
{
    PaneAreaFixture f;
    const auto ids = f.project("/tmp/a", 2);
    // Splits the right pane into rows, giving a left pane beside a column of two. The signature
    // then reads c:A|B,C, with a bar between the children and a comma between the ids inside one.
    f.store.addSession(f.store.session(ids[0])->projectID, SessionKind::Shell, std::nullopt, ids[1], SplitAxis::Rows);
    f.adapter.flush();
    ThemedSplitView* split = f.rootSplit();
    const QString signature = PaneAreaView::signature(split);
    QVERIFY(signature.startsWith(QStringLiteral("c:") + QString::fromStdString(ids[0].text()).toUpper() + "|"));
    const QStringList second = signature.section('|', 1).split(',');
    QCOMPARE(second.size(), 2);
    // The ids are random, so B and C come out sorted only if the signature sorts them. The
    // children themselves keep their order on screen, as the check for ids[0] in front shows.
    QVERIFY(second[0] < second[1]);
    QCOMPARE(PaneAreaView::signature(qobject_cast<ThemedSplitView*>(split->widget(1))).left(2), QStringLiteral("r:"));
}

void PaneAreaViewTest::focusFollowsTheStore()
{
    PaneAreaFixture f;
    const auto ids = f.project("/tmp/a", 2);
    // A widget has keyboard focus only in an active window, and activation is not immediate. Hence
    // the call here and the waiting checks below.
    f.area.activateWindow();
    f.store.focus(ids[0]);
    f.adapter.flush();
    QTRY_VERIFY(f.terminalPane(ids[0])->terminal()->hasFocus());
    f.store.focus(ids[1]);
    f.adapter.flush();
    QTRY_VERIFY(f.terminalPane(ids[1])->terminal()->hasFocus());
}

void PaneAreaViewTest::clickFocusesItsPaneNotTheDivider()
{
    PaneAreaFixture f;
    const auto ids = f.project("/tmp/a", 2);
    QWindow* window = f.area.windowHandle();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    ThemedSplitView* split = f.rootSplit();
    const QPoint divider = split->handle(1)->mapTo(&f.area, split->handle(1)->rect().center());
    // The session added last has the focus. The click on the divider must leave it there, and the
    // click on the left pane then moves it, which shows that clicks do arrive.
    QCOMPARE(f.store.focusedSessionID(), ids[1]);
    QTest::mouseClick(window, Qt::LeftButton, {}, divider);
    QCOMPARE(f.store.focusedSessionID(), ids[1]);
    QTest::mouseClick(window, Qt::LeftButton, {}, paneAreaCenterOf(f.terminalPane(ids[0])->terminal(), &f.area));
    QCOMPARE(f.store.focusedSessionID(), ids[0]);
}

void PaneAreaViewTest::dropTargets_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<int>("pane"); // -1 outer edge, -2 no target
    QTest::addColumn<int>("edge");
    // Two panes side by side in a 1000 × 600 area: A at 0–500, B at 500–1000.
    QTest::newRow("left band wins over a pane") << QPointF(10, 300) << -1 << int(DropEdge::Left);
    // The point is nearer to the top, 5 pixels against 10, and still goes left: between the outer
    // bands a fixed order decides, not the distance.
    QTest::newRow("corner belongs to the left band") << QPointF(10, 5) << -1 << int(DropEdge::Left);
    QTest::newRow("right band") << QPointF(990, 300) << -1 << int(DropEdge::Right);
    QTest::newRow("top band") << QPointF(700, 10) << -1 << int(DropEdge::Top);
    QTest::newRow("bottom band") << QPointF(700, 590) << -1 << int(DropEdge::Bottom);
    QTest::newRow("middle of a pane swaps") << QPointF(750, 300) << 1 << int(DropEdge::Center);
    // Pane B is 500 wide from x = 500, so 0.3 of it ends at 500 + 150 = 650, and that point no
    // longer counts as the edge. One pixel less, 149 / 500 = 0.298, does.
    QTest::newRow("exactly 0.3 from the left is the centre") << QPointF(650, 300) << 1 << int(DropEdge::Center);
    QTest::newRow("just inside 0.3 is the left edge") << QPointF(649, 300) << 1 << int(DropEdge::Left);
    // Distances are taken relative to the pane's size: 50 / 500 from the left and 60 / 600 from
    // the top are both 0.1, and the tie goes to the left. In plain pixels the left would be nearer
    // without any tie.
    QTest::newRow("equal left and top distance goes left") << QPointF(550, 60) << 1 << int(DropEdge::Left);
    // From the bottom it is 40 / 600, about 0.07, the smallest of the four distances and below
    // 0.3. The point lies above the outer band, so the target is the pane's edge and not the
    // area's.
    QTest::newRow("near the bottom of a pane") << QPointF(750, 560) << 1 << int(DropEdge::Bottom);
    QTest::newRow("over the dragged pane: nothing") << QPointF(250, 300) << -2 << 0;
    QTest::newRow("outside the area: nothing") << QPointF(1200, 300) << -2 << 0;
}

void PaneAreaViewTest::dropTargets()
{
    QFETCH(QPointF, point);
    QFETCH(int, pane);
    QFETCH(int, edge);
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    // The target is worked out from plain rectangles, so no widgets are needed. A is the dragged
    // pane, and a target is never A.
    const std::vector<std::pair<Uuid, QRectF>> panes{{a, QRectF(0, 0, 500, 600)}, {b, QRectF(500, 0, 500, 600)}};
    const auto target = PaneAreaView::dropTarget(point, QSizeF(1000, 600), panes, a);
    if (pane == -2) {
        QVERIFY(!target);
        return;
    }
    QVERIFY(target);
    // A drop on the outer edge names no pane, since it applies to the whole layout.
    QCOMPARE(target->pane, pane == -1 ? std::nullopt : std::optional<Uuid>(b));
    QCOMPARE(int(target->edge), edge);
}

void PaneAreaViewTest::dragByHeaderMovesThePane()
{
    PaneAreaFixture f;
    const auto ids = f.project("/tmp/a", 2);
    QWindow* window = f.area.windowHandle();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    PaneAreaDrag drag(f, ids[0]);
    drag.press();
    // The press alone sets up a drag that is not active yet. It becomes active, and the cursor
    // changes, once the pointer has moved far enough.
    QVERIFY(f.area.hasDrag());
    drag.moveTo(drag.start + QPoint(40, 40));
    QVERIFY(f.area.isDragActive());
    QVERIFY(QGuiApplication::overrideCursor());
    drag.moveTo(paneAreaCenterOf(f.area.existingPane(ids[1]), &f.area));
    QVERIFY(f.area.visiblePreview());
    // The middle of the other pane means a swap, so after the release the layout lists the two ids
    // in reverse.
    QCOMPARE(f.area.dragTarget()->edge, DropEdge::Center);
    drag.release();
    QVERIFY(!f.area.hasDrag());
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(f.store.activeLayout()->paneIDs(), (std::vector<Uuid>{ids[1], ids[0]}));
}

void PaneAreaViewTest::smallMoveIsAClick()
{
    PaneAreaFixture f;
    const auto ids = f.project("/tmp/a", 2);
    QWindow* window = f.area.windowHandle();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const auto layout = f.store.activeLayout();
    PaneAreaDrag drag(f, ids[0]);
    drag.press();
    // Four pixels each way stay below the distance that makes a drag active; the 40 used in the
    // test above are beyond it. The release must then leave the layout as it was.
    drag.moveTo(drag.start + QPoint(4, 4));
    QVERIFY(!f.area.isDragActive());
    QVERIFY(!f.area.visiblePreview());
    QVERIFY(!QGuiApplication::overrideCursor());
    drag.release();
    QCOMPARE(f.store.activeLayout(), layout);
}

void PaneAreaViewTest::noOpDropShowsNoPreview()
{
    PaneAreaFixture f;
    const auto ids = f.project("/tmp/a", 2);
    QWindow* window = f.area.windowHandle();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const auto layout = f.store.activeLayout();
    TerminalPaneView* right = f.terminalPane(ids[1]);
    PaneAreaDrag drag(f, ids[0]);
    drag.press();
    // A first move downwards makes the drag active before the pointer reaches the target, so the
    // missing preview can't be explained by a drag that never began.
    drag.moveTo(drag.start + QPoint(0, 100));
    drag.moveTo(right->mapTo(&f.area, QPoint(20, right->height() / 2))); // the left edge of the right pane
    QVERIFY(f.area.isDragActive());
    QCOMPARE(f.area.dragTarget()->edge, DropEdge::Left);
    // The left pane dropped at the left edge of its right neighbour would end up where it already
    // is. There is a target, but no preview promises a change, and the release makes none.
    QVERIFY(!f.area.visiblePreview());
    drag.release();
    QCOMPARE(f.store.activeLayout(), layout);
    QVERIFY(!QGuiApplication::overrideCursor());
}

void PaneAreaViewTest::escapeCancelsAndNeverReachesTheTerminal()
{
    PaneAreaFixture f;
    const auto ids = f.project("/tmp/a", 2);
    QWindow* window = f.area.windowHandle();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    f.area.activateWindow();
    TalvoTerminalView* terminal = f.terminalPane(ids[1])->terminal();
    terminal->setFocus();
    QTRY_VERIFY(terminal->hasFocus());
    const auto layout = f.store.activeLayout();
    // The press on the header focuses the dragged pane's terminal.
    QSignalSpy input(f.terminalPane(ids[0])->terminal(), &TalvoTerminalView::inputSent);
    // Two spies, because focus moves from one terminal to the other at the press, and the key must
    // turn up in neither.
    QSignalSpy other(terminal, &TalvoTerminalView::inputSent);
    PaneAreaDrag drag(f, ids[0]);
    drag.press();
    QTRY_VERIFY(f.terminalPane(ids[0])->terminal()->hasFocus());
    drag.moveTo(paneAreaCenterOf(f.area.existingPane(ids[1]), &f.area));
    QVERIFY(f.area.visiblePreview());
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(!f.area.hasDrag());
    QVERIFY(!f.area.visiblePreview());
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(input.count() + other.count(), 0);
    // The button is still down after Escape. Letting it go over the other pane must no longer move
    // anything.
    drag.release();
    QCOMPARE(f.store.activeLayout(), layout);
    // Without a drag, Escape is the program's.
    QTest::keyClick(window, Qt::Key_Escape);
    // The dragged pane's terminal still has the focus, so the same key now arrives there, exactly
    // once. This also proves that the spy would have caught a leak above.
    QCOMPARE(input.count(), 1);
}

void PaneAreaViewTest::addedSessionCancelsTheDrag()
{
    PaneAreaFixture f;
    const auto other = f.project("/tmp/other", 1);
    const auto ids = f.project("/tmp/a", 2);
    QWindow* window = f.area.windowHandle();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    PaneAreaDrag drag(f, ids[0]);
    drag.press();
    drag.moveTo(drag.start + QPoint(200, 200));
    QVERIFY(f.area.isDragActive());
    // A process that merely ends keeps the drag.
    f.store.processExited(ids[1], 0);
    f.adapter.flush();
    QVERIFY(f.area.isDragActive());
    f.store.addSession(f.store.session(other[0])->projectID, SessionKind::Shell);
    // Back to the dragged pane's project before the flush, so the area sees its own panes
    // unchanged. What ends the drag is the new session itself, although it belongs to another
    // project.
    f.store.activateProject(f.store.session(ids[0])->projectID);
    f.adapter.flush();
    QVERIFY(!f.area.hasDrag());
    QVERIFY(!QGuiApplication::overrideCursor());
    // Completes the press, so that no button is left down in Qt's record of the mouse for the next
    // test.
    drag.release();
}

// The drag and the input routing are the area's helpers: with the area gone
// in the middle of a drag, the cursor is the application's again and the
// window's later input reaches nothing of it.
void PaneAreaViewTest::areaGoneMidDragGivesTheCursorBackAndHearsNoMore()
{
    PaneAreaFixture f;
    const auto ids = f.project("/tmp/a", 2);
    // A plain window holds a second area on the same store. It outlives that area, so events can
    // still be sent to it after the deletion. PaneAreaDrag doesn't fit here, as it is tied to the
    // fixture's own area.
    QWidget window;
    window.resize(900, 600);
    auto* area = new PaneAreaView(f.adapter, f.themes, nullptr, [&f](const Uuid& id) {
        return new TerminalPaneView(id, nullptr, f.adapter, f.themes, f.preferences);
    }, &window);
    area->setGeometry(window.rect());
    window.show();
    QWindow* handle = window.windowHandle();
    QVERIFY(QTest::qWaitForWindowExposed(handle));
    const QPoint start = area->existingPane(ids[0])->header()->mapTo(&window, QPoint(60, 16));
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    QTest::mouseMove(handle, start + QPoint(200, 200));
    QVERIFY(area->isDragActive());
    QVERIFY(QGuiApplication::overrideCursor());
    // The override cursor belongs to the whole application. If the area took it along unrestored,
    // each window would keep the drag cursor.
    delete area;
    QVERIFY(!QGuiApplication::overrideCursor());
    const auto layout = f.store.activeLayout();
    // The rest of the gesture, plus an Escape, arrives after the area is gone. A filter still
    // installed would run on a deleted object here, or complete the move.
    QTest::mouseMove(handle, start + QPoint(220, 220));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(220, 220));
    QTest::keyClick(handle, Qt::Key_Escape);
    QCOMPARE(f.store.activeLayout(), layout);
}

void PaneAreaViewTest::editingChords_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("alternate");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("bytes");
    using K = PaneEditingKeys::Effect::Kind;
    // Test columns need registered types, so keys, modifiers and kinds travel as plain integers
    // and are turned back in the test.
    const int shift = Qt::ShiftModifier, alt = Qt::AltModifier, ctrl = Qt::ControlModifier;
    QTest::newRow("Shift+Return is a newline in the prompt") << int(Qt::Key_Return) << shift << false << int(K::Send) << QByteArray("\x1b\r");
    // Enter on the number pad carries its own modifier flag, which must be left out when the chord
    // is matched.
    QTest::newRow("Alt+keypad Enter") << int(Qt::Key_Enter) << int(alt | Qt::KeypadModifier) << false << int(K::Send) << QByteArray("\x1b\r");
    QTest::newRow("Ctrl+Alt+Return is not handled") << int(Qt::Key_Return) << int(ctrl | alt) << false << int(K::None) << QByteArray();
    // The literal is split because a hex escape takes in all hex digits that follow: written in
    // one piece, the b would be read as part of the number.
    QTest::newRow("Alt+Left word back") << int(Qt::Key_Left) << alt << false << int(K::Send) << QByteArray("\x1b" "b");
    QTest::newRow("Ctrl+Right word forward") << int(Qt::Key_Right) << ctrl << false << int(K::Send) << QByteArray("\x1b" "f");
    QTest::newRow("Ctrl+Backspace deletes a word") << int(Qt::Key_Backspace) << ctrl << false << int(K::Send) << QByteArray("\x1b\x7f");
    QTest::newRow("Ctrl+Shift+Backspace to line start") << int(Qt::Key_Backspace) << int(ctrl | shift) << false << int(K::Send) << QByteArray("\x15");
    QTest::newRow("Home is line start") << int(Qt::Key_Home) << 0 << false << int(K::Send) << QByteArray("\x01");
    QTest::newRow("End is line end") << int(Qt::Key_End) << 0 << false << int(K::Send) << QByteArray("\x05");
    // The last flag stands for the alternate screen, where full-screen programs run. The same key
    // that sends a byte in the row for plain Home is left to the program here.
    QTest::newRow("Home on the alternate screen is the program's") << int(Qt::Key_Home) << 0 << true << int(K::None) << QByteArray();
    QTest::newRow("Shift+PageUp pages back") << int(Qt::Key_PageUp) << shift << false << int(K::PageBack) << QByteArray();
    QTest::newRow("Ctrl+Shift+Down pages forward") << int(Qt::Key_Down) << int(ctrl | shift) << false << int(K::PageForward) << QByteArray();
    QTest::newRow("Shift+End jumps to the newest") << int(Qt::Key_End) << shift << false << int(K::JumpToBottom) << QByteArray();
    QTest::newRow("plain Left is the program's") << int(Qt::Key_Left) << 0 << false << int(K::None) << QByteArray();
    QTest::newRow("Meta+Left is not a chord") << int(Qt::Key_Left) << int(Qt::MetaModifier) << false << int(K::None) << QByteArray();
}

void PaneAreaViewTest::editingChords()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, alternate);
    QFETCH(int, kind);
    QFETCH(QByteArray, bytes);
    const auto effect = PaneEditingKeys::effect(key, Qt::KeyboardModifiers(modifiers), alternate);
    QCOMPARE(int(effect.kind), kind);
    // Rows that send nothing expect empty bytes too, so an effect of another kind that still
    // carried bytes would fail.
    QCOMPARE(QByteArray::fromStdString(effect.bytes), bytes);
}

void PaneAreaViewTest::chordReachesTheTerminalThroughTheWindow()
{
    PaneAreaFixture f;
    const auto ids = f.project("/tmp/a", 1);
    QWindow* window = f.area.windowHandle();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    f.area.activateWindow();
    TalvoTerminalView* terminal = f.terminalPane(ids[0])->terminal();
    terminal->setFocus();
    QTRY_VERIFY(terminal->hasFocus());
    QList<QByteArray> input;
    // Declared after the list and so destroyed before it, which cuts the connection while the list
    // the lambda writes to still exists.
    QObject receiver;
    connect(terminal, &TalvoTerminalView::inputSent, &receiver, [&input](QByteArrayView bytes) { input << bytes.toByteArray(); });
    QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
    // Comparing the whole list shows that the chord was sent once and that the arrow key's own
    // sequence did not follow it.
    QCOMPARE(input, QList<QByteArray>{QByteArray("\x1b" "b")});
}

void PaneAreaViewTest::pageScrollIsConsumedEvenWithNothingToScroll()
{
    PaneAreaFixture f;
    const auto ids = f.project("/tmp/a", 1);
    QWindow* window = f.area.windowHandle();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    f.area.activateWindow();
    TalvoTerminalView* terminal = f.terminalPane(ids[0])->terminal();
    terminal->setFocus();
    QTRY_VERIFY(terminal->hasFocus());
    QSignalSpy input(terminal, &TalvoTerminalView::inputSent);
    QTest::keyClick(window, Qt::Key_PageUp, Qt::ShiftModifier);
    // With no history the view cannot move, but the key still must not fall through to the
    // program.
    QCOMPARE(input.count(), 0);
    QCOMPARE(terminal->linesAboveBottom(), 0);

    std::string lines;
    for (int i = 0; i < 200; ++i)
        lines += "line " + std::to_string(i) + "\r\n";
    terminal->dataReceived(lines);
    // The output may be processed later, so the check is repeated until there is something to
    // scroll. The lock is held just inside the lambda and freed at its return; kept any longer, it
    // could hold up that processing.
    QTRY_VERIFY([&] {
        const auto core = terminal->lockCore();
        return core->canScroll();
    }());
    QTest::keyClick(window, Qt::Key_PageUp, Qt::ShiftModifier);
    // A page is two rows less than the screen, so two lines stay in sight: with 30 rows it moves
    // by 28.
    QTRY_COMPARE(terminal->linesAboveBottom(), terminal->rows() - 2);
    QCOMPARE(input.count(), 0);
}

void PaneAreaViewTest::copyOnSelect()
{
    // Set before the fixture is built, so that the pane has it from the start. The last part of
    // the test switches it off while the pane lives.
    SettingsStore::setBool(Preferences::kCopyOnSelect, true);
    PaneAreaFixture f;
    const auto ids = f.project("/tmp/a", 1);
    QWindow* window = f.area.windowHandle();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    TerminalPaneView* pane = f.terminalPane(ids[0]);
    TalvoTerminalView* terminal = pane->terminal();
    terminal->dataReceived("alpha beta gamma\r\n");
    QTRY_VERIFY(terminal->allText().contains(QStringLiteral("alpha")));
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A marker text: if it is still there later, nothing was copied in between.
    clipboard->setText(QStringLiteral("before"));
    // "beta" starts at column 6.
    const QPoint onBeta = terminal->mapTo(&f.area, QPoint(int(terminal->cellWidth() * 7.5), int(terminal->lineHeight() / 2)));

    // The point is the middle of column 7, the second letter of "beta". A single click selects
    // nothing, so after a short wait the marker must still be there.
    QTest::mouseClick(window, Qt::LeftButton, {}, onBeta);
    QTest::qWait(50);
    QCOMPARE(clipboard->text(), QStringLiteral("before"));

    QTest::mouseDClick(window, Qt::LeftButton, {}, onBeta);
    QTRY_COMPARE(clipboard->text(), QStringLiteral("beta"));
    QTRY_VERIFY(pane->isNoticeShown());
    QCOMPARE(pane->notice()->text().trimmed(), QStringLiteral("Skopiowano"));

    // The same word again: the selection did not change, nothing is copied.
    clipboard->setText(QStringLiteral("other"));
    // Waits out the double-click interval, or the next press would count as a continuation of the
    // earlier clicks.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    QTest::mouseDClick(window, Qt::LeftButton, {}, onBeta);
    QTest::qWait(50);
    QCOMPARE(clipboard->text(), QStringLiteral("other"));

    SettingsStore::setBool(Preferences::kCopyOnSelect, false);
    terminal->dataReceived("delta\r\n");
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    // The middle of column 1, inside "alpha": a word not selected before, so the unchanged
    // clipboard is due to the setting and not to an unchanged selection.
    const QPoint onAlpha = terminal->mapTo(&f.area, QPoint(int(terminal->cellWidth() * 1.5), int(terminal->lineHeight() / 2)));
    QTest::mouseDClick(window, Qt::LeftButton, {}, onAlpha);
    QTest::qWait(50);
    QCOMPARE(clipboard->text(), QStringLiteral("other"));
}

void PaneAreaViewTest::largeLayoutIsBuiltOnceAndFilledInPlace()
{
    // The tree of a large layout is built in one pass; the panes beyond the
    // first few (and the focused one) follow, each into the place that was
    // kept for it, without another rebuild.
    PaneAreaFixture f;
    constexpr int kCount = ThemedSplitView::kBand * 2 + 20; // the split holds bands
    std::vector<Uuid> ids;
    const int rebuilds = f.area.rebuildCount();
    // The focused session, at index 50, lies beyond the first few panes, so it shows whether the
    // focused pane is given priority.
    f.store.restore(oneRow(kCount, 50, ids));
    f.adapter.flush();
    QCOMPARE(f.area.rebuildCount(), rebuilds + 1);
    ThemedSplitView* split = f.rootSplit();
    QVERIFY(split);
    QCOMPARE(split->count(), kCount);
    // One of the panes made with the tree is the focused one, so the others reach just to index
    // kPanesWithTree - 2. The next index is the first place still waiting.
    QCOMPARE(f.made, PaneAreaView::kPanesWithTree);
    QVERIFY(f.area.existingPane(ids[50]));
    QVERIFY(f.area.existingPane(ids[PaneAreaView::kPanesWithTree - 2]));
    QVERIFY(!f.area.existingPane(ids[PaneAreaView::kPanesWithTree - 1]));
    QCOMPARE(f.area.pendingPaneCount(), kCount - PaneAreaView::kPanesWithTree);

    // The places divide the row evenly already (the dividers at extent × i / n,
    // so the first holds a handle's width more), and name their sessions.
    std::vector<QRect> places;
    // Recorded while most places are still empty, to be compared with the same places once they
    // are filled.
    for (int i = 0; i < kCount; ++i)
        places.push_back(split->childRect(i));
    for (int i = 1; i < kCount; ++i) {
        QCOMPARE(places[i].left(), places[i - 1].right() + 1 + ThemedSplitView::kHandleWidth);
        // Dividers fall on whole pixels, so neighbouring widths may differ by one. The second
        // place is the measure, because the first is wider by a handle.
        QVERIFY2(std::abs(places[i].width() - places[1].width()) <= 1, qPrintable(QString::number(i)));
    }
    QVERIFY(std::abs(places[0].width() - places[1].width() - ThemedSplitView::kHandleWidth) <= 1);
    QCOMPARE(places.back().right() + 1, split->width());
    QStringList named;
    for (const Uuid& id : ids)
        named << QString::fromStdString(id.text()).toUpper();
    // The signature is complete although most panes don't exist yet, so a place must already know
    // its session.
    QCOMPARE(PaneAreaView::signature(split), QStringLiteral("c:") + named.join(QLatin1Char('|')));

    QTRY_COMPARE(f.area.pendingPaneCount(), 0);
    QCOMPARE(f.made, kCount);
    QCOMPARE(f.area.rebuildCount(), rebuilds + 1);
    // The same split object with an unchanged rebuild count: the panes were put into their places
    // one after another, and the tree was not built again.
    QCOMPARE(f.rootSplit(), split);
    for (int i = 0; i < kCount; ++i) {
        auto* shown = qobject_cast<PaneView*>(split->widget(i));
        QVERIFY2(shown, qPrintable(QString::number(i)));
        QCOMPARE(shown->sessionID(), ids[static_cast<std::size_t>(i)]);
        // Putting a pane into its place must not shift it or its neighbours.
        QCOMPARE(split->childRect(i), places[static_cast<std::size_t>(i)]);
        QVERIFY(shown->isVisible());
    }
    QCOMPARE(PaneAreaView::signature(split), QStringLiteral("c:") + named.join(QLatin1Char('|')));
}

void PaneAreaViewTest::restoredPanesWaitForTheFirstFrame()
{
    RestoringPaneArea restoring(m_preferences);
    auto& [store, adapter, appearance, themes, commands, area] = restoring;
    std::vector<Uuid> ids;
    store.restore(oneRow(40, 0, ids));
    adapter.flush();
    const int waiting = 40 - PaneAreaView::kPanesWithTree;
    QCOMPARE(area.pendingPaneCount(), waiting);
    // The loop gets ten chances to make the waiting panes. An unchanged count means that they are
    // really held, not merely slow to come.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(area.pendingPaneCount(), waiting);
    area.holdPanes(false);
    QTRY_COMPARE(area.pendingPaneCount(), 0);
    QCOMPARE(area.paneCount(), 40);
}

void PaneAreaViewTest::largeRestoredTreeWaitsForTheFirstFrame()
{
    // Up to kTreeAfterHold panes the tree stands while the panes are held.
    {
        // The inner block destroys this area before the larger one is built. It holds exactly the
        // limit, so together the two cases test both sides of the boundary.
        RestoringPaneArea restoring(m_preferences);
        std::vector<Uuid> ids;
        restoring.store.restore(oneRow(PaneAreaView::kTreeAfterHold, 0, ids));
        restoring.adapter.flush();
        auto* split = qobject_cast<ThemedSplitView*>(restoring.area.root());
        QVERIFY(split);
        QCOMPARE(split->count(), PaneAreaView::kTreeAfterHold);
    }
    // One more: nothing of the tree is made until the hold ends (the area
    // shows its background); then it is built once, the focused pane among
    // the first made, and every place is filled.
    RestoringPaneArea restoring(m_preferences);
    auto& [store, adapter, appearance, themes, commands, area] = restoring;
    constexpr int kCount = PaneAreaView::kTreeAfterHold + 1;
    // Must lie below the session count and beyond the first few panes; otherwise finding this pane
    // made early would prove nothing.
    constexpr int kFocused = 200;
    std::vector<Uuid> ids;
    store.restore(oneRow(kCount, kFocused, ids));
    adapter.flush();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    QVERIFY(!area.root());
    // Looks at the children as well as the root, since a tree built but kept hidden would already
    // have cost the time that waiting is meant to save.
    QVERIFY(area.findChildren<ThemedSplitView*>().isEmpty());
    QCOMPARE(area.paneCount(), 0);
    QVERIFY(area.isMakingPanes());
    // With no tree, the sessions all count as pending, and the area reports that it is still
    // making panes though it shows none.
    QCOMPARE(area.pendingPaneCount(), kCount);

    QSignalSpy made(&area, &PaneAreaView::panesMade);
    const int rebuilds = area.rebuildCount();
    area.holdPanes(false);
    // Ending the hold builds the tree within the call, not in a later turn of the event loop. The
    // checks up to the pending count rely on that.
    QCOMPARE(area.rebuildCount(), rebuilds + 1);
    auto* split = qobject_cast<ThemedSplitView*>(area.root());
    QVERIFY(split);
    QCOMPARE(split->count(), kCount);
    QVERIFY(split->isVisible());
    QVERIFY(area.existingPane(ids[kFocused]));
    QCOMPARE(area.pendingPaneCount(), kCount - PaneAreaView::kPanesWithTree);
    // The signal marks the end of the filling and comes once, not once for each pane. When it has
    // arrived, nothing may be pending.
    QTRY_COMPARE(made.count(), 1);
    QCOMPARE(area.pendingPaneCount(), 0);
    QCOMPARE(area.paneCount(), kCount);
    QCOMPARE(area.rebuildCount(), rebuilds + 1);
    QStringList named;
    for (const Uuid& id : ids)
        named << QString::fromStdString(id.text()).toUpper();
    QCOMPARE(PaneAreaView::signature(split), QStringLiteral("c:") + named.join(QLatin1Char('|')));
}

void PaneAreaViewTest::dividerDragMovesOnlyItsNeighbours()
{
    QWidget holder;
    holder.resize(600, 100);
    auto* split = new ThemedSplitView(Qt::Horizontal, &holder);
    for (int i = 0; i < 4; ++i) {
        auto* child = new QWidget;
        // The minimum is what the second drag below runs into.
        child->setMinimumWidth(50);
        split->addWidget(child);
    }
    split->setGeometry(0, 0, 600, 100);
    holder.show();
    QVERIFY(QTest::qWaitForWindowExposed(&holder));
    PaneAreaView::equalize(split);
    const QList<int> before = split->sizes();
    // Handle i lies in front of child i, so this one divides children 1 and 2.
    QWidget* handle = split->handle(2);
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(2, 50));
    QTest::mouseMove(handle, QPoint(42, 50));
    // Positions are relative to the handle, which has moved by now, so the release lies further
    // right than the last move did. The sizes below still show a shift of 40: just the move
    // counts.
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(42, 50));
    QList<int> after = split->sizes();
    QCOMPARE(after[0], before[0]);
    QCOMPARE(after[1], before[1] + 40);
    QCOMPARE(after[2], before[2] - 40);
    QCOMPARE(after[3], before[3]);
    QCOMPARE(split->widget(2)->geometry().left(), split->widget(1)->geometry().right() + 1 + ThemedSplitView::kHandleWidth);

    // Far past its neighbour: that one keeps its minimum.
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(2, 50));
    QTest::mouseMove(handle, QPoint(400, 50));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(400, 50));
    after = split->sizes();
    // Children 1 and 2 share a fixed sum. Child 2 stops at its minimum of 50 and child 1 takes the
    // rest, while child 3 is not pushed along.
    QCOMPARE(after[2], 50);
    QCOMPARE(after[1], before[1] + before[2] - 50);
    QCOMPARE(after[3], before[3]);

    // A resize shares the new extent in proportion, to the last pixel.
    split->setGeometry(0, 0, 300, 100);
    // Halving the width leaves fractions to round. The last child must end exactly at 300, with
    // neither a gap nor an overhang.
    QCOMPARE(split->widget(3)->geometry().right() + 1, 300);
}

void PaneAreaViewTest::splitAndHandlesHaveQtsRoles()
{
    QWidget holder;
    auto* split = new ThemedSplitView(Qt::Vertical, &holder);
    split->addWidget(new QWidget);
    split->addWidget(new QWidget);
    // The split is never shown here: the roles have to be available from the widgets alone.
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(split);
    QVERIFY(view);
    QCOMPARE(view->role(), QAccessible::Splitter);
    QAccessibleInterface* grip = QAccessible::queryAccessibleInterface(split->handle(1));
    QVERIFY(grip);
    QCOMPARE(grip->role(), QAccessible::Grip);
    // There is no handle in front of the first child, so code that walks the handles has to begin
    // at 1.
    QCOMPARE(split->handle(0), static_cast<QWidget*>(nullptr));
}

QTEST_MAIN(PaneAreaViewTest)
#include "PaneAreaViewTest.moc"
