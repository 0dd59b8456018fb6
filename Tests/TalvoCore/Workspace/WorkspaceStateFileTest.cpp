#include "TalvoCore/Workspace/WorkspaceStateFile.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Text/Unicode.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace TalvoCore;
using namespace TalvoCore::Workspace;
namespace fs = std::filesystem;

namespace {

class WorkspaceStateFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() / ("talvo-state-" + Support::Uuid::random().text());
        fs::create_directories(m_folder);
        m_path = (m_folder / "state.json").string();
    }
    void TearDown() override { fs::remove_all(m_folder); }

    void writeFile(const std::string& bytes) { std::ofstream(m_path, std::ios::binary) << bytes; }

    std::vector<std::string> folderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Several projects (one a worktree copy with buttons), sessions of every
    // kind, nested layouts, a conversation id, a diff view.
    static WorkspaceSnapshot richSnapshot()
    {
        WorkspaceStore store([] { return 0.0; }, "zsh");
        const Project app = store.addProject("/home/u/app");
        const Project copy = store.addProject("/home/u/app-kopia", "Kopia ✓", Git::WorktreeRef{"/home/u/app", "talvo/x", "main"});
        store.setButtons(copy.id, {CommandButton{Support::Uuid::random(), "Testy", "make test", CommandButton::Target::Shell}});
        const Support::Uuid a = store.addSession(app.id, SessionKind::Claude, std::nullopt, std::nullopt, SplitAxis::Columns,
                                        std::string("120bac0a-1623-40ba-8835-33da3ce021e9"))
                           .id;
        const Support::Uuid b = store.addSession(app.id, SessionKind::Shell, std::nullopt, a, SplitAxis::Rows).id;
        store.addSession(app.id, SessionKind::Claude, std::nullopt, b, SplitAxis::Columns);
        store.openFile(app.id, "/home/u/app/README.md", true);
        store.renameSession(a, "Główna \"sesja\"");
        store.addSession(copy.id, SessionKind::Claude);
        store.openFile(copy.id, "/home/u/app-kopia/x.cpp", false);
        store.addProject("/home/u/pusty");
        store.focus(b);
        return store.snapshot();
    }

    fs::path m_folder;
    std::string m_path;
};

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

// A file pane's path is bytes; one that is not UTF-8 comes back whole.
TEST_F(WorkspaceStateFileTest, AFilePathThatIsNotUtf8ComesBackWhole)
{
    WorkspaceSnapshot snapshot = richSnapshot();
    auto file = std::find_if(snapshot.sessions.begin(), snapshot.sessions.end(),
                             [](const auto& session) { return session.filePath.has_value(); });
    ASSERT_NE(file, snapshot.sessions.end());
    for (const std::string path : {"/p/caf\xe9.txt", "/p/\xff\xfe/a\x80\xc3", "/p/zwykły.txt"}) {
        file->filePath = path;
        WorkspaceStateFile::save(snapshot, m_path);
        const auto loaded = WorkspaceStateFile::load(m_path, 0);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(*loaded, snapshot) << path;
        EXPECT_EQ(Files::readFile(m_path, 1 << 20)->find("filePathBytes") != std::string::npos,
                  !Text::isValidUtf8(path));
    }
}

TEST_F(WorkspaceStateFileTest, SavingTwiceGivesIdenticalBytesAndCreatesFolders)
{
    const std::string nested = (m_folder / "a" / "b" / "state.json").string();
    const WorkspaceSnapshot snapshot = richSnapshot();
    WorkspaceStateFile::save(snapshot, nested);
    const auto first = Files::readFile(nested, 1 << 20);
    WorkspaceStateFile::save(snapshot, nested);
    EXPECT_EQ(Files::readFile(nested, 1 << 20), first);
    EXPECT_EQ(fs::status(m_folder / "a").permissions() & fs::perms::all, fs::perms::owner_all);
}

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
    WorkspaceSnapshot::SavedSession shell = file;
    shell.id = *Support::Uuid::parse("cccccccc-0000-4000-8000-000000000003");
    shell.kind = SessionKind::Shell;
    shell.filePath.reset();
    shell.showDiff.reset();
    snapshot.sessions = {file, shell};
    snapshot.layouts = {{project.id, LayoutNode::split(SplitAxis::Columns, {LayoutNode::pane(file.id),
                                                                           LayoutNode::pane(shell.id)})}};
    snapshot.activeProjectID = project.id;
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
    EXPECT_EQ(snapshot.focusedSessionID, file.id);
    const auto json = snapshot.toJson();
    EXPECT_FALSE(json["sessions"][0].contains("showDiff"));
    EXPECT_FALSE(json["sessions"][0].contains("claudeSessionID"));
}

TEST_F(WorkspaceStateFileTest, AnyVersionLoads)
{
    auto json = richSnapshot().toJson();
    json["version"] = 2;
    writeFile(Json::pretty(json));
    auto loaded = WorkspaceStateFile::load(m_path, 0);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->version, 2);
}

TEST_F(WorkspaceStateFileTest, AMissingFileGivesNothingAndCreatesNothing)
{
    EXPECT_FALSE(WorkspaceStateFile::load(m_path, 0));
    EXPECT_TRUE(folderEntries().empty());
}

