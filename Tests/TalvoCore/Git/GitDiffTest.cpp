/*
 * Runs the Git functions mostly against real repositories on disk, checking how diff text is split
 * and labelled, what one file's diff contains and what discarding one file's changes leaves
 * behind. A typical test builds a repository in its own GitSandbox, brings it into a state with
 * git commands and direct file writes, calls one function, then compares text, file contents and
 * porcelain status. Where the trash is listed, XDG_DATA_HOME is first pointed at a sandbox folder,
 * and that has to happen before the restore. Messages are compared word for word or by their
 * start, so changing a sentence in the Git code means changing it here too.
 */
#include "GitSandbox.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Git/Git.h"

#include <filesystem>
#include <unistd.h>

using namespace TalvoCore;
using TalvoTest::GitSandbox;
using TalvoTest::listFolder;
using TalvoTest::readFile;
using TalvoTest::writeFile;
using Kind = Git::DiffLineKind;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An empty result means git sees no difference between commit, index and folder. Asking for all
// untracked files lists those inside new folders one by one, whatever the user's configuration
// says; a nested repository still shows as one entry.
std::string shortStatus(const GitSandbox& box, const std::string& repo)
{
    return box.git(repo, {"status", "--porcelain=v1", "--untracked-files=all"});
}

// Reads the link itself and never what it points to. A missing path and a path that is no link
// both give nullopt.
std::optional<std::string> linkTarget(const std::string& path)
{
    char buffer[4096];
    ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (n < 0)
        return std::nullopt;
    // readlink writes no terminating zero, so the string has to be built from the returned length.
    return std::string(buffer, static_cast<std::size_t>(n));
}

} // namespace

// The kind of a line depends on the lines before it, not just on its first character: "--- a/x" is
// a Header while no hunk has begun, "-b" after a "@@" line is Removed, and the next "diff --git"
// line switches back to headers. A line feed at the end leaves one more empty line, whose kind
// follows the same state: Header before any hunk, Context after one.
TEST(GitClassify, KindsFollowTheHeaderFlag)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<Git::DiffLine> expected;
    };
    const Case cases[] = {
        {"empty text is one empty header", "", {{"", Kind::Header}}},
        {"final line feed before any hunk gives an empty header",
         "diff --git a/x b/x\n",
         {{"diff --git a/x b/x", Kind::Header}, {"", Kind::Header}}},
        {"file header, hunk, changes, note and a final empty context",
         "diff --git a/x b/x\nindex 1..2 100644\n--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@ f\n a\n-b\n+c\n\\ No newline at end of file\n",
         {{"diff --git a/x b/x", Kind::Header},
          {"index 1..2 100644", Kind::Header},
          {"--- a/x", Kind::Header},
          {"+++ b/x", Kind::Header},
          {"@@ -1,2 +1,2 @@ f", Kind::Hunk},
          {" a", Kind::Context},
          {"-b", Kind::Removed},
          {"+c", Kind::Added},
          {"\\ No newline at end of file", Kind::Note},
          {"", Kind::Context}}},
        {"a second file starts a new header block",
         "diff --git a/x b/x\n@@ -1 +1 @@\n+x\ndiff --git a/y b/y\n--- a/y\n+++ b/y\n@@ -1 +1 @@\n-y",
         {{"diff --git a/x b/x", Kind::Header},
          {"@@ -1 +1 @@", Kind::Hunk},
          {"+x", Kind::Added},
          {"diff --git a/y b/y", Kind::Header},
          {"--- a/y", Kind::Header},
          {"+++ b/y", Kind::Header},
          {"@@ -1 +1 @@", Kind::Hunk},
          {"-y", Kind::Removed}}},
        {"carriage returns stay at the end of their lines",
         "@@ -1 +1 @@\r\n-a\r\n+b\r\n",
         {{"@@ -1 +1 @@\r", Kind::Hunk}, {"-a\r", Kind::Removed}, {"+b\r", Kind::Added}, {"", Kind::Context}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Git::classify(c.text), c.expected);
    }
}

TEST(GitHunkLabel, ReadsTheNewRangeAndSection)
{
    struct Case {
        const char* name;
        std::string line;
        std::string expected;
    };
    const Case cases[] = {
        {"line and section", "@@ -10,7 +12,8 @@ main()", "── od linii 12 · main() ──"},
        {"no section ends after the number", "@@ -3,4 +5,6 @@", "── od linii 5 ──"},
        {"deleted file starts at line 1", "@@ -1,3 +0,0 @@", "── od linii 1 ──"},
        {"range without a count", "@@ -1 +7 @@", "── od linii 7 ──"},
        {"section is trimmed of spaces and tabs", "@@ -1 +2 @@ \t int f(int a)  \t", "── od linii 2 · int f(int a) ──"},
        {"plain text starting with plus is unchanged", "+just text", "+just text"},
        {"no number after the plus is unchanged", "@@ -1 +x @@ f", "@@ -1 +x @@ f"},
        {"no range at all is unchanged", "@@", "@@"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Git::hunkLabel(c.line), c.expected);
    }
}

