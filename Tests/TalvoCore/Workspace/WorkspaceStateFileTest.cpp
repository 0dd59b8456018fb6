/*
 * Runs the workspace state file code against real files: saving a snapshot, reading it back,
 * repairing or setting aside what does not decode, reading ahead, and clearing temporary files of
 * interrupted saves. Each test gets its own random folder, and most take one populated snapshot
 * from richSnapshot, change the JSON or the file on disk, and compare what load, read or save
 * gives back with what the folder then holds. Times are passed in as fixed numbers in many tests,
 * so the names of set-aside copies can be worked out beforehand. Tests that loop over cases clear
 * those copies between rounds, because a name already taken changes the next one.
 */
#include "TalvoCore/Workspace/WorkspaceStateFile.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Text/Unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace TalvoCore;
using namespace TalvoCore::Workspace;
namespace fs = std::filesystem;

namespace {

// Gives each test an empty folder and the path of a state file in it that does not exist yet, so a
// test that saves or writes nothing starts from the missing-file case.
class WorkspaceStateFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The random part keeps tests that run at the same time, or the leavings of a crashed run,
        // out of each other's folders.
        m_folder = fs::temp_directory_path() / ("talvo-state-" + Support::Uuid::random().text());
        fs::create_directories(m_folder);
        m_path = (m_folder / "state.json").string();
    }
    // Removes whatever a test put there, FIFOs and folders included. A symbolic link is removed
    // itself and not followed, so a link to /dev/zero does no harm here.
    void TearDown() override { fs::remove_all(m_folder); }

    // Puts raw bytes in the state file's place without going through save, so a test can write
    // what save would not. The stream is a temporary that is closed at the end of the statement,
    // so the bytes are on file before the caller goes on.
    void writeFile(const std::string& bytes) { std::ofstream(m_path, std::ios::binary) << bytes; }

    std::vector<std::string> folderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder))
            names.push_back(entry.path().filename().string());
        // The directory iterator gives names in no fixed order, so they are sorted to make the
        // result comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Several projects (one a worktree copy with buttons), sessions of every
    // kind, nested layouts, a conversation id, a diff view.
    static WorkspaceSnapshot richSnapshot()
    {
        // The clock stands at 0, but at least the button's id is random, so two calls do not give
        // equal snapshots. A test that compares must keep the one it saved.
        WorkspaceStore store([] { return 0.0; }, "zsh");
        const Project app = store.addProject("/home/u/app");
        const Project copy = store.addProject("/home/u/app-kopia", "Kopia ✓", Git::WorktreeRef{"/home/u/app", "talvo/x", "main"});
        store.setButtons(copy.id, {CommandButton{Support::Uuid::random(), "Testy", "make test", CommandButton::Target::Shell}});
        // The last argument is the conversation id, which is saved with the session. The ids of
        // this session and of the next one are passed to the later addSession calls, with the axis
        // changing each time, which gives splits inside splits.
        const Support::Uuid a = store.addSession(app.id, SessionKind::Claude, std::nullopt, std::nullopt, SplitAxis::Columns,
                                        std::string("120bac0a-1623-40ba-8835-33da3ce021e9"))
                           .id;
        const Support::Uuid b = store.addSession(app.id, SessionKind::Shell, std::nullopt, a, SplitAxis::Rows).id;
        store.addSession(app.id, SessionKind::Claude, std::nullopt, b, SplitAxis::Columns);
        // One file pane is opened with the diff on and, further down, one with it off. The two are
        // saved differently: true is written, false is left out.
        store.openFile(app.id, "/home/u/app/README.md", true);
        // Quotes and letters outside ASCII make the title pass through JSON escaping and UTF-8 on
        // the way out and back.
        store.renameSession(a, "Główna \"sesja\"");
        store.addSession(copy.id, SessionKind::Claude);
        store.openFile(copy.id, "/home/u/app-kopia/x.cpp", false);
        // A project without sessions is still saved as a project but gets no layout, so there are
        // three projects and only two layouts.
        store.addProject("/home/u/pusty");
        store.focus(b);
        return store.snapshot();
    }

    fs::path m_folder;
    std::string m_path;
};

// Checks the round trip twice: the loaded value must equal the saved one, and a store restored
// from it must give the same snapshot again. The second check would catch a restore that drops or
// reorders something the file holds correctly. The counts come first, so that an empty snapshot
// cannot pass as equal.
TEST_F(WorkspaceStateFileTest, SaveAndLoadGiveBackAnEqualSnapshot)
{
    const WorkspaceSnapshot snapshot = richSnapshot();
    ASSERT_EQ(snapshot.projects.size(), 3u);
    ASSERT_EQ(snapshot.sessions.size(), 6u);
    ASSERT_EQ(snapshot.layouts.size(), 2u) << "the project without sessions has no layout";
    WorkspaceStateFile::save(snapshot, m_path);
    const auto loaded = WorkspaceStateFile::load(m_path, 0);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, snapshot);

    WorkspaceStore restored([] { return 0.0; }, "zsh");
    restored.restore(*loaded);
    EXPECT_EQ(restored.snapshot(), snapshot) << "restoring the loaded file rebuilds the same workspace";
}

// As large as 20,000 sessions with long titles in deep splits write it: read
// back whole, and saved over without a word, not set aside at every start.
TEST_F(WorkspaceStateFileTest, ALargeFileItWroteReadsBackWhole)
{
    WorkspaceSnapshot snapshot = richSnapshot();
    // 17 << 20 is 17,825,792 letters in one project name. They need no escaping, so the file must
    // come out larger than 17 MiB, which the size check below confirms before the reading is
    // tried.
    snapshot.projects[0].name = std::string(17u << 20, 'n');
    WorkspaceStateFile::save(snapshot, m_path);
    ASSERT_GT(fs::file_size(m_path), std::uintmax_t{17} << 20);
    const auto loaded = WorkspaceStateFile::read(m_path, 0);
    EXPECT_FALSE(loaded.damage);
    EXPECT_EQ(loaded.snapshot, snapshot);
    // save returns the damage it met, if any, so a false result means the large file already there
    // was accepted as sound.
    EXPECT_FALSE(WorkspaceStateFile::save(snapshot, m_path)) << "a save over it sets nothing aside";
}

