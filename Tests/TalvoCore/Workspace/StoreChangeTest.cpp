// One StoreChange per operation, naming what the operation really changed;
// what happens when an observer changes the store while being told; and
// several changes read as one, as the application gathers them per turn.

#include "TalvoCore/Workspace/WorkspaceStore.h"

#include "StoreFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <set>
#include <vector>

using namespace TalvoCore;
using namespace TalvoCore::Workspace;
using Claude::BridgeMessage;

namespace {

// Leaving out the conversation keeps claudeSession unset, so the store has no conversation to
// record and the change should not name SessionField::ClaudeSessionID.
BridgeMessage hook(const Support::Uuid& session, const char* event, std::optional<std::string> conversation = {})
{
    BridgeMessage message;
    message.type = BridgeMessage::Kind::Hook;
    // A message carries the session as text, so the store has to match it back to the id it holds.
    message.session = session.text();
    message.event = event;
    message.claudeSession = std::move(conversation);
    message.ts = 1.8e9;
    return message;
}

} // namespace

namespace TalvoCore::Workspace {

// A failing comparison shows the change, not its bytes.
void PrintTo(const StoreChange& change, std::ostream* out)
{
    *out << "{properties:";
    for (StoreProperty property : change.properties)
        *out << ' ' << static_cast<int>(property);
    // Generic over the set type, so one lambda serves both the session sets and the project ids.
    // Eight characters of an id are enough to tell a test's few sessions apart.
    auto ids = [out](const char* name, const auto& set) {
        *out << ", " << name << ':';
        for (const Support::Uuid& id : set)
            *out << ' ' << id.text().substr(0, 8);
    };
    ids("added", change.addedSessions);
    ids("removed", change.removedSessions);
    *out << ", changed:";
    // A session with no fields prints as empty parentheses, which is a valid change: it stands for
    // one that was closed and came back under its id.
    for (const auto& [id, fields] : change.changedSessions) {
        *out << ' ' << id.text().substr(0, 8) << '(';
        for (SessionField field : fields)
            *out << static_cast<int>(field);
        *out << ')';
    }
    ids("projects", change.projectIDs);
    *out << '}';
}

} // namespace TalvoCore::Workspace

// Gives each test a store with one project, a Claude session and a shell, and records the notices
// the store sends. GoogleTest builds a new fixture per test, so nothing carries over between them.
class StoreChangeTest : public TalvoTest::StoreFixture {
protected:
    StoreChangeTest()
    {
        project = store.addProject("/p");
        claude = store.addSession(project.id, SessionKind::Claude).id;
        shell = store.addSession(project.id, SessionKind::Shell).id;
        // Subscribes last, so the project and the two sessions added above leave no notices behind
        // and changes starts out empty.
        store.subscribe([this](const StoreChange& change) { changes.push_back(change); });
    }

    Project project;
    Support::Uuid claude;
    Support::Uuid shell;
    // Whole notices in the order received, so tests can check their number and sequence as well as
    // their content.
    std::vector<StoreChange> changes;
};

TEST_F(StoreChangeTest, OneHookMessageIsOneChangeNamingItsSession)
{
    // Has to be called before the message is handled, or the notice would go uncounted. The
    // reference is read again afterwards, when the count has moved.
    auto& told = countNotifications();
    // Moves time on, so that a start time taken from this clock differs from the one the session
    // was created with and counts as a change.
    clock = 2000;
    store.handle(hook(claude, "UserPromptSubmit", "0b9d6c3e-conversation"));

    // ASSERT and not EXPECT, because the next check reads changes[0], which does not exist if
    // nothing was sent.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], (StoreChange{
                              .properties = {StoreProperty::Sessions},
                              .changedSessions = {{claude, {SessionField::State, SessionField::StateSince,
                                                            SessionField::ClaudeSessionID}}},
                          }));
    // Three writes, one notice.
    EXPECT_EQ(told[StoreProperty::Sessions], 1);
}