TEST(GitPaths, ResolveThroughLinksButKeepTheFileItself)
{
    GitSandbox box;
    std::string repo = box.committedRepo("paths", {{"sub/a.txt", "1\n"}});
    // "via" lies outside the repository and leads into its "sub" folder; "link.txt" lies inside it
    // and leads to a file. The first has to be resolved, the second has to keep its own name.
    ASSERT_EQ(::symlink((repo + "/sub").c_str(), (box.base() + "/via").c_str()), 0);
    ASSERT_EQ(::symlink((repo + "/sub/a.txt").c_str(), (repo + "/link.txt").c_str()), 0);

    EXPECT_EQ(Git::realPath(box.base() + "/via/a.txt"), repo + "/sub/a.txt");
    // "gone/x.txt" does not exist, so only the part of the path that exists is resolved and the
    // missing rest is appended. Deleted files depend on this.
    EXPECT_EQ(Git::realPath(box.base() + "/via/gone/x.txt"), repo + "/sub/gone/x.txt");
    EXPECT_EQ(Git::realPath("relative-name"), "relative-name");

    EXPECT_EQ(Git::relative(box.base() + "/via/a.txt", repo), "sub/a.txt");
    EXPECT_EQ(Git::relative(repo + "/sub/missing.txt", box.base() + "/paths"), "sub/missing.txt");
    // The folders of a path are resolved but not its last part; otherwise this would give
    // "sub/a.txt" and an action on the link would hit its target.
    EXPECT_EQ(Git::relative(repo + "/link.txt", repo), "link.txt");
    // The root itself has no path inside the repository.
    EXPECT_EQ(Git::relative(repo, repo), std::nullopt);
    // "paths-other" begins with the same characters as "paths" but is a different folder, so
    // comparing plain string prefixes would not be enough.
    EXPECT_EQ(Git::relative(repo + "-other/a.txt", repo), std::nullopt);
}

TEST(GitDiff, OneFileAgainstTheLastCommit)
{
    GitSandbox box;
    // One file for each case below: changed text, a deletion that takes its folder along, and
    // Windows line ends.
    std::string repo = box.committedRepo("diff", {{"a.txt", "1\n2\n"}, {"gone/b.txt", "b\n"}, {"crlf.txt", "x\r\ny\r\n"}});
    writeFile(repo + "/a.txt", "1\nzwei\n");
    writeFile(repo + "/new file.txt", "n1\nn2\n");
    ::unlink((repo + "/gone/b.txt").c_str());
    ::rmdir((repo + "/gone").c_str());
    writeFile(repo + "/crlf.txt", "x\r\nz\r\n");
    ASSERT_EQ(::symlink(repo.c_str(), (box.base() + "/alias").c_str()), 0);
    std::string outside = box.folder("outside");
    writeFile(outside + "/o.txt", "o\n");
    // Unlike "alias", which leads into the repository from outside, this link leads out of it.
    ASSERT_EQ(::symlink(outside.c_str(), (repo + "/out").c_str()), 0);

    std::string modified = Git::diff(repo + "/a.txt");
    EXPECT_TRUE(contains(modified, "diff --git a/a.txt b/a.txt\n")) << modified;
    EXPECT_TRUE(contains(modified, "\n-2\n+zwei\n")) << modified;
    // The route to the file must not show in the text: the names in the header stay relative to
    // the repository root.
    EXPECT_EQ(Git::diff(box.base() + "/alias/a.txt"), modified);

    std::string untracked = Git::diff(repo + "/new file.txt");
    // git puts a tab after a file name that contains a space. The range "-0,0" is the empty old
    // side and "+1,2" the two new lines.
    EXPECT_TRUE(contains(untracked, "+++ b/new file.txt\t\n@@ -0,0 +1,2 @@\n+n1\n+n2\n")) << untracked;

    // The folder "gone" no longer exists either, so git cannot be started in the file's own
    // folder.
    std::string deleted = Git::diff(repo + "/gone/b.txt");
    EXPECT_TRUE(contains(deleted, "deleted file mode")) << deleted;
    EXPECT_TRUE(contains(deleted, "\n-b\n")) << deleted;

    auto lines = Git::classify(Git::diff(repo + "/crlf.txt"));
    // The carriage return belongs to the line's content and has to pass through both diff and
    // classify.
    EXPECT_NE(std::find(lines.begin(), lines.end(), Git::DiffLine{"-y\r", Kind::Removed}), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), Git::DiffLine{"+z\r", Kind::Added}), lines.end());

    // A file that is in no repository, reached through the link or directly, gives empty text and
    // not an exception.
    EXPECT_EQ(Git::diff(repo + "/out/o.txt"), "");
    EXPECT_EQ(Git::diff(outside + "/o.txt"), "");
}

// Without a commit there is no HEAD to compare with, so the staged content is shown against
// nothing, as a new file.
TEST(GitDiff, RepositoryWithoutCommitsDiffsTheIndex)
{
    GitSandbox box;
    std::string repo = box.newRepo("fresh");
    writeFile(repo + "/a.txt", "first\n");
    box.git(repo, {"add", "a.txt"});
    std::string staged = Git::diff(repo + "/a.txt");
    EXPECT_TRUE(contains(staged, "new file mode")) << staged;
    EXPECT_TRUE(contains(staged, "\n+first\n")) << staged;
}

