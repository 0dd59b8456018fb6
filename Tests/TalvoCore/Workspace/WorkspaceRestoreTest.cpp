/*
 * Feeds hand-built workspace snapshots to WorkspaceStore and checks the projects, sessions, pane
 * layouts, active project and focus that come out. Small snapshots come from one-letter helpers
 * and their layouts are compared as text such as "rows[A, B]", so a repair can be read straight
 * from the expected string. The large one goes through WorkspaceStore::restored, which makes the
 * records on a given executor, and then through the restore that takes ready records. Restoring
 * fills an empty store and leaves one that holds something as it is, so a test that restores
 * several snapshots builds a new store for each.
 */
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include "LayoutNotation.h"
#include "StoreFixture.h"
#include "Support/OrderedExecutor.h"
#include "Support/TempFolder.h"

#include "TalvoCore/Files/FileIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <unistd.h>

using namespace TalvoCore;
using namespace TalvoCore::Workspace;
using TalvoTest::idOf;
using TalvoTest::tree;
using Saved = WorkspaceSnapshot::SavedSession;

namespace {

// Sessions and projects named by letters: sessions A…Z via idOf, projects by digits.
Support::Uuid projectID(char digit)
{
    // The same digit gives the same id on each call, so a test can name a project again without
    // keeping it. Different digits must still give different ids once the first byte is replaced.
    Support::Uuid id = idOf(digit);
    id.bytes[0] = 0xAA;
    return id;
}

// The digit runs through the id, name and path: '1' gives "Projekt 1" at "/p1". Other fields keep
// their defaults, so a restored project can be compared whole with the one in the snapshot.
Project projectNamed(char digit)
{
    Project project;
    project.id = projectID(digit);
    project.name = std::string("Projekt ") + digit;
    project.path = std::string("/p") + digit;
    return project;
}

// The letter becomes both id and title, the digit the owning project. Nothing checks that the
// project is in the snapshot, which lets tests make orphans such as saved('B', '9').
Saved saved(char letter, char project, SessionKind kind = SessionKind::Claude)
{
    Saved session;
    session.id = idOf(letter);
    session.projectID = projectID(project);
    session.kind = kind;
    session.title = std::string(1, letter);
    // A file session without a path is dropped on restoring, so one is supplied here: 'B' gives
    // "/p/B.txt". The other kinds stay without.
    if (kind == SessionKind::File)
        session.filePath = std::string("/p/") + letter + ".txt";
    return session;
}

// The fixture supplies one store for tests that restore once. Tests needing their own clock or
// several restores make local stores and pass them to the static check below.
class RestoreTest : public TalvoTest::StoreFixture {
protected:
    // Every session has exactly one pane, in its own project's layout, and
    // layouts hold nothing else: the store's central invariant.
    void expectOnePanePerSession() { expectOnePanePerSessionIn(store); }

    // Static and given the store, so that it serves local stores as well as the fixture's.
    static void expectOnePanePerSessionIn(const WorkspaceStore& store)
    {
        // A vector and not a set: a pane standing twice, in one layout or in two, must make the
        // comparison at the end fail.
        std::vector<Support::Uuid> panes;
        for (const auto& [project, layout] : store.layouts()) {
            EXPECT_TRUE(store.project(project)) << "a layout of no project";
            for (const Support::Uuid& pane : layout.paneIDs()) {
                auto session = store.session(pane);
                // Stops here because the next line reads through the optional. An ASSERT leaves
                // just this helper; the calling test runs on, already marked as failed.
                ASSERT_TRUE(session) << "a pane without a session";
                EXPECT_EQ(session->projectID, project) << "a pane in another project's layout";
                panes.push_back(pane);
            }
        }
        std::vector<Support::Uuid> sessions;
        for (const Session& session : store.sessions())
            sessions.push_back(session.id);
        // Layouts give panes in tree order and by project, the store gives sessions in its own
        // order. Sorting both makes the comparison one of content, repeats included.
        std::sort(panes.begin(), panes.end());
        std::sort(sessions.begin(), sessions.end());
        EXPECT_EQ(panes, sessions) << "each session exactly once";
    }

