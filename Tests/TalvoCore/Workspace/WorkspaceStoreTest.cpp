/*
 * Exercises WorkspaceStore through its public calls with googletest: projects, sessions, pane
 * layouts, focus, zoom, costs and change notifications. A test builds its state by adding projects
 * and sessions, applies an operation, then reads the result back through getters, a textual
 * rendering of the layout, or the properties that observers were told about. The store, its
 * adjustable clock and the helpers for titles, layouts and notification counts come with the
 * fixture. Order matters throughout, because adding a project or session also changes the active
 * project and the focus, and later steps build on that. Several tests create a second store, to
 * restore a snapshot or to start without earlier state.
 */
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include "StoreFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

using namespace TalvoCore;
using namespace TalvoCore::Workspace;

namespace {

using Costs::ConversationCost;
using Costs::TokenUsage;

class WorkspaceStoreTest : public TalvoTest::StoreFixture {
protected:
    // Leaves the title, the pane to split and the axis to the store's defaults, so a new pane
    // lands beside the focused one, and repeated calls on one project build columns in call order.
    // Only the id is returned, so later state has to be asked of the store again.
    Support::Uuid add(const Project& project, SessionKind kind = SessionKind::Claude)
    {
        return store.addSession(project.id, kind).id;
    }
};

TEST_F(WorkspaceStoreTest, AddingProjectsStandardizesPaths)
{
    // The folder does not exist, so the expected path follows from the text alone: "b/.." cancels
    // out and the trailing slash goes. The next call spells the same folder with "/./" and must
    // end at the same string, because that string decides whether a project already exists.
    const Project first = store.addProject("/nonexistent-talvo/b/../c/", "Pierwszy");
    EXPECT_EQ(first.path, "/nonexistent-talvo/c");
    EXPECT_EQ(first.name, "Pierwszy");
    const Project again = store.addProject("/nonexistent-talvo/./c", "Inna nazwa");
    EXPECT_EQ(again, first) << "same folder: the existing project, its name kept";
    EXPECT_EQ(store.projects().size(), 1u);

    struct Case {
        const char* path;
        const char* standardized;
        const char* name;
    };
    // Without a given name the project takes the last component of the standardized path, not of
    // the typed one: "/nonexistent-talvo/y/.." becomes "/nonexistent-talvo" and is named
    // "nonexistent-talvo". The root has no last component and is named "/".
    const Case cases[] = {
        {"/", "/", "/"},
        {"/nonexistent-talvo/x/", "/nonexistent-talvo/x", "x"},
        {"/nonexistent-talvo/y/..", "/nonexistent-talvo", "nonexistent-talvo"},
        {"/nonexistent-talvo//z", "/nonexistent-talvo/z", "z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Project project = store.addProject(c.path);
        EXPECT_EQ(project.path, c.standardized);
        EXPECT_EQ(project.name, c.name);
        EXPECT_EQ(store.activeProjectID(), project.id);
    }

    // A relative path is resolved against the process's working directory, so the expected value
    // is computed at run time instead of being written out.
    const Project relative = store.addProject("relative-talvo-dir");
    EXPECT_EQ(relative.path, (std::filesystem::current_path() / "relative-talvo-dir").lexically_normal().string());
    EXPECT_EQ(store.addProject("", "").name, "") << "a given name is used unchanged, also when empty";
}

TEST_F(WorkspaceStoreTest, SymbolicLinksNameTheFolderTheyPointTo)
{
    // The random part keeps runs that share the temporary directory from meeting in the same
    // folder.
    const auto root = std::filesystem::temp_directory_path() / ("talvo-store-" + Support::Uuid::random().text());
    std::filesystem::create_directories(root / "real");
    std::filesystem::create_directory_symlink(root / "real", root / "link");
    const Project viaLink = store.addProject((root / "link").string());
    // Compared with the canonical form because the temporary directory may itself lie behind a
    // symbolic link, as it does on macOS; comparing with root / "real" would fail there.
    EXPECT_EQ(viaLink.path, std::filesystem::canonical(root / "real").string());
    EXPECT_EQ(store.addProject((root / "real/").string()).id, viaLink.id);
    // The checks above are EXPECT, not ASSERT, so a mismatch still lets the body get here and
    // remove the folder.
    std::filesystem::remove_all(root);
}

TEST_F(WorkspaceStoreTest, DefaultTitlesCountWhatExists)
{
    const Project p = store.addProject("/p");
    // Declarators in one statement are initialized from left to right, so c1, c2 and c3 are
    // created in that order and the expected numbers are fixed.
    const Support::Uuid c1 = add(p), c2 = add(p), c3 = add(p);
    const Support::Uuid s1 = add(p, SessionKind::Shell), s2 = add(p, SessionKind::Shell);
    const Support::Uuid f1 = add(p, SessionKind::File);
    EXPECT_EQ(title(c1), "Claude");
    EXPECT_EQ(title(c2), "Claude 2");
    EXPECT_EQ(title(c3), "Claude 3");
    EXPECT_EQ(title(s1), "zsh");
    EXPECT_EQ(title(s2), "zsh 2");
    EXPECT_EQ(title(f1), "Plik");
    // The number is the count of existing sessions of that kind plus one, not the first free
    // number. With "Claude" and "Claude 3" left the count is two, so the new one becomes "Claude
    // 3" again. Titles can therefore repeat, and only ids identify a session.
    store.closeSession(c2);
    EXPECT_EQ(title(add(p)), "Claude 3") << "a second Claude 3";
    const Project other = store.addProject("/q");
    EXPECT_EQ(title(add(other)), "Claude") << "counted per project";
    // A title given at creation is stored with its spaces, unlike one given through renameSession,
    // which is trimmed.
    EXPECT_EQ(store.addSession(other.id, SessionKind::Claude, std::string("  mój  ")).title, "  mój  ");
}

TEST_F(WorkspaceStoreTest, NewSessionsStartFreshWithTheClock)
{
    const Project p = store.addProject("/p");
    // The clock is moved between the calls so that stateSince shows when each session was made:
    // 5000 for the first, 6000 for the second. A Claude session begins as starting, the other
    // kinds as idle.
    clock = 5000;
    const Session claude = store.addSession(p.id, SessionKind::Claude);
    clock = 6000;
    const Session shell = store.addSession(p.id, SessionKind::Shell, std::nullopt, std::nullopt, SplitAxis::Rows,
                                           std::string("ignored-for-shell-but-kept"));
    const Session file = store.addSession(p.id, SessionKind::File);
    EXPECT_EQ(claude.state, SessionState::starting());
    EXPECT_EQ(claude.stateSince, 5000);
    EXPECT_EQ(shell.state, SessionState::idle());
    EXPECT_EQ(shell.stateSince, 6000);
    EXPECT_EQ(file.state, SessionState::idle());
    EXPECT_FALSE(claude.claudeSessionID);
    EXPECT_FALSE(claude.titleIsCustom);
    EXPECT_FALSE(file.filePath);
    EXPECT_EQ(store.session(claude.id), claude);
}

TEST_F(WorkspaceStoreTest, ResumeIDIsKeptOnlyWhenSafe)
{
    const Project p = store.addProject("/p");
    const auto safe = store.addSession(p.id, SessionKind::Claude, std::nullopt, std::nullopt, SplitAxis::Columns,
                                       std::string("120bac0a-1623-40ba-8835-33da3ce021e9"));
    // A refused id does not make the call fail. The session is still created, just without a
    // claudeSessionID, so the caller has to look at the field to learn whether the id was taken.
    const auto unsafe = store.addSession(p.id, SessionKind::Claude, std::nullopt, std::nullopt, SplitAxis::Columns,
                                         std::string("x' ; touch pwned ; '"));
    EXPECT_EQ(safe.claudeSessionID, "120bac0a-1623-40ba-8835-33da3ce021e9");
    EXPECT_FALSE(unsafe.claudeSessionID);
}

// The pane to split is chosen in steps: the splitting argument if it lies in the project, else the
// focused pane if it does, else the project's last pane. A split along the axis of the surrounding
// group joins that group, which is why three columns stay one flat list; a split along the other
// axis nests a new group.
TEST_F(WorkspaceStoreTest, WhereANewPaneGoes)
{
    const Project p = store.addProject("/p");
    const Support::Uuid a = add(p);
    EXPECT_EQ(layoutOf(p.id), "Claude") << "a project without a layout gets a single pane";
    const Support::Uuid b = add(p);
    const Support::Uuid c = add(p);
    EXPECT_EQ(layoutOf(p.id), "columns[Claude, Claude 2, Claude 3]");

    // Focus is moved off the last pane, so the result tells "after the focused pane" apart from
    // "at the end".
    store.focus(b);
    store.addSession(p.id, SessionKind::Shell);
    EXPECT_EQ(layoutOf(p.id), "columns[Claude, Claude 2, zsh, Claude 3]") << "split off the focused pane";

    const Project q = store.addProject("/q");
    const Support::Uuid x = add(q);
    // Neither candidate lies in p: x is a pane of q, and it also holds the focus. The fallback is
    // the last pane of p, "Claude 3", which is split into rows.
    store.addSession(p.id, SessionKind::Shell, std::nullopt, x, SplitAxis::Rows);
    EXPECT_EQ(layoutOf(p.id), "columns[Claude, Claude 2, zsh, rows[Claude 3, zsh 2]]")
        << "focus in another project and a splitting pane of another project: the last pane";

    // The previous call left the focus on its new pane, "zsh 2". Splitting a, the first pane,
    // shows that the argument is looked at before the focus.
    store.addSession(p.id, SessionKind::Shell, std::nullopt, a, SplitAxis::Rows);
    EXPECT_EQ(layoutOf(p.id), "columns[rows[Claude, zsh 3], Claude 2, zsh, rows[Claude 3, zsh 2]]")
        << "the splitting argument wins over the focus";
    (void)c;
}

TEST_F(WorkspaceStoreTest, AddingASessionActivatesItsProjectAndEndsZoom)
{
    const Project p = store.addProject("/p");
    const Support::Uuid a = add(p);
    const Project q = store.addProject("/q");
    const Support::Uuid x = add(q);
    // The zoom is set on a pane of q, so the coming add to p has to change the active project, the
    // focus and the zoom together.
    store.toggleZoom();
    EXPECT_EQ(store.zoomedSessionID(), x);

    const Support::Uuid b = add(p);
    EXPECT_EQ(store.activeProjectID(), p.id);
    EXPECT_EQ(store.focusedSessionID(), b);
    EXPECT_FALSE(store.zoomedSessionID());
    EXPECT_EQ(layoutOf(p.id), "columns[Claude, Claude 2]");
    (void)a;
}

TEST_F(WorkspaceStoreTest, AddSessionWritesInOrder)
{
    const Project p = store.addProject("/p");
    add(p);
    const Project q = store.addProject("/q");
    add(q);
    store.toggleZoom();
    std::vector<StoreProperty> order;
    // Each call overwrites the list, so the expectation holds only if the last change names all
    // five properties at once. Observers thus get one change for the whole operation, with the
    // properties in the order they were written.
    store.subscribe([&](const StoreChange& change) { order = change.properties; });
    // Adding to the inactive project while a pane of the active one is zoomed
    // writes everything.
    add(p);
    EXPECT_EQ(order, (std::vector<StoreProperty>{StoreProperty::Sessions, StoreProperty::Layouts,
                                                 StoreProperty::ZoomedSessionID, StoreProperty::ActiveProjectID,
                                                 StoreProperty::FocusedSessionID}));
}

TEST_F(WorkspaceStoreTest, ActivationSettlesFocusAndZoom)
{
    const Project p = store.addProject("/p");
    const Support::Uuid a = add(p);
    const Support::Uuid b = add(p);
    const Project q = store.addProject("/q");
    EXPECT_EQ(store.activeProjectID(), q.id);
    EXPECT_FALSE(store.focusedSessionID()) << "a project without layout focuses nothing";
    const Support::Uuid x = add(q);
    store.focus(b);
    store.toggleZoom();
    store.activateProject(q.id);
    EXPECT_EQ(store.focusedSessionID(), x) << "the first pane of the activated project";
    EXPECT_FALSE(store.zoomedSessionID()) << "the zoom belonged to the other project";
    store.activateProject(Support::Uuid::random());
    EXPECT_EQ(store.activeProjectID(), q.id) << "unknown ids do nothing";
    // Focusing b makes p active again. Adding the known path "/p" then activates a project that
    // already holds the focus, so b stays focused instead of the first pane, a.
    store.focus(b);
    store.addProject("/p");
    EXPECT_EQ(store.focusedSessionID(), b) << "a focus inside the project stays";
    (void)a;
}

TEST_F(WorkspaceStoreTest, OpenFileKeepsOneFileViewPerProject)
{
    const Project p = store.addProject("/p");
    const Support::Uuid a = add(p);
    const Session first = store.openFile(p.id, "/p/src/main.cpp", false);
    EXPECT_EQ(first.title, "main.cpp");
    EXPECT_EQ(first.filePath, "/p/src/main.cpp");
    EXPECT_FALSE(first.showDiff);
    // A rename marks the title as custom, which holds back applyAutoTitle. Opening another file
    // replaces the title all the same, because the reused view now shows a different file.
    store.renameSession(first.id, "Mój plik");
    // Focus is taken away from the file view first, so the later check proves that openFile brings
    // it back when it reuses a view.
    store.focus(a);
    const Session second = store.openFile(p.id, "/p/README.md", true);
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(second.title, "README.md") << "whatever titleIsCustom says";
    EXPECT_EQ(second.filePath, "/p/README.md");
    EXPECT_TRUE(second.showDiff);
    EXPECT_EQ(store.session(first.id), second);
    EXPECT_EQ(store.focusedSessionID(), first.id);
    EXPECT_EQ(layoutOf(p.id), "columns[Claude, README.md]") << "no second pane";
    EXPECT_EQ(store.sessionsIn(p.id).size(), 2u);

    // A name that would pose as another: its title shows the override, its
    // path keeps the file's very bytes, in both the new view and the reused one.
    const Session posing = store.openFile(p.id, "/p/b\u202Etxt.exe", false);
    EXPECT_EQ(posing.title, "b?txt.exe");
    EXPECT_EQ(posing.filePath, "/p/b\u202Etxt.exe");
    const Project q = store.addProject("/q");
    // The byte 0xff can never occur in UTF-8 and becomes U+FFFD in the title, and the direction
    // control U+2067 becomes "?". This project has no file view yet, so the path through a new
    // view is covered here; the previous call covered the reused one.
    const Session raw = store.openFile(q.id, "/q/\xff\u2067x", true);
    EXPECT_EQ(raw.title, "\uFFFD?x");
    EXPECT_EQ(raw.filePath, "/q/\xff\u2067x");
}

TEST_F(WorkspaceStoreTest, FocusingPanesAndNeighbours)
{
    const Project p = store.addProject("/p");
    const Support::Uuid a = add(p);
    const Support::Uuid b = add(p);
    // Splitting b into rows gives a tree with both axes. Pane numbers start at 1 and follow the
    // tree depth first: a is 1, b is 2, c is 3.
    const Support::Uuid c = store.addSession(p.id, SessionKind::Claude, std::nullopt, b, SplitAxis::Rows).id;
    EXPECT_EQ(layoutOf(p.id), "columns[Claude, rows[Claude 2, Claude 3]]");
    store.focusPane(1);
    EXPECT_EQ(store.focusedSessionID(), a);
    // With three panes, 0 and 4 lie outside the valid range of 1 to 3.
    store.focusPane(0);
    store.focusPane(4);
    EXPECT_EQ(store.focusedSessionID(), a) << "numbers outside the panes do nothing";
    // Both b and c lie to the right of a; the upper one is chosen. Going down from c finds no
    // neighbour, so the focus stays and does not wrap.
    store.focusNeighbor(Direction::Right);
    EXPECT_EQ(store.focusedSessionID(), b);
    store.focusNeighbor(Direction::Down);
    EXPECT_EQ(store.focusedSessionID(), c);
    store.focusNeighbor(Direction::Down);
    EXPECT_EQ(store.focusedSessionID(), c);
    EXPECT_EQ(store.paneNumber(c), 3);
    EXPECT_EQ(store.paneNumber(Support::Uuid::random()), std::nullopt);
}

// The store keeps its pane numbers and session positions by id; after every
// kind of change they must say what a walk of the active layout and of the
// session list says.
TEST_F(WorkspaceStoreTest, LookupsByIdFollowEveryChange)
{
    // Recomputes each answer the slow way and compares it with the lookup. A session's number is
    // its index in paneIDs() plus one, and none if the active layout lacks it. The store is a
    // parameter so that a restored one can be checked too. A failed ASSERT leaves only this
    // lambda, so the later steps still run.
    auto expectLookupsAgreeIn = [](const WorkspaceStore& store, const char* step) {
        SCOPED_TRACE(step);
        const auto layout = store.activeLayout();
        const std::vector<Support::Uuid> panes = layout ? layout->paneIDs() : std::vector<Support::Uuid>{};
        for (const Session& session : store.sessions()) {
            const auto at = std::find(panes.begin(), panes.end(), session.id);
            const std::optional<int> walked =
                at == panes.end() ? std::nullopt : std::optional<int>(static_cast<int>(at - panes.begin()) + 1);
            EXPECT_EQ(store.paneNumber(session.id), walked) << session.title;
            const auto found = store.session(session.id);
            ASSERT_TRUE(found.has_value()) << session.title;
            EXPECT_EQ(found->title, session.title);
        }
        for (const Project& project : store.projects()) {
            const auto found = store.project(project.id);
            ASSERT_TRUE(found.has_value()) << project.path;
            EXPECT_EQ(found->path, project.path);
        }
    };
    auto expectLookupsAgree = [&](const char* step) { expectLookupsAgreeIn(store, step); };
    const Project p = store.addProject("/p");
    const Support::Uuid a = add(p);
    const Support::Uuid b = add(p);
    // The lookups are asked between all the changes on purpose: an answer that was never asked for
    // could not go stale, and a missing update would go unnoticed.
    expectLookupsAgree("numbers asked before more panes come");
    const Support::Uuid c = store.addSession(p.id, SessionKind::Shell, std::nullopt, a, SplitAxis::Rows).id;
    const Support::Uuid d = add(p);
    expectLookupsAgree("a pane split in before the others");
    store.movePane(b, a, DropEdge::Left);
    expectLookupsAgree("a pane moved to the front");
    store.movePane(a, d, DropEdge::Center);
    expectLookupsAgree("two panes swapped");
    store.closeSession(c);
    EXPECT_FALSE(store.session(c).has_value());
    EXPECT_EQ(store.paneNumber(c), std::nullopt);
    expectLookupsAgree("a session in the middle closed");

    const Project q = store.addProject("/q");
    const Support::Uuid x = add(q);
    expectLookupsAgree("another project active");
    EXPECT_EQ(store.paneNumber(x), 1);
    EXPECT_EQ(store.paneNumber(a), std::nullopt) << "panes of a project not shown have no number";
    store.focus(d);
    expectLookupsAgree("the first project active again");
    // The new project becomes active and has no layout, so every existing session must now be
    // without a number. Closing q next takes a project out of the middle of the list, which shifts
    // the position of r.
    const Project r = store.addProject("/r");
    expectLookupsAgree("a third project");
    store.closeProject(q.id);
    EXPECT_FALSE(store.session(x).has_value());
    EXPECT_FALSE(store.project(q.id).has_value());
    expectLookupsAgree("a project closed");
    store.closeProject(r.id);
    EXPECT_FALSE(store.project(r.id).has_value());
    expectLookupsAgree("the last project closed");
    // Finding b with its own title shows that its id still leads to the right entry after sessions
    // before and after it were removed.
    EXPECT_EQ(store.session(b)->title, "Claude 2");

    WorkspaceStore restored([] { return 0.0; }, "zsh");
    restored.paneNumber(a); // asked while empty: the restore must not leave that answer behind
    // The snapshot keeps the session ids, so a can be looked up in both stores and must have the
    // same number.
    restored.restore(store.snapshot());
    expectLookupsAgreeIn(restored, "a restored store");
    EXPECT_EQ(restored.paneNumber(a), store.paneNumber(a));
}

TEST_F(WorkspaceStoreTest, FocusActivatesAndEndsAnotherPanesZoom)
{
    const Project p = store.addProject("/p");
    const Support::Uuid a = add(p);
    const Support::Uuid b = add(p);
    const Project q = store.addProject("/q");
    const Support::Uuid x = add(q);
    store.focus(a);
    store.toggleZoom();
    store.focus(a);
    EXPECT_EQ(store.zoomedSessionID(), a) << "focusing the zoomed pane keeps the zoom";
    EXPECT_TRUE(store.isVisible(a));
    EXPECT_FALSE(store.isVisible(b)) << "hidden behind the zoom";
    EXPECT_FALSE(store.isVisible(x)) << "another project";
    store.focus(x);
    EXPECT_EQ(store.activeProjectID(), q.id);
    EXPECT_FALSE(store.zoomedSessionID());
    EXPECT_FALSE(store.isVisible(Support::Uuid::random()));
}

TEST_F(WorkspaceStoreTest, CyclingFollowsProjectsThenCreation)
{
    const Project p = store.addProject("/p");
    const Support::Uuid a = add(p);
    const Project q = store.addProject("/q");
    const Support::Uuid x = add(q);
    // Makes creation order (a, x, b) differ from cycling order (a, b, x). Stepping back from x
    // must therefore give b; following creation alone would give a.
    const Support::Uuid b = add(*store.project(p.id)); // created after x, listed with p
    store.focus(x);
    store.cycleSession(true);
    EXPECT_EQ(store.focusedSessionID(), a) << "last session of the last project wraps to the first";
    EXPECT_EQ(store.activeProjectID(), p.id);
    store.cycleSession(false);
    EXPECT_EQ(store.focusedSessionID(), x);
    store.cycleSession(false);
    EXPECT_EQ(store.focusedSessionID(), b);
    store.closeSession(b);
    store.closeSession(x);
    store.closeSession(a);
    store.cycleSession(true);
    EXPECT_FALSE(store.focusedSessionID()) << "nothing to cycle";
}

TEST_F(WorkspaceStoreTest, CyclingWithNothingFocusedStartsAtTheFirst)
{
    // Both directions must land on a. Each pass gets its own store, since the first cycle sets a
    // focus and the second pass needs none.
    for (bool forward : {true, false}) {
        SCOPED_TRACE(forward);
        WorkspaceStore fresh([] { return 0.0; }, "zsh");
        const Project p = fresh.addProject("/p");
        const Support::Uuid a = fresh.addSession(p.id, SessionKind::Claude).id;
        fresh.addSession(p.id, SessionKind::Claude);
        // Adding a project activates it, and having no layout it focuses nothing. That is how the
        // test reaches a state with sessions but no focus.
        fresh.addProject("/q");
        ASSERT_FALSE(fresh.focusedSessionID());
        fresh.cycleSession(forward);
        EXPECT_EQ(fresh.focusedSessionID(), a);
    }
}

TEST_F(WorkspaceStoreTest, NextWaitingSession)
{
    const Project p = store.addProject("/p");
    const Support::Uuid a = add(p), b = add(p), c = add(p);
    EXPECT_FALSE(store.nextWaitingSessionID()) << "none waits";
    // Goes through handle, as a hook message would, instead of setting the state directly; the
    // session is named by the text form of its id.
    auto wait = [&](const Support::Uuid& id) {
        Claude::BridgeMessage message;
        message.session = id.text();
        message.event = "Notification";
        message.message = "Czekam";
        store.handle(message);
    };
    wait(b);
    // The search begins after the focused session and ends with it: from b the order is c, a, b.
    // With only b waiting the answer is b; once a waits too, a is met first. Focusing a session
    // does not end its waiting.
    store.focus(b);
    EXPECT_EQ(store.nextWaitingSessionID(), b) << "the focused one comes last";
    wait(a);
    EXPECT_EQ(store.nextWaitingSessionID(), a) << "wraps around past the end";
    store.focus(c);
    EXPECT_EQ(store.nextWaitingSessionID(), a);
    EXPECT_EQ(store.waitingCount(), 2);
    WorkspaceStore empty;
    EXPECT_FALSE(empty.nextWaitingSessionID());
}

// The count of waiting sessions is kept as states change, not counted at
// each asking: it follows every way a waiting session comes and goes.
TEST_F(WorkspaceStoreTest, WaitingCountFollowsEveryChange)
{
    const Project p = store.addProject("/p");
    const Project q = store.addProject("/q");
    const Support::Uuid a = add(p), b = add(p), c = add(p), d = add(q), e = add(q);
    const auto message = [](const Support::Uuid& id, const char* event) {
        Claude::BridgeMessage hook;
        hook.session = id.text();
        hook.event = event;
        hook.message = "Czekam";
        return hook;
    };
    // Counts the list afresh as a reference for the kept number. The two iterators come from
    // separate calls, so sessions() has to refer to the same list both times.
    const auto counted = [this] {
        return static_cast<int>(std::count_if(store.sessions().begin(), store.sessions().end(),
                                               [](const Session& s) { return s.state.is<SessionState::Waiting>(); }));
    };
    // The steps run in this order on one store and build on each other. If each does what its
    // label says, the count goes 3, 3, 2, 1, 1, 1, 1, 0, 0: the repeated notification must not
    // count a twice, and closing q must take off d, which still waits.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"three wait", [&] { for (const auto& id : {a, b, d}) store.handle(message(id, "Notification")); }},
        {"one waits again", [&] { store.handle(message(a, "Notification")); }},
        {"one works", [&] { store.handle(message(b, "UserPromptSubmit")); }},
        {"one ends", [&] { store.processExited(a, 1); }},
        {"one waits, then is interrupted", [&] { store.handle(message(c, "Notification")); store.interrupted(c); }},
        {"one waits, then restarts", [&] { store.handle(message(e, "Notification")); store.restarted(e); }},
        {"one waits and is closed", [&] { store.handle(message(b, "Notification")); store.closeSession(b); }},
        {"a waiting one's project is closed", [&] { store.closeProject(q.id); }},
        {"a new one", [&] { add(p); }},
    };
    for (const auto& [name, step] : steps) {
        step();
        EXPECT_EQ(store.waitingCount(), counted()) << name;
    }
    EXPECT_EQ(store.waitingCount(), 0);

    WorkspaceStore restored([] { return 0.0; }, "zsh");
    restored.restore(store.snapshot());
    EXPECT_EQ(restored.waitingCount(), 0) << "restored sessions begin afresh";
}

TEST_F(WorkspaceStoreTest, NextWaitingWithNothingFocusedStartsAtTheFirst)
{
    const Project p = store.addProject("/p");
    const Support::Uuid a = add(p), b = add(p);
    for (const Support::Uuid& id : {a, b}) {
        Claude::BridgeMessage message;
        // The message text is left unset here, and the session still counts as waiting.
        message.session = id.text();
        message.event = "Notification";
        store.handle(message);
    }
    store.addProject("/q");
    ASSERT_FALSE(store.focusedSessionID());
    EXPECT_EQ(store.nextWaitingSessionID(), a);
}

TEST_F(WorkspaceStoreTest, ZoomAndDiff)
{
    store.toggleZoom();
    EXPECT_FALSE(store.zoomedSessionID()) << "nothing focused, nothing zoomed";
    const Project p = store.addProject("/p");
    const Support::Uuid a = add(p);
    store.toggleZoom();
    EXPECT_EQ(store.zoomedSessionID(), a);
    store.toggleZoom();
    EXPECT_FALSE(store.zoomedSessionID());

    const Session file = store.openFile(p.id, "/p/x", false);
    store.toggleDiff(file.id);
    EXPECT_TRUE(store.session(file.id)->showDiff);
    store.toggleDiff(file.id);
    EXPECT_FALSE(store.session(file.id)->showDiff);
    // Counting begins here, after the toggles that do change something, so anything told from now
    // on would come from the two calls below.
    countNotifications();
    store.toggleDiff(a);
    store.toggleDiff(Support::Uuid::random());
    EXPECT_EQ(told[StoreProperty::Sessions], 0) << "other kinds and unknown ids do nothing";
}

TEST_F(WorkspaceStoreTest, MovingPanes)
{
    const Project p = store.addProject("/p");
    const Support::Uuid a = add(p), b = add(p), c = add(p);
    store.focus(a);
    store.toggleZoom();
    countNotifications();
    // The pane a already stands directly left of b, so the resulting layout is equal. Checking the
    // size of the record covers all properties, not just the layouts, and the zoom must survive as
    // well.
    store.movePane(a, b, DropEdge::Left);
    EXPECT_EQ(told.size(), 0u) << "a move that changes nothing changes nothing at all";
    EXPECT_EQ(store.zoomedSessionID(), a);

    store.focus(b);
    // Taking c out and putting it before a gives c, a, b. The moved pane also takes the focus from
    // b.
    store.movePane(c, a, DropEdge::Left);
    EXPECT_EQ(layoutOf(p.id), "columns[Claude 3, Claude, Claude 2]");
    EXPECT_EQ(store.focusedSessionID(), c);
    EXPECT_FALSE(store.zoomedSessionID());
    // Without a target pane the edge is that of the whole layout: b leaves the columns and becomes
    // a row above the rest.
    store.movePane(b, std::nullopt, DropEdge::Top);
    EXPECT_EQ(layoutOf(p.id), "rows[Claude 2, columns[Claude 3, Claude]]");
    const Project q = store.addProject("/q");
    add(q);
    store.movePane(a, std::nullopt, DropEdge::Bottom);
    EXPECT_EQ(layoutOf(p.id), "rows[Claude 2, columns[Claude 3, Claude]]") << "only in the active layout";
}

// When the focused pane closes, the focus goes to the pane that takes its place, or to the new
// last one if nothing followed. From a, b, c, closing b gives c, and closing c gives a.
TEST_F(WorkspaceStoreTest, ClosingSessionsMovesTheFocus)
{
    const Project p = store.addProject("/p");
    const Support::Uuid a = add(p), b = add(p), c = add(p);
    store.focus(b);
    store.closeSession(b);
    EXPECT_EQ(store.focusedSessionID(), c) << "the pane that followed";
    store.closeSession(c);
    EXPECT_EQ(store.focusedSessionID(), a) << "the new last pane";
    const Support::Uuid d = add(p);
    store.focus(a);
    store.closeSession(d);
    EXPECT_EQ(store.focusedSessionID(), a) << "an unfocused close leaves the focus";
    store.toggleZoom();
    store.closeSession(a);
    EXPECT_FALSE(store.focusedSessionID());
    EXPECT_FALSE(store.zoomedSessionID());
    // Closing the last pane removes the project's layout entry altogether, so an empty project is
    // one without an entry, not one with an empty layout.
    EXPECT_EQ(store.layouts().count(p.id), 0u);
    EXPECT_EQ(store.activeProjectID(), p.id) << "an emptied project stays active";
    store.closeSession(Support::Uuid::random());
}

TEST_F(WorkspaceStoreTest, ClosingProjects)
{
    const Project p1 = store.addProject("/1");
    const Support::Uuid one = add(p1);
    const Project p2 = store.addProject("/2");
    const Support::Uuid two = add(p2);
    const Project p3 = store.addProject("/3");
    const Support::Uuid threeA = store.addSession(p3.id, SessionKind::Shell).id;
    // This second pane takes the focus within p3. Closing p2 later focuses threeA all the same, so
    // activation picks the first pane and does not return to the one last focused.
    add(p3);

    store.focus(two);
    store.toggleZoom();
    // The choice follows the same pattern as for panes: the next project in the list takes over,
    // or the new last one if there is none. From 1, 2, 3, closing 2 activates 3, and closing 3
    // activates 1.
    store.closeProject(p2.id);
    EXPECT_EQ(store.activeProjectID(), p3.id) << "the project that followed";
    EXPECT_EQ(store.focusedSessionID(), threeA) << "its first pane";
    EXPECT_FALSE(store.zoomedSessionID());
    EXPECT_FALSE(store.session(two));
    EXPECT_EQ(store.layouts().count(p2.id), 0u);
    EXPECT_EQ(store.projects().size(), 2u);

    store.closeProject(p3.id);
    EXPECT_EQ(store.activeProjectID(), p1.id) << "the new last project";
    EXPECT_EQ(store.focusedSessionID(), one);

    const Project p4 = store.addProject("/4");
    const Support::Uuid four = add(p4);
    store.focus(one);
    store.closeProject(p4.id);
    EXPECT_EQ(store.activeProjectID(), p1.id) << "closing another project";
    EXPECT_EQ(store.focusedSessionID(), one);
    EXPECT_FALSE(store.session(four));

    store.closeProject(p1.id);
    EXPECT_FALSE(store.activeProjectID());
    EXPECT_FALSE(store.focusedSessionID());
    EXPECT_TRUE(store.projects().empty());
    EXPECT_TRUE(store.sessions().empty());
    store.closeProject(Support::Uuid::random());
}

TEST_F(WorkspaceStoreTest, RenamingAndAutomaticTitles)
{
    const Project p = store.addProject("/p");
    const Support::Uuid a = add(p);
    store.renameSession(a, "  \t Mój projekt\n ");
    EXPECT_EQ(title(a), "Mój projekt");
    EXPECT_TRUE(store.session(a)->titleIsCustom);
    countNotifications();
    store.applyAutoTitle(a, "Automatyczny");
    EXPECT_EQ(title(a), "Mój projekt") << "a hand-made title stays";
    EXPECT_EQ(told[StoreProperty::Sessions], 0);
    // The no-break space counts as blank too. A blank rename hands the title back to automatic
    // naming: the text stays for now, but titleIsCustom is cleared, so the next applyAutoTitle
    // takes effect.
    store.renameSession(a, " \u00a0\n");
    EXPECT_EQ(title(a), "Mój projekt") << "blank text keeps the title";
    EXPECT_FALSE(store.session(a)->titleIsCustom);
    store.applyAutoTitle(a, "  Automatyczny ");
    EXPECT_EQ(title(a), "  Automatyczny ") << "untrimmed";
    // The renames and the accepted automatic title have been counted by now; clearing the record
    // lets the next check look at the three ignored calls alone.
    told.clear();
    store.applyAutoTitle(a, "  Automatyczny ");
    store.applyAutoTitle(a, "");
    store.applyAutoTitle(Support::Uuid::random(), "x");
    EXPECT_EQ(told[StoreProperty::Sessions], 0) << "equal, empty or unknown: nothing";

    store.renameProject(p.id, "  Nowa nazwa ");
    EXPECT_EQ(store.project(p.id)->name, "Nowa nazwa");
    store.renameProject(p.id, "   ");
    EXPECT_EQ(store.project(p.id)->name, "Nowa nazwa");
}

TEST_F(WorkspaceStoreTest, ButtonsAreCleanedBeforeStoring)
{
    const Project p = store.addProject("/p");
    const CommandButton valid{Support::Uuid::random(), "  Testy  ", " make test \n", CommandButton::Target::Shell};
    const CommandButton blank{Support::Uuid::random(), " ", "x", CommandButton::Target::Claude};
    store.setButtons(p.id, {blank, valid});
    // ASSERT is needed here, since the next lines read through the optional and call front(),
    // which needs at least one button.
    ASSERT_TRUE(store.project(p.id)->buttons);
    ASSERT_EQ(store.project(p.id)->buttons->size(), 1u);
    EXPECT_EQ(store.project(p.id)->buttons->front().name, "Testy");
    store.setButtons(p.id, {blank});
    EXPECT_FALSE(store.project(p.id)->buttons) << "no valid button: absent, not empty";
}

// Builds a cost with a single model entry in which only the input and output counts vary; the
// other three counters stay zero so that sums are easy to check by hand.
ConversationCost costOf(const char* model, std::int64_t input, std::int64_t output)
{
    ConversationCost cost;
    cost.byModel[model] = TokenUsage{input, output, 0, 0, 0};
    return cost;
}

TEST_F(WorkspaceStoreTest, CostsAndTheOpenSessionsTotal)
{
    const Project p = store.addProject("/p");
    const Support::Uuid a = add(p), b = add(p);
    const Project q = store.addProject("/q");
    const Support::Uuid x = add(q);
    store.setCost(a, costOf("claude-opus-4-6", 100, 10));
    store.setCost(b, costOf("claude-opus-4-6", 1, 2));
    store.setCost(x, costOf("claude-sonnet-4-6", 7, 0));
    store.setCost(Support::Uuid::random(), costOf("claude-opus-4-6", 1, 1));
    EXPECT_EQ(store.costs().size(), 3u) << "unknown sessions get no cost";

    ConversationCost expected;
    // The two sessions on the same model add up field by field: 100 + 1 = 101 input and 10 + 2 =
    // 12 output. The other model keeps its own entry, and the total spans both projects.
    expected.byModel["claude-opus-4-6"] = TokenUsage{101, 12, 0, 0, 0};
    expected.byModel["claude-sonnet-4-6"] = TokenUsage{7, 0, 0, 0, 0};
    EXPECT_EQ(store.totalCost(), expected);

    countNotifications();
    store.setCost(a, costOf("claude-opus-4-6", 100, 10));
    store.setCost(Support::Uuid::random(), std::nullopt);
    EXPECT_EQ(told[StoreProperty::Costs], 0) << "an equal cost tells no observer";

    store.closeSession(b);
    expected.byModel["claude-opus-4-6"] = TokenUsage{100, 10, 0, 0, 0};
    EXPECT_EQ(store.totalCost(), expected);

    store.closeProject(q.id);
    // The entry is erased, not set to zero: a model without any remaining open session must vanish
    // from the total, as the final check for an empty byModel also demands.
    expected.byModel.erase("claude-sonnet-4-6");
    EXPECT_EQ(store.totalCost(), expected) << "a closed project's sessions leave the open-sessions total";

    store.setCost(a, std::nullopt);
    EXPECT_TRUE(store.totalCost().byModel.empty());
    EXPECT_TRUE(store.costs().empty());
}

TEST_F(WorkspaceStoreTest, ObserversHearOnlyWhatTheySubscribedTo)
{
    std::vector<StoreProperty> heard;
    const auto id = store.subscribe([&](const StoreChange& change) {
        if (change.names(StoreProperty::FocusedSessionID))
            heard.push_back(StoreProperty::FocusedSessionID);
    });
    const Project p = store.addProject("/p");
    EXPECT_TRUE(heard.empty()) << "no focus to change yet";
    const Support::Uuid a = add(p);
    EXPECT_EQ(heard, std::vector<StoreProperty>{StoreProperty::FocusedSessionID});
    store.focus(a);
    EXPECT_EQ(heard.size(), 1u) << "an equal whole value is silent";
    store.unsubscribe(id);
    // This add moves the focus again, so the count would reach two if the observer were still
    // subscribed.
    add(p);
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(WorkspaceStoreTest, ObserversMayUnsubscribeWhileBeingTold)
{
    int first = 0, second = 0;
    // Captured by reference because the first observer is registered before the second has an id;
    // the value is read only when a change is told. The second addProject passes an id that is
    // already gone, which must do nothing.
    WorkspaceStore::SubscriptionID secondID = 0;
    store.subscribe([&](const StoreChange&) {
        ++first;
        store.unsubscribe(secondID);
    });
    secondID = store.subscribe([&](const StoreChange&) { ++second; });
    store.addProject("/p");
    store.addProject("/q");
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 0) << "removed before its turn";
}

// Observers that keep the change may move it out; each of them, and every
// other observer, still hears it whole, whatever the order they came in.
TEST_F(WorkspaceStoreTest, ObserversThatKeepTheChangeEachHearItWhole)
{
    std::vector<StoreChange> kept;
    std::vector<Support::UuidSet> seen;
    const auto taker = [&](StoreChange& change) { kept.push_back(std::move(change)); };
    store.subscribeTaking(taker);
    store.subscribe([&](const StoreChange& change) { seen.push_back(change.addedSessions); });
    // This observer removes itself during its first call and sits between the two keepers, so the
    // removal must not make the store skip the one after it. The id is known only once
    // subscribeTaking has returned, hence the variable declared beforehand.
    WorkspaceStore::SubscriptionID goneID = 0;
    goneID = store.subscribeTaking([&](StoreChange&) { store.unsubscribe(goneID); });
    store.subscribeTaking(taker);
    const Project p = store.addProject("/p");
    const Support::Uuid a = add(p);
    ASSERT_EQ(kept.size(), 4u) << "two keepers, two operations";
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], Support::UuidSet{a}) << "told before any keeper moved it";
    // Entries are stored by operation and then by keeper, so 2 and 3 are the two keepers' views of
    // the added session. Their equality shows that the first one's move did not empty what the
    // second received.
    EXPECT_EQ(kept[2], kept[3]);
    EXPECT_EQ(kept[3].addedSessions, Support::UuidSet{a});
    EXPECT_TRUE(kept[3].names(StoreProperty::Sessions));
}

TEST_F(WorkspaceStoreTest, EqualElementWritesAreSilent)
{
    const Project p = store.addProject("/p");
    const Support::Uuid a = add(p);
    countNotifications();
    // The text is the same, but titleIsCustom goes from false to true, so the session as a whole
    // differs and observers are told. The second identical call changes neither field.
    store.renameSession(a, "Claude");
    EXPECT_EQ(told[StoreProperty::Sessions], 1) << "the same title, now the user's own";
    store.renameSession(a, "Claude");
    EXPECT_EQ(told[StoreProperty::Sessions], 1) << "a write into one session that changes nothing tells nobody";
    store.renameProject(p.id, p.name);
    // The project has no buttons yet, and an empty list is stored as absent, so the value before
    // and after is equal.
    store.setButtons(p.id, {});
    EXPECT_EQ(told[StoreProperty::Projects], 0) << "nor one into a project";
}

} // namespace
