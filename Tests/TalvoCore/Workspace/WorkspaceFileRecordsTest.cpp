// The workspace file's records described once (WorkspaceFileRecords): every
// member the table names is written and read back by both readings, and
// the one pass's readings beside begin where the writer puts their lists.

#include "TalvoCore/Workspace/WorkspaceFileDecoder.h"
#include "TalvoCore/Workspace/WorkspaceFileRecords.h"
#include "TalvoCore/Workspace/WorkspaceStateFile.h"

#include "Support/OrderedExecutor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TalvoCore;
using namespace TalvoCore::Workspace;
namespace Decoder = TalvoCore::Workspace::WorkspaceFileDecoder;
namespace Records = TalvoCore::Workspace::WorkspaceFileRecords;

namespace {

// A value unlike the default for each kind of field, different for each
// field (`seed`), so a member read into the wrong field shows too.
void fill(Support::Uuid& id, int seed)
{
    id = Support::Uuid::random();
    id.bytes[0] = static_cast<std::uint8_t>(seed);
}
void fill(std::string& text, int seed) { text = "pole " + std::to_string(seed) + " ✓ \"ą\""; }
void fill(bool& flag, int) { flag = true; }
void fill(SessionKind& kind, int) { kind = SessionKind::File; }
void fill(CommandButton::Target& target, int) { target = CommandButton::Target::Shell; }
void fill(Git::WorktreeRef& worktree, int seed);
void fill(std::vector<CommandButton>& buttons, int seed);
template <typename T>
void fill(std::optional<T>& optional, int seed)
{
    fill(optional.emplace(), seed);
}

// Every field a table describes set, read from the table itself: a member
// added to it is covered here without a change. `nameBytes`: a file name
// whose bytes are not UTF-8, which only a HexBytes member keeps.
template <typename Record, const auto& Members>
Record everyField(int seed, bool nameBytes = false)
{
    Record record;
    int field = 0;
    Records::forEach(Members, [&](const auto& each) {
        if constexpr (Records::MemberOf<decltype(each)>::kForm == Records::Form::HexBytes) {
            if (nameBytes)
                record.*each.field = "/home/u/plik-\xff\xfe-" + std::to_string(seed);
        } else {
            fill(record.*each.field, seed * 100 + field++);
        }
    });
    return record;
}

void fill(Git::WorktreeRef& worktree, int seed) { worktree = everyField<Git::WorktreeRef, Records::kWorktree>(seed); }
void fill(std::vector<CommandButton>& buttons, int seed)
{
    buttons = {everyField<CommandButton, Records::kButton>(seed), everyField<CommandButton, Records::kButton>(seed + 1)};
}

WorkspaceSnapshot::SavedSession everyField(int seed, bool nameBytes)
{
    return everyField<WorkspaceSnapshot::SavedSession, Records::kSession>(seed, nameBytes);
}

// One project holding `sessions`.
WorkspaceSnapshot inOneProject(std::vector<WorkspaceSnapshot::SavedSession> sessions)
{
    WorkspaceSnapshot snapshot;
    Project project = everyField<Project, Records::kProject>(7);
    snapshot.projects = {project};
    for (auto& session : sessions)
        session.projectID = project.id;
    snapshot.sessions = std::move(sessions);
    return snapshot;
}

} // namespace

// A snapshot whose project, its worktree copy and buttons, and sessions set
// every member of their tables, through the writer and back through the reading that builds a document and the one
// pass: each gives the snapshot that was written.
TEST(WorkspaceFileRecordsTest, EveryDescribedFieldRoundTripsThroughBothReadings)
{
    WorkspaceSnapshot snapshot = inOneProject({everyField(1, false), everyField(2, true)});
    const Support::Uuid project = snapshot.projects.front().id;
    snapshot.layouts = {{project, LayoutNode::split(SplitAxis::Rows, {LayoutNode::pane(snapshot.sessions[0].id),
                                                                        LayoutNode::pane(snapshot.sessions[1].id)})}};
    snapshot.activeProjectID = project;
    snapshot.focusedSessionID = snapshot.sessions[1].id;

    const std::string written = WorkspaceStateFile::encoded(snapshot);
    // Each member of the tables is in the file (the name's digits with the
    // second session, whose name is not UTF-8).
    const auto expectWritten = [&](const auto& members) {
        for (std::string_view name : Records::names(members))
            EXPECT_NE(written.find("\"" + std::string(name) + "\": "), std::string::npos) << name;
    };
    expectWritten(Records::kSession);
    expectWritten(Records::kProject);
    expectWritten(Records::kButton);
    expectWritten(Records::kWorktree);

    const Decoder::Result entryByEntry = Decoder::decodeEntryByEntry(written);
    EXPECT_TRUE(entryByEntry.isWhole()) << ::testing::PrintToString(entryByEntry.dropped);
    EXPECT_EQ(entryByEntry.snapshot, snapshot);
    EXPECT_EQ(Decoder::decodeInOnePass(written), snapshot);
    EXPECT_EQ(Decoder::decode(written).snapshot, snapshot);
    EXPECT_EQ(WorkspaceSnapshot::fromJson(Json::parseOrThrow(written)), snapshot);
}

