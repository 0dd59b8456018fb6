// The workspace file's text kept part by part: after every kind of change it
// is byte for byte what the whole snapshot encodes, and a change makes again
// the parts it touched and no others.

#include "TalvoCore/Workspace/WorkspaceFileParts.h"
#include "TalvoCore/Workspace/WorkspaceStateFile.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include "StoreFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace TalvoCore;
using namespace TalvoCore::Workspace;

namespace {

// The conversation id is the part of the message that can change a saved field; the event names
// move only the session's state, as the tests below show.
Claude::BridgeMessage hookMessageFor(const Support::Uuid& session, const char* event, std::optional<std::string> conversation)
{
    Claude::BridgeMessage message;
    message.type = Claude::BridgeMessage::Kind::Hook;
    message.session = session.text();
    message.event = event;
    message.claudeSession = std::move(conversation);
    message.ts = 1;
    return message;
}

// The base class builds the store first, the parts are then made over it, and the subscription
// comes last. From then on every change reaches `note` before a test asks for the text.
class WorkspaceFilePartsTest : public TalvoTest::StoreFixture {
protected:
    WorkspaceFilePartsTest()
        : parts(store)
    {
        store.subscribe([this](const StoreChange& change) { parts.note(change); });
    }

    // Encodes everything afresh from the store and takes nothing from the parts, which makes it an
    // independent reference.
    std::string whole() const { return WorkspaceStateFile::encoded(store.snapshot()); }

    WorkspaceFileParts parts;
};

TEST_F(WorkspaceFilePartsTest, EveryChangeGivesTheWholeSnapshotsBytes)
{
    EXPECT_EQ(parts.text().joined(), whole()) << "an empty store";
    // Filled in by the first steps and read by later ones. The steps capture them by reference and
    // run only in the loop below, so reordering the list could hand a step an id that isn't set
    // yet.
    Project app;
    Project copy;
    Support::Uuid a;
    Support::Uuid b;
    Support::Uuid file;
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"a project", [&] { app = store.addProject("/home/u/app"); }},
        {"a Claude session",
         [&] {
             a = store.addSession(app.id, SessionKind::Claude, std::nullopt, std::nullopt, SplitAxis::Columns,
                                  std::string("120bac0a-1623-40ba-8835-33da3ce021e9"))
                     .id;
         }},
        {"a shell beside it", [&] { b = store.addSession(app.id, SessionKind::Shell, std::nullopt, a, SplitAxis::Rows).id; }},
        {"a worktree project with buttons",
         [&] {
             // The worktree and the buttons are set by two store calls within one step, so two
             // changes are noted before the text is made once.
             copy = store.addProject("/home/u/app-kopia", "Kopia ✓", Git::WorktreeRef{"/home/u/app", "talvo/x", "main"});
             store.setButtons(copy.id, {CommandButton{Support::Uuid::random(), "Testy", "make test", CommandButton::Target::Shell}});
         }},
        {"a file view showing changes", [&] { file = store.openFile(app.id, "/home/u/app/README.md", true).id; }},
        {"a file name that is no UTF-8", [&] { store.openFile(app.id, std::string("/home/u/app/z\xff\xfe.txt"), false); }},
        {"the diff toggled", [&] { store.toggleDiff(file); }},
        {"a title with quotes, a tab and a line break", [&] { store.renameSession(a, "Główna \"sesja\"\t\nz \\ ukośnikiem"); }},
        {"an automatic title", [&] { store.applyAutoTitle(b, "Rabat w sumie zamówienia"); }},
        {"a title that is no UTF-8", [&] { store.renameSession(b, std::string("zła \xc3 nazwa")); }},
        {"a new conversation", [&] { store.handle(hookMessageFor(b, "SessionStart", "7e6c1b62-4f1b-4d45-9d8e-0a9b0e0c1d2e")); }},
        {"a pane moved", [&] { store.movePane(a, b, DropEdge::Right); }},
        {"the focus", [&] { store.focus(b); }},
        {"the project renamed", [&] { store.renameProject(app.id, "Aplikacja"); }},
        {"buttons removed", [&] { store.setButtons(copy.id, {}); }},
        {"a session in the other project", [&] { store.addSession(copy.id, SessionKind::Claude); }},
        {"the first project again", [&] { store.activateProject(app.id); }},
        {"a session closed", [&] { store.closeSession(b); }},
        {"an empty project", [&] { store.addProject("/home/u/pusty"); }},
        {"a project closed", [&] { store.closeProject(copy.id); }},
        {"the last pane of a project closed", [&] {
             // Closes what is left after b, one session at a time, until the project has no pane
             // and so no layout to write.
             for (const Session& session : store.sessionsIn(app.id))
                 store.closeSession(session.id);
         }},
    };
    for (const auto& [name, step] : steps) {
        step();
        // The three checks depend on their order: the step must mark the parts as changed, making
        // the text clears the mark, and the last check confirms it. A step that leaves every saved
        // field as it was would fail here.
        EXPECT_TRUE(parts.changed()) << name;
        EXPECT_EQ(parts.text().joined(), whole()) << name;
        EXPECT_FALSE(parts.changed()) << name;
    }
}