// A read made ahead (on another thread, while the program starts) stands for
// the file only while the file is the one it read: after a save meanwhile or
// a removal the file is read afresh; no file means nothing ahead. The
// store's records made from it equal a restore's.
TEST_F(WorkspaceStateFileTest, AReadAheadStandsOnlyForTheFileItRead)
{
    const WorkspaceSnapshot first = richSnapshot();
    // The second snapshot differs by one session, so a read that wrongly trusted the earlier one
    // would show it. The pane of the removed session stays in its layout, and reading drops such a
    // pane. That is why the loop compares with a fresh load and not with this snapshot.
    WorkspaceSnapshot second = first;
    second.sessions.pop_back();
    EXPECT_FALSE(WorkspaceStateFile::readAhead(m_path)) << "no file, nothing ahead";

    // The three things that can happen between the read ahead and the read: nothing, another save,
    // a removal. The array kept runs parallel to it, so a change added here needs its answer there
    // at the same index.
    const std::function<void(const std::string&)> changes[] = {
        [](const std::string&) {},
        [&](const std::string& path) { WorkspaceStateFile::save(second, path); },
        [](const std::string& path) { fs::remove(path); },
    };
    const bool kept[] = {true, false, false};
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        // Each round starts by saving the first snapshot again, since the round before may have
        // replaced or removed the file. The read ahead has to come before the change, or there
        // would be nothing outdated to detect.
        WorkspaceStateFile::save(first, m_path);
        auto ahead = WorkspaceStateFile::readAhead(m_path);
        ASSERT_TRUE(ahead);
        ASSERT_TRUE(WorkspaceStateFile::snapshotOf(*ahead));
        EXPECT_EQ(*WorkspaceStateFile::snapshotOf(*ahead), first);
        changes[i](m_path);
        const auto loaded = WorkspaceStateFile::read(m_path, 0, ahead);
        EXPECT_EQ(loaded.fromReadAhead, kept[i]);
        // After the removal both sides are empty, which also counts as equal here.
        EXPECT_EQ(loaded.snapshot, WorkspaceStateFile::load(m_path, 0)) << "what the file holds now";
    }
    EXPECT_FALSE(WorkspaceStateFile::read(m_path + ".inny", 0, WorkspaceStateFile::readAhead(m_path)).fromReadAhead)
        << "taken of another path";

    WorkspaceStore restored([] { return 5.0; }, "zsh");
    // Making the records first and handing them over must end in the same store as restoring the
    // snapshot directly. All the clocks give 5, so a field filled from the clock cannot make the
    // two differ.
    restored.restore(WorkspaceStore::restored(first, [] { return 5.0; }));
    WorkspaceStore direct([] { return 5.0; }, "zsh");
    direct.restore(first);
    EXPECT_EQ(restored.snapshot(), direct.snapshot());
    EXPECT_EQ(restored.sessions(), direct.sessions());
}

// A start makes the store's records of the snapshot a read ahead decoded,
// taking it when the file was sound. A damaged file's snapshot is not given
// away: read writes what was kept of it back in the file's place.
TEST_F(WorkspaceStateFileTest, OnlyASoundFilesSnapshotIsTakenFromItsReadAhead)
{
    const WorkspaceSnapshot rich = richSnapshot();
    WorkspaceStateFile::save(rich, m_path);
    auto ahead = WorkspaceStateFile::readAhead(m_path);
    ASSERT_TRUE(ahead);
    // Moves the snapshot out of the read ahead, so a second call finds nothing. The read ahead
    // itself stays usable: the read further down still accepts it and fills in the bytes and the
    // stamp.
    auto taken = WorkspaceStateFile::takeWholeSnapshot(*ahead);
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, rich);
    EXPECT_FALSE(WorkspaceStateFile::takeWholeSnapshot(*ahead)) << "taken once";
    WorkspaceStore fromTaken([] { return 5.0; }, "zsh");
    // The taken snapshot is moved from here, so the comparison with the saved one has to stand
    // above this line. The direct store is restored from the original instead.
    fromTaken.restore(WorkspaceStore::restored(std::move(*taken), [] { return 5.0; }));
    WorkspaceStore direct([] { return 5.0; }, "zsh");
    direct.restore(rich);
    EXPECT_EQ(fromTaken.snapshot(), direct.snapshot());
    EXPECT_EQ(fromTaken.sessions(), direct.sessions());
    const auto loaded = WorkspaceStateFile::read(m_path, 0, ahead);
    EXPECT_TRUE(loaded.fromReadAhead);
    // No snapshot and no damage together, with fromReadAhead set, mean that the snapshot was
    // already handed out. It does not mean that the file was missing or unreadable.
    EXPECT_FALSE(loaded.snapshot);
    EXPECT_FALSE(loaded.damage);
    EXPECT_EQ(loaded.bytes, WorkspaceStateFile::encoded(rich));
    EXPECT_EQ(loaded.stamp, WorkspaceStateFile::Stamp::of(m_path)) << "the file read whole";

    Json::Value damaged = rich.toJson();
    // An unknown kind makes one session undecodable while the rest still decodes, so five of the
    // six sessions are kept. That counts as damage, and takeWholeSnapshot then gives nothing
    // although snapshotOf does.
    damaged["sessions"][0]["kind"] = "robot";
    writeFile(Json::pretty(damaged));
    ahead = WorkspaceStateFile::readAhead(m_path);
    ASSERT_TRUE(ahead);
    EXPECT_FALSE(WorkspaceStateFile::takeWholeSnapshot(*ahead));
    ASSERT_TRUE(WorkspaceStateFile::snapshotOf(*ahead));
    // Copied before the read ahead is passed to read, so the comparisons below do not depend on
    // what read leaves in it.
    const WorkspaceSnapshot kept = *WorkspaceStateFile::snapshotOf(*ahead);
    EXPECT_EQ(kept.sessions.size(), rich.sessions.size() - 1);
    const auto repaired = WorkspaceStateFile::read(m_path, 0, ahead);
    EXPECT_TRUE(repaired.damage);
    EXPECT_EQ(repaired.snapshot, kept);
    EXPECT_EQ(WorkspaceStateFile::load(m_path, 0), kept) << "what was kept is in the file's place";
    // The stamp belongs to the repaired file that read wrote and not to the damaged one it found,
    // so a saver can go on from it.
    EXPECT_EQ(repaired.stamp, WorkspaceStateFile::Stamp::of(m_path)) << "the file written back";
    EXPECT_EQ(WorkspaceStateFile::read(m_path + ".brak", 0).stamp.size, -1) << "no file, a stamp nothing matches";
}

