/*
 * Builds real repositories in a sandbox and compares what Git::changes reports with lists written
 * by hand or with git's own status. In the tables, a build function puts a repository into some
 * state and returns its folder, and the loop then takes the snapshot; the row number gives each
 * case a folder of its own, as all cases of a test share one sandbox. Two parser tests feed
 * NUL-separated text straight to parseStatus and parseNumstat without running git. The comparison
 * with status reads git's output through parseStatus, so its verdict depends on that parser.
 */
#include "GitSandbox.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Git/Git.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace TalvoCore;
using TalvoTest::GitSandbox;
using TalvoTest::writeFile;

namespace {

// One expected file of a snapshot, without the repository's folder, which is known only once the
// case has been built. Counts without a value mean "unknown" and differ from 0: a binary file has
// none, while an empty untracked file has 0 and 0.
struct Expected {
    std::string relative;
    std::string status;
    std::optional<int> added;
    std::optional<int> removed;
};

Git::ChangedFile changed(const std::string& root, const Expected& e)
{
    return {root + "/" + e.relative, e.relative, e.status, e.added, e.removed};
}

// Leaves a repository in the middle of a merge. Both branches change the only line of f.txt,
// starting from the same commit, so git cannot settle the merge by itself.
std::string mergeConflict(const GitSandbox& box, const std::string& name)
{
    std::string repo = box.committedRepo(name, {{"f.txt", "x\n"}});
    box.git(repo, {"checkout", "-q", "-b", "other"});
    writeFile(repo + "/f.txt", "other\n");
    box.git(repo, {"commit", "-q", "-am", "o"});
    box.git(repo, {"checkout", "-q", "main"});
    writeFile(repo + "/f.txt", "main\n");
    box.git(repo, {"commit", "-q", "-am", "m"});
    // The merge is expected to stop with an error status, and its result is dropped. git then
    // leaves five lines in f.txt: the opening marker, "main", the divider, "other" and the closing
    // marker. HEAD has only "main", which is why the table expects 4 added and 0 removed.
    box.gitResult(repo, {"merge", "-q", "other"});
    return repo;
}

} // namespace

namespace TalvoCore::Git {
// GoogleTest finds this through argument-dependent lookup, so it has to stand in the namespace of
// StatusEntry. It makes failed comparisons show the letter and the path.
void PrintTo(const StatusEntry& entry, std::ostream* out) { *out << entry.status << " " << entry.rel; }
} // namespace TalvoCore::Git