    std::string layoutLetters(char project) const
    {
        auto it = store.layouts().find(projectID(project));
        // A project without a layout reads as "absent", so a test can tell that apart from a
        // layout of any shape and needs no lookup of its own.
        return it == store.layouts().end() ? "absent" : TalvoTest::notation(it->second);
    }
};

TEST_F(RestoreTest, LayoutsAreRepairedToTheRestoredSessions)
{
    WorkspaceSnapshot snapshot;
    snapshot.projects = {projectNamed('1'), projectNamed('2'), projectNamed('3')};
    snapshot.sessions = {saved('A', '1'), saved('B', '1'), saved('C', '1'), saved('D', '2'), saved('E', '2'),
                         saved('F', '3')};
    // For project 1, Z goes and its split, left with B alone, becomes plain B: rows[A, B]. C has
    // no pane, because the second layout does not count, and is put beside the last pane B in a
    // columns split: rows[A, columns[B, C]].
    snapshot.layouts = {
        {projectID('1'), tree("rows[A, columns[Z, B]]")}, // Z is stale, C is missing
        {projectID('9'), tree("A")},                      // a project that is not there
        {projectID('1'), tree("C")},                      // a second layout: ignored
    };
    store.restore(snapshot);
    EXPECT_EQ(layoutLetters('1'), "rows[A, columns[B, C]]") << "stale pane gone, the missing one right of the last";
    EXPECT_EQ(layoutLetters('2'), "columns[D, E]") << "no saved layout: side by side in saved order";
    EXPECT_EQ(layoutLetters('3'), "F");
    expectOnePanePerSession();
}

// A large workspace's records are made in parts side by side; whichever
// part comes first, they are the records made in order.
TEST_F(RestoreTest, ALargeWorkspaceRestoresAsInOrderWhicheverPartComesFirst)
{
    WorkspaceSnapshot snapshot;
    // Keeps each project's session ids in saved order, as the yardstick for the layouts checked at
    // the end.
    std::vector<std::vector<Support::Uuid>> ids(60);
    for (std::size_t p = 0; p < ids.size(); ++p) {
        Project project;
        project.id = Support::Uuid::random();
        project.name = "p" + std::to_string(p);
        project.path = "/nie/ma/p" + std::to_string(p);
        snapshot.projects.push_back(project);
    }
    // Makes 61 entries of which 60 are to come back.
    snapshot.projects.push_back(snapshot.projects[3]); // listed twice: the first stays
    for (int i = 0; i < 3000; ++i) {
        // 7 and 60 share no factor, so the projects are visited evenly: 0, 7, 14 and so on, 50
        // sessions each. A project's sessions lie 60 places apart, so a part of the list holds
        // sessions of many projects.
        const std::size_t p = static_cast<std::size_t>(i * 7 % 60);
        Saved session;
        session.id = Support::Uuid::random();
        session.projectID = snapshot.projects[p].id;
        session.kind = i % 5 == 0 ? SessionKind::Shell : SessionKind::Claude;
        session.title = "s" + std::to_string(i);
        snapshot.sessions.push_back(session);
        ids[p].push_back(session.id);
    }
    // Dropped midway, so that every later session moves up a place.
    snapshot.sessions.insert(snapshot.sessions.begin() + 1500, snapshot.sessions[10]); // a repeated id
    // With the repeat before it the list now has 3002 entries, and the two inserted ones must go,
    // leaving 3000. Neither is added to ids, which holds just what should survive.
    snapshot.sessions.insert(snapshot.sessions.begin() + 2000, saved('A', '9'));        // of no project
    // Odd projects get no saved layout and must have one made from their sessions, so both ways of
    // getting a layout are covered in one snapshot.
    for (std::size_t p = 0; p < ids.size(); p += 2) {
        // Half of each project's panes, a stranger's and one of them twice.
        std::vector<LayoutNode> panes;
        // 25 of the 50 sessions. With the unknown pane and the repeated first one the split holds
        // 27 panes, of which 25 stay and 25 more have to be added.
        for (std::size_t k = 0; k < ids[p].size() / 2; ++k)
            panes.push_back(LayoutNode::pane(ids[p][k]));
        panes.push_back(LayoutNode::pane(Support::Uuid::random()));
        panes.push_back(panes.front());
        snapshot.layouts.push_back({snapshot.projects[p].id, LayoutNode::split(SplitAxis::Rows, std::move(panes))});
    }
    snapshot.activeProjectID = snapshot.projects[4].id;
    // The last session of project 4 is in the half its saved layout leaves out, so the focus holds
    // only if it is judged against the repaired layout and not the saved one.
    snapshot.focusedSessionID = ids[4].back();
    // A constant time, because the comparison below covers whole sessions: a clock that moved
    // would give different times from one run to the next.
    const WorkspaceStore::Clock clock = [] { return 5.0; };

    // The run on the inline executor is the reference for the others. Its counts are checked
    // first, so that later runs are not merely equal to a wrong result.
    const auto inOrder = WorkspaceStore::restored(snapshot, clock, Support::inlineExecutor());
    ASSERT_EQ(inOrder.sessions.size(), 3000u);
    ASSERT_EQ(inOrder.sessionIDs.size(), 3000u);
    ASSERT_EQ(inOrder.projects.size(), 60u);
    EXPECT_EQ(inOrder.focusedSessionID, ids[4].back());
    // Compares the lookup data, sessionIDs and sessionIndex, as well as the visible records: an
    // index made with places from before the dropped entries would point at the wrong sessions.
    const auto expectSame = [&](const WorkspaceStore::Restored& records) {
        EXPECT_EQ(records.projects, inOrder.projects);
        EXPECT_EQ(records.sessions, inOrder.sessions);
        EXPECT_EQ(records.layouts, inOrder.layouts);
        EXPECT_EQ(records.activeProjectID, inOrder.activeProjectID);
        EXPECT_EQ(records.focusedSessionID, inOrder.focusedSessionID);
        EXPECT_EQ(records.sessionIDs, inOrder.sessionIDs);
        EXPECT_EQ(records.sessionIndex, inOrder.sessionIndex);
    };
    // Both fixed orders are tried, so a dependence on which part finishes first shows on each run
    // and not by chance. The pool after them adds real threads.
    for (bool lastFirst : {false, true}) {
        TalvoTest::OrderedExecutor executor(lastFirst);
        expectSame(WorkspaceStore::restored(snapshot, clock, executor));
    }
    Support::ThreadPool pool(3);
    expectSame(WorkspaceStore::restored(snapshot, clock, pool));

    // Takes records already made instead of a snapshot, so the checks below cover the handover
    // into the store as well.
    store.restore(WorkspaceStore::restored(snapshot, clock, pool));
    expectOnePanePerSession();
    // Looks up 31 of the 3000 sessions, at places 0, 97 and so on up to 2910. These lie on both
    // sides of the two dropped entries, where places moved by one and then by two.
    for (std::size_t i = 0; i < store.sessions().size(); i += 97) {
        const auto found = store.session(store.sessions()[i].id);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->title, store.sessions()[i].title) << "the index made beside finds each session";
    }
    const auto first = store.layouts().find(snapshot.projects[0].id);
    ASSERT_NE(first, store.layouts().end());
    const auto panes = first->second.paneIDs();
    // The sizes must agree before std::equal, which is given no end for the second range and would
    // read past it if there were more panes than ids.
    ASSERT_EQ(panes.size(), ids[0].size());
    // The layout listed the first 25 ids in saved order and the missing 25 follow in that order,
    // so together they are ids[0] itself. The unknown pane and the repeat leave no trace.
    EXPECT_TRUE(std::equal(panes.begin(), panes.end(), ids[0].begin())) << "the missing panes follow in saved order";
}