TEST_F(WorkspaceFilePartsTest, ARestoredWorkspaceGivesTheFilesBytes)
{
    const Project app = store.addProject("/home/u/app");
    const Support::Uuid a = store.addSession(app.id, SessionKind::Claude).id;
    store.addSession(app.id, SessionKind::Claude, std::nullopt, a, SplitAxis::Rows);
    store.addProject("/home/u/pusty");
    const WorkspaceSnapshot saved = store.snapshot();

    Store restored([] { return 0.0; }, "zsh");
    WorkspaceFileParts restoredParts(restored);
    // Subscribed before the restore, because the parts learn of the restored sessions and projects
    // through this call.
    restored.subscribe([&](const StoreChange& change) { restoredParts.note(change); });
    restored.restore(saved);
    EXPECT_EQ(restoredParts.text().joined(), WorkspaceStateFile::encoded(restored.snapshot()));
    // The line above would also pass if the restore lost something, as both its sides come from
    // the restored store. This one compares with the snapshot taken before.
    EXPECT_EQ(restoredParts.text().joined(), WorkspaceStateFile::encoded(saved));
}

// Hook messages move states many times a second: they leave every part as it
// is, and so does a saved field written with the value it has. A saved field
// that changes makes its own session's part again, and nothing else.
TEST_F(WorkspaceFilePartsTest, OnlyWhatChangedIsMadeAgain)
{
    const Project app = store.addProject("/home/u/app");
    std::vector<Support::Uuid> ids;
    for (int i = 0; i < 20; ++i)
        ids.push_back(store.addSession(app.id, SessionKind::Claude).id);
    store.addProject("/home/u/inny");
    EXPECT_EQ(parts.text().joined(), whole());
    const std::size_t made = parts.partsMade();
    // The second project has no session and therefore no layout, which leaves one layout for two
    // projects: 23 parts.
    EXPECT_EQ(made, 20u + 2u + 1u) << "each session, project and layout once";
    store.renameSession(ids[4], "Moja");
    EXPECT_EQ(parts.text().joined(), whole());
    // A rename touches one session's part. Its project and layout hold no title, so the count goes
    // from 23 to 24.
    EXPECT_EQ(parts.partsMade(), made + 1);

    for (const char* event : {"UserPromptSubmit", "PreToolUse", "PostToolUse", "Notification", "Stop"})
        for (const Support::Uuid& id : ids)
            store.handle(hookMessageFor(id, event, "120bac0a-1623-40ba-8835-33da3ce021e9"));
    EXPECT_EQ(parts.text().joined(), whole());
    // Of the 100 messages, only the first to each session brings a new conversation id. That
    // remakes 20 parts, giving 44, and the other 80 add none.
    EXPECT_EQ(parts.partsMade(), made + 1 + ids.size()) << "each conversation id once";
    EXPECT_FALSE(parts.changed());

    for (const char* event : {"UserPromptSubmit", "PreToolUse", "Stop"})
        for (const Support::Uuid& id : ids)
            store.handle(hookMessageFor(id, event, "120bac0a-1623-40ba-8835-33da3ce021e9"));
    // Writes the title the session already has. The same goes for the repeated rename below, while
    // the exit and the unsure state are not saved at all.
    store.applyAutoTitle(ids[3], store.session(ids[3])->title);
    store.renameSession(ids[4], "Moja");
    store.processExited(ids[5], 1);
    store.setStateUnsure(ids[6], true);
    EXPECT_FALSE(parts.changed());
    EXPECT_EQ(parts.text().joined(), whole());
    EXPECT_EQ(parts.partsMade(), made + 1 + ids.size());

    store.applyAutoTitle(ids[7], "Nowy tytuł");
    EXPECT_TRUE(parts.changed());
    EXPECT_EQ(parts.text().joined(), whole());
    // One automatic title that really differs adds one part, for 45 in total.
    EXPECT_EQ(parts.partsMade(), made + 1 + ids.size() + 1);

    // A split remakes its own project's layout, not the other's.
    const Project other = store.addProject("/home/u/trzeci");
    store.addSession(other.id, SessionKind::Shell);
    EXPECT_EQ(parts.text().joined(), whole());
    // Counted after the third project already has a session and a layout, so that the next session
    // splits an existing layout and doesn't create the first one.
    const std::size_t before = parts.partsMade();
    store.addSession(other.id, SessionKind::Shell);
    EXPECT_EQ(parts.text().joined(), whole());
    EXPECT_EQ(parts.partsMade(), before + 2) << "the new session and its project's layout";
}