TEST(GitDiff, UserConfigurationCannotColourOrReplaceTheDiff)
{
    GitSandbox box;
    std::string repo = box.committedRepo("config", {{"a.txt", "1\n"}});
    // "always" makes git write colour codes even when its output is not a terminal, and
    // diff.external hands the comparison to another program. Either would break the parsing of the
    // text.
    box.git(repo, {"config", "color.ui", "always"});
    box.git(repo, {"config", "diff.external", "/bin/echo"});
    writeFile(repo + "/a.txt", "2\n");
    writeFile(repo + "/u.txt", "u\n");
    // One tracked and one untracked file, because the two are compared by different git calls and
    // both must ignore the settings.
    for (const char* file : {"/a.txt", "/u.txt"}) {
        SCOPED_TRACE(file);
        std::string text = Git::diff(repo + file);
        // rfind with position 0 only looks at the start, so this checks that the text begins with
        // the header.
        EXPECT_EQ(text.rfind("diff --git a/", 0), 0u) << text;
        EXPECT_FALSE(contains(text, "\x1b[")) << text;
    }
}

TEST(GitDiff, FileNamedLikeAPatternIsOnlyItself)
{
    GitSandbox box;
    std::string repo = box.committedRepo("pattern", {{"x.log", "tracked\n"}});
    // x.log needs a change of its own: if "*.log" were read as a pattern, this change would turn
    // up in the other file's diff.
    writeFile(repo + "/x.log", "tracked\nchanged\n");
    writeFile(repo + "/*.log", "literal\n");
    std::string text = Git::diff(repo + "/*.log");
    EXPECT_TRUE(contains(text, "+++ b/*.log\n")) << text;
    EXPECT_FALSE(contains(text, "x.log")) << text;
}