TEST(GitChanges, SnapshotsOfRepositoryStates)
{
    GitSandbox box;
    struct Case {
        const char* name;
        // Builds the state and returns the repository's folder.
        std::function<std::string(const std::string& name)> build;
        // Compared as a vector, so the order counts: entries must be written in the byte order of
        // their relative paths.
        std::vector<Expected> files;
        // Last and with a default, so that a row can leave it out; only the detached HEAD row
        // passes an empty value.
        std::optional<std::string> branch = "main";
    };
    // The length is given because the text holds a NUL; built from the bare literal, the string
    // would end after two bytes.
    const std::string bin("\x01\x02\0\x03", 4);
    const Case cases[] = {
        {"modified file counts lines against HEAD",
         [&](const std::string& n) {
             auto r = box.committedRepo(n, {{"a.txt", "1\n2\n3\n"}});
             writeFile(r + "/a.txt", "1\nX\n3\n4\n");
             return r;
         },
         {{"a.txt", "M", 2, 1}}},
        {"staged new file is added",
         [&](const std::string& n) {
             auto r = box.committedRepo(n, {{"a.txt", "1\n"}});
             writeFile(r + "/b.txt", "x\ny\n");
             box.git(r, {"add", "b.txt"});
             return r;
         },
         {{"b.txt", "A", 2, 0}}},
        {"deleted file removes its lines",
         [&](const std::string& n) {
             auto r = box.committedRepo(n, {{"a.txt", "1\n2\n3\n"}});
             ::unlink((r + "/a.txt").c_str());
             return r;
         },
         {{"a.txt", "D", 0, 3}}},
        {"rename is one entry under the new path with its counts",
         [&](const std::string& n) {
             auto r = box.committedRepo(n, {{"a.txt", "1\n2\n3\n4\n5\n6\n7\n8\n"}, {"keep.txt", "k\n"}});
             box.git(r, {"mv", "a.txt", "b.txt"});
             // The index holds a pure rename, and the ninth line is only in the working tree.
             // Counted from HEAD's a.txt this is 1 added and 0 removed; without the pairing it
             // would be 8 lines removed from one file and 9 added in another.
             writeFile(r + "/b.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n");
             return r;
         },
         {{"b.txt", "R", 1, 0}}},
        {"untracked text files are counted by line feeds",
         [&](const std::string& n) {
             auto r = box.committedRepo(n, {{"a.txt", "1\n"}});
             writeFile(r + "/empty", "");
             writeFile(r + "/lf", "\n");
             writeFile(r + "/two", "a\nb\n");
             // One line feed, yet two lines: text after the last line feed counts as a line as
             // well. An empty file has no such text and stays at 0.
             writeFile(r + "/two-open", "a\nb");
             return r;
         },
         {{"empty", "U", 0, 0}, {"lf", "U", 1, 0}, {"two", "U", 2, 0}, {"two-open", "U", 2, 0}}},
        {"ignored files are not listed",
         [&](const std::string& n) {
             auto r = box.committedRepo(n, {{".gitignore", "*.tmp\nbuild/\n"}});
             writeFile(r + "/x.tmp", "x\n");
             box.folder(n + "/build");
             writeFile(r + "/build/out.o", "o\n");
             return r;
         },
         {}},
        {"conflicted file is modified",
         [&](const std::string& n) { return mergeConflict(box, n); },
         {{"f.txt", "M", 4, 0}}},
        {"binary changes have no counts",
         [&](const std::string& n) {
             auto r = box.committedRepo(n, {{"b.bin", bin}});
             writeFile(r + "/b.bin", bin + bin);
             // The NUL is byte number 8000, the last one that still makes a file binary. In
             // late-nul.txt below, 8000 letters push it one byte further, so that file counts as
             // text with one line.
             writeFile(r + "/new.bin", std::string(7999, 'a') + '\0');
             writeFile(r + "/late-nul.txt", std::string(8000, 'a') + '\0' + "\n");
             return r;
         },
         {{"b.bin", "M", std::nullopt, std::nullopt},
          {"late-nul.txt", "U", 1, 0},
          {"new.bin", "U", std::nullopt, std::nullopt}}},
        {"a file that reads the same through its line-end setting is listed without counts, one only touched is not",
         [&](const std::string& n) {
             auto r = box.committedRepo(n, {{"crlf", "1\n2\n"}, {"touched", "1\n"}, {"touched.bin", bin}});
             // With this setting git turns CRLF into LF when it takes in a working file, so
             // "1\r\n2\r\n" equals the stored "1\n2\n". The file is still expected as M, with
             // absent counts and not zeros.
             box.git(r, {"config", "core.autocrlf", "input"});
             ::sleep(1);
             writeFile(r + "/crlf", "1\r\n2\r\n");
             // After the pause the same bytes carry a newer modification time, so the stat data in
             // the index no longer matches. Only a comparison of contents can show that nothing
             // changed and keep the two touched files out of the list.
             writeFile(r + "/touched", "1\n");
             writeFile(r + "/touched.bin", bin);
             return r;
         },
         {{"crlf", "M", std::nullopt, std::nullopt}}},
        {"names with spaces, quotes, line feeds and Polish letters arrive unchanged",
         [&](const std::string& n) {
             auto r = box.committedRepo(n, {{"a.txt", "1\n"}});
             // In its line-based output git quotes and escapes names with quotes, tabs or line
             // feeds; NUL-separated output gives them as they are.
             for (const char* name : {"a b.txt", "q\"uote's.txt", "new\nline.txt", "łódź.txt", "tab\there"})
                 writeFile(r + "/" + name, "x\n");
             return r;
         },
         {{"a b.txt", "U", 1, 0},
          {"new\nline.txt", "U", 1, 0},
          {"q\"uote's.txt", "U", 1, 0},
          {"tab\there", "U", 1, 0},
          {"łódź.txt", "U", 1, 0}}},
        {"a file named like a pattern keeps apart from what it would match",
         [&](const std::string& n) {
             auto r = box.committedRepo(n, {{"x.log", "1\n"}});
             writeFile(r + "/x.log", "1\n2\n");
             // Used as a git path pattern, this name would match x.log too. The counts 3 and 1
             // show that neither file took over the other's lines.
             writeFile(r + "/*.log", "a\nb\nc\n");
             return r;
         },
         {{"*.log", "U", 3, 0}, {"x.log", "M", 1, 0}}},
        {"repository without commits lists tracked files without counts",
         [&](const std::string& n) {
             auto r = box.newRepo(n);
             writeFile(r + "/a.txt", "1\n2\n");
             box.git(r, {"add", "a.txt"});
             // There is no HEAD to compare with, so the staged file has no counts. The untracked
             // one is counted from its own contents and needs no commit.
             writeFile(r + "/u.txt", "1\n2\n3\n");
             return r;
         },
         {{"a.txt", "A", std::nullopt, std::nullopt}, {"u.txt", "U", 3, 0}}},
        {"detached HEAD has no branch",
         [&](const std::string& n) {
             auto r = box.committedRepo(n, {{"a.txt", "1\n"}});
             box.git(r, {"checkout", "-q", "--detach"});
             writeFile(r + "/a.txt", "2\n");
             return r;
         },
         {{"a.txt", "M", 1, 1}},
         std::nullopt},
        {"untracked file of exactly 2,000,000 bytes is counted, one more is not",
         [&](const std::string& n) {
             auto r = box.committedRepo(n, {{"a.txt", "1\n"}});
             // 1,999,999 letters and the line feed make exactly 2,000,000 bytes; the next file is
             // one byte larger.
             writeFile(r + "/at-limit", std::string(1'999'999, 'a') + "\n");
             writeFile(r + "/over-limit", std::string(2'000'000, 'a') + "\n");
             return r;
         },
         {{"at-limit", "U", 1, 0}, {"over-limit", "U", std::nullopt, std::nullopt}}},
        {"nested repository is listed as a folder without counts",
         [&](const std::string& n) {
             auto r = box.committedRepo(n, {{"a.txt", "1\n"}});
             // git does not look into a repository inside another one and names only its folder,
             // so i.txt must not appear.
             box.committedRepo(n + "/inner", {{"i.txt", "i\n"}});
             return r;
         },
         {{"inner", "U", std::nullopt, std::nullopt}}},
        {"links to a device and to a FIFO are never read",
         [&](const std::string& n) {
             auto r = box.committedRepo(n, {{"a.txt", "1\n"}});
             // Reading /dev/zero never comes to an end, and opening a FIFO without a writer
             // blocks. Following either link would hang the test instead of failing it.
             EXPECT_EQ(::symlink("/dev/zero", (r + "/zero").c_str()), 0);
             // The FIFO itself lies outside the repository, so that only the link to it can be
             // listed.
             EXPECT_EQ(::mkfifo((box.base() + "/" + n + "-fifo").c_str(), 0600), 0);
             EXPECT_EQ(::symlink((box.base() + "/" + n + "-fifo").c_str(), (r + "/fifo").c_str()), 0);
             return r;
         },
         {{"fifo", "U", std::nullopt, std::nullopt}, {"zero", "U", std::nullopt, std::nullopt}}},
        {"files are ordered by relative path in code-point order",
         [&](const std::string& n) {
             auto r = box.committedRepo(n, {{"a.txt", "1\n"}});
             box.folder(n + "/a");
             // Bytes decide the order, not the alphabet: capitals come before small letters, "-"
             // (2D) before "/" (2F), and ä, whose first UTF-8 byte is C3, after all of ASCII.
             for (const char* name : {"ä", "b", "C", "a/z", "a-"})
                 writeFile(r + "/" + name, "");
             return r;
         },
         {{"C", "U", 0, 0}, {"a-", "U", 0, 0}, {"a/z", "U", 0, 0}, {"b", "U", 0, 0}, {"ä", "U", 0, 0}}},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string repo = c.build("repo" + std::to_string(++row));
        Git::GitSnapshot expected;
        expected.root = repo;
        expected.branch = c.branch;
        for (const auto& e : c.files)
            expected.files.push_back(changed(repo, e));
        EXPECT_EQ(Git::changes(repo), expected);
    }
}

