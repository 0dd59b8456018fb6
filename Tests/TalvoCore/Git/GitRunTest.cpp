/*
 * Runs real git through Git::run and the calls built on it, and checks what comes back as well as
 * what must not leak in or stay behind. Each test makes its own GitSandbox first: its constructor
 * sets up the process environment and an empty base folder, the test builds repositories there,
 * and its destructor undoes both. The environment belongs to the whole process, so a test that
 * sets further variables unsets them again before it checks its results. The last tests need no
 * git process for the answer itself: they find a HEAD file and read the branch name out of its
 * text.
 */
#include "GitSandbox.h"

#include "TalvoCore/Git/Git.h"
#include "TalvoCore/Git/Head.h"
#include "TalvoCore/Git/Worktree.h"

#include <cerrno>
#include <dirent.h>

using namespace TalvoCore;
using TalvoTest::GitSandbox;

namespace {

// The count takes in "." and "..", and the descriptor that opendir itself holds, so it is too high
// by the same amount each time. Only the comparison of two counts means anything.
std::size_t openDescriptors()
{
    std::size_t count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir))
            ++count;
        ::closedir(dir);
    }
    return count;
}

} // namespace

TEST(GitRun, ReturnsStatusOutputAndErrorUntrimmed)
{
    GitSandbox box;
    std::string repo = box.committedRepo("run", {{"a.txt", "1\n"}});

    Git::RunResult inside = Git::run({"rev-parse", "--is-inside-work-tree"}, repo);
    // Comparing the whole result pins the final newline too: callers that want a bare value must
    // cut it off themselves.
    EXPECT_EQ(inside, (Git::RunResult{true, "true\n", ""}));

    Git::RunResult unknown = Git::run({"frobnicate"}, repo);
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.out, "");
    EXPECT_NE(unknown.err.find("'frobnicate' is not a git command"), std::string::npos) << unknown.err;

    // With -q git fails without a word, so a failed status with both texts empty is a valid
    // result.
    Git::RunResult quiet = Git::run({"rev-parse", "--verify", "-q", "no-such-branch"}, repo);
    EXPECT_EQ(quiet, (Git::RunResult{false, "", ""}));
}

TEST(GitRun, PassesInputAndLargeOutputs)
{
    GitSandbox box;
    std::string repo = box.newRepo("input");
    // The id is the hash of exactly these six bytes. hash-object reads until end of input, so a
    // right answer also shows that the pipe was closed after the last byte.
    EXPECT_EQ(Git::run({"hash-object", "--stdin"}, repo, std::string("hello\n")).out,
              "ce013625030ba8dba906f756967f9e9ca394464a\n");

    // Far more than a pipe holds, both ways.
    std::string big;
    // Numbered lines make each stretch of the text different, so a lost, repeated or swapped piece
    // shows in the comparison below.
    for (int i = 0; big.size() < 6'000'000; ++i)
        big += "line " + std::to_string(i) + "\n";
    // The big text goes in here and comes out of cat-file below; -w stores the object so that it
    // can be read back.
    std::string id = Git::run({"hash-object", "-w", "--stdin"}, repo, big).out;
    // 40 hex digits and a newline. The test stops here otherwise, since the next call cuts its
    // argument out of this text.
    ASSERT_EQ(id.size(), 41u);
    Git::RunResult shown = Git::run({"cat-file", "-p", id.substr(0, 40)}, repo);
    EXPECT_TRUE(shown.ok);
    EXPECT_EQ(shown.out, big);
}

TEST(GitRun, ChildEnvironmentCannotPromptAndSpeaksPlainEnglish)
{
    GitSandbox box;
    std::string repo = box.newRepo("env");
    ::setenv("LC_ALL", "pl_PL.UTF-8", 1);
    ::setenv("GIT_TERMINAL_PROMPT", "1", 1);
    // An alias that starts with "!" is run by the shell, so this prints the environment git hands
    // to its own children. Both variables were set to other values above, so merely passing them
    // on would fail the checks.
    Git::RunResult env = Git::run({"-c", "alias.e=!env", "e"}, repo);
    ::unsetenv("LC_ALL");
    ::unsetenv("GIT_TERMINAL_PROMPT");
    // The newline put in front lets the first line match as well, and matching whole lines keeps a
    // value like C.UTF-8 from passing for C.
    for (const char* line : {"\nGIT_TERMINAL_PROMPT=0\n", "\nLC_ALL=C\n"})
        EXPECT_NE(("\n" + env.out).find(line), std::string::npos) << line;
    // Hooks get the user's pathspecs: patterns stay patterns there.
    EXPECT_EQ(("\n" + env.out).find("\nGIT_LITERAL_PATHSPECS="), std::string::npos) << env.out;

    // No controlling terminal: /dev/tty cannot be opened by git or its hooks.
    Git::RunResult tty = Git::run({"-c", "alias.t=!sh -c 'exec 3</dev/tty' 2>/dev/null && echo tty || echo none", "t"}, repo);
    // The inner shell does nothing but open the terminal; "none" is printed when that open fails.
    EXPECT_EQ(tty.out, "none\n");
}