// A file pane's path is bytes; one that is not UTF-8 comes back whole.
TEST_F(WorkspaceStateFileTest, AFilePathThatIsNotUtf8ComesBackWhole)
{
    WorkspaceSnapshot snapshot = richSnapshot();
    // The iterator stays valid through the loop because only the path inside the element changes,
    // never the vector.
    auto file = std::find_if(snapshot.sessions.begin(), snapshot.sessions.end(),
                             [](const auto& session) { return session.filePath.has_value(); });
    ASSERT_NE(file, snapshot.sessions.end());
    // The first two paths are not valid UTF-8: a lone 0xe9 before a dot, then 0xff and 0xfe, which
    // UTF-8 never uses, with a stray continuation byte and a cut-off sequence at the end. The
    // third has a letter outside ASCII but is valid.
    for (const std::string path : {"/p/caf\xe9.txt", "/p/\xff\xfe/a\x80\xc3", "/p/zwykły.txt"}) {
        file->filePath = path;
        WorkspaceStateFile::save(snapshot, m_path);
        const auto loaded = WorkspaceStateFile::load(m_path, 0);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(*loaded, snapshot) << path;
        // The extra member filePathBytes must appear exactly when the path is not valid UTF-8. A
        // valid path is saved without it, so ordinary files keep the plain form.
        EXPECT_EQ(Files::readFile(m_path, 1 << 20)->find("filePathBytes") != std::string::npos,
                  !Text::isValidUtf8(path));
    }
}

// Equal snapshots must give equal bytes, with nothing in the file that depends on the time or on
// the number of saves. The folders a and b do not exist beforehand, so save has to create them.
TEST_F(WorkspaceStateFileTest, SavingTwiceGivesIdenticalBytesAndCreatesFolders)
{
    const std::string nested = (m_folder / "a" / "b" / "state.json").string();
    const WorkspaceSnapshot snapshot = richSnapshot();
    WorkspaceStateFile::save(snapshot, nested);
    const auto first = Files::readFile(nested, 1 << 20);
    WorkspaceStateFile::save(snapshot, nested);
    EXPECT_EQ(Files::readFile(nested, 1 << 20), first);
    // Masked to the ordinary permission bits, the new folder must be 0700: full rights for the
    // owner and none for group or others.
    EXPECT_EQ(fs::status(m_folder / "a").permissions() & fs::perms::all, fs::perms::owner_all);
}

// Pins the exact text of the file, so any change of format shows up here. Object keys stand in
// alphabetical order, ids parsed from lower case are written in upper case, the indent is two
// spaces, and the text ends with a line break.
TEST_F(WorkspaceStateFileTest, TheFileForm)
{
    WorkspaceSnapshot snapshot;
    Project project;
    project.id = *Support::Uuid::parse("aaaaaaaa-0000-4000-8000-000000000001");
    project.name = "p";
    project.path = "/p";
    snapshot.projects = {project};
    WorkspaceSnapshot::SavedSession file;
    file.id = *Support::Uuid::parse("bbbbbbbb-0000-4000-8000-000000000002");
    file.projectID = project.id;
    file.kind = SessionKind::File;
    file.title = "x";
    file.filePath = "/p/x";
    file.showDiff = true;
    // Copied from the file session, so it keeps the title and the project. The path and the diff
    // flag must then be reset, and their keys are missing from the second session in the expected
    // text.
    WorkspaceSnapshot::SavedSession shell = file;
    shell.id = *Support::Uuid::parse("cccccccc-0000-4000-8000-000000000003");
    shell.kind = SessionKind::Shell;
    shell.filePath.reset();
    shell.showDiff.reset();
    snapshot.sessions = {file, shell};
    snapshot.layouts = {{project.id, LayoutNode::split(SplitAxis::Columns, {LayoutNode::pane(file.id),
                                                                           LayoutNode::pane(shell.id)})}};
    snapshot.activeProjectID = project.id;
    // Unset optional members are left out and not written as null: no focused session was set, so
    // there is no key for it. A plain flag such as titleIsCustom is written even when it is false.
    EXPECT_EQ(WorkspaceStateFile::encoded(snapshot), R"({
  "activeProjectID": "AAAAAAAA-0000-4000-8000-000000000001",
  "layouts": [
    {
      "layout": {
        "split": {
          "axis": "columns",
          "children": [
            {
              "pane": {
                "_0": "BBBBBBBB-0000-4000-8000-000000000002"
              }
            },
            {
              "pane": {
                "_0": "CCCCCCCC-0000-4000-8000-000000000003"
              }
            }
          ]
        }
      },
      "projectID": "AAAAAAAA-0000-4000-8000-000000000001"
    }
  ],
  "projects": [
    {
      "id": "AAAAAAAA-0000-4000-8000-000000000001",
      "name": "p",
      "path": "/p"
    }
  ],
  "sessions": [
    {
      "filePath": "/p/x",
      "id": "BBBBBBBB-0000-4000-8000-000000000002",
      "kind": "file",
      "projectID": "AAAAAAAA-0000-4000-8000-000000000001",
      "showDiff": true,
      "title": "x",
      "titleIsCustom": false
    },
    {
      "id": "CCCCCCCC-0000-4000-8000-000000000003",
      "kind": "shell",
      "projectID": "AAAAAAAA-0000-4000-8000-000000000001",
      "title": "x",
      "titleIsCustom": false
    }
  ],
  "version": 1
}
)");
}

// Checks the snapshot a store makes, before any file is involved. A project alone does not make it
// non-empty; the first session does.
TEST_F(WorkspaceStateFileTest, SnapshotLeavesOutWhatIsNotSaved)
{
    WorkspaceStore store([] { return 0.0; }, "zsh");
    store.addProject("/a");
    EXPECT_TRUE(store.snapshot().isEmpty()) << "projects without sessions count as empty";
    const Project b = store.addProject("/b");
    const Session file = store.openFile(b.id, "/b/f", false);
    const WorkspaceSnapshot snapshot = store.snapshot();
    EXPECT_FALSE(snapshot.isEmpty());
    ASSERT_EQ(snapshot.sessions.size(), 1u);
    EXPECT_FALSE(snapshot.sessions[0].showDiff) << "false is left out";
    EXPECT_FALSE(snapshot.sessions[0].claudeSessionID);
    ASSERT_EQ(snapshot.layouts.size(), 1u);
    EXPECT_EQ(snapshot.layouts[0].projectID, b.id);
    // No focus call was made: opening the file pane was enough to focus it.
    EXPECT_EQ(snapshot.focusedSessionID, file.id);
    const auto json = snapshot.toJson();
    EXPECT_FALSE(json["sessions"][0].contains("showDiff"));
    EXPECT_FALSE(json["sessions"][0].contains("claudeSessionID"));
}

// A version number other than the 1 that save writes does not stop the load, and the number found
// is passed on as it stands. Only a missing number counts as damage, which the table of damaged
// files covers.
TEST_F(WorkspaceStateFileTest, AnyVersionLoads)
{
    auto json = richSnapshot().toJson();
    json["version"] = 2;
    writeFile(Json::pretty(json));
    auto loaded = WorkspaceStateFile::load(m_path, 0);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->version, 2);
}

// A missing file is the normal first start: the result is empty, and neither a state file nor a
// set-aside copy may appear in the folder.
TEST_F(WorkspaceStateFileTest, AMissingFileGivesNothingAndCreatesNothing)
{
    EXPECT_FALSE(WorkspaceStateFile::load(m_path, 0));
    EXPECT_TRUE(folderEntries().empty());
}