TEST(GitRestore, DiscardsEachKindOfChange)
{
    GitSandbox box;
    // One row is one state of a repository: "change" runs on the prepared repository, "file" is
    // what gets restored, and the last three fields say what the folder, git status and trash must
    // hold afterwards.
    struct Case {
        const char* name;
        std::map<std::string, std::string> committed; // empty: no commit at all
        std::function<void(const std::string& repo)> change;
        std::string file;
        std::map<std::string, std::optional<std::string>> after; // path → contents, nullopt: missing
        std::string status;
        std::vector<std::string> trashed;
    };
    const Case cases[] = {
        {"modified file is back at the last commit",
         {{"a.txt", "1\n"}},
         [](const std::string& r) { writeFile(r + "/a.txt", "2\n"); },
         "a.txt", {{"a.txt", "1\n"}}, "", {}},
        {"staged and further changed file is reset in index and folder",
         {{"a.txt", "1\n"}},
         [&](const std::string& r) {
             // Three versions exist now: 1 in the commit, 2 in the index, 3 in the folder.
             // Resetting only one of the last two would leave a status entry.
             writeFile(r + "/a.txt", "2\n");
             box.git(r, {"add", "a.txt"});
             writeFile(r + "/a.txt", "3\n");
         },
         "a.txt", {{"a.txt", "1\n"}}, "", {}},
        {"deleted file comes back",
         {{"d/a.txt", "1\n"}},
         [](const std::string& r) {
             ::unlink((r + "/d/a.txt").c_str());
             ::rmdir((r + "/d").c_str());
         },
         "d/a.txt", {{"d/a.txt", "1\n"}}, "", {}},
        {"untracked file goes to the trash",
         {{"a.txt", "1\n"}},
         [](const std::string& r) { writeFile(r + "/n.txt", "new\n"); },
         "n.txt", {{"n.txt", std::nullopt}}, "", {"n.txt"}},
        {"staged new file leaves the index and goes to the trash",
         {{"a.txt", "1\n"}},
         [&](const std::string& r) {
             writeFile(r + "/n.txt", "new\n");
             box.git(r, {"add", "n.txt"});
         },
         "n.txt", {{"n.txt", std::nullopt}}, "", {"n.txt"}},
        {"staged new file changed again leaves the index too",
         {{"a.txt", "1\n"}},
         [&](const std::string& r) {
             writeFile(r + "/n.txt", "new\n");
             box.git(r, {"add", "n.txt"});
             // The index holds "new" and the folder "newer". While both are there, git rm --cached
             // refuses such a file unless forced.
             writeFile(r + "/n.txt", "newer\n");
         },
         "n.txt", {{"n.txt", std::nullopt}}, "", {"n.txt"}},
        {"repository without commits unstages and trashes",
         {},
         [&](const std::string& r) {
             writeFile(r + "/a.txt", "1\n");
             // b.txt is staged along with a.txt and has to stay staged, which the expected "A
             // b.txt" shows.
             writeFile(r + "/b.txt", "2\n");
             box.git(r, {"add", "a.txt", "b.txt"});
         },
         "a.txt", {{"a.txt", std::nullopt}, {"b.txt", "2\n"}}, "A  b.txt\n", {"a.txt"}},
        {"a pattern-like name trashes only itself and leaves x.log staged as it was",
         {{"x.log", "1\n"}},
         [](const std::string& r) {
             // x.log is changed in the folder but not staged, so its " M" entry and its contents
             // must both survive.
             writeFile(r + "/x.log", "2\n");
             writeFile(r + "/*.log", "star\n");
         },
         "*.log", {{"*.log", std::nullopt}, {"x.log", "2\n"}}, " M x.log\n", {"*.log"}},
        {"an untracked link is trashed as a link and its target keeps its changes",
         {{"AGENTS.md", "rules\n"}},
         [](const std::string& r) {
             writeFile(r + "/AGENTS.md", "rules\nmore\n");
             // The target is relative to the link's folder, and it is modified, so following the
             // link by mistake would lose "more".
             EXPECT_EQ(::symlink("AGENTS.md", (r + "/CLAUDE.md").c_str()), 0);
         },
         "CLAUDE.md", {{"AGENTS.md", "rules\nmore\n"}, {"CLAUDE.md", std::nullopt}}, " M AGENTS.md\n", {"CLAUDE.md"}},
        {"a tracked link is restored as a link, both targets untouched",
         {{"a.txt", "a\n"}, {"b.txt", "b\n"}},
         [&](const std::string& r) {
             // L is committed pointing to a.txt and then made to point to b.txt. The status
             // expected below lists only b.txt, which shows that L itself matches the commit
             // again.
             EXPECT_EQ(::symlink("a.txt", (r + "/L").c_str()), 0);
             box.git(r, {"add", "L"});
             box.git(r, {"commit", "-q", "-m", "link"});
             ::unlink((r + "/L").c_str());
             EXPECT_EQ(::symlink("b.txt", (r + "/L").c_str()), 0);
             writeFile(r + "/b.txt", "b changed\n");
         },
         "L", {{"a.txt", "a\n"}, {"b.txt", "b changed\n"}}, " M b.txt\n", {}},
        {"a rename comes back under its old name, in index and folder; the new name goes to the trash",
         {{"f.txt", "1\n"}},
         [&](const std::string& r) { box.git(r, {"mv", "f.txt", "g.txt"}); },
         "g.txt", {{"f.txt", "1\n"}, {"g.txt", std::nullopt}}, "", {"g.txt"}},
        {"a rename changed further: the old name as committed, the changed copy in the trash",
         {{"f.txt", "1\n2\n3\n4\n"}},
         [&](const std::string& r) {
             box.git(r, {"mv", "f.txt", "g.txt"});
             // 8 of the new file's 10 bytes are the old ones, well above the 50% git asks for by
             // default, so the pair still counts as a rename.
             writeFile(r + "/g.txt", "1\n2\n3\n4\n5\n");
         },
         "g.txt", {{"f.txt", "1\n2\n3\n4\n"}, {"g.txt", std::nullopt}}, "", {"g.txt"}},
        {"an untracked nested repository goes to the trash whole",
         {{"a.txt", "1\n"}},
         [&](const std::string& r) { box.committedRepo(r.substr(box.base().size() + 1) + "/inner", {{"i", "i\n"}}); },
         "inner", {{"inner/i", std::nullopt}}, "", {"inner"}},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the chosen branch runs, so row goes up once per case and the trash folder made
        // below carries the same number: r1 goes with data1.
        std::string repo = c.committed.empty() ? box.newRepo("r" + std::to_string(++row))
                                               : box.committedRepo("r" + std::to_string(++row), c.committed);
        c.change(repo);
        // A trash of its own per row: what it holds afterwards is what the row trashed.
        std::string data = box.folder("data" + std::to_string(row));
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        // If the restore throws, the checks below say nothing useful, so the test ends here.
        ASSERT_NO_THROW(Git::restore(repo + "/" + c.file));
        for (const auto& [path, contents] : c.after)
            EXPECT_EQ(readFile(repo + "/" + path), contents) << path;
        // Contents alone would not reveal a leftover in the index; the status covers that and any
        // unexpected change to other files.
        EXPECT_EQ(shortStatus(box, repo), c.status);
        // The desktop trash layout keeps the item in "files" and a record of the same name plus
        // ".trashinfo" in "info". Both are needed for putting an item back.
        EXPECT_EQ(listFolder(data + "/Trash/files"), c.trashed);
        for (const auto& name : c.trashed)
            EXPECT_TRUE(Files::info(data + "/Trash/info/" + name + ".trashinfo")) << name;
        // A copy of the target under the link's name would pass the checks above, so this row also
        // looks at what kind of entry was trashed.
        if (c.file == "CLAUDE.md") {
            EXPECT_EQ(linkTarget(data + "/Trash/files/CLAUDE.md"), "AGENTS.md");
        }
    }
}