// The cases share one store and run in order. The second rename is without effect only because the
// first already set "serwer", and closing the shell leaves the focus alone only because the case
// before it moved the focus to the Claude session.
TEST_F(StoreChangeTest, EachOperationNamesWhatItChanged)
{
    struct Case {
        const char* name;
        // Captures by reference and runs in the loop below, not while the table is built, so each
        // operation meets the store as the previous cases left it.
        std::function<void()> operation;
        // A list, so that an empty one can demand that no notice is sent at all, which is
        // different from a notice with nothing in it.
        std::vector<StoreChange> expected;
    };
    const Case cases[] = {
        {"a rename names the session's title",
         [&] { store.renameSession(shell, "serwer"); },
         std::vector<StoreChange>{{.properties = {StoreProperty::Sessions}, .changedSessions = {{shell, {SessionField::Title}}}}}},
        {"a rename to the same title changes nothing",
         [&] { store.renameSession(shell, "serwer"); },
         std::vector<StoreChange>{}},
        {"a cost names the session and the costs",
         [&] { store.setCost(claude, Costs::ConversationCost{}); },
         std::vector<StoreChange>{{.properties = {StoreProperty::Costs}, .changedSessions = {{claude, {SessionField::Cost}}}}}},
        {"a project rename names the project",
         [&] { store.renameProject(project.id, "Sklep"); },
         std::vector<StoreChange>{{.properties = {StoreProperty::Projects}, .projectIDs = {project.id}, .projectFields = {ProjectField::Name}}}},
        {"focus changes no row",
         [&] { store.focus(claude); },
         std::vector<StoreChange>{{.properties = {StoreProperty::FocusedSessionID}}}},
        {"closing names the session without fields (the focus is elsewhere by now)",
         [&] { store.closeSession(shell); },
         std::vector<StoreChange>{{.properties = {StoreProperty::Sessions, StoreProperty::Layouts},
                                   .removedSessions = {shell}}}},
        {"an operation that changes nothing sends nothing",
         [&] { store.renameSession(Support::Uuid::random(), "nikt"); },
         std::vector<StoreChange>{}},
        {"a hook message for an unknown session sends nothing",
         [&] { store.handle(hook(Support::Uuid::random(), "Stop")); },
         std::vector<StoreChange>{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the notices of the case before, so the comparison sees only what this operation
        // sent.
        changes.clear();
        c.operation();
        EXPECT_EQ(changes, c.expected);
    }
}

// Saving is worthwhile only when something the file holds has changed. The order of the cases
// matters here as well: the third sends the conversation the first one recorded, so although it
// moves the session on from the Stop before it, nothing to be saved is new.
TEST_F(StoreChangeTest, SavedSessionsChangeOnlyWithWhatTheFileHolds)
{
    struct Case {
        const char* name;
        std::function<void()> operation;
        // What changesSavedSessions() must answer once the operation's notices have been put
        // together.
        bool saved;
    };
    const Case cases[] = {
        {"a hook that names a conversation", [&] { store.handle(hook(claude, "UserPromptSubmit", "c0ffee00-rozmowa")); }, true},
        {"a hook that only moves the state", [&] { store.handle(hook(claude, "Stop")); }, false},
        {"a hook of the same conversation", [&] { store.handle(hook(claude, "UserPromptSubmit", "c0ffee00-rozmowa")); }, false},
        {"a cost", [&] { store.setCost(claude, Costs::ConversationCost{}); }, false},
        {"a rename", [&] { store.renameSession(shell, "serwer"); }, true},
        {"an automatic title", [&] { store.applyAutoTitle(claude, "Naprawa testów"); }, true},
        {"a new session", [&] { store.addSession(project.id, SessionKind::Shell); }, true},
        {"a session closed", [&] { store.closeSession(shell); }, true},
        {"the focus alone", [&] { store.focus(claude); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        changes.clear();
        c.operation();
        // Joins whatever notices the operation sent, so the answer does not depend on how many
        // there were.
        StoreChange all;
        for (const StoreChange& change : changes)
            all.absorb(change);
        EXPECT_EQ(all.changesSavedSessions(), c.saved);
    }
    // Every field the file holds is named as saved, and none other.
    for (SessionField field : {SessionField::Title, SessionField::ClaudeSessionID, SessionField::File})
        EXPECT_TRUE(isSavedSessionField(field));
    // These fields change often while a session runs. Counting one of them as saved would make
    // plain state moves and costs ask for a save.
    for (SessionField field : {SessionField::State, SessionField::StateSince, SessionField::TranscriptPath, SessionField::Cost})
        EXPECT_FALSE(isSavedSessionField(field));
}

TEST_F(StoreChangeTest, AFileViewIsAddedWithItsPathAndChangedAfter)
{
    // Kept as a value, so its id can still be compared after the same view has gone on to show
    // another file.
    const Session file = store.openFile(project.id, "/p/a.txt", false);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], (StoreChange{.properties = {StoreProperty::Sessions, StoreProperty::Layouts,
                                                      StoreProperty::FocusedSessionID},
                                       .addedSessions = {file.id}}));
    // The second path goes into the view that is already open. That is why a change of title and
    // file under file.id is expected, with no added session and no Layouts or FocusedSessionID
    // among the properties.
    store.openFile(project.id, "/p/b.txt", false);
    store.openFile(project.id, "/p/b.txt", false);
    // One notice for a.txt, one for the first b.txt and none for the repeat make two.
    ASSERT_EQ(changes.size(), 2u) << "the same file again changes nothing";
    EXPECT_EQ(changes[1], (StoreChange{.properties = {StoreProperty::Sessions},
                                       .changedSessions = {{file.id, {SessionField::Title, SessionField::File}}}}));
}

TEST_F(StoreChangeTest, ChangeMadeByAChangeObserverFollowsTheCurrentOne)
{
    // The first observer renames the session when it hears of the hook
    // message; the second must hear of the message before the rename.
    bool renamed = false;
    std::vector<StoreChange> second;
    store.subscribe([&](const StoreChange&) {
        // Set before the rename, because the rename sends a notice of its own that this observer
        // hears too. Without the guard it would ask for a rename again on each notice.
        if (!renamed) {
            renamed = true;
            store.renameSession(claude, "przemianowana");
        }
    });
    // Subscribed after the renaming observer, which makes it the telling one. If the nested notice
    // went out at once, it would hear of the rename first and of the hook message second.
    store.subscribe([&](const StoreChange& change) { second.push_back(change); });

    clock = 2000;
    store.handle(hook(claude, "UserPromptSubmit"));

    // The rename must not be merged into this change: the two stay separate notices, each with its
    // own fields.
    const StoreChange message{.properties = {StoreProperty::Sessions},
                              .changedSessions = {{claude, {SessionField::State, SessionField::StateSince}}}};
    const StoreChange rename{.properties = {StoreProperty::Sessions},
                             .changedSessions = {{claude, {SessionField::Title}}}};
    EXPECT_EQ(changes, (std::vector<StoreChange>{message, rename}));
    // The recorder of the fixture stands before the renaming observer and would see this order in
    // either case. Here it holds only if the nested change waits until the current one has reached
    // all observers.
    EXPECT_EQ(second, (std::vector<StoreChange>{message, rename}));
    EXPECT_EQ(store.session(claude)->title, "przemianowana");
}

// Absorbing has to give the net effect of the steps. Additions and removals of one id cancel or
// turn into a change, fields of one session add up, and properties are only ever gathered, so a
// session that came and went still leaves StoreProperty::Sessions behind.
TEST_F(StoreChangeTest, ChangesInARowReadAsOne)
{
    const Support::Uuid other = Support::Uuid::random();
    // Each helper makes a change of a single step through the recording methods, which set the
    // matching properties themselves. A cost is the exception in the table: it names the session
    // but adds no property.
    auto added = [](Support::Uuid id) { StoreChange c; c.addSession(id); return c; };
    auto removed = [](Support::Uuid id) { StoreChange c; c.removeSession(id); return c; };
    auto field = [](Support::Uuid id, SessionField f) { StoreChange c; c.changeSession(id, f); return c; };
    auto property = [](StoreProperty p) { StoreChange c; c.addProperty(p); return c; };
    struct Case {
        const char* name;
        std::vector<StoreChange> steps;
        StoreChange expected;
    };
    // A session closed and added again is expected under changedSessions with an empty field set,
    // since it is the same id but nothing says which of its fields differ.
    const Case cases[] = {
        {"added, then closed: never there", {added(claude), removed(claude)},
         {.properties = {StoreProperty::Sessions}}},
        {"added, then changed: still an addition", {added(claude), field(claude, SessionField::Title)},
         {.properties = {StoreProperty::Sessions}, .addedSessions = {claude}}},
        {"changed, then closed: a removal", {field(claude, SessionField::State), removed(claude)},
         {.properties = {StoreProperty::Sessions}, .removedSessions = {claude}}},
        {"closed, then back under its id: changed", {removed(claude), added(claude)},
         {.properties = {StoreProperty::Sessions}, .changedSessions = {{claude, {}}}}},
        {"fields of one session add up, another keeps its own",
         {field(claude, SessionField::State), field(claude, SessionField::Title), field(other, SessionField::Cost)},
         {.properties = {StoreProperty::Sessions},
          .changedSessions = {{claude, {SessionField::State, SessionField::Title}}, {other, {SessionField::Cost}}}}},
        {"a cost alone changes no session property", {field(claude, SessionField::Cost)},
         {.changedSessions = {{claude, {SessionField::Cost}}}}},
        {"properties keep the order of their first change",
         {property(StoreProperty::FocusedSessionID), property(StoreProperty::Layouts),
          property(StoreProperty::FocusedSessionID)},
         {.properties = {StoreProperty::FocusedSessionID, StoreProperty::Layouts}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts empty, so the first step is absorbed into nothing and must come out as it went
        // in.
        StoreChange gathered;
        for (const StoreChange& step : c.steps)
            gathered.absorb(step);
        EXPECT_EQ(gathered, c.expected);
    }
}

// Two large changes whose ids fall between each other, some of the later
// one undoing the earlier one's: absorbed whole as if told one by one.
TEST_F(StoreChangeTest, ALargeChangeAbsorbsAsItsSessionsOneByOne)
{
    // The indexes form separate ranges: 0 to 2999 are removed early, 3000 to 5999 added early,
    // 6000 to 8999 removed late, 9000 is changed and then removed, and 9500 to 9799 are added
    // late. As the ids are random, the ranges lie mixed together once sorted.
    std::vector<Support::Uuid> ids(12000);
    for (auto& id : ids)
        id = Support::Uuid::random();
    StoreChange earlier;
    for (std::size_t i = 0; i < 3000; ++i) {
        earlier.removeSession(ids[i]);
        earlier.addSession(ids[3000 + i]);
    }
    earlier.changeSession(ids[9000], SessionField::Title);
    StoreChange later;
    for (std::size_t i = 0; i < 3000; ++i)
        later.removeSession(ids[6000 + i]);
    // Only the first 300 of each early range are undone, so both the cancelled and the untouched
    // ids have to come out right.
    for (std::size_t i = 0; i < 300; ++i) {
        later.removeSession(ids[3000 + i]); // added before: gone again without a trace
        later.addSession(ids[i]);           // removed before: back under its old id
        later.addSession(ids[9500 + i]);
    }
    later.removeSession(ids[9000]);

    // The reference result, made by replaying the later change with the single-step methods. No id
    // is both removed and added in it, so the order of these loops does not matter, and it has no
    // changed sessions left to replay.
    StoreChange oneByOne = earlier;
    for (StoreProperty property : later.properties)
        oneByOne.addProperty(property);
    for (const Support::Uuid& id : later.removedSessions)
        oneByOne.removeSession(id);
    for (const Support::Uuid& id : later.addedSessions)
        oneByOne.addSession(id);
    StoreChange absorbed = earlier;
    absorbed.absorb(later);
    EXPECT_EQ(absorbed, oneByOne);
    // 3000 were removed early and 300 of them came back, which leaves 2700; the late 3000 and
    // ids[9000] bring the total to 5701.
    EXPECT_EQ(absorbed.removedSessions.size(), 2700u + 3000u + 1u);
    // Of the 3000 added early 300 were removed again, and 300 new ones joined, so the total is
    // 3000.
    EXPECT_EQ(absorbed.addedSessions.size(), 2700u + 300u);
    // Removed early and added late, so it counts as changed and appears in neither of the two sets
    // above.
    EXPECT_EQ(absorbed.changedSessions.count(ids[0]), 1u);
    EXPECT_EQ(absorbed.changedSessions.count(ids[9000]), 0u) << "removed after its change";
}

TEST_F(StoreChangeTest, ManyAddedAtOnceReadAsAddedOneByOne)
{
    // A restore records all its sessions in one call.
    const Support::Uuid other = Support::Uuid::random();
    const Support::Uuid third = Support::Uuid::random();
    // Holds one removal and one addition beforehand, so the bulk call has to deal with an id that
    // comes back and must keep one that is already there.
    StoreChange before;
    before.removeSession(claude);
    before.addSession(shell);
    StoreChange oneByOne = before;
    for (const Support::Uuid& id : {third, claude, other})
        oneByOne.addSession(id);
    StoreChange atOnce = before;
    atOnce.addSessions({third, claude, other});
    EXPECT_EQ(atOnce, oneByOne);
    // claude is missing on purpose: it was in the removed set, so adding it again makes it a
    // change and not an addition.
    EXPECT_EQ(atOnce.addedSessions, (Support::UuidSet{shell, third, other}));
    EXPECT_EQ(atOnce.changedSessions.count(claude), 1u) << "back under its old id: changed";

    StoreChange none;
    // An empty list must not even set StoreProperty::Sessions, or a restore without sessions would
    // look like a change.
    none.addSessions({});
    EXPECT_TRUE(none.empty());
}