// When nothing can be decoded, the file is renamed to a name made from the time, the damage is
// reported, and the original place is left free.
TEST_F(WorkspaceStateFileTest, UndecodableFilesAreMovedAside)
{
    // The last case needs the explicit length of 3, because a string made from the bare literal
    // would end at the NUL and be just the two braces.
    const std::pair<const char*, std::string> cases[] = {
        {"empty file", ""},
        {"a JSON array", "[]"},
        {"not JSON", "{\"version\": 1,"},
        {"a NUL byte", std::string("{}\0", 3)},
    };
    const double now = 1797255000 + 0.75;
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        writeFile(bytes);
        const auto loaded = WorkspaceStateFile::read(m_path, now);
        EXPECT_FALSE(loaded.snapshot);
        const std::string aside = (m_folder / WorkspaceStateFile::brokenFileName(now)).string();
        EXPECT_EQ(Files::readFile(aside, 1 << 20), bytes) << "moved whole";
        EXPECT_FALSE(fs::exists(m_path));
        ASSERT_TRUE(loaded.damage) << "the user is told";
        EXPECT_EQ(loaded.damage->kind, WorkspaceStateFile::Damage::Kind::Undecodable);
        EXPECT_EQ(loaded.damage->copy, aside);
        EXPECT_NE(WorkspaceStateFile::damageMessage(*loaded.damage).find("Kopia pliku: " + aside), std::string::npos);
        // All cases share one time and so one name for the copy. Without this the next round would
        // find the name taken and its copy would land under a numbered one.
        fs::remove(aside);
    }
}