TEST(GitRestore, FailuresAreSentencesAndKeepTheFile)
{
    GitSandbox box;
    std::string repo = box.committedRepo("fail", {{"a.txt", "1\n"}});
    std::string outside = box.folder("elsewhere");
    writeFile(outside + "/o.txt", "o\n");
    ASSERT_EQ(::symlink(outside.c_str(), (repo + "/out").c_str()), 0);
    writeFile(repo + "/n.txt", "new\n");
    box.git(repo, {"add", "n.txt"});
    writeFile(repo + "/a.txt", "2\n");

    // Gives the error text, or a marker when nothing was thrown. Only RestoreError is caught;
    // another exception type escapes and fails the test.
    auto message = [](const std::function<void()>& action) -> std::string {
        try {
            action();
        } catch (const Git::RestoreError& error) {
            return error.what();
        }
        return "(no error)";
    };
    // Through a folder link out of the repository the file is not in it;
    // a file link inside it is only a link, trashed as such.
    EXPECT_EQ(message([&] { Git::restore(outside + "/o.txt"); }), "Plik nie leży w repozytorium git.");
    EXPECT_EQ(message([&] { Git::restore(repo + "/out/o.txt"); }), "Plik nie leży w repozytorium git.");
    ASSERT_EQ(::symlink((outside + "/o.txt").c_str(), (repo + "/o-link.txt").c_str()), 0);
    EXPECT_EQ(message([&] { Git::restore(repo + "/o-link.txt"); }), "(no error)");
    EXPECT_FALSE(Files::info(repo + "/o-link.txt", false));
    EXPECT_EQ(readFile(outside + "/o.txt"), "o\n");

    // A trash that cannot take the file: nothing changes, not even the index.
    auto refusing = [](const std::string& path) { throw Files::FileError("Kosz jest niedostępny: " + path, EIO); };
    // The second argument replaces the usual way of trashing. It throws a FileError, yet the text
    // must arrive as a RestoreError, the one type that message catches.
    EXPECT_EQ(message([&] { Git::restore(repo + "/n.txt", refusing); }), "Kosz jest niedostępny: " + repo + "/n.txt");
    EXPECT_EQ(readFile(repo + "/n.txt"), "new\n");

    // git's own text, untrimmed, when it cannot restore.
    writeFile(repo + "/.git/index.lock", "");
    // An existing index.lock makes git refuse to write the index, which is a reliable way to make
    // the restore fail.
    std::string locked = message([&] { Git::restore(repo + "/a.txt"); });
    EXPECT_EQ(locked.rfind("fatal: Unable to create '", 0), 0u) << locked;
    EXPECT_EQ(locked.back(), '\n');
    ::unlink((repo + "/.git/index.lock").c_str());
    // One status covers the refusals above: a.txt is still modified, n.txt still staged after the
    // failed trashing, and the folder link still there. Only o-link.txt is gone.
    EXPECT_EQ(shortStatus(box, repo), " M a.txt\nA  n.txt\n?? out\n");
    EXPECT_EQ(readFile(repo + "/a.txt"), "2\n");
}

TEST(GitRestore, ARenameWhoseOldNameIsTakenAgainIsRefusedUntouched)
{
    GitSandbox box;
    std::string repo = box.committedRepo("taken", {{"f.txt", "1\n"}});
    box.git(repo, {"mv", "f.txt", "g.txt"});
    // After the rename git no longer tracks f.txt, so this is an untracked file with no copy in
    // git. Restoring the old name would overwrite it for good.
    writeFile(repo + "/f.txt", "new work\n");
    ::setenv("XDG_DATA_HOME", box.folder("data").c_str(), 1);
    try {
        Git::restore(repo + "/g.txt");
        // Reached only when restore returns without throwing.
        ADD_FAILURE() << "restored over an untracked file";
    } catch (const Git::RestoreError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Pod dawną nazwą „f.txt” leży już inny plik. Przenieś go albo usuń, a potem cofnij zmianę nazwy.");
    }
    EXPECT_EQ(readFile(repo + "/f.txt"), "new work\n");
    EXPECT_EQ(readFile(repo + "/g.txt"), "1\n");
    // Both the staged rename and the new f.txt are still there, so the refusal came before the
    // first change.
    EXPECT_EQ(shortStatus(box, repo), "R  f.txt -> g.txt\n?? f.txt\n");
}

namespace {

// Returns the marker on success so that both outcomes can be compared as text. Exceptions other
// than RestoreError pass through.
std::string restoreMessage(const std::string& file)
{
    try {
        Git::restore(file);
    } catch (const Git::RestoreError& error) {
        return error.what();
    }
    return "(no error)";
}

// The folder has to go first, since symlink fails when the name exists. A failed ASSERT leaves
// only this helper, not the test that called it.
void replaceWithLink(const std::string& folder, const std::string& target)
{
    std::filesystem::remove_all(folder);
    ASSERT_EQ(::symlink(target.c_str(), folder.c_str()), 0);
}

} // namespace