TEST_F(WorkspaceStateFileTest, UndecodableFilesAreMovedAside)
{
    auto withoutVersion = richSnapshot().toJson();
    withoutVersion.erase("version");
    auto badAxis = richSnapshot().toJson();
    badAxis["layouts"][0]["layout"]["split"]["axis"] = "diagonal";
    auto badKind = richSnapshot().toJson();
    badKind["sessions"][0]["kind"] = "Claude";
    auto nullLayouts = richSnapshot().toJson();
    nullLayouts["layouts"] = nullptr;
    const std::pair<const char*, std::string> cases[] = {
        {"empty file", ""},
        {"a JSON array", "[]"},
        {"not JSON", "{\"version\": 1,"},
        {"no version", Json::pretty(withoutVersion)},
        {"an unknown axis", Json::pretty(badAxis)},
        {"a kind in other letter case", Json::pretty(badKind)},
        {"null for a required list", Json::pretty(nullLayouts)},
    };
    const double now = 1797255000 + 0.75;
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        writeFile(bytes);
        EXPECT_FALSE(WorkspaceStateFile::load(m_path, now));
        const std::string aside = (m_folder / WorkspaceStateFile::brokenFileName(now)).string();
        EXPECT_EQ(Files::readFile(aside, 1 << 20), bytes) << "moved whole";
        EXPECT_FALSE(fs::exists(m_path));
        fs::remove(aside);
    }
}

TEST_F(WorkspaceStateFileTest, BrokenFileNames)
{
    const char* savedZone = std::getenv("TZ");
    const std::string previous = savedZone ? savedZone : "";
    ::setenv("TZ", "Europe/Warsaw", 1);
    ::tzset();
    EXPECT_EQ(WorkspaceStateFile::brokenFileName(1797255000.9), "state.broken-2026-12-14-143000.json");
    EXPECT_EQ(WorkspaceStateFile::brokenFileName(1783292340, 2), "state.broken-2026-07-06-005900-2.json");
    if (savedZone)
        ::setenv("TZ", previous.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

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

TEST_F(WorkspaceStateFileTest, AnUndecodableFileThatCannotBeMovedIsNeverOverwritten)
{
    const double now = 1797255000;
    for (int attempt = 1; attempt <= 100; ++attempt)
        std::ofstream(m_folder / WorkspaceStateFile::brokenFileName(now, attempt)) << "older";
    writeFile("precious but broken");
    EXPECT_FALSE(WorkspaceStateFile::load(m_path, now));
    EXPECT_EQ(Files::readFile(m_path, 100), "precious but broken") << "every name taken: it stays";
    try {
        WorkspaceStateFile::save(richSnapshot(), m_path);
        ADD_FAILURE() << "saved over an undecodable file";
    } catch (const WorkspaceFileError& error) {
        EXPECT_NE(std::string(error.what()).find(m_path), std::string::npos);
    }
    EXPECT_EQ(Files::readFile(m_path, 100), "precious but broken");
}

TEST_F(WorkspaceStateFileTest, AFileTooLargeToReadIsLeftAloneAndKept)
{
    writeFile("x");
    fs::resize_file(m_path, WorkspaceStateFile::kMaxFileSize + 1);
    EXPECT_FALSE(WorkspaceStateFile::load(m_path, 0));
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"state.json"}) << "unreadable files are not moved";
    EXPECT_THROW(WorkspaceStateFile::save(richSnapshot(), m_path), WorkspaceFileError);
    EXPECT_EQ(fs::file_size(m_path), WorkspaceStateFile::kMaxFileSize + 1);
}

// A child saves two snapshots of different sizes in turn and is killed at an
// arbitrary point of a save; the file must always be one of them, whole.
TEST_F(WorkspaceStateFileTest, KillingASaverAtAnyMomentLeavesADecodableFile)
{
    const WorkspaceSnapshot small = richSnapshot();
    WorkspaceStore big([] { return 0.0; }, "zsh");
    const Project project = big.addProject("/big");
    for (int i = 0; i < 300; ++i)
        big.addSession(project.id, i % 2 ? SessionKind::Shell : SessionKind::Claude, std::nullopt, std::nullopt,
                       i % 3 ? SplitAxis::Rows : SplitAxis::Columns);
    const WorkspaceSnapshot large = big.snapshot();
    WorkspaceStateFile::save(small, m_path);

    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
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
        const int wanted = 1 + round * 2;
        char buffer[64];
        while (finished < wanted) {
            ssize_t n = ::read(pipeFds[0], buffer, std::min<std::size_t>(sizeof buffer, wanted - finished));
            if (n <= 0)
                break;
            finished += static_cast<int>(n);
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(pipeFds[0]);
        ASSERT_EQ(finished, wanted) << "the saving child failed early";
        ASSERT_TRUE(WIFSIGNALED(status));

        const auto loaded = WorkspaceStateFile::load(m_path, 0);
        ASSERT_TRUE(loaded) << "a torn file";
        EXPECT_TRUE(*loaded == small || *loaded == large);
    }
}

} // namespace