// What reading keeps of a damaged workspace file, what it tells, where the
// original goes, and that saving goes on normally afterwards.
TEST_F(WorkspaceStateFileTest, ADamagedFileKeepsWhatDecodesAndTellsWhere)
{
    using Kind = WorkspaceStateFile::Damage::Kind;
    // All cases are derived from this one snapshot, so its ids and its six sessions are the
    // measure for what was kept. The JSON is copied before each change, which keeps the damages
    // apart from each other.
    const WorkspaceSnapshot rich = richSnapshot();
    const Json::Value json = rich.toJson();
    const std::string appID = rich.projects[0].id.text();
    const auto sessionsOf = [&](const Support::Uuid& project) {
        std::set<Support::Uuid> ids;
        for (const auto& session : rich.sessions)
            if (session.projectID == project)
                ids.insert(session.id);
        return ids;
    };

    auto unknownKind = json;
    unknownKind["sessions"][0]["kind"] = "robot";
    auto badButton = json;
    badButton["projects"][1]["buttons"].push_back(
        {{"id", Support::Uuid::random().text()}, {"name", "Zły"}, {"text", "x"}, {"target", "nigdzie"}});
    auto withoutVersion = json;
    withoutVersion.erase("version");
    auto badAxis = json;
    // Only the layout is lost by this. Its sessions are kept, and the restore at the end of the
    // loop has to place them in a layout again.
    badAxis["layouts"][0]["layout"]["split"]["axis"] = "diagonal";
    auto nullLayouts = json;
    nullLayouts["layouts"] = nullptr;
    auto badProjectID = json;
    // The project app owns four of the six sessions: two Claude, one shell and the README pane.
    // Without a valid id it is dropped and they go with it, which leaves the 2 expected in the
    // table.
    badProjectID["projects"][0]["id"] = "nie-uuid";
    // A layout 100,000 splits deep, written as text (building it would cost more than reading it).
    auto deep = json;
    // The marker is swapped for the deep text after the rest has been formatted. The 6 in the
    // replace call counts its four letters and the two quotes around them.
    deep["layouts"][0]["layout"] = "DEEP";
    std::string deepText = Json::pretty(deep);
    {
        // Each level opens with an object, a split object and a children array, which the three
        // closing characters end in reverse order. A level takes 39 characters, so the layout is
        // about 3.9 million, well below the 64 MiB cap: the case fails for its depth and not for
        // its size.
        std::string nested;
        constexpr int kDepth = 100'000;
        for (int i = 0; i < kDepth; ++i)
            nested += R"({"split":{"axis":"rows","children":[)";
        nested += R"({"pane":{"_0":")" + rich.sessions[0].id.text() + R"("}})";
        for (int i = 0; i < kDepth; ++i)
            nested += "]}}";
        deepText.replace(deepText.find("\"DEEP\""), 6, nested);
    }
    // Members the format does not define are passed over, however large or deep.
    auto unknownMembers = json;
    unknownMembers["sessions"][1]["przyszłość"] = Json::Value::array({Json::Value::array({Json::Value::object({{"a", 1}})})});
    std::string unknownText = Json::pretty(unknownMembers);
    // Position 1 is just behind the opening brace, so the new member becomes the first one. Each
    // zero brings its own comma, and the empty array at the end takes the place after the last
    // comma, which keeps the list valid JSON.
    unknownText.insert(1, "\"zzz\":[" + [] {
        std::string zeros;
        for (int i = 0; i < 1'000'000; ++i)
            zeros += "0,";
        return zeros;
    }() + "[]],");
    // Entries a restore could only drop.
    auto secondSession = json;
    // The copy comes after the original, and the first entry with an id is the one that stays.
    // Seven sessions are in the file, six are kept, and the title Druga marks the one that was
    // dropped.
    secondSession["sessions"].push_back(json["sessions"][1]);
    secondSession["sessions"].back()["title"] = "Druga";
    auto secondProject = json;
    secondProject["projects"].push_back(json["projects"][0]);
    secondProject["projects"].back()["name"] = "Drugi";
    const Support::Uuid stranger = Support::Uuid::random();
    auto strangerPane = json;
    // The stranger is put beside the whole old layout. The case expects the saved layout back
    // exactly, so dropping the pane must also dissolve the split that is left with a single child.
    strangerPane["layouts"][0]["layout"] =
        LayoutNode::split(SplitAxis::Rows, {rich.layouts[0].layout, LayoutNode::pane(stranger)}).toJson();
    auto strangerPanes = json;
    // Three strangers around the real layout must be reported in one line with their count, the 3
    // in the expected message, and not one by one.
    strangerPanes["layouts"][1]["layout"] =
        LayoutNode::split(SplitAxis::Columns, {LayoutNode::pane(Support::Uuid::random()), rich.layouts[1].layout,
                                               LayoutNode::pane(Support::Uuid::random()), LayoutNode::pane(Support::Uuid::random())})
            .toJson();
    // Over the cap: 4 MiB more than it the program does not know, at the
    // top and in every session, beside every entry it knows.
    std::string oversized = Json::pretty(json);
    // The cap of 64 MiB plus 4 MiB makes the 68,0 MiB that the message must name for this member.
    oversized.insert(1, "\"zzz\": \"" + std::string(WorkspaceStateFile::kMaxFileSize + (4u << 20), 'z') + "\",");
    // Each value is 100,004 bytes with its quotes and brackets. Six of them make 600,024 bytes, or
    // 585.96 KiB, which the message gives as 586,0 KiB.
    const std::string scrollback = "\"przewijanie\": [\"" + std::string(100'000, 'p') + "\"], ";
    // Every session has one titleIsCustom key, so the text goes in once per session, right before
    // it. The insertion pushes the key found back by the length of the text, and the step of that
    // length plus one resumes the search just behind its start. A shorter step would find the same
    // key again and never end.
    for (std::size_t at = oversized.find("\"titleIsCustom\""); at != std::string::npos;
         at = oversized.find("\"titleIsCustom\"", at + scrollback.size() + 1))
        oversized.insert(at, scrollback);
    // What the program knows of it is over the cap itself.
    auto hugeName = json;
    // One byte over the cap in a member the program does know, so leaving out unknown members
    // cannot bring the file under it. Nothing is kept in this case.
    hugeName["projects"][0]["name"] = std::string(WorkspaceStateFile::kMaxFileSize + 1, 'n');
    std::string invalidName = Json::pretty(json);
    // The text replaced is 13 characters long, quotes, colon and space included. The byte 0xff
    // between the letters is valid nowhere in UTF-8 and has to come back as the replacement
    // character.
    invalidName.replace(invalidName.find("\"name\": \"app\""), 13, "\"name\": \"a\xffpp\"");

    // One damaged file and what reading it must give. The last member may be left out of an entry
    // and is then false.
    struct Case {
        const char* name;
        // Creates the thing at the path. It runs inside the loop and not while the table is built,
        // because all cases use the same path.
        std::function<void(const std::string& path)> make;
        std::optional<Kind> kind; ///< nullopt: read whole, nothing told
        std::size_t sessions;     ///< kept
        // Each text must occur somewhere in the message shown to the user; the rest of the message
        // is not compared.
        std::vector<std::string> told;
        /// What is kept is the file as saved: only what was added to it went.
        bool asSaved = false;
    };
    // Makes a function that writes the given text. The text is captured by value, because the
    // function runs later, when the argument is gone.
    const auto bytes = [](std::string text) { return [text](const std::string& path) { std::ofstream(path, std::ios::binary) << text; }; };
    const Case cases[] = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, Kind::NotAFile, 0,
         {"nie był zwykłym plikiem"}},
        {"a link to /dev/zero", [](const std::string& path) { fs::create_symlink("/dev/zero", path); }, Kind::NotAFile, 0,
         {"nie był zwykłym plikiem"}},
        {"a folder",
         [](const std::string& path) {
             fs::create_directory(path);
             // A file inside makes sure the folder is moved with its contents and that one which
             // is not empty does not get in the way.
             std::ofstream(path + "/w-srodku") << "x";
         },
         Kind::NotAFile, 0, {"nie był zwykłym plikiem"}},
        {"a 2 GB sparse file",
         [](const std::string& path) {
             std::ofstream(path) << "{";
             // Growing the file this way writes no data, so the test can offer 2 GiB without
             // filling the disk.
             fs::resize_file(path, std::uint64_t{2} << 30);
         },
         Kind::TooLarge, 0, {"ma ponad 256 MiB"}},
        {"just over the cap of what is read",
         [](const std::string& path) {
             std::ofstream(path) << "{";
             // One byte past the limit of what is read at all, so it is refused for its size,
             // whatever it contains.
             fs::resize_file(path, WorkspaceStateFile::kMaxReadSize + 1);
         },
         Kind::TooLarge, 0, {"ma ponad 256 MiB"}},
        {"over the cap and not JSON",
         [](const std::string& path) {
             std::ofstream(path) << "{";
             // Past the cap for a workspace but below the limit for reading, so the file is still
             // read. After the brace come only zero bytes, hence the verdict is undecodable and
             // not too large.
             fs::resize_file(path, WorkspaceStateFile::kMaxFileSize + 1);
         },
         Kind::Undecodable, 0, {"nie dało się z niego nic odczytać"}},
        {"over the cap with large unknown members", bytes(oversized), Kind::Oversized, 6,
         {"czyli ponad 64 MiB. Wczytano wszystko, co ten program zna, a dane, których nie zna, pominięto.",
          "Pominięto:\n• pole „zzz” na najwyższym poziomie pliku: 68,0 MiB.\n"
          "• pole „przewijanie” w sesjach: 6 razy, razem 586,0 KiB."}, true},
        {"over the cap with more it knows than the cap", bytes(Json::pretty(hugeName)), Kind::TooLarge, 0,
         {"ma ponad 64 MiB danych, które ten program zna"}},
        {"a second session with an id already read", bytes(Json::pretty(secondSession)), Kind::Partial, 6,
         {"sesja „Druga”: ten sam identyfikator co sesja „"}, true},
        {"a second project with an id already read", bytes(Json::pretty(secondProject)), Kind::Partial, 6,
         {"projekt „Drugi”: ten sam identyfikator co projekt „app”."}, true},
        {"a pane of a session not in the file", bytes(Json::pretty(strangerPane)), Kind::Partial, 6,
         {"układ paneli nr 1: panel sesji, której nie ma w pliku (" + stranger.text() + ")."}, true},
        {"panes of sessions not in the file", bytes(Json::pretty(strangerPanes)), Kind::Partial, 6,
         {"układ paneli nr 2: panele sesji, których nie ma w pliku (3)."}, true},
        {"invalid UTF-8 in a project's name", bytes(invalidName), Kind::Partial, 6, {"zastąpiono znakiem „\xef\xbf\xbd”"}},
        {"an unknown session kind", bytes(Json::pretty(unknownKind)), Kind::Partial, 5,
         {"Pominięto:", "Nieznany rodzaj sesji „robot”"}},
        {"a layout 100,000 deep", bytes(deepText), Kind::Partial, 6, {"układ paneli nr 1: Układ paneli jest zagnieżdżony zbyt głęboko."}},
        {"a bad command button", bytes(Json::pretty(badButton)), Kind::Partial, 6,
         {"projekt „Kopia ✓”, przycisk „Zły”: Nieznany cel przycisku: „nigdzie”."}},
        {"no version", bytes(Json::pretty(withoutVersion)), Kind::Partial, 6, {"numer wersji pliku"}},
        {"an unknown axis", bytes(Json::pretty(badAxis)), Kind::Partial, 6, {"Nieznana oś podziału „diagonal”."}},
        {"null for the layouts", bytes(Json::pretty(nullLayouts)), Kind::Partial, 6, {"lista układów paneli: brak listy."}},
        {"a project's bad id", bytes(Json::pretty(badProjectID)), Kind::Partial, 2,
         {"projekt „app”: Pole „id” nie jest poprawnym identyfikatorem UUID.", "jej projekt nie został wczytany."}},
        {"a long unknown array and unknown members", bytes(unknownText), std::nullopt, 6, {}},
    };
    const double now = 1797255000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(m_path);
        // The name is worked out from the same fixed time that read is given, so the test knows
        // where the original must go.
        const std::string aside = (m_folder / WorkspaceStateFile::brokenFileName(now)).string();
        const auto loaded = WorkspaceStateFile::read(m_path, now);
        EXPECT_EQ(loaded.snapshot ? loaded.snapshot->sessions.size() : 0u, c.sessions);
        if (!c.kind) {
            EXPECT_FALSE(loaded.damage);
            EXPECT_EQ(loaded.snapshot, rich);
            // symlink_status looks at the entry itself. With a plain exists, the link to /dev/zero
            // would be judged by its target.
            EXPECT_FALSE(fs::exists(fs::symlink_status(aside)));
        } else {
            ASSERT_TRUE(loaded.damage);
            EXPECT_EQ(loaded.damage->kind, *c.kind);
            EXPECT_EQ(loaded.damage->copy, aside);
            EXPECT_TRUE(fs::exists(fs::symlink_status(aside))) << "the original is kept, whatever it is";
            const std::string message = WorkspaceStateFile::damageMessage(*loaded.damage);
            EXPECT_NE(message.find("Kopia pliku: " + aside), std::string::npos) << message;
            for (const std::string& told : c.told)
                EXPECT_NE(message.find(told), std::string::npos) << told << " in:\n" << message;
            if (c.asSaved) {
                EXPECT_EQ(loaded.snapshot, rich);
            }
            if (loaded.snapshot) {
                // What was kept stands in the file's place at once.
                EXPECT_EQ(WorkspaceStateFile::load(m_path, now), loaded.snapshot);
                // The bytes returned are those of the repaired file now on disk, not of the
                // damaged original.
                EXPECT_EQ(Files::readFile(m_path, WorkspaceStateFile::kMaxFileSize), loaded.bytes);
            } else {
                // Without anything to keep, no file is written in its place, so the next start
                // sees a missing file.
                EXPECT_FALSE(fs::exists(fs::symlink_status(m_path)));
            }
        }
        if (loaded.snapshot) {
            // Each kept project's sessions end up in its layout, those of a
            // dropped layout too.
            WorkspaceStore restored([] { return 0.0; }, "zsh");
            // Keeping the sessions is not enough: one without a pane could not be seen. So the set
            // of panes and the set of sessions must match for each project after a restore.
            restored.restore(*loaded.snapshot);
            for (const Project& project : restored.projects()) {
                std::set<Support::Uuid> inLayout, ofProject;
                if (auto layout = restored.layouts().find(project.id); layout != restored.layouts().end())
                    for (const auto& id : layout->second.paneIDs())
                        inLayout.insert(id);
                for (const auto& session : restored.sessions())
                    if (session.projectID == project.id)
                        ofProject.insert(session.id);
                EXPECT_EQ(inLayout, ofProject) << project.name;
                // Only when all six sessions were kept can each project be compared with the
                // original. With fewer, the sets differ by what was dropped.
                if (c.sessions == rich.sessions.size()) {
                    EXPECT_EQ(ofProject, sessionsOf(project.id)) << "every session kept";
                }
            }
        }
        // The case is chosen by its name in the table, so the entry has to keep the word UTF-8 for
        // this check to run. The bad byte alone is replaced; the letters around it and the
        // project's id stay.
        if (std::string(c.name).find("UTF-8") != std::string::npos) {
            ASSERT_TRUE(loaded.snapshot);
            EXPECT_EQ(loaded.snapshot->projects[0].name, "a\xef\xbf\xbdpp");
            EXPECT_EQ(loaded.snapshot->projects[0].id.text(), appID);
        }

        // The next save writes normally.
        EXPECT_FALSE(WorkspaceStateFile::save(rich, m_path));
        // Whatever was found before, a full save and load must work again without reporting
        // anything.
        EXPECT_EQ(WorkspaceStateFile::load(m_path, now), rich);
        // The copy can be a folder with a file in it, which a plain remove would refuse. It has to
        // go because the time is the same in every round and so is the name.
        fs::remove_all(aside);
        fs::remove(m_path);
    }
}