TEST(GitRun, MissingGitIsAPolishSentenceEverywhere)
{
    GitSandbox box;
    std::string repo = box.committedRepo("nogit", {{"a.txt", "1\n"}});
    TalvoTest::writeFile(repo + "/a.txt", "2\n");
    // This holds for the whole process until the sandbox's destructor sets the usual path again.
    // The sandbox's own git calls name their program directly and keep working.
    Git::setExecutable(box.base() + "/no/git");
    const std::string sentence = "Nie znaleziono programu git (" + box.base() + "/no/git).";

    EXPECT_EQ(Git::run({"status"}, repo), (Git::RunResult{false, "", sentence, false, ENOENT}));
    EXPECT_EQ(Git::unavailableReason(), sentence);
    // root and diff have no place for a reason and give their empty results; changes, restore and
    // create must carry the sentence.
    EXPECT_EQ(Git::root(repo), std::nullopt);
    Git::GitSnapshot unavailable;
    unavailable.failure = sentence;
    EXPECT_EQ(Git::changes(repo), unavailable);
    EXPECT_EQ(Git::diff(repo + "/a.txt"), "");
    // ADD_FAILURE records the mistake and goes on, so the file's contents are still checked at the
    // end.
    try {
        Git::restore(repo + "/a.txt");
        ADD_FAILURE() << "restore without git succeeded";
    } catch (const Git::RestoreError& error) {
        EXPECT_EQ(error.what(), sentence);
    }
    try {
        Git::Worktree::create(repo, "x");
        ADD_FAILURE() << "a copy without git was made";
    } catch (const Git::WorktreeError& error) {
        EXPECT_EQ(error.what(), sentence);
    }
    // The uncommitted edit is still there: a restore that cannot run git must not touch the file
    // first.
    EXPECT_EQ(TalvoTest::readFile(repo + "/a.txt"), "2\n");
}

TEST(GitRun, TimeLimitEndsAHangingGit)
{
    GitSandbox box;
    std::string repo = box.newRepo("slow");
    // The sleep lasts a hundred times longer than the limit, so the call can only end in time by
    // being cut off. The message gives the limit with a decimal comma.
    Git::RunResult slow = Git::run({"-c", "alias.s=!sleep 30", "s"}, repo, std::nullopt, 0.3);
    EXPECT_FALSE(slow.ok);
    EXPECT_EQ(slow.err, "git nie skończył pracy w ciągu 0,3 s i został przerwany.");
}

TEST(GitRun, LeavesNoDescriptorsOrFilesBehind)
{
    GitSandbox box;
    std::string repo = box.committedRepo("leaks", {{"a.txt", "1\n"}});
    // One call before counting, so that anything opened once and kept for good is already in the
    // first count.
    Git::run({"status"}, repo);
    std::size_t before = openDescriptors();
    // Success and failure are both repeated, the latter with input the command has no use for. One
    // descriptor lost per call would raise the count by 40.
    for (int i = 0; i < 20; ++i) {
        Git::run({"status"}, repo);
        Git::run({"frobnicate"}, repo, std::string("x"));
    }
    EXPECT_EQ(openDescriptors(), before);
    // The first two entries come from the sandbox's constructor and the third from this test; a
    // temporary file left here would be a fourth.
    EXPECT_EQ(TalvoTest::listFolder(box.base()), (std::vector<std::string>{"gitconfig", "home", "leaks"}));
}

TEST(GitRoot, IsTheTopLevelOrNothing)
{
    GitSandbox box;
    std::string repo = box.committedRepo("top", {{"x/y/a.txt", "1\n"}});
    EXPECT_EQ(Git::root(repo + "/x/y"), repo);
    // The sandbox names its base folder as git's ceiling, so a repository further up cannot be
    // found by accident.
    EXPECT_EQ(Git::root(box.folder("outside")), std::nullopt);
    EXPECT_EQ(Git::root(box.base() + "/does-not-exist"), std::nullopt);
}

// Inside a git hook, or a terminal some editors open, GIT_DIR and its
// companions point at the repository that ran it; every call here names its
// repository by folder and must reach that one.
TEST(GitRun, VariablesOfAnotherRepositoryAreNotInherited)
{
    GitSandbox box;
    std::string a = box.committedRepo("a", {{"a-only.txt", "a\n"}});
    std::string b = box.committedRepo("b", {{"b.txt", "1\n"}});
    TalvoTest::writeFile(a + "/a-only.txt", "changed in a\n");
    TalvoTest::writeFile(b + "/b.txt", "1\n2\n");
    const std::map<std::string, std::string> inherited = {
        {"GIT_DIR", a + "/.git"},
        {"GIT_WORK_TREE", a},
        {"GIT_INDEX_FILE", a + "/.git/index"},
        {"GIT_OBJECT_DIRECTORY", a + "/.git/objects"},
        {"GIT_COMMON_DIR", a + "/.git"},
        {"GIT_NAMESPACE", "elsewhere"},
    };
    for (const auto& [name, value] : inherited)
        ::setenv(name.c_str(), value.c_str(), 1);

    Git::GitSnapshot snapshot = Git::changes(b);
    Git::RunResult env = Git::run({"-c", "alias.e=!env", "e"}, b);
    std::string diff = Git::diff(b + "/b.txt");
    for (const auto& [name, value] : inherited)
        ::unsetenv(name.c_str());

    EXPECT_EQ(snapshot.root, b);
    EXPECT_EQ(snapshot.branch, "main");
    ASSERT_EQ(snapshot.files.size(), 1u);
    // One line added, none removed. Had the variables reached git, the change in a-only.txt would
    // be reported instead.
    EXPECT_EQ(snapshot.files[0], (Git::ChangedFile{b + "/b.txt", "b.txt", "M", 1, 0}));
    EXPECT_NE(diff.find("\n+2\n"), std::string::npos) << diff;
    for (const auto& [name, value] : inherited)
        EXPECT_EQ(("\n" + env.out).find("\n" + name + "="), std::string::npos) << name;
}