TEST(GitChanges, SumsKnownCountsOnly)
{
    Git::GitSnapshot snapshot;
    EXPECT_EQ(snapshot.added(), 0);
    EXPECT_EQ(snapshot.removed(), 0);
    // The file without counts adds nothing to either sum: 3 + 2 is 5 added, 1 + 0 is 1 removed.
    snapshot.files = {{"/r/a", "a", "M", 3, 1}, {"/r/b", "b", "M", std::nullopt, std::nullopt}, {"/r/c", "c", "U", 2, 0}};
    EXPECT_EQ(snapshot.added(), 5);
    EXPECT_EQ(snapshot.removed(), 1);
}

TEST(GitChanges, NoSnapshotOutsideARepositoryOrAtHome)
{
    GitSandbox box;
    EXPECT_EQ(Git::changes(box.folder("plain")), Git::GitSnapshot::none());
    EXPECT_EQ(Git::changes(box.base() + "/missing"), Git::GitSnapshot::none());

    // A repository at the home folder would list the whole home: never.
    box.git(box.home(), {"init", "-q"});
    writeFile(box.home() + "/notes.txt", "x\n");
    EXPECT_EQ(Git::changes(box.home()), Git::GitSnapshot::none());
}

// A status listing that fails must not pass for a clean repository.
TEST(GitChanges, FailedStatusIsAFailureNotACleanTree)
{
    GitSandbox box;
    std::string repo = box.committedRepo("broken", {{"a.txt", "1\n"}});
    writeFile(repo + "/a.txt", "2\n");
    // git checks the index's header, so commands that read the index fail now, while finding the
    // top folder does not need it. That is why the root is still set below although no files are.
    writeFile(repo + "/.git/index", "to nie jest indeks");
    Git::GitSnapshot snapshot = Git::changes(repo);
    EXPECT_EQ(snapshot.root, repo);
    EXPECT_TRUE(snapshot.files.empty());
    ASSERT_TRUE(snapshot.failure.has_value());
    EXPECT_EQ(snapshot.failure->rfind("Nie udało się odczytać zmian: ", 0), 0u) << *snapshot.failure;
    // Longer than the prefix alone, so some reason must follow it.
    EXPECT_GT(snapshot.failure->size(), std::string("Nie udało się odczytać zmian: ").size());

    // A sound repository reports no failure.
    EXPECT_EQ(Git::changes(box.committedRepo("sound", {{"b.txt", "1\n"}})).failure, std::nullopt);
}