// Something put in the file's place while the program runs (or left there
// when it could not be read at the start) no longer stops every save.
TEST_F(WorkspaceStateFileTest, ASaveMovesAsideWhatItCannotReadAndSaves)
{
    const WorkspaceSnapshot rich = richSnapshot();
    // Each function puts something in the file's place that save cannot take for a sound workspace
    // file. They run one by one in the loop.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(m_path.c_str(), 0600), 0); }},
        {"a folder", [&] { fs::create_directory(m_path); }},
        {"too large", [&] { writeFile("{"); fs::resize_file(m_path, WorkspaceStateFile::kMaxFileSize + 1); }},
        {"not JSON", [&] { writeFile("{\"version\""); }},
        {"an entry that does not decode", [&] {
             auto json = rich.toJson();
             // One bad entry is enough here. Read would repair such a file, but save is about to
             // replace the contents, so it sets the whole original aside first.
             json["sessions"][0]["kind"] = "robot";
             writeFile(Json::pretty(json));
         }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        make();
        // No time is passed, so the name of the copy is not known beforehand and is taken from the
        // damage returned. An ordinary blocking open of the FIFO for reading would hang here, as
        // nothing writes to it.
        const auto damage = WorkspaceStateFile::save(rich, m_path);
        ASSERT_TRUE(damage);
        EXPECT_EQ(damage->kind, WorkspaceStateFile::Damage::Kind::SetAsideOnSave);
        ASSERT_TRUE(damage->copy);
        EXPECT_TRUE(fs::exists(fs::symlink_status(*damage->copy)));
        EXPECT_NE(WorkspaceStateFile::damageMessage(*damage).find(*damage->copy), std::string::npos);
        EXPECT_EQ(WorkspaceStateFile::load(m_path, 0), rich);
        fs::remove_all(*damage->copy);
        fs::remove(m_path);
    }
}