// A tracked folder of A replaced by a link into B: A lists the files it
// tracked there, but they are not B's to diff or to discard.
TEST(GitLinkedRepository, EntriesBehindALinkIntoAnotherRepositoryAreLeftAlone)
{
    GitSandbox box;
    // The two repositories hold files of the same names, so after the swap A's tracked path
    // sub/x.txt still opens, but what it opens is B's file.
    std::string a = box.committedRepo("a", {{"sub/x.txt", "a\n"}, {"sub/deeper/y.txt", "a\n"}, {"k.txt", "k\n"}});
    std::string b = box.committedRepo("b", {{"dir/x.txt", "b\n"}, {"dir/deeper/y.txt", "b\n"}});
    writeFile(b + "/dir/x.txt", "work in b\n");
    writeFile(b + "/dir/new.txt", "untracked in b\n");
    replaceWithLink(a + "/sub", b + "/dir");
    std::string data = box.folder("data");
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    // Taken after B's own changes, as the state that nothing done through A may alter.
    const std::string bStatus = shortStatus(box, b);

    Git::GitSnapshot snapshot = Git::changes(a);
    ASSERT_EQ(snapshot.root, a);
    std::vector<std::string> listed;
    for (const auto& file : snapshot.files)
        listed.push_back(file.relative + " " + file.status);
    // git does not follow the link: it reports "sub" as a new, untracked entry and the files once
    // tracked beneath it as deleted. k.txt is unchanged and therefore absent.
    EXPECT_EQ(listed, (std::vector<std::string>{"sub U", "sub/deeper/y.txt D", "sub/x.txt D"}));

    // The first two are tracked in A; new.txt is known to neither repository and exists only in
    // B's folder. All three must be refused.
    for (const char* rel : {"sub/x.txt", "sub/deeper/y.txt", "sub/new.txt"}) {
        SCOPED_TRACE(rel);
        EXPECT_EQ(Git::diff(a + "/" + rel), "");
        EXPECT_EQ(restoreMessage(a + "/" + rel), "Plik leży poza repozytorium projektu.");
    }
    EXPECT_EQ(readFile(b + "/dir/x.txt"), "work in b\n");
    EXPECT_EQ(readFile(b + "/dir/new.txt"), "untracked in b\n");
    EXPECT_EQ(shortStatus(box, b), bStatus);
    EXPECT_EQ(listFolder(data + "/Trash/files"), std::vector<std::string>{});

    // A link into a repository nested in A's own folder leaves A just the same.
    std::string nested = box.committedRepo("a/vendor/lib", {{"x.txt", "lib\n"}});
    writeFile(nested + "/x.txt", "work in lib\n");
    // On a link, remove_all deletes the link and leaves the folder behind it alone, so B keeps its
    // files.
    std::filesystem::remove_all(a + "/sub");
    ASSERT_EQ(::symlink(nested.c_str(), (a + "/sub").c_str()), 0);
    EXPECT_EQ(Git::diff(a + "/sub/x.txt"), "");
    EXPECT_EQ(restoreMessage(a + "/sub/x.txt"), "Plik leży poza repozytorium projektu.");
    EXPECT_EQ(readFile(nested + "/x.txt"), "work in lib\n");
    EXPECT_EQ(listFolder(data + "/Trash/files"), std::vector<std::string>{});
    std::filesystem::remove(a + "/sub");
    ASSERT_EQ(::symlink((b + "/dir").c_str(), (a + "/sub").c_str()), 0);

    // The link itself is A's own entry: discarding it brings back A's folder
    // from the last commit, in place of the link.
    EXPECT_EQ(restoreMessage(a + "/sub"), "(no error)");
    // The path has to be a real folder again, not a link with the right files behind it.
    EXPECT_FALSE(Files::info(a + "/sub", false)->isSymlink);
    EXPECT_EQ(readFile(a + "/sub/x.txt"), "a\n");
    // The nested repository is all that remains, as a single entry, because git does not look
    // inside another repository. The files under "sub" no longer count as deleted.
    EXPECT_EQ(shortStatus(box, a), "?? vendor/lib/\n");
    EXPECT_EQ(readFile(b + "/dir/x.txt"), "work in b\n");
    EXPECT_EQ(shortStatus(box, b), bStatus);
}

// The other way round: a link in a repository to a project it does not
// track (a home folder kept in git, a project linked into it) still leads to
// that project.
TEST(GitLinkedRepository, AnUntrackedLinkLeadsToTheProjectBehindIt)
{
    GitSandbox box;
    std::string outer = box.committedRepo("outer", {{"o.txt", "o\n"}});
    std::string project = box.committedRepo("project", {{"p.txt", "1\n"}});
    writeFile(project + "/p.txt", "2\n");
    ASSERT_EQ(::symlink(project.c_str(), (outer + "/linked").c_str()), 0);
    std::string text = Git::diff(outer + "/linked/p.txt");
    // The names are relative to the inner project's root; seen from the outer repository, the file
    // would be "linked/p.txt".
    EXPECT_TRUE(contains(text, "--- a/p.txt\n+++ b/p.txt\n")) << text;
    EXPECT_EQ(text, Git::diff(project + "/p.txt"));
    EXPECT_EQ(restoreMessage(outer + "/linked/p.txt"), "(no error)");
    EXPECT_EQ(readFile(project + "/p.txt"), "1\n");
}