// git ends the top level with a line feed and nothing else: a space at the
// end of a folder's name belongs to the name.
TEST(GitChanges, FolderNameEndingWithASpaceIsItsOwnRepository)
{
    GitSandbox box;
    // The three names differ only in the white space at their end. If it were trimmed, a question
    // about "proj " would be answered from "proj", which exists and has a change too; the
    // different file names make such a mix-up visible.
    std::string plain = box.committedRepo("proj", {{"plain.txt", "p\n"}});
    std::string spaced = box.committedRepo("proj ", {{"spaced.txt", "s\n"}});
    std::string tabbed = box.committedRepo("proj\t", {{"tabbed.txt", "t\n"}});
    writeFile(plain + "/plain.txt", "p2\n");
    writeFile(spaced + "/spaced.txt", "s2\n");
    writeFile(tabbed + "/tabbed.txt", "t2\n");

    EXPECT_EQ(Git::root(spaced), spaced);
    Git::GitSnapshot snapshot = Git::changes(spaced);
    EXPECT_EQ(snapshot.root, spaced);
    EXPECT_EQ(snapshot.files, (std::vector<Git::ChangedFile>{changed(spaced, {"spaced.txt", "M", 1, 1})}));
    EXPECT_EQ(Git::changes(tabbed).files, (std::vector<Git::ChangedFile>{changed(tabbed, {"tabbed.txt", "M", 1, 1})}));
    EXPECT_EQ(Git::changes(plain).files, (std::vector<Git::ChangedFile>{changed(plain, {"plain.txt", "M", 1, 1})}));
}

TEST(GitChanges, FromASubfolderTheRootIsTheRepository)
{
    GitSandbox box;
    std::string repo = box.committedRepo("sub", {{"deep/er/a.txt", "1\n"}});
    writeFile(repo + "/deep/er/a.txt", "2\n");
    Git::GitSnapshot snapshot = Git::changes(repo + "/deep/er");
    ASSERT_EQ(snapshot.root, repo);
    // Stops the test here if the count is wrong, because the lines below index into the list.
    ASSERT_EQ(snapshot.files.size(), 1u);
    EXPECT_EQ(snapshot.files[0].path, repo + "/deep/er/a.txt");
    EXPECT_EQ(snapshot.files[0].relative, "deep/er/a.txt");
}

// File names are bytes: one that is not UTF-8 keeps them through the
// listing, its counts, its diff and the discard.
TEST(GitChanges, NameThatIsNotUtf8KeepsItsBytes)
{
    GitSandbox box;
    // A lone E9 is not valid UTF-8, and FF never occurs in it. A hex escape in C++ swallows all
    // hex digits that follow, so the next character matters: ".", "i" and "w" end the escapes in
    // these names.
    const std::string tracked = "caf\xe9.txt";
    const std::string fresh = "d\xffir/n\xe9w.txt";
    std::string repo = box.committedRepo("bytes", {{"a.txt", "1\n"}, {tracked, "one\n"}});
    writeFile(repo + "/" + tracked, "one\ntwo\nthree\n");
    TalvoCore::Files::createDirectories(repo + "/d\xffir");
    writeFile(repo + "/" + fresh, "x\ny\n");

    Git::GitSnapshot snapshot = Git::changes(repo);
    ASSERT_EQ(snapshot.files.size(), 2u);
    EXPECT_EQ(snapshot.files[0], (Git::ChangedFile{repo + "/" + tracked, tracked, "M", 2, 0}));
    EXPECT_EQ(snapshot.files[1], (Git::ChangedFile{repo + "/" + fresh, fresh, "U", 2, 0}));

    std::string diff = Git::diff(repo + "/" + tracked);
    EXPECT_NE(diff.find("+three"), std::string::npos) << diff;
    EXPECT_NE(Git::diff(repo + "/" + fresh).find("+y"), std::string::npos);

    Git::restore(repo + "/" + tracked);
    EXPECT_EQ(TalvoTest::readFile(repo + "/" + tracked), "one\n");
    std::vector<std::string> trashed;
    // git has no earlier version of an untracked file to bring back, so restore hands its path to
    // this callback. The callback does the removing here, and the empty listing at the end relies
    // on it. The recorded paths show that it ran once, with the absolute path.
    Git::restore(repo + "/" + fresh, [&](const std::string& path) {
        trashed.push_back(path);
        std::remove(path.c_str());
    });
    EXPECT_EQ(trashed, std::vector<std::string>{repo + "/" + fresh});
    EXPECT_TRUE(Git::changes(repo).files.empty());
}