// A saver that keeps the stamp of what it wrote, or of the sound file the
// start read, replaces that file without reading it back, and still moves
// aside what another program put there meanwhile, replaced or written over in
// place.
TEST_F(WorkspaceStateFileTest, AStampedSaveStillMovesAsideAFileChangedSince)
{
    const WorkspaceSnapshot rich = richSnapshot();
    // Encoded once and used for every save, so all saves write the same bytes and only the stamp
    // and the changes in between make a difference.
    const auto text = WorkspaceStateFile::Encoded::of(WorkspaceStateFile::encoded(rich));
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"replaced", [&] {
             const std::string other = m_path + ".inny";
             std::ofstream(other, std::ios::binary) << "{\"version\"";
             // The rename puts a different file under the path in one step.
             fs::rename(other, m_path);
         }},
        {"written over in place", [&] {
             // Opened for reading and writing, the file is not truncated. One byte replaces the
             // opening brace, so the length stays the same and the size alone would not reveal the
             // change.
             std::fstream file(m_path, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(0);
             file << "[";
         }},
    };
    // Both changes are tried with both origins of the stamp, four rounds in all.
    for (const bool readAtStart : {false, true})
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(std::string(name) + (readAtStart ? ", stamp of the start's read" : ", stamp of its own save"));
        WorkspaceStateFile::Stamp written;
        // The stamp goes in and comes out: save compares it with the file it finds and fills it in
        // for the file it wrote. From the second round on, the file of the round before still
        // stands here. The fresh stamp is not that file's, but the file is sound, so nothing is
        // set aside.
        EXPECT_FALSE(WorkspaceStateFile::save(text, m_path, std::nullopt, &written));
        EXPECT_EQ(written, WorkspaceStateFile::Stamp::of(m_path));
        if (readAtStart) {
            written = WorkspaceStateFile::read(m_path, 0, WorkspaceStateFile::readAhead(m_path)).stamp;
            EXPECT_EQ(written, WorkspaceStateFile::Stamp::of(m_path)) << "a sound file read whole";
        }
        EXPECT_FALSE(WorkspaceStateFile::save(text, m_path, std::nullopt, &written)) << "its own file, as it wrote it";
        change();
        // The stamp still describes the file from before the change, so save has to look at what
        // is there now and finds that it does not decode.
        const auto damage = WorkspaceStateFile::save(text, m_path, std::nullopt, &written);
        ASSERT_TRUE(damage);
        EXPECT_EQ(damage->kind, WorkspaceStateFile::Damage::Kind::SetAsideOnSave);
        ASSERT_TRUE(damage->copy);
        EXPECT_EQ(WorkspaceStateFile::load(m_path, 0), rich);
        fs::remove(*damage->copy);
    }
}