TEST_F(RestoreTest, WhatCannotBeRestoredIsDropped)
{
    WorkspaceSnapshot snapshot;
    snapshot.projects = {projectNamed('1'), projectNamed('2')};
    // A file session of a project that is present, so its missing path is the one reason to drop
    // it. B goes for the other reason, its project '9' not being in the snapshot.
    Saved pathless = saved('C', '2', SessionKind::File);
    pathless.filePath.reset();
    snapshot.sessions = {saved('A', '1'), saved('B', '9'), pathless};
    snapshot.layouts = {{projectID('2'), tree("C")}};
    store.restore(snapshot);
    ASSERT_EQ(store.sessions().size(), 1u);
    EXPECT_EQ(store.sessions()[0].id, idOf('A'));
    EXPECT_EQ(layoutLetters('2'), "absent") << "a project left without sessions has no layout";
    // Project 2 loses its session and its layout but stays in the list itself.
    EXPECT_EQ(store.projects(), snapshot.projects);
    expectOnePanePerSession();
}

// A saved path through a link or with ".." names the folder it leads to, as
// a path the store added itself would; one that leads nowhere now is kept.
TEST_F(RestoreTest, ProjectPathsComeBackResolved)
{
    TalvoTest::TempFolder temp;
    // The temporary folder's own path may lead through a link. Resolving it first keeps the
    // expected paths, built from root, equal to what the store resolves.
    const std::string root = std::filesystem::canonical(temp.path()).string();
    Files::createDirectories(root + "/zaufany");
    Files::createDirectories(root + "/evil");
    ASSERT_EQ(::symlink((root + "/evil").c_str(), (root + "/zaufany/link-to-evil").c_str()), 0);
    // Folders side by side share their parent's resolution: through a link
    // and not, the link itself last.
    Files::createDirectories(root + "/zaufany/w-srodku");
    ASSERT_EQ(::symlink((root + "/zaufany").c_str(), (root + "/przez-link").c_str()), 0);
    // Pairs of the saved path and the one expected back. "/nie-ma/../zaufany" stays as written
    // because nie-ma does not exist: merely cutting out ".." as text would give "/zaufany" and
    // fail the case.
    const std::pair<std::string, std::string> cases[] = {
        {root + "/przez-link/w-srodku", root + "/zaufany/w-srodku"},
        {root + "/zaufany/w-srodku", root + "/zaufany/w-srodku"},
        {root + "/przez-link", root + "/zaufany"},
        {root + "/zaufany/link-to-evil", root + "/evil"},
        {root + "/zaufany/../evil", root + "/evil"},
        {root + "/zaufany/", root + "/zaufany"},
        {root + "/zaufany", root + "/zaufany"},
        {root + "/nie-ma/../zaufany", root + "/nie-ma/../zaufany"},
        {"/p1", "/p1"},
    };
    WorkspaceSnapshot snapshot;
    char digit = '1';
    for (const auto& [stored, expected] : cases) {
        Project project = projectNamed(digit);
        project.path = stored;
        snapshot.projects.push_back(project);
        // Project and session move on together: the nine cases give projects '1' to '9' and
        // sessions 'A' to 'I'.
        snapshot.sessions.push_back(saved(static_cast<char>('A' + (digit - '1')), digit));
        ++digit;
    }
    store.restore(snapshot);
    ASSERT_EQ(store.projects().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Compared by place, so this also holds the store to the snapshot's project order.
        EXPECT_EQ(store.projects()[i].path, cases[i].second) << cases[i].first;
        EXPECT_EQ(store.projects()[i].name, snapshot.projects[i].name);
    }
}