TEST_F(WorkspaceFilePartsTest, PreparedPartsAreNotMadeAgain)
{
    const Project app = store.addProject("/home/u/app");
    for (int i = 0; i < 10; ++i)
        store.addSession(app.id, SessionKind::Claude);
    // The argument limits how many parts a call makes, and the result is how many are still
    // missing: 12 parts less the 4 just made leaves 8.
    EXPECT_EQ(parts.prepare(4), 10u + 1u + 1u - 4u);
    EXPECT_EQ(parts.prepare(100), 0u);
    const std::size_t made = parts.partsMade();
    EXPECT_EQ(made, 12u) << "the sessions, the project and its layout";
    EXPECT_EQ(parts.text().joined(), whole());
    EXPECT_EQ(parts.partsMade(), made) << "nothing made with the text";

    // A prepared layout the tree has left behind is made again.
    store.addSession(app.id, SessionKind::Shell);
    // The new session needs a part, and the layout made earlier no longer matches the tree. A
    // limit above what is missing makes both and returns 0.
    EXPECT_EQ(parts.prepare(100), 0u);
    EXPECT_EQ(parts.text().joined(), whole());
    EXPECT_EQ(parts.partsMade(), made + 2) << "the new session and the layout";
}

// Slices walk on from where the last one stopped; a part dropped behind the
// walk, or a session that came or went meanwhile, is still made, and the
// count of what is missing stays exact.
TEST_F(WorkspaceFilePartsTest, SlicesGoOnWhereTheLastStopped)
{
    const Project app = store.addProject("/home/u/app");
    std::vector<Support::Uuid> ids;
    for (int i = 0; i < 10; ++i)
        ids.push_back(store.addSession(app.id, SessionKind::Claude).id);
    // Twelve parts in all, three made, nine missing.
    EXPECT_EQ(parts.prepare(3), 10u + 1u + 1u - 3u);
    store.renameSession(ids[1], "Behind the walk"); // made in the first slice, now dropped
    store.closeSession(ids[5]);                      // ahead of the walk, not made yet
    store.addSession(app.id, SessionKind::Shell);
    // From nine missing, the renamed session adds one, the closed one takes one away and the new
    // one adds one, which makes ten; this slice leaves seven. The layout was still unmade, so its
    // changes don't alter the count.
    EXPECT_EQ(parts.prepare(3), 10u + 1u + 1u - 3u + 1u - 3u);
    EXPECT_EQ(parts.prepare(100), 0u);
    const std::size_t made = parts.partsMade();
    EXPECT_EQ(parts.text().joined(), whole());
    EXPECT_EQ(parts.partsMade(), made) << "every session, project and layout was prepared";

    // Projects' layouts across slices: each slice makes its count of them.
    for (int i = 0; i < 5; ++i)
        store.addSession(store.addProject("/home/u/p" + std::to_string(i)).id, SessionKind::Shell);
    // Five new projects need a project, a session and a layout each, 15 parts. Slices of two leave
    // 13, 11 and so on down to 1, then 0. The min keeps the unsigned count from wrapping when the
    // last slice has only one part to make.
    for (std::size_t missing = 15; missing > 0; missing -= std::min<std::size_t>(missing, 2))
        EXPECT_EQ(parts.prepare(2), missing - std::min<std::size_t>(missing, 2));
    const std::size_t all = parts.partsMade();
    EXPECT_EQ(parts.text().joined(), whole());
    // The count stays put while the text is made, so the slices covered every part and the text
    // only joined them.
    EXPECT_EQ(parts.partsMade(), all);
    EXPECT_EQ(parts.prepare(100), 0u);
}

// Texts cut into pieces differently compare by their bytes alone.
TEST(WorkspaceFileTextTest, PiecesCompareByTheirBytes)
{
    using WorkspaceStateFile::Encoded;
    // Each piece is held by a shared pointer to a constant string, so a text can hold pieces that
    // other texts also use.
    const auto cut = [](std::vector<std::string> pieces) {
        Encoded text;
        for (std::string& piece : pieces)
            text.append(std::make_shared<const std::string>(std::move(piece)));
        return text;
    };
    const Encoded whole = Encoded::of("{\n  \"version\": 1\n}\n");
    EXPECT_TRUE(cut({"{\n  \"ver", "sion\": 1", "\n}\n"}).sameBytes(whole));
    // Compares in the other direction and with an empty piece in the middle, which must be stepped
    // over and not taken for the end.
    EXPECT_TRUE(whole.sameBytes(cut({"{", "", "\n  \"version\": 1\n}", "\n"})));
    // Same cuts and same length with one digit changed, so the lengths alone can't decide.
    EXPECT_FALSE(cut({"{\n  \"ver", "sion\": 2", "\n}\n"}).sameBytes(whole));
    // Lacks only the final line break, so all its bytes match the start of the other text. A
    // comparison that stopped at the shorter end would call them equal.
    EXPECT_FALSE(cut({"{\n  \"version\": 1\n}"}).sameBytes(whole)) << "shorter";
    EXPECT_EQ(cut({"{\n  \"ver", "sion\": 1", "\n}\n"}).joined(), whole.joined());
    const Encoded shared = cut({"a", "b"});
    Encoded again;
    // Appends the very same pointers, so both texts share their pieces and no string is copied.
    for (const auto& piece : shared.pieces)
        again.append(piece);
    EXPECT_TRUE(again.sameBytes(shared));
}

} // namespace