TEST(GitStatusParser, MapsCodesAndSkipsRenameSources)
{
    struct Case {
        const char* name;
        std::string output;
        std::vector<Git::StatusEntry> expected;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"both modified and unmerged are M", "MM a\0UU b\0 M c\0"s, {{"a", "M"}, {"b", "M"}, {"c", "M"}}},
        {"added, also when changed or deleted after", "AM a\0AD b\0A  c\0"s, {{"a", "A"}, {"b", "A"}, {"c", "A"}}},
        {"rename takes the new path and skips the old", "RM new\0old\0 M x\0"s, {{"new", "R"}, {"x", "M"}}},
        {"copy skips its source too and is M", "C  copy\0src\0"s, {{"copy", "M"}}},
        {"deleted by us or them is D", "DU a\0UD b\0 D c\0"s, {{"a", "D"}, {"b", "D"}, {"c", "D"}}},
        {"untracked is U and a folder loses its slash", "?? new.txt\0?? inner/\0"s, {{"new.txt", "U"}, {"inner", "U"}}},
        {"a short field ends the walk", "?? a\0?? \0?? b\0"s, {{"a", "U"}}},
        {"empty fields are dropped", "\0\0 M a\0\0"s, {{"a", "M"}}},
        {"rename as the last field keeps its entry", "R  new\0"s, {{"new", "R"}}},
        {"nothing", ""s, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Git::parseStatus(c.output), c.expected);
    }
}