// A required member missing leaves the one pass to the other reading, which
// names the entry; an optional one missing reads as absent in both.
TEST(WorkspaceFileRecordsTest, ARequiredMemberMissingIsNamedAndAnOptionalOneReadsAsAbsent)
{
    Records::forEach(Records::kSession, [&](const auto& each) {
        using Each = Records::MemberOf<decltype(each)>;
        SCOPED_TRACE(std::string(each.name));
        const WorkspaceSnapshot snapshot = inOneProject({everyField(1, true)});
        Json::Value json = snapshot.toJson();
        ASSERT_TRUE(json["sessions"][0].contains(each.name));
        json["sessions"][0].erase(std::string(each.name));
        const std::string bytes = Json::pretty(json);
        const Decoder::Result decoded = Decoder::decodeEntryByEntry(bytes);
        if constexpr (Each::kRequired) {
            EXPECT_FALSE(Decoder::decodeInOnePass(bytes).has_value());
            ASSERT_EQ(decoded.dropped.size(), 1u);
            EXPECT_NE(decoded.dropped[0].find(each.name), std::string::npos) << decoded.dropped[0];
        } else {
            EXPECT_TRUE(decoded.isWhole());
            ASSERT_EQ(decoded.snapshot->sessions.size(), 1u);
            EXPECT_EQ(Decoder::decodeInOnePass(bytes), decoded.snapshot);
        }
    });
}

namespace {

// A workspace of `projects` projects, each with a session and a layout of
// its one pane, and one more session whose title pads the file to `size`
// bytes when that is larger.
WorkspaceSnapshot workspace(int projects, std::size_t size = 0)
{
    WorkspaceSnapshot snapshot;
    for (int p = 0; p < projects; ++p) {
        Project project;
        project.id = Support::Uuid::random();
        project.name = "p" + std::to_string(p);
        project.path = "/home/u/p" + std::to_string(p);
        snapshot.projects.push_back(project);
        WorkspaceSnapshot::SavedSession session;
        session.id = Support::Uuid::random();
        session.projectID = project.id;
        session.title = "Claude";
        snapshot.sessions.push_back(session);
        snapshot.layouts.push_back({project.id, LayoutNode::pane(session.id)});
    }
    WorkspaceSnapshot::SavedSession padding = snapshot.sessions.front();
    padding.id = Support::Uuid::random();
    padding.title.clear();
    snapshot.sessions.push_back(padding);
    const std::size_t written = WorkspaceStateFile::encoded(snapshot).size();
    if (size > written)
        snapshot.sessions.back().title.assign(size - written, 'x');
    return snapshot;
}

// The layouts' list as the guess measures it: from its member's line to
// the next member's.
std::size_t layoutsLength(const std::string& written)
{
    const auto list = written.find("\n  \"layouts\": [");
    const auto next = written.find("\n  \"projects\": [");
    EXPECT_NE(list, std::string::npos);
    EXPECT_NE(next, std::string::npos);
    return next - list;
}

// Which lists' rest was read beside and taken, with both readings beside
// run to their end before the reading in order begins: a rest is taken
// exactly when its reading began where the reading in order comes to.
Decoder::ReadBeside readBeside(const std::string& written, const WorkspaceSnapshot& snapshot)
{
    TalvoTest::OrderedExecutor besideFirst(std::vector<std::size_t>{1, 2, 0});
    Decoder::ReadBeside taken;
    EXPECT_EQ(Decoder::decodeInOnePass(written, besideFirst, &taken), snapshot);
    return taken;
}

} // namespace

// From kBesideFrom on, the sessions' reading beside begins at the first
// session the writer puts down; below it nothing is read beside.
TEST(WorkspaceFileRecordsTest, TheSessionsGuessHitsTheWrittenFileFromItsThreshold)
{
    for (std::size_t size : {Decoder::kBesideFrom - 1, Decoder::kBesideFrom, Decoder::kBesideFrom + 1,
                             Decoder::kBesideFrom + 4096}) {
        SCOPED_TRACE(size);
        const WorkspaceSnapshot snapshot = workspace(20, size);
        const std::string written = WorkspaceStateFile::encoded(snapshot);
        ASSERT_EQ(written.size(), size);
        EXPECT_EQ(readBeside(written, snapshot).sessions, size >= Decoder::kBesideFrom);
    }
}

// In a file read beside, the layouts' second half is read beside from
// kLayoutsBesideFrom on, beginning at an element the writer puts down.
TEST(WorkspaceFileRecordsTest, TheLayoutsGuessHitsTheWrittenFileAroundItsThreshold)
{
    // Projects whose layouts' list is just shorter than the threshold, then
    // just longer: the count where the length first reaches it.
    const std::size_t perProject = layoutsLength(WorkspaceStateFile::encoded(workspace(2)))
                                   - layoutsLength(WorkspaceStateFile::encoded(workspace(1)));
    int reaching = static_cast<int>(Decoder::kLayoutsBesideFrom / perProject);
    while (layoutsLength(WorkspaceStateFile::encoded(workspace(reaching))) < Decoder::kLayoutsBesideFrom)
        ++reaching;
    while (layoutsLength(WorkspaceStateFile::encoded(workspace(reaching - 1))) >= Decoder::kLayoutsBesideFrom)
        --reaching;
    for (int projects : {reaching - 1, reaching, reaching + 1, reaching + 1000}) {
        SCOPED_TRACE(projects);
        const WorkspaceSnapshot snapshot = workspace(projects, Decoder::kBesideFrom);
        const std::string written = WorkspaceStateFile::encoded(snapshot);
        ASSERT_GE(written.size(), Decoder::kBesideFrom);
        const Decoder::ReadBeside taken = readBeside(written, snapshot);
        EXPECT_TRUE(taken.sessions);
        EXPECT_EQ(taken.layouts, layoutsLength(written) >= Decoder::kLayoutsBesideFrom);
        EXPECT_EQ(taken.layouts, projects >= reaching);
    }
}