TEST_F(RestoreTest, SessionsComeBackFresh)
{
    WorkspaceSnapshot snapshot;
    snapshot.projects = {projectNamed('1')};
    Saved claude = saved('A', '1');
    claude.claudeSessionID = "120bac0a-1623-40ba-8835-33da3ce021e9";
    claude.title = "Mój tytuł";
    claude.titleIsCustom = true;
    Saved diff = saved('B', '1', SessionKind::File);
    diff.showDiff = true;
    Saved text = saved('C', '1', SessionKind::File);
    Saved shell = saved('D', '1', SessionKind::Shell);
    snapshot.sessions = {claude, diff, text, shell};

    // Each reading returns the tick and then moves it on: the four sessions get 100, 101, 102 and
    // 103. A single shared reading would give the last one 100. The lambda refers to this
    // variable, so it is declared before the store.
    double tick = 100;
    WorkspaceStore restored([&] { return tick++; }, "zsh");
    restored.restore(snapshot);
    ASSERT_EQ(restored.sessions().size(), 4u);
    const auto& s = restored.sessions();
    EXPECT_EQ(s[0].state, SessionState::starting());
    EXPECT_EQ(s[1].state, SessionState::idle());
    EXPECT_EQ(s[3].state, SessionState::idle());
    EXPECT_EQ(s[0].stateSince, 100);
    EXPECT_EQ(s[3].stateSince, 103) << "the clock is read per session";
    EXPECT_TRUE(s[0].launchPending) << "a restored Claude session waits for its process";
    EXPECT_FALSE(s[1].launchPending);
    EXPECT_FALSE(s[3].launchPending);
    // Its process starting ends the wait, once; the state stays starting
    // until Claude Code's first hook.
    int told = 0;
    // Subscribed after the restore, whose own change is therefore not counted. Adds one for a
    // change that names the sessions and nothing for others.
    restored.subscribe([&](const StoreChange& change) { told += change.names(StoreProperty::Sessions); });
    restored.processStarted(s[0].id);
    EXPECT_FALSE(restored.sessions()[0].launchPending);
    EXPECT_EQ(restored.sessions()[0].state, SessionState::starting());
    EXPECT_EQ(told, 1);
    // Neither call changes anything: A is no longer waiting and the shell D never was, so the
    // count stays at 1.
    restored.processStarted(s[0].id);
    restored.processStarted(s[3].id);
    EXPECT_EQ(told, 1) << "nothing more to tell";
    EXPECT_EQ(s[0].claudeSessionID, "120bac0a-1623-40ba-8835-33da3ce021e9");
    EXPECT_EQ(s[0].title, "Mój tytuł");
    EXPECT_TRUE(s[0].titleIsCustom);
    EXPECT_TRUE(s[1].showDiff);
    EXPECT_EQ(s[1].filePath, "/p/B.txt");
    EXPECT_FALSE(s[2].showDiff) << "absent means false";
    EXPECT_FALSE(restored.zoomedSessionID());
}