TEST(GitRestore, ASubmoduleIsNeverTrashedOrReset)
{
    GitSandbox box;
    std::string library = box.committedRepo("library", {{"l.txt", "1\n"}});
    std::string repo = box.committedRepo("app", {{"a.txt", "a\n"}});
    // Current git refuses to clone a submodule from a local path by default. The setting is passed
    // for this one command only.
    box.git(repo, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", library, "lib"});
    box.git(repo, {"commit", "-q", "-m", "lib"});
    // A new commit inside the submodule and uncommitted work besides.
    writeFile(repo + "/lib/l.txt", "2\n");
    // This moves the submodule's HEAD past the commit the app has recorded. With the two writes
    // below, it holds three kinds of work that could be lost.
    box.git(repo + "/lib", {"commit", "-q", "-am", "inside"});
    writeFile(repo + "/lib/l.txt", "3\n");
    writeFile(repo + "/lib/extra.txt", "e\n");
    std::string data = box.folder("data");
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const std::string status = shortStatus(box, repo);
    // Outside the submodule all of that shrinks to one changed entry, which looks just like a
    // modified file.
    ASSERT_EQ(status, " M lib\n");
    // Kept to show later that the submodule was not moved back to the recorded commit.
    std::string inside = box.git(repo + "/lib", {"rev-parse", "HEAD"});

    const std::string refusal = "To moduł podrzędny git (submodule) — jego zmian nie cofa się stąd. "
                                "Cofnij zmiany w samym module podrzędnym.";
    EXPECT_EQ(restoreMessage(repo + "/lib"), refusal);
    EXPECT_EQ(shortStatus(box, repo), status);
    EXPECT_EQ(readFile(repo + "/lib/l.txt"), "3\n");
    EXPECT_EQ(readFile(repo + "/lib/extra.txt"), "e\n");
    EXPECT_EQ(box.git(repo + "/lib", {"rev-parse", "HEAD"}), inside);
    EXPECT_EQ(listFolder(data + "/Trash/files"), std::vector<std::string>{});

    // One only staged, not yet committed, is refused just the same.
    std::string fresh = box.committedRepo("fresh", {{"f.txt", "f\n"}});
    // Here "lib" is a new staged entry, the state in which an ordinary file would be sent to the
    // trash.
    box.git(fresh, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", library, "lib"});
    EXPECT_EQ(restoreMessage(fresh + "/lib"), refusal);
    EXPECT_EQ(readFile(fresh + "/lib/l.txt"), "1\n");

    // A file inside the submodule is the submodule's own to discard.
    EXPECT_EQ(restoreMessage(repo + "/lib/l.txt"), "(no error)");
    // The result is 2, the submodule's own last commit, and not 1, the version the app has
    // recorded.
    EXPECT_EQ(readFile(repo + "/lib/l.txt"), "2\n");
}

TEST(GitRestore, AnUnstagingThatFailsIsReportedWithTheFileInTheTrash)
{
    GitSandbox box;
    std::string repo = box.committedRepo("locked", {{"a.txt", "1\n"}});
    writeFile(repo + "/n.txt", "new\n");
    box.git(repo, {"add", "n.txt"});
    // Has to come after the add above, which needs to write the index itself.
    writeFile(repo + "/.git/index.lock", "");
    std::string data = box.folder("data");
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);

    std::string message = restoreMessage(repo + "/n.txt");
    // Trashing comes before unstaging, so when git fails the file has already moved. The message
    // has to say so, followed by git's own text.
    EXPECT_EQ(message.rfind("Plik jest już w koszu, ale git nie wyjął go z indeksu:\nfatal: Unable to create '", 0), 0u)
        << message;
    EXPECT_TRUE(contains(message, "index.lock")) << message;
    EXPECT_EQ(listFolder(data + "/Trash/files"), std::vector<std::string>{"n.txt"});
    ::unlink((repo + "/.git/index.lock").c_str());
    // "A" is the entry still in the index and "D" the file missing from the folder.
    EXPECT_EQ(shortStatus(box, repo), "AD n.txt\n");
}

TEST(GitDiff, AnUntrackedFileNamedDashIsReadFromItsFile)
{
    GitSandbox box;
    std::string repo = box.committedRepo("dash", {{"a.txt", "1\n"}, {"sub/-", "old\n"}});
    // As an argument to git diff --no-index, a bare "-" means standard input, so the name has to
    // reach git in another form.
    writeFile(repo + "/-", "first\nsecond\n");
    writeFile(repo + "/sub/-", "new\n");
    std::string text = Git::diff(repo + "/-");
    EXPECT_TRUE(contains(text, "@@ -0,0 +1,2 @@\n+first\n+second\n")) << text;
    std::string tracked = Git::diff(repo + "/sub/-");
    EXPECT_TRUE(contains(tracked, "-old\n+new\n")) << tracked;
}

TEST(GitDiff, ALongDiffIsCutAtEightMebibytesWithANote)
{
    GitSandbox box;
    std::string repo = box.committedRepo("long", {{"tracked.txt", "start\n"}});
    // 99 characters and a line feed make 100 bytes, or 101 in the diff with the leading plus.
    std::string line(99, 'x');
    line += '\n';
    std::string big;
    // Stops at 125,830 lines, or 12,583,000 bytes, clearly past the limit of 8,388,608.
    while (big.size() < (12u << 20))
        big += line;
    writeFile(repo + "/untracked.txt", big);
    writeFile(repo + "/tracked.txt", "start\n" + big);
    writeFile(repo + "/small.txt", "small\n");

    // The leading backslash is what makes classify see a Note, as with git's own remark about a
    // missing final line feed.
    const std::string note = "\\ Dalsza część różnicy została pominięta: pokazano pierwsze 8 MiB.\n";
    for (const char* name : {"untracked.txt", "tracked.txt"}) {
        SCOPED_TRACE(name);
        std::string text = Git::diff(repo + "/" + name);
        ASSERT_GT(text.size(), note.size());
        // The limit applies to the diff alone and the note comes on top. Cutting back to the end
        // of a line costs at most 100 bytes, which the lower bound allows for.
        EXPECT_LE(text.size(), (8u << 20) + note.size());
        EXPECT_GT(text.size(), (8u << 20) - 200);
        EXPECT_EQ(text.substr(text.size() - note.size()), note);
        EXPECT_TRUE(contains(text.substr(0, 400), std::string("+++ b/") + name + "\n")) << text.substr(0, 400);
        // A view avoids copying 8 MiB; it is valid only while text is unchanged.
        std::string_view beforeNote(text.data(), text.size() - note.size());
        EXPECT_TRUE(beforeNote.ends_with("\n+" + line)) << "cut inside a line";
        auto lines = Git::classify(text);
        ASSERT_GE(lines.size(), 2u);
        // The text ends with a line feed, so the last entry is an empty line and the note is the
        // one before it.
        EXPECT_EQ(lines[lines.size() - 2].kind, Kind::Note);
    }
    EXPECT_FALSE(contains(Git::diff(repo + "/small.txt"), "8 MiB"));
}

namespace {

// The diff of one file as the plain sequence of calls gives it: the root of
// the file's folder, whether git knows the file, then the one diff.
std::string referenceDiff(const std::string& file)
{
    // The file's folder may have been deleted too, as with e/x.txt, so this climbs to the nearest
    // one that exists, where git can be started.
    std::string folder = TalvoCore::Files::parentPath(file);
    while (!TalvoCore::Files::exists(folder))
        folder = TalvoCore::Files::parentPath(folder);
    // value() throws when there is no repository, so the file passed in has to belong to one.
    std::string top = Git::root(folder).value();
    std::string rel = Git::relative(file, top).value();
    const std::vector<std::string> plain = {"diff", "--no-color", "--no-ext-diff"};
    auto diffWith = [&](std::vector<std::string> rest) {
        std::vector<std::string> arguments = plain;
        arguments.insert(arguments.end(), rest.begin(), rest.end());
        // Only the output is used: with --no-index, git exits with 1 when the files differ, which
        // is no failure here.
        return Git::run(arguments, top).out;
    };
    // Either place is enough: a newly staged file is only in the index, and one removed with rm
    // --cached is only in HEAD.
    bool tracked = Git::run({"ls-files", "--error-unmatch", "--", Git::literalPathspec(rel)}, top).ok
        || Git::run({"cat-file", "-e", "HEAD:" + rel}, top).ok;
    if (!tracked)
        return diffWith({"--no-index", "--", "/dev/null", rel});
    // Limiting the diff to one path hides the other half of a rename, so d/renamed.txt appears as
    // a new file in spite of -M.
    if (Git::run({"rev-parse", "--verify", "-q", "HEAD"}, top).ok)
        return diffWith({"HEAD", "-M", "--", Git::literalPathspec(rel)});
    return diffWith({"--cached", "--", Git::literalPathspec(rel)});
}

} // namespace

// Fewer git calls for the common case, the same text in every state a file
// can be in.
TEST(GitDiff, EveryStateGivesTheTextOfTheFullSequenceOfCalls)
{
    GitSandbox box;
    std::string repo = box.committedRepo("states", {{"d/mod.txt", "1\n"}, {"d/staged.txt", "1\n"}, {"d/both.txt", "1\n"},
                                                    {"d/same.txt", "1\n"}, {"d/gone.txt", "1\n"}, {"d/uncached.txt", "1\n"},
                                                    {"d/moved.txt", "1\n2\n3\n"}, {"d/mode.sh", "echo\n"},
                                                    {"d/bin", std::string("\0\1", 2)}, {"e/x.txt", "1\n"}});
    // With this setting git shortens names to the folder it runs in and leaves out files
    // elsewhere. A call made from "d" instead of the root would give a different text.
    box.git(repo, {"config", "diff.relative", "true"});
    writeFile(repo + "/.gitignore", "*.ign\n");
    writeFile(repo + "/d/mod.txt", "2\n");
    writeFile(repo + "/d/staged.txt", "2\n");
    box.git(repo, {"add", "d/staged.txt"});
    writeFile(repo + "/d/both.txt", "2\n");
    box.git(repo, {"add", "d/both.txt"});
    // The commit holds 1, the index 2 and the folder 3; the diff against HEAD must go from 1 to 3.
    writeFile(repo + "/d/both.txt", "3\n");
    ::unlink((repo + "/d/gone.txt").c_str());
    // The file stays in the folder but leaves the index, so only HEAD still knows it.
    box.git(repo, {"rm", "-q", "--cached", "d/uncached.txt"});
    box.git(repo, {"mv", "d/moved.txt", "d/renamed.txt"});
    ASSERT_EQ(::chmod((repo + "/d/mode.sh").c_str(), 0755), 0);
    // The explicit length is needed because the content begins with a zero byte, which would
    // otherwise end the string.
    writeFile(repo + "/d/bin", std::string("\0\2", 2));
    writeFile(repo + "/d/new.txt", "n\n");
    writeFile(repo + "/d/skip.ign", "i\n");
    // Removes the folder along with its only file, so that finding the root has to start further
    // up.
    std::filesystem::remove_all(repo + "/e");
    std::string fresh = box.newRepo("fresh");
    writeFile(fresh + "/staged.txt", "s\n");
    box.git(fresh, {"add", "staged.txt"});
    writeFile(fresh + "/loose.txt", "l\n");

    for (const char* file : {"d/mod.txt", "d/staged.txt", "d/both.txt", "d/same.txt", "d/gone.txt", "d/uncached.txt",
                             "d/moved.txt", "d/renamed.txt", "d/mode.sh", "d/bin", "d/new.txt", "d/skip.ign", "e/x.txt"}) {
        SCOPED_TRACE(file);
        std::string path = repo + "/" + file;
        std::string expected = referenceDiff(path);
        EXPECT_EQ(Git::diff(path), expected);
        // Two empty texts would also be equal, so where a difference is certain the reference must
        // not be empty. d/same.txt is unchanged and is left out, as is the old name of the rename.
        if (std::string_view(file) != "d/same.txt" && std::string_view(file) != "d/moved.txt") {
            EXPECT_FALSE(expected.empty());
        }
    }
    // Without a commit, the staged file is compared through the index and the loose one against
    // /dev/null.
    for (const char* file : {"staged.txt", "loose.txt"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(Git::diff(fresh + "/" + file), referenceDiff(fresh + "/" + file));
    }
}