// The user may read pathspecs literally, as globs or without case: calls that
// name files with pathspec magic must still find exactly those files.
TEST(GitRun, PathspecSettingsOfTheUserLeaveNamedFilesAlone)
{
    GitSandbox box;
    std::string repo = box.committedRepo("named", {{"Name.txt", "1\n"}, {"sub/keep.txt", "k\n"}});
    TalvoTest::writeFile(repo + "/Name.txt", "1\n2\n");
    TalvoTest::writeFile(repo + "/new.txt", "n\n");
    for (const char* variable : {"GIT_LITERAL_PATHSPECS", "GIT_GLOB_PATHSPECS", "GIT_NOGLOB_PATHSPECS", "GIT_ICASE_PATHSPECS"}) {
        SCOPED_TRACE(variable);
        ::setenv(variable, "1", 1);
        // Asked from a subfolder, while both changes lie above it: the list covers the whole
        // repository, with names relative to its top.
        Git::GitSnapshot snapshot = Git::changes(repo + "/sub");
        std::string diff = Git::diff(repo + "/Name.txt");
        ::unsetenv(variable);

        EXPECT_EQ(snapshot.files, (std::vector<Git::ChangedFile>{{repo + "/Name.txt", "Name.txt", "M", 1, 0},
                                                                 {repo + "/new.txt", "new.txt", "U", 1, 0}}));
        EXPECT_NE(diff.find("\n+2\n"), std::string::npos) << diff;
    }
}

// The branch label follows HEAD by reading it: the main folder's and a
// worktree copy's own, from any folder below either.
TEST(GitHead, FindsTheHeadFileOfTheFolderAndOfACopy)
{
    GitSandbox box;
    std::string repo = box.committedRepo("glowa", {{"src/a.txt", "1\n"}});
    using Head = Git::HeadLocation;
    EXPECT_EQ(Git::headFile(repo + "/src"), (Head{repo, repo + "/.git/HEAD"}));
    EXPECT_EQ(Git::headFile(repo + "/"), (Head{repo, repo + "/.git/HEAD"}));
    EXPECT_EQ(Git::headFile(box.folder("poza")), std::nullopt);

    // In a linked copy .git is a file whose "gitdir:" line leads to the copy's own folder inside
    // the main repository, and HEAD lies there. The test therefore checks what the found file
    // says, not where it is.
    box.git(repo, {"worktree", "add", "-q", "-b", "talvo/kopia", box.base() + "/kopia"});
    auto copyHead = Git::headFile(box.base() + "/kopia/src");
    ASSERT_TRUE(copyHead);
    EXPECT_EQ(copyHead->top, box.base() + "/kopia");
    EXPECT_EQ(Git::branchInHead(*TalvoTest::readFile(copyHead->file)), "talvo/kopia");
    EXPECT_EQ(Git::branchInHead(*TalvoTest::readFile(repo + "/.git/HEAD")), "main");

    // A relative gitdir line, as `git worktree repair` or a moved copy may leave it.
    std::string relative = box.folder("wzgledna");
    TalvoTest::writeFile(relative + "/.git", "gitdir: ../glowa/.git\n");
    // The path is taken from the folder that holds the .git file, and its ".." is left as it
    // stands.
    EXPECT_EQ(Git::headFile(relative), (Head{relative, relative + "/../glowa/.git/HEAD"}));
    TalvoTest::writeFile(relative + "/.git", "nie git\n");
    EXPECT_EQ(Git::headFile(relative), std::nullopt);
}

TEST(GitHead, ReadsTheBranchOrNoneWhenDetached)
{
    // A name may contain slashes and may end in "\n", "\r\n" or nothing. A bare commit id, a ref
    // outside refs/heads/, an empty name and an empty file all mean no branch.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"ref: refs/heads/main\n", "main"},
        {"ref: refs/heads/feature/bardzo-długa-nazwa\r\n", "feature/bardzo-długa-nazwa"},
        {"ref: refs/heads/bez-konca", "bez-konca"},
        {"3f786850e387550fdab836ed7e6dc881de23001b\n", std::nullopt},
        {"ref: refs/remotes/origin/main\n", std::nullopt},
        {"ref: refs/heads/\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [contents, expected] : cases)
        EXPECT_EQ(Git::branchInHead(contents), expected) << contents;
}