// The time in the name is local time, so the test fixes the zone and puts the old setting back
// afterwards.
TEST_F(WorkspaceStateFileTest, BrokenFileNames)
{
    const char* savedZone = std::getenv("TZ");
    // Copied at once, because a later setenv may make the pointer from getenv invalid. After that
    // the pointer only tells whether the variable was set.
    const std::string previous = savedZone ? savedZone : "";
    ::setenv("TZ", "Europe/Warsaw", 1);
    ::tzset();
    // 1797255000 is 13:30:00 UTC, and Warsaw is one hour ahead in December, which gives 143000.
    // The fraction of 0.9 is cut off and not rounded up.
    EXPECT_EQ(WorkspaceStateFile::brokenFileName(1797255000.9), "state.broken-2026-12-14-143000.json");
    // 1783292340 is 22:59:00 UTC on 5 July. Summer time adds two hours, so the date moves on to 6
    // July as well. The second argument is the attempt and becomes the suffix -2.
    EXPECT_EQ(WorkspaceStateFile::brokenFileName(1783292340, 2), "state.broken-2026-07-06-005900-2.json");
    // An unset variable has to be unset again and not set to an empty text, or later tests in this
    // process would run in another zone.
    if (savedZone)
        ::setenv("TZ", previous.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// The name holds only whole seconds, so the second copy gets the number 2 instead of replacing the
// first.
TEST_F(WorkspaceStateFileTest, TwoFailuresInOneSecondKeepBothFiles)
{
    const double now = 1797255000;
    writeFile("first broken");
    EXPECT_FALSE(WorkspaceStateFile::load(m_path, now));
    writeFile("second broken");
    EXPECT_FALSE(WorkspaceStateFile::load(m_path, now));
    EXPECT_EQ(Files::readFile((m_folder / WorkspaceStateFile::brokenFileName(now)).string(), 100), "first broken");
    EXPECT_EQ(Files::readFile((m_folder / WorkspaceStateFile::brokenFileName(now, 2)).string(), 100), "second broken");
    EXPECT_FALSE(fs::exists(m_path));
}

// Losing the old contents is worse than failing to save: when the file can be neither decoded nor
// moved, load leaves it where it is and save throws.
TEST_F(WorkspaceStateFileTest, AnUndecodableFileThatCannotBeMovedIsNeverOverwritten)
{
    const double now = 1797255000;
    // Takes the names of attempts 1 to 100 for this second, after which no further name is tried.
    for (int attempt = 1; attempt <= 100; ++attempt)
        std::ofstream(m_folder / WorkspaceStateFile::brokenFileName(now, attempt)) << "older";
    writeFile("precious but broken");
    EXPECT_FALSE(WorkspaceStateFile::load(m_path, now));
    EXPECT_EQ(Files::readFile(m_path, 100), "precious but broken") << "every name taken: it stays";
    try {
        // Given the same time, so save runs into the same taken names. With the current time it
        // would find a free one.
        WorkspaceStateFile::save(richSnapshot(), m_path, now);
        ADD_FAILURE() << "saved over an undecodable file";
    } catch (const WorkspaceFileError& error) {
        // The error has to name the path, so the user can find the file that blocks the save.
        EXPECT_NE(std::string(error.what()).find(m_path), std::string::npos);
    }
    EXPECT_EQ(Files::readFile(m_path, 100), "precious but broken");
}

// A child saves two snapshots of different sizes in turn and is killed at an
// arbitrary point of a save; the file must always be one of them, whole.
TEST_F(WorkspaceStateFileTest, KillingASaverAtAnyMomentLeavesADecodableFile)
{
    const WorkspaceSnapshot small = richSnapshot();
    WorkspaceStore big([] { return 0.0; }, "zsh");
    const Project project = big.addProject("/big");
    // The remainders by 2 and by 3 mix kinds and axes independently. With 300 sessions against 6,
    // the two files differ greatly in length, so a partly overwritten one could not pass for
    // either.
    for (int i = 0; i < 300; ++i)
        big.addSession(project.id, i % 2 ? SessionKind::Shell : SessionKind::Claude, std::nullopt, std::nullopt,
                       i % 3 ? SplitAxis::Rows : SplitAxis::Columns);
    const WorkspaceSnapshot large = big.snapshot();
    WorkspaceStateFile::save(small, m_path);

    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // The child sends one byte through the pipe after each finished save, so the parent knows
        // how many are done without looking at the file.
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            // Runs until it is killed: even rounds save the small snapshot, odd ones the large.
            // The child must not return from here, or it would go on running the tests as a second
            // process. It leaves through _exit, which skips the cleanup that would remove the
            // folder under the parent.
            for (int i = 0;; ++i) {
                try {
                    WorkspaceStateFile::save(i % 2 ? large : small, m_path);
                } catch (...) {
                    ::_exit(3);
                }
                const char tick = '.';
                if (::write(pipeFds[1], &tick, 1) != 1)
                    ::_exit(4);
            }
        }
        ::close(pipeFds[1]);
        // Let a different number of saves finish each round, then kill
        // whatever save is under way.
        int finished = 0;
        // From 1 save in the first round to 23 in the twelfth, always odd, so the kill comes after
        // different amounts of work.
        const int wanted = 1 + round * 2;
        char buffer[64];
        while (finished < wanted) {
            // Asks for no more bytes than are still missing. With 9 wanted and 5 read it takes at
            // most 4, so the count ends exactly on the number wanted, even if the child is already
            // further on.
            ssize_t n = ::read(pipeFds[0], buffer, std::min<std::size_t>(sizeof buffer, wanted - finished));
            // Zero means that the child has ended. This can only be seen because the parent closed
            // its own writing end; otherwise the read would wait for ever.
            if (n <= 0)
                break;
            finished += static_cast<int>(n);
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(pipeFds[0]);
        ASSERT_EQ(finished, wanted) << "the saving child failed early";
        // The child must have died by the signal. An exit with 3 or 4 would mean that a save or
        // the pipe had failed by itself.
        ASSERT_TRUE(WIFSIGNALED(status));

        const auto loaded = WorkspaceStateFile::load(m_path, 0);
        ASSERT_TRUE(loaded) << "a torn file";
        EXPECT_TRUE(*loaded == small || *loaded == large);
    }
}


// Sets the access and modification times to a whole second. With followLink false it changes a
// symbolic link itself and not its target. A failed ASSERT in here leaves only this function, not
// the test that called it.
void setModified(const std::string& path, std::time_t seconds, bool followLink = true)
{
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, followLink ? 0 : AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A save killed midway leaves its temporary file; the next start removes it,
// and nothing else: not a save's file newer than the workspace file, not a
// link or what it leads to, not another user's file, not a name of another
// pattern.
TEST_F(WorkspaceStateFileTest, TheStartRemovesWhatKilledSavesLeftAndNothingElse)
{
    // All other times in this test are set relative to this one, so which file is older never
    // depends on how fast the test runs.
    const std::time_t stateTime = 1'700'000'000;
    // Lies next to the test's folder and not in it, so TearDown does not reach it and the test
    // removes it itself at the end.
    const fs::path outside = m_folder.parent_path() / ("talvo-outside-" + Support::Uuid::random().text());
    std::ofstream(outside) << "not ours to remove";
    setModified(outside.string(), stateTime - 100);
    const bool root = ::geteuid() == 0;

    struct Case {
        const char* name;
        std::string entry;
        std::function<void(const std::string& path)> make;
        bool removed;
    };
    // Makes a function that writes the start of a workspace file and then dates it. The order
    // matters: the stream is closed before the time is set, since a later write would bring the
    // time back to now.
    const auto file = [](std::time_t modified) {
        return [modified](const std::string& path) {
            std::ofstream(path) << "{\"version\": 1, \"proj";
            setModified(path, modified);
        };
    };
    // Only the first two entries meet every condition: an exact name with six letters or digits at
    // the end, a regular file, and a time before that of the workspace file. Each of the others
    // fails in one respect, and equal age already counts as not older.
    const std::vector<Case> cases = {
        {"a killed save's file", ".state.json.Ab3xZ9", file(stateTime - 60), true},
        {"another killed save's file", ".state.json.000000", file(stateTime - 1), true},
        {"a save under way", ".state.json.Qw12Er", file(stateTime + 1), false},
        {"as old as the file", ".state.json.Qw12Eq", file(stateTime), false},
        {"a link to a file outside",
         ".state.json.LnK001",
         [&](const std::string& path) {
             fs::create_symlink(outside, path);
             // The link itself is dated, and the file it leads to is older than the workspace file
             // too, so age cannot be what keeps the link in place.
             setModified(path, stateTime - 60, false);
         },
         false},
        {"a folder",
         ".state.json.DiR001",
         [&](const std::string& path) {
             fs::create_directory(path);
             setModified(path, stateTime - 60);
         },
         false},
        {"a FIFO",
         ".state.json.FiF001",
         [&](const std::string& path) {
             ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
             setModified(path, stateTime - 60);
         },
         false},
        {"five random letters", ".state.json.Ab3xZ", file(stateTime - 60), false},
        {"seven random letters", ".state.json.Ab3xZ91", file(stateTime - 60), false},
        {"a character mkstemp never writes", ".state.json.Ab3-Z9", file(stateTime - 60), false},
        {"another file's temporary", ".other.json.Ab3xZ9", file(stateTime - 60), false},
        {"without the leading dot", "state.json.Ab3xZ9", file(stateTime - 60), false},
    };
    for (const Case& c : cases)
        c.make((m_folder / c.entry).string());
    std::optional<std::string> othersFile;
    if (root) {
        // Only root can give a file away.
        othersFile = ".state.json.NoB0dY";
        // By name, kind and age this file would be removed; after the change of owner only that
        // keeps it. Without root rights this part is left out.
        file(stateTime - 60)((m_folder / *othersFile).string());
        ASSERT_EQ(::chown((m_folder / *othersFile).c_str(), 65534, 65534), 0);
    }

    EXPECT_TRUE(WorkspaceStateFile::removeLeftovers(m_path).empty()) << "nothing is judged without the file";
    const WorkspaceSnapshot saved = richSnapshot();
    WorkspaceStateFile::save(saved, m_path);
    // Has to come after the save, which gives the file the current time. With that time, the
    // entries meant to be newer or of equal age would count as older.
    setModified(m_path, stateTime);

    std::vector<std::string> removed = WorkspaceStateFile::removeLeftovers(m_path);
    std::sort(removed.begin(), removed.end());
    // Only names come back, without the folder. They are sorted first, as their order is not
    // fixed, and a digit sorts before a capital letter.
    EXPECT_EQ(removed, (std::vector<std::string>{".state.json.000000", ".state.json.Ab3xZ9"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Looks at the entry itself, so the link is checked as a link and not through the file it
        // leads to.
        EXPECT_EQ(fs::exists(fs::symlink_status(m_folder / c.entry)), !c.removed);
    }
    if (othersFile) {
        EXPECT_TRUE(fs::exists(m_folder / *othersFile)) << "another user's file stays";
    }
    EXPECT_EQ(Files::readFile(outside.string(), 100), "not ours to remove");
    EXPECT_EQ(WorkspaceStateFile::load(m_path, 0), saved) << "the workspace file itself stays";
    fs::remove(outside);
}

} // namespace