TEST_F(RestoreTest, ActiveProjectAndFocusFallBack)
{
    WorkspaceSnapshot base;
    base.projects = {projectNamed('1'), projectNamed('2')};
    base.sessions = {saved('A', '1'), saved('B', '1'), saved('C', '2'), saved('D', '2')};
    // D stands before C here, against the saved session order, so falling back to the first pane
    // (D) can be told from falling back to the first session (C). Project 1 has no saved layout
    // and gets columns[A, B], whose first pane is A.
    base.layouts = {{projectID('2'), tree("rows[D, C]")}};
    struct Case {
        const char* name;
        std::optional<Support::Uuid> active;
        std::optional<Support::Uuid> focused;
        Support::Uuid expectedActive;
        Support::Uuid expectedFocus;
    };
    // The active project is settled first and the focus judged within it. Unknown project '7'
    // gives way to '1', and B, being in '1', keeps the focus; A with '2' active does not, and the
    // focus goes to D.
    const Case cases[] = {
        {"both kept", projectID('2'), idOf('C'), projectID('2'), idOf('C')},
        {"unknown project: the first one", projectID('7'), idOf('B'), projectID('1'), idOf('B')},
        {"nothing saved", std::nullopt, std::nullopt, projectID('1'), idOf('A')},
        {"focus in another project: the first pane", projectID('2'), idOf('A'), projectID('2'), idOf('D')},
        {"focus on a session not restored: the first pane", projectID('2'), idOf('Q'), projectID('2'), idOf('D')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkspaceSnapshot snapshot = base;
        snapshot.activeProjectID = c.active;
        snapshot.focusedSessionID = c.focused;
        // A new store per case, since a second restore into a filled one would do nothing.
        WorkspaceStore restored([] { return 0.0; }, "zsh");
        restored.restore(snapshot);
        EXPECT_EQ(restored.activeProjectID(), c.expectedActive);
        EXPECT_EQ(restored.focusedSessionID(), c.expectedFocus);
    }
}

TEST_F(RestoreTest, AStoreThatHoldsSomethingIsLeftAlone)
{
    // A project without sessions is already enough for the store to count as holding something.
    const Project p = store.addProject("/already");
    WorkspaceSnapshot snapshot;
    snapshot.projects = {projectNamed('1')};
    snapshot.sessions = {saved('A', '1')};
    store.restore(snapshot);
    ASSERT_EQ(store.projects().size(), 1u);
    EXPECT_EQ(store.projects()[0].id, p.id);
    EXPECT_TRUE(store.sessions().empty());
}

TEST_F(RestoreTest, OneChangeNamesEveryRestoredSession)
{
    std::vector<StoreChange> changes;
    // Must come before the restore, or its change would be missed. Changes are kept whole, so both
    // their number and their content can be checked.
    store.subscribe([&](const StoreChange& change) { changes.push_back(change); });
    WorkspaceSnapshot snapshot;
    snapshot.projects = {projectNamed('1'), projectNamed('2')};
    snapshot.sessions = {saved('C', '1'), saved('A', '2'), saved('B', '1'), saved('D', '9')};
    store.restore(snapshot);
    ASSERT_EQ(changes.size(), 1u);
    // D belongs to no listed project and is dropped, so it must not be announced: the change names
    // what was restored, not what was saved.
    EXPECT_EQ(changes[0].addedSessions, (Support::UuidSet{idOf('A'), idOf('B'), idOf('C')}));
    EXPECT_EQ(changes[0].projectIDs, (std::set<Support::Uuid>{projectID('1'), projectID('2')}));
}

// The nil id is a valid id a hand-written file may give a session; the
// layout's repair must not take it for "no session".
TEST_F(RestoreTest, ASessionWithTheNilIdKeepsItsPlace)
{
    WorkspaceSnapshot snapshot;
    snapshot.projects = {projectNamed('1')};
    Saved nil = saved('A', '1');
    // The session is made with a letter first and then given the nil id, so just the id is
    // unusual.
    nil.id = Support::Uuid{};
    snapshot.sessions = {saved('B', '1'), nil, saved('C', '1')};
    const LayoutNode layout = LayoutNode::split(
        SplitAxis::Rows, {LayoutNode::pane(idOf('C')), LayoutNode::split(SplitAxis::Columns, {LayoutNode::pane(Support::Uuid{})}),
                          LayoutNode::pane(idOf('B'))});
    snapshot.layouts = {{projectID('1'), layout}};
    store.restore(snapshot);
    // Checked first because at() throws when the project has no layout.
    ASSERT_EQ(store.layouts().count(projectID('1')), 1u);
    // The order C, nil, B is the point. Were the nil pane dropped and its session then added back
    // as a missing one, it would stand beside the last pane B and not between the two.
    EXPECT_EQ(store.layouts().at(projectID('1')),
              LayoutNode::split(SplitAxis::Rows, {LayoutNode::pane(idOf('C')), LayoutNode::pane(Support::Uuid{}),
                                                  LayoutNode::pane(idOf('B'))}))
        << "the one-pane split around it goes, the pane stays in its place";
    expectOnePanePerSession();
}

TEST_F(RestoreTest, AnEmptySnapshotTellsNoObserver)
{
    // Counting has to begin before the restore for the silence to mean anything.
    countNotifications();
    store.restore(WorkspaceSnapshot{});
    EXPECT_TRUE(told.empty()) << "equal whole values are silent";
}

// What a damaged or hand-edited file can hold; whatever it is, every restored
// session gets exactly one pane and no session is lost.
TEST_F(RestoreTest, DamagedFilesAreRepaired)
{
    struct Case {
        const char* name;
        std::vector<Project> projects;
        std::vector<Saved> sessions;
        std::vector<WorkspaceSnapshot::SavedLayout> layouts;
        // The layout expected for project 1, in notation. sessionCount is for the whole store, so
        // it can exceed the panes shown here.
        const char* layout1;
        std::size_t sessionCount;
    };
    const std::vector<Project> one = {projectNamed('1')};
    // In the case of the pane listed twice, the first A stays, the second goes and rows[B] shrinks
    // to B: columns[A, B]. With a stale last pane, X goes first and leaves rows[A, B], so C joins
    // B: rows[A, columns[B, C]]. With a pane in another project's layout, B leaves project 1 but
    // gets a pane in its own project, hence layout "A" and two sessions.
    const Case cases[] = {
        {"a split with no children", one, {saved('A', '1'), saved('B', '1')}, {{projectID('1'), tree("rows[]")}},
         "columns[A, B]", 2},
        {"empty splits around a pane", one, {saved('A', '1'), saved('B', '1')},
         {{projectID('1'), tree("rows[columns[], A, columns[rows[]]]")}}, "columns[A, B]", 2},
        {"a pane listed twice", one, {saved('A', '1'), saved('B', '1')},
         {{projectID('1'), tree("columns[A, rows[B, A]]")}}, "columns[A, B]", 2},
        {"a nested split of the same axis", one, {saved('A', '1'), saved('B', '1'), saved('C', '1')},
         {{projectID('1'), tree("columns[columns[A, B], C]")}}, "columns[A, B, C]", 3},
        {"panes without sessions only", one, {saved('A', '1')}, {{projectID('1'), tree("rows[X, Y]")}}, "A", 1},
        {"panes without sessions only, several sessions", one, {saved('A', '1'), saved('B', '1'), saved('C', '1')},
         {{projectID('1'), tree("rows[X, Y]")}}, "columns[A, B, C]", 3},
        {"several missing beside a last pane in rows", one,
         {saved('A', '1'), saved('B', '1'), saved('C', '1'), saved('D', '1')}, {{projectID('1'), tree("rows[A, B]")}},
         "rows[A, columns[B, C, D]]", 4},
        {"missing ones beside a stale last pane", one, {saved('A', '1'), saved('B', '1'), saved('C', '1')},
         {{projectID('1'), tree("columns[rows[A, B], X]")}}, "rows[A, columns[B, C]]", 3},
        {"one session id listed twice", one, {saved('A', '1'), saved('A', '1'), saved('B', '1')}, {}, "columns[A, B]",
         2},
        {"a session's pane in another project's layout", {projectNamed('1'), projectNamed('2')},
         {saved('A', '1'), saved('B', '2')}, {{projectID('1'), tree("columns[A, B]")}}, "A", 2},
        {"one project id listed twice", {projectNamed('1'), projectNamed('1')}, {saved('A', '1')}, {}, "A", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkspaceSnapshot snapshot;
        snapshot.projects = c.projects;
        snapshot.sessions = c.sessions;
        snapshot.layouts = c.layouts;
        WorkspaceStore restored([] { return 0.0; }, "zsh");
        restored.restore(snapshot);
        auto it = restored.layouts().find(projectID('1'));
        ASSERT_NE(it, restored.layouts().end());
        EXPECT_EQ(TalvoTest::notation(it->second), c.layout1);
        EXPECT_EQ(restored.sessions().size(), c.sessionCount);
        // Covers what layout1 cannot show, such as B's pane in project 2.
        expectOnePanePerSessionIn(restored);
    }
}

} // namespace