TEST(GitNumstatParser, ReadsCountsRenamesAndBinaries)
{
    struct Case {
        const char* name;
        std::string output;
        std::map<std::string, Git::LineCounts> expected;
    };
    using namespace std::string_literals;
    // A record is added, tab, removed, tab, path. A rename leaves the path empty and puts the old
    // and the new path into the next two fields; if one of them is absent, reading stops with what
    // was gathered so far. Some literals are split after \0 because a digit right behind it would
    // join the octal escape.
    const Case cases[] = {
        {"plain records", "3\t1\ta.txt\0" "0\t2\tb c.txt\0"s, {{"a.txt", {3, 1}}, {"b c.txt", {0, 2}}}},
        {"binary counts are absent", "-\t-\tpic.png\0"s, {{"pic.png", {std::nullopt, std::nullopt}}}},
        {"rename takes the new path", "5\t0\t\0old.txt\0new.txt\0" "1\t1\tz\0"s, {{"new.txt", {5, 0}}, {"z", {1, 1}}}},
        {"rename without its paths ends the walk", "1\t1\ta\0" "5\t0\t\0old\0"s, {{"a", {1, 1}}}},
        {"a tab inside the path stays", "1\t0\ttab\there\0"s, {{"tab\there", {1, 0}}}},
        {"a field without two tabs is skipped", "junk\0" "1\t2\0" "2\t2\tok\0"s, {{"ok", {2, 2}}}},
        {"a later record replaces an earlier one", "1\t1\ta\0" "9\t9\ta\0"s, {{"a", {9, 9}}}},
        {"a count that is not a number is absent", "x\t4\ta\0"s, {{"a", {std::nullopt, 4}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Git::parseNumstat(c.output), c.expected);
    }
}

// The listing is put together from diffs instead of `git status`; in every
// state a repository can be in, it must name the same files with the same
// letters as status would.
TEST(GitChanges, ListsWhatStatusWouldInEveryState)
{
    GitSandbox box;
    // Stores the text as an object in the repository and returns its id. The line feed that git
    // prints after the id must go, since the id is later set into the middle of a line.
    auto blob = [&](const std::string& repo, const std::string& text) {
        return Git::withoutFinalLineFeed(Git::run({"hash-object", "-w", "--stdin"}, repo, text).out);
    };
    // Staged renames, a staged copy of a changed file, under the given settings.
    auto renamesUnder = [&](const std::string& n, const std::vector<std::pair<std::string, std::string>>& settings) {
        // The eight shared lines make the files alike enough for git to pair them, while the added
        // last lines keep their contents distinct.
        const std::string body = "1\n2\n3\n4\n5\n6\n7\n8\n";
        auto r = box.committedRepo(n, {{"a", body}, {"b", body + "b\n"}, {"c", body + "c\n"}});
        for (const auto& [key, value] : settings)
            box.git(r, {"config", key, value});
        box.git(r, {"mv", "a", "a2"});
        writeFile(r + "/b", body + "b\nmore\n");
        // This has the bytes of b as committed, and b itself changes in the same step. git by
        // default seeks copy sources only among changed files, so the setting for copies can pair
        // the two.
        writeFile(r + "/b-copy", body + "b\n");
        box.git(r, {"add", "b", "b-copy"});
        box.git(r, {"mv", "c", "c2"});
        // Moved and edited, so the pairing needs a comparison of contents and not just equal ids.
        // That comparison is what a rename limit restricts.
        writeFile(r + "/c2", body + "c\nmore\n");
        box.git(r, {"add", "c2"});
        return r;
    };
    // A submodule with a new commit, one with edits, one with new files only.
    auto submodulesUnder = [&](const std::string& n, const std::vector<std::pair<std::string, std::string>>& settings) {
        std::string sub = box.committedRepo(n + "-sub", {{"s", "1\n"}});
        auto r = box.committedRepo(n, {{"top", "1\n"}});
        // git refuses by default to clone a submodule from a local path, hence the protocol
        // setting given for this one command.
        for (const char* name : {"moved", "dirty", "untracked"})
            box.git(r, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", sub, name});
        // Committed first, so that later differences come from inside the submodules and not from
        // their having been added.
        box.git(r, {"commit", "-q", "-m", "subs"});
        for (const auto& [key, value] : settings)
            box.git(r, {"config", key, value});
        writeFile(r + "/moved/s", "2\n");
        box.git(r + "/moved", {"commit", "-q", "-am", "next"});
        writeFile(r + "/dirty/s", "2\n");
        // This submodule has neither a new commit nor an edit, only a new file. It is the one that
        // the setting "untracked" leaves out, whereas "all" covers every kind of change.
        writeFile(r + "/untracked/new", "x\n");
        return r;
    };
    struct Case {
        const char* name;
        std::function<std::string(const std::string& name)> build;
    };
    const Case cases[] = {
        {"every mix of staged and unstaged change",
         [&](const std::string& n) {
             auto r = box.committedRepo(n, {{"m", "1\n"}, {"md", "1\n"}, {"mm", "1\n"}, {"back", "1\n"}, {"d", "1\n"},
                                            {"gone", "1\n"}, {"t", "1\n"}});
             writeFile(r + "/m", "2\n");
             box.git(r, {"add", "m"});
             writeFile(r + "/md", "2\n");
             box.git(r, {"add", "md"});
             ::unlink((r + "/md").c_str());
             writeFile(r + "/mm", "2\n");
             box.git(r, {"add", "mm"});
             writeFile(r + "/mm", "3\n");
             // Staged as 2 and then set back to 1, this file equals HEAD again. Comparing HEAD
             // with the working tree alone would miss it, but status reports both the staged and
             // the unstaged step.
             writeFile(r + "/back", "2\n");
             box.git(r, {"add", "back"});
             writeFile(r + "/back", "1\n");
             // Status names d twice, as a deletion and as an untracked file. The lists compared at
             // the end keep duplicates, so both entries have to be there.
             box.git(r, {"rm", "-q", "--cached", "d"}); // staged deletion, the file stays untracked
             ::unlink((r + "/gone").c_str());
             ::unlink((r + "/t").c_str());
             EXPECT_EQ(::symlink("m", (r + "/t").c_str()), 0); // type change
             // In the end ad exists only in the index: HEAD never had it and the working tree has
             // lost it. It too is invisible between those two.
             writeFile(r + "/ad", "x\n");
             box.git(r, {"add", "ad"});
             ::unlink((r + "/ad").c_str());
             writeFile(r + "/am", "x\n");
             box.git(r, {"add", "am"});
             writeFile(r + "/am", "y\n");
             return r;
         }},
        {"files announced with add -N, one of them deleted and paired up by status, and a staged empty file",
         [&](const std::string& n) {
             auto r = box.committedRepo(n, {{"a", "1\n"}});
             writeFile(r + "/ad", "x\n");
             box.git(r, {"add", "ad"});
             ::unlink((r + "/ad").c_str());
             writeFile(r + "/ita", "x\n");
             // `add -N` enters the path in the index without its contents, so ita is no longer
             // untracked, yet nothing of it is staged. Its bytes equal those of the missing ad, so
             // the two can be paired as a rename between index and working tree.
             box.git(r, {"add", "-N", "ita"});
             // An empty staged file has the same object id in the index as a path entered with
             // `add -N`, so the id alone cannot tell the two apart.
             writeFile(r + "/empty-staged", "");
             box.git(r, {"add", "empty-staged"});
             writeFile(r + "/ita-gone", "y\n");
             box.git(r, {"add", "-N", "ita-gone"});
             ::unlink((r + "/ita-gone").c_str());
             return r;
         }},
        {"renames in the index, in the working tree and across both",
         [&](const std::string& n) {
             const std::string body = "1\n2\n3\n4\n5\n6\n7\n8\n";
             auto r = box.committedRepo(n, {{"a", body}, {"b", body + "b\n"}, {"c", body + "c\n"}});
             box.git(r, {"mv", "a", "a2"});
             ::unlink((r + "/a2").c_str()); // renamed in the index, then deleted
             writeFile(r + "/b2", body + "b\n");
             box.git(r, {"add", "b2"});
             ::unlink((r + "/b").c_str()); // a staged copy and an unstaged deletion pair up only in the working tree
             // `git mv` does not create missing folders, so the target has to exist first.
             box.folder(n + "/dir");
             box.git(r, {"mv", "c", "dir/c"});
             writeFile(r + "/dir/c", body + "c\nmore\n");
             return r;
         }},
        {"every kind of conflict",
         [&](const std::string& n) {
             auto r = box.committedRepo(n, {{"uu", "1\n"}, {"ud", "1\n"}, {"du", "1\n"}, {"dd", "1\n"}});
             std::string one = blob(r, "one\n"), two = blob(r, "two\n"), three = blob(r, "three\n");
             auto entry = [](const std::string& object, int stage, const std::string& path) {
                 return "100644 " + object + " " + std::to_string(stage) + "\t" + path + "\n";
             };
             std::string zero(40, '0');
             std::string info;
             // A line with mode 0 takes the path out of the index, so the committed entry is gone
             // before the conflict stages are put in.
             for (const char* path : {"uu", "ud", "du", "dd"})
                 info += "0 " + zero + "\t" + path + "\n";
             // Stage 1 is the common base, 2 is ours and 3 is theirs; which of them exist decides
             // the code. All three give UU, 1 and 2 give UD, 1 and 3 give DU, 1 alone DD, 2 alone
             // AU, 3 alone UA, and 2 with 3 gives AA.
             info += entry(one, 1, "uu") + entry(two, 2, "uu") + entry(three, 3, "uu");
             info += entry(one, 1, "ud") + entry(two, 2, "ud");
             info += entry(one, 1, "du") + entry(three, 3, "du");
             info += entry(one, 1, "dd");
             info += entry(two, 2, "au");
             info += entry(three, 3, "ua");
             info += entry(two, 2, "aa") + entry(three, 3, "aa");
             EXPECT_TRUE(Git::run({"update-index", "--index-info"}, r, info).ok);
             // These three were never committed, so they have no working file until it is written
             // here.
             for (const char* path : {"au", "ua", "aa"})
                 writeFile(r + "/" + path, "conflict\n");
             return r;
         }},
        {"a tracked folder replaced by a file, a link and a nested repository",
         [&](const std::string& n) {
             auto r = box.committedRepo(n, {{"f/a", "1\n"}, {"g/b", "1\n"}, {"h/c", "1\n"}, {"k", "1\n"}});
             std::filesystem::remove_all(r + "/f");
             writeFile(r + "/f", "now a file\n");
             std::filesystem::remove_all(r + "/g");
             // The other repository also has a file b, so looking up g/b through the link succeeds
             // although the tracked file is gone.
             std::string elsewhere = box.committedRepo(n + "-other", {{"b", "other\n"}});
             EXPECT_EQ(::symlink(elsewhere.c_str(), (r + "/g").c_str()), 0);
             std::filesystem::remove_all(r + "/h");
             // The same goes for h/c: it is on disk with its committed bytes, but now lies inside
             // a nested repository.
             box.committedRepo(n + "/h", {{"c", "1\n"}});
             ::unlink((r + "/k").c_str());
             // The reverse of f: a tracked file gives way to a folder, so k is gone and k/inside
             // is new.
             box.folder(n + "/k");
             writeFile(r + "/k/inside", "x\n");
             return r;
         }},
        {"submodules with a new commit, with edits and with new files",
         [&](const std::string& n) { return submodulesUnder(n, {}); }},
        {"submodules looked into only as far as the settings say",
         [&](const std::string& n) { return submodulesUnder(n, {{"diff.ignoreSubmodules", "untracked"}}); }},
        {"submodules not looked into by setting",
         [&](const std::string& n) { return submodulesUnder(n, {{"diff.ignoreSubmodules", "all"}}); }},
        {"one submodule ignored by its own setting",
         [&](const std::string& n) { return submodulesUnder(n, {{"submodule.dirty.ignore", "all"}}); }},
        {"renames in the index while status is told not to pair them",
         [&](const std::string& n) { return renamesUnder(n, {{"status.renames", "false"}, {"diff.renames", "true"}}); }},
        {"renames in the index while status seeks copies as well",
         [&](const std::string& n) { return renamesUnder(n, {{"diff.renames", "copies"}}); }},
        {"renames in the index beyond a rename limit of status's own",
         [&](const std::string& n) { return renamesUnder(n, {{"status.renameLimit", "1"}}); }},
        {"changes hidden by flags and settings, and files only touched",
         [&](const std::string& n) {
             auto r = box.committedRepo(n, {{"assumed", "1\n"}, {"skipped", "1\n"}, {"mode", "1\n"},
                                            {"touched", "1\n"}, {"crlf", "1\n2\n"}, {"staged-touched", "1\n"}});
             // With this off, git takes no notice of the executable bit that is set on `mode`
             // below.
             box.git(r, {"config", "core.fileMode", "false"});
             box.git(r, {"config", "core.autocrlf", "input"});
             // This flag and skip-worktree below tell git not to compare the path with the working
             // tree, so neither the edit of one nor the removal of the other shows up in status.
             box.git(r, {"update-index", "--assume-unchanged", "assumed"});
             writeFile(r + "/assumed", "2\n");
             box.git(r, {"update-index", "--skip-worktree", "skipped"});
             ::unlink((r + "/skipped").c_str());
             ::chmod((r + "/mode").c_str(), 0755);
             writeFile(r + "/crlf", "1\r\n2\r\n");
             writeFile(r + "/staged-touched", "2\n");
             box.git(r, {"add", "staged-touched"});
             // Rewritten with the same bytes a second later: only the stat data differs.
             ::sleep(1);
             writeFile(r + "/touched", "1\n");
             writeFile(r + "/staged-touched", "2\n");
             return r;
         }},
        {"files named HEAD beside a change, with paths shown relative to the current folder by setting",
         [&](const std::string& n) {
             auto r = box.committedRepo(n, {{"a", "1\n"}, {"sub/b", "1\n"}});
             // With this setting a diff covers only the current folder and prints paths from
             // there, which would shorten the list when asked from a subfolder.
             box.git(r, {"config", "diff.relative", "true"});
             writeFile(r + "/a", "2\n");
             writeFile(r + "/sub/b", "2\n");
             // On a git command line HEAD could now mean the commit or this file, and git refuses
             // such an argument unless "--" separates revisions from paths.
             writeFile(r + "/HEAD", "x\n");
             writeFile(r + "/sub/HEAD", "x\n");
             return r;
         }},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string repo = c.build("states" + std::to_string(++row));
        std::vector<Git::StatusEntry> expected =
            Git::parseStatus(box.git(repo, {"status", "--porcelain=v1", "-z", "--untracked-files=all"}));
        // Status puts untracked files after all others, while the snapshot orders by path, so both
        // lists are sorted before they are compared.
        std::sort(expected.begin(), expected.end());
        Git::GitSnapshot snapshot = Git::changes(repo);
        std::vector<Git::StatusEntry> listed;
        for (const auto& file : snapshot.files)
            listed.push_back({file.relative, file.status});
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, expected);
        // Asked from a folder inside, the snapshot is the whole repository's.
        std::string inside = repo + "/inside";
        // git does not track empty folders, so making this one changes nothing in the listing, and
        // the snapshot taken before it still holds.
        std::filesystem::create_directories(inside);
        EXPECT_EQ(Git::changes(inside), snapshot);
    }
}

// A snapshot runs in the background while the user works with git: taking
// the index's lock, even to save fresh stat data, could make their command fail.
TEST(GitChanges, TheIndexIsNeverWritten)
{
    GitSandbox box;
    std::string repo = box.committedRepo("locks", {{"a.txt", "1\n"}, {"b.txt", "1\n"}});
    ::sleep(1);
    writeFile(repo + "/a.txt", "1\n"); // touched: only its stat data differs
    writeFile(repo + "/b.txt", "2\n");
    struct stat before {};
    // Taken after the last git command and write of the setup, so that any difference later comes
    // from the snapshot alone.
    ASSERT_EQ(::stat((repo + "/.git/index").c_str(), &before), 0);
    auto bytes = TalvoTest::readFile(repo + "/.git/index");

    Git::GitSnapshot snapshot = Git::changes(repo);

    // The touched a.txt must stay out even though its stat data in the index is stale; a usual
    // `git status` would refresh that data and save it.
    EXPECT_EQ(snapshot.files, (std::vector<Git::ChangedFile>{changed(repo, {"b.txt", "M", 1, 1})}));
    struct stat after {};
    ASSERT_EQ(::stat((repo + "/.git/index").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino); // git replaces the index by renaming a new file over it
    // The inode shows a replaced index even with equal bytes, and the bytes show one rewritten in
    // place.
    EXPECT_EQ(TalvoTest::readFile(repo + "/.git/index"), bytes);
}
