/*
 * Runs Git::Worktree against real git repositories in throwaway sandboxes, checking both what it
 * returns and what git and the disk show afterwards. Most tests start from CopyFixture, which
 * holds a main repository and one copy already made from it; they change files on either side,
 * call commit, merge or remove, and then inspect both folders. Expected failures go through
 * failure(), which turns a thrown WorktreeError into its Reason, so a test can compare the kind of
 * error and git's own text. After a refused merge the tests also check that the main folder still
 * holds exactly what it held before. Each test builds its own sandbox, so they share no state and
 * can run in any order.
 */
#include "GitSandbox.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Git/Worktree.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace TalvoCore;
using TalvoTest::GitSandbox;
using TalvoTest::listFolder;
using TalvoTest::readFile;
using TalvoTest::writeFile;

namespace {

// Strips line breaks and spaces from the end only, so a hash printed by git compares equal to a
// plain string. Text at the front is kept. It is unfit for a path that may itself end with a
// space, because that space would be lost.
std::string trimmedOutput(const std::string& text)
{
    std::string out = text;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// Asks for the full ref name, so a tag or a commit that happens to match the short name does not
// count. The exit status is the answer, which is why this uses gitResult and looks at succeeded():
// a missing branch is a normal outcome here.
bool branchExists(const GitSandbox& box, const std::string& repo, const std::string& branch)
{
    return box.gitResult(repo, {"rev-parse", "--verify", "-q", "refs/heads/" + branch}).succeeded();
}

// Git keeps MERGE_HEAD from the moment a merge stops on a conflict until it is committed or
// aborted. Unmerged files left by a stash do not create it, and the stash test relies on that
// difference.
bool mergeInProgress(const GitSandbox& box, const std::string& repo)
{
    return box.gitResult(repo, {"rev-parse", "--verify", "-q", "MERGE_HEAD"}).succeeded();
}

// Runs the action and hands back the Reason of the WorktreeError it throws. Other exception types
// are not caught, so they end the test as unexpected errors.
template <typename Action>
Git::WorktreeError::Reason failure(Action action)
{
    try {
        action();
    } catch (const Git::WorktreeError& error) {
        // Checked here once for every expected failure: the text in what() must be the description
        // of the same reason.
        EXPECT_EQ(error.what(), Git::WorktreeError::describe(error.reason()));
        return error.reason();
    }
    // ADD_FAILURE does not stop the test, so a value must still be returned. NotRepo is only a
    // filler, and a test that expects NotRepo fails all the same because the failure is already
    // recorded.
    ADD_FAILURE() << "no WorktreeError";
    return Git::WorktreeError::NotRepo{};
}

// For a reason of another kind this gives a fixed text that is not empty. A check that the text is
// non-empty therefore proves nothing unless the kind is checked too.
std::string gitText(const Git::WorktreeError::Reason& reason)
{
    auto git = std::get_if<Git::WorktreeError::Git>(&reason);
    return git ? git->text : "(not a git error)";
}

// The main repository with one commit and a copy made from it.
struct CopyFixture {
    // Members are initialised in the order they are declared: the sandbox must exist before the
    // repository is made in it, and the repository before the copy is taken. Reordering these
    // fields would break the setup.
    GitSandbox box;
    std::string repo = box.committedRepo("proj", {{"a.txt", "1\n2\n3\n"}, {"łódź.txt", "x\n"}});
    Git::WorktreeInfo copy = Git::Worktree::create(repo, "Nowy cennik");

    std::string head(const std::string& dir) const { return trimmedOutput(box.git(dir, {"rev-parse", "HEAD"})); }
    // Left untrimmed, so an empty string means a clean folder and one entry ends with its line
    // break, as in "UU a.txt\n".
    std::string status(const std::string& dir) const { return box.git(dir, {"status", "--porcelain"}); }
};

} // namespace

TEST(WorktreeSlug, FoldsToLettersAndNumbers)
{
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // Every run of characters that are not letters or numbers becomes one dash, so " — " gives a
    // single "-". Dashes at the ends go before the cut to forty characters, not after: 39 letters
    // plus " bcd" become 43 characters, and the first forty are the 39 letters and the dash. Ł
    // needs its own handling because Unicode does not decompose it into L and a mark, while İ
    // lower-cases to i plus a combining dot that has to be dropped.
    const Case cases[] = {
        {"words joined by a dash", "Nowy cennik", "nowy-cennik"},
        {"Polish letters lose diacritics, Ł too", "Łódź — wersja 2", "lodz-wersja-2"},
        {"all Polish letters", "ZAŻÓŁĆ gęślą JAŹŃ", "zazolc-gesla-jazn"},
        {"empty gives the default", "", "sesja"},
        {"punctuation only gives the default", "!!! — ???", "sesja"},
        {"dashes at the ends and in runs collapse", "--a--b--", "a-b"},
        {"other scripts keep their letters", "Αθήνα Ёлка", "αθηνα-елка"},
        {"ideographs and other digits are letters and numbers", "日本 語 ٣", "日本-語-٣"},
        {"a capital that lower-cases with a mark loses it", "İstanbul", "istanbul"},
        {"emoji is not a letter", "🎉 start", "start"},
        {"fifty letters are cut to forty", std::string(50, 'x'), std::string(40, 'x')},
        {"the cut may end in a dash", std::string(39, 'a') + " bcd", std::string(39, 'a') + "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Git::Worktree::slug(c.input), c.expected);
    }
}

TEST(WorktreeCreate, MakesCopiesBesideTheRepositoryUnderFreeNames)
{
    CopyFixture f;
    const std::string container = f.box.base() + "/proj-sesje";
    // The four values are the path, the branch, the base branch and the main repository.
    EXPECT_EQ(f.copy, (Git::WorktreeInfo{container + "/nowy-cennik", "talvo/nowy-cennik", "main", f.repo}));
    EXPECT_EQ(readFile(f.copy.path + "/łódź.txt"), "x\n");
    // A reference together with the path must be enough to rebuild the complete info, with nothing
    // lost on the way.
    EXPECT_EQ(Git::Worktree::info(Git::Worktree::reference(f.copy), f.copy.path), f.copy);
    EXPECT_EQ(trimmedOutput(f.box.git(f.copy.path, {"branch", "--show-current"})), "talvo/nowy-cennik");

    // Different capitals fold to the same slug, so the name is taken and the number starts at 2.
    EXPECT_EQ(Git::Worktree::create(f.repo, "nowy CENNIK").path, container + "/nowy-cennik-2");
    // A slash at the end of the repository path must lead to the same container; otherwise this
    // copy would not see the two earlier names and would not become number 3.
    EXPECT_EQ(Git::Worktree::create(f.repo + "/", "Nowy cennik").branch, "talvo/nowy-cennik-3");

    // A leftover folder or a leftover branch alone makes a name taken.
    f.box.folder("proj-sesje/stary");
    // The branch talvo/stary is free, yet it gets the number too, so folder and branch keep the
    // same ending.
    EXPECT_EQ(Git::Worktree::create(f.repo, "stary").branch, "talvo/stary-2");
    // The opposite case: only the branch exists, and "gałąź" folds to "galaz", so the folder takes
    // the number as well.
    f.box.git(f.repo, {"branch", "talvo/galaz"});
    EXPECT_EQ(Git::Worktree::create(f.repo, "gałąź").path, container + "/galaz-2");

    EXPECT_EQ(listFolder(container),
              (std::vector<std::string>{"galaz-2", "nowy-cennik", "nowy-cennik-2", "nowy-cennik-3", "stary", "stary-2"}));
    // The container lies beside the repository, not in it, so copies do not show up as untracked
    // files.
    EXPECT_EQ(f.status(f.repo), "");
}

TEST(WorktreeCreate, RefusesWhatCannotBeCopied)
{
    GitSandbox box;
    EXPECT_EQ(failure([&] { Git::Worktree::create(box.folder("plain"), "x"); }), Git::WorktreeError::Reason{Git::WorktreeError::NotRepo{}});
    // The home folder is made a genuine repository with a commit, so neither a missing .git nor
    // missing history can explain the refusal that follows.
    box.git(box.home(), {"init", "-q"});
    writeFile(box.home() + "/f", "f");
    box.git(box.home(), {"add", "f"});
    box.git(box.home(), {"commit", "-q", "-m", "home"});
    EXPECT_EQ(failure([&] { Git::Worktree::create(box.home(), "x"); }), Git::WorktreeError::Reason{Git::WorktreeError::NotRepo{}});
    EXPECT_EQ(failure([&] { Git::Worktree::create(box.newRepo("empty"), "x"); }), Git::WorktreeError::Reason{Git::WorktreeError::NoCommits{}});
    EXPECT_EQ(Git::WorktreeError::describe(Git::WorktreeError::NoCommits{}),
              "Repozytorium nie ma jeszcze żadnego commita — najpierw zrób pierwszy commit.");
    EXPECT_EQ(Git::WorktreeError::describe(Git::WorktreeError::NotRepo{}), "Ten folder nie jest repozytorium git.");

    // git refuses the branch: its own text, and the container stays.
    std::string repo = box.committedRepo("refused", {{"a", "a"}});
    // Git cannot hold refs/heads/talvo and refs/heads/talvo/x together, since the first name would
    // have to be both a ref and a folder. Creating the copy's branch must therefore fail inside
    // git.
    box.git(repo, {"branch", "talvo"});
    std::string text = gitText(failure([&] { Git::Worktree::create(repo, "x"); }));
    // The line break at the start of the searched text shows that git's earlier output is kept in
    // front of the fatal line.
    EXPECT_NE(text.find("\nfatal: cannot lock ref 'refs/heads/talvo/x'"), std::string::npos) << text;
    EXPECT_TRUE(listFolder(box.base() + "/refused-sesje").empty());
    EXPECT_TRUE(Files::info(box.base() + "/refused-sesje"));

    // A file where the container belongs is the file system's error.
    std::string blocked = box.committedRepo("blocked", {{"a", "a"}});
    writeFile(box.base() + "/blocked-sesje", "in the way");
    // EXPECT_THROW is used because failure() catches only WorktreeError and would let a FileError
    // through.
    EXPECT_THROW(Git::Worktree::create(blocked, "x"), Files::FileError);
}

TEST(WorktreeFlow, CommitMergeAndRemove)
{
    CopyFixture f;
    EXPECT_TRUE(Git::Worktree::isClean(f.copy.path));
    std::string before = f.head(f.copy.path);
    // With nothing to commit this must neither throw nor make an empty commit, so HEAD stays where
    // it was.
    Git::Worktree::commitAll(f.copy.path, "nic");
    EXPECT_EQ(f.head(f.copy.path), before);
    EXPECT_EQ(Git::Worktree::commitsAhead(f.copy), 0);

    writeFile(f.copy.path + "/a.txt", "1\n2\n3\n4\n");
    // An untracked file beside a changed one: commitAll has to add new files too, or the copy
    // would not be clean afterwards.
    writeFile(f.copy.path + "/nowy.txt", "nowy\n");
    EXPECT_FALSE(Git::Worktree::isClean(f.copy.path));
    Git::Worktree::commitAll(f.copy.path, "Zmiany z sesji proj · Nowy cennik");
    EXPECT_TRUE(Git::Worktree::isClean(f.copy.path));
    EXPECT_EQ(trimmedOutput(f.box.git(f.copy.path, {"log", "-1", "--format=%s"})), "Zmiany z sesji proj · Nowy cennik");
    EXPECT_EQ(Git::Worktree::commitsAhead(f.copy), 1);
    // The commit exists only on the copy's branch so far; the main folder does not change until
    // the merge.
    EXPECT_EQ(readFile(f.repo + "/nowy.txt"), std::nullopt);

    Git::Worktree::merge(f.copy, "Scalenie: proj · Nowy cennik (talvo/nowy-cennik)");
    std::string parents = trimmedOutput(f.box.git(f.repo, {"log", "-1", "--format=%P"}));
    // %P prints the parent hashes with a space between them, so one space means two parents. The
    // main branch has not moved since the copy was made, so git could have fast-forwarded; a real
    // merge commit is required all the same.
    EXPECT_EQ(std::count(parents.begin(), parents.end(), ' '), 1) << parents;
    EXPECT_EQ(trimmedOutput(f.box.git(f.repo, {"log", "-1", "--format=%s"})), "Scalenie: proj · Nowy cennik (talvo/nowy-cennik)");
    EXPECT_EQ(readFile(f.repo + "/nowy.txt"), "nowy\n");
    EXPECT_EQ(readFile(f.repo + "/a.txt"), "1\n2\n3\n4\n");
    EXPECT_EQ(f.status(f.repo), "");
    EXPECT_EQ(Git::Worktree::commitsAhead(f.copy), 0);

    // No force is needed: the folder is clean and the branch is fully merged, so git agrees to
    // drop both.
    Git::Worktree::remove(f.copy, false);
    EXPECT_FALSE(Files::exists(f.copy.path));
    // This was the last copy, so the empty container goes with it.
    EXPECT_FALSE(Files::exists(f.box.base() + "/proj-sesje"));
    EXPECT_FALSE(branchExists(f.box, f.repo, "talvo/nowy-cennik"));
    EXPECT_EQ(trimmedOutput(f.box.git(f.repo, {"worktree", "list", "--porcelain"})).find("proj-sesje"), std::string::npos);
}

TEST(WorktreeFlow, CommitAndMergeInOneCallCountsWhatWasMerged)
{
    CopyFixture f;
    // Nothing to commit and nothing ahead: the result is 0 and no error.
    EXPECT_EQ(Git::Worktree::commitAndMerge(f.copy, "c", "m"), 0);
    writeFile(f.copy.path + "/b.txt", "b\n");
    // The pending file becomes one commit and the call returns 1. The count has to be taken
    // between the commit and the merge, because after the merge the copy is no longer ahead and
    // the answer would be 0.
    EXPECT_EQ(Git::Worktree::commitAndMerge(f.copy, "c", "m"), 1);
    EXPECT_EQ(readFile(f.repo + "/b.txt"), "b\n");
}

TEST(WorktreeMerge, MainFolderOnAnotherBranchRunsNoMerge)
{
    CopyFixture f;
    writeFile(f.copy.path + "/b.txt", "b\n");
    Git::Worktree::commitAll(f.copy.path, "b");
    // The new branch starts at the same commit as main, so the refusal rests on the branch name
    // and not on differing history.
    f.box.git(f.repo, {"checkout", "-q", "-b", "inna"});
    std::string before = f.head(f.repo);
    EXPECT_EQ(failure([&] { Git::Worktree::merge(f.copy, "m"); }),
              Git::WorktreeError::Reason{Git::WorktreeError::Git{
                  "W głównym folderze jest teraz gałąź „inna”, a kopia wyszła z „main”. Przełącz główny folder z "
                  "powrotem na „main”."}});
    EXPECT_EQ(f.head(f.repo), before);
    EXPECT_EQ(readFile(f.repo + "/b.txt"), std::nullopt);
}

TEST(WorktreeMerge, DetachedBaseIsTheCommitAndMergeIsRefused)
{
    GitSandbox box;
    std::string repo = box.committedRepo("det", {{"a", "a\n"}});
    box.git(repo, {"checkout", "-q", "--detach"});
    std::string commit = trimmedOutput(box.git(repo, {"rev-parse", "HEAD"}));
    Git::WorktreeInfo copy = Git::Worktree::create(repo, "x");
    // A detached HEAD has no branch name, so the full commit hash is stored as the base. Counting
    // still works because git accepts a hash wherever it accepts a branch.
    EXPECT_EQ(copy.base, commit);
    writeFile(copy.path + "/b", "b\n");
    Git::Worktree::commitAll(copy.path, "b");
    EXPECT_EQ(Git::Worktree::commitsAhead(copy), 1);
    // HEAD still points at the base commit, yet the merge is refused: the current branch name is
    // empty and does not equal the hash. That is why the first pair of quotes in the message has
    // nothing between them.
    EXPECT_EQ(failure([&] { Git::Worktree::merge(copy, "m"); }),
              Git::WorktreeError::Reason{Git::WorktreeError::Git{"W głównym folderze jest teraz gałąź „”, a kopia wyszła z „" + commit
                                                       + "”. Przełącz główny folder z powrotem na „" + commit + "”."}});
}

TEST(WorktreeMerge, UncommittedChangesInTheMainFolderAreKept)
{
    CopyFixture f;
    writeFile(f.copy.path + "/a.txt", "copy\n");
    Git::Worktree::commitAll(f.copy.path, "copy");
    // The same file is changed in the copy's commit and, uncommitted, in the main folder. Git
    // refuses such a merge before it touches any file.
    writeFile(f.repo + "/a.txt", "main, not saved\n");
    std::string before = f.head(f.repo);

    auto reason = failure([&] { Git::Worktree::merge(f.copy, "m"); });
    auto dirty = std::get_if<Git::WorktreeError::MainDirty>(&reason);
    ASSERT_TRUE(dirty);
    EXPECT_NE(dirty->text.find("would be overwritten by merge"), std::string::npos) << dirty->text;
    EXPECT_NE(dirty->text.back(), '\n');
    // rfind with position 0 looks only at the start, so this checks that the explanation comes
    // first and git's text after it.
    EXPECT_EQ(Git::WorktreeError::describe(reason).rfind("W głównym folderze są niezapisane zmiany, które scalenie by nadpisało.\n", 0), 0u);
    EXPECT_EQ(readFile(f.repo + "/a.txt"), "main, not saved\n");
    EXPECT_EQ(f.head(f.repo), before);
    // The merge did not begin, so there must be no merge state to clean up.
    EXPECT_FALSE(mergeInProgress(f.box, f.repo));
}

TEST(WorktreeMerge, ConflictsAreListedAndTheMergeAborted)
{
    CopyFixture f;
    writeFile(f.copy.path + "/a.txt", "copy\n");
    writeFile(f.copy.path + "/łódź.txt", "copy\n");
    // Changed on one side only, so it merges without trouble. It must not be listed among the
    // conflicts, and it must be gone from the main folder after the abort.
    writeFile(f.copy.path + "/only-copy.txt", "c\n");
    Git::Worktree::commitAll(f.copy.path, "copy");
    writeFile(f.repo + "/a.txt", "main\n");
    writeFile(f.repo + "/łódź.txt", "main\n");
    f.box.git(f.repo, {"commit", "-q", "-am", "main"});
    std::string before = f.head(f.repo);

    auto reason = failure([&] { Git::Worktree::merge(f.copy, "m"); });
    // The names must arrive as plain UTF-8. By default git prints non-ASCII paths quoted with
    // octal escapes, which would not match here.
    const Git::WorktreeError::Reason expected = Git::WorktreeError::Conflict{{"a.txt", "łódź.txt"}};
    EXPECT_EQ(reason, expected);
    EXPECT_EQ(Git::WorktreeError::describe(reason),
              "Te same miejsca zmieniono w obu gałęziach — scalenie przerwane, nic nie zostało zmienione.\nPliki: "
              "a.txt, łódź.txt");
    EXPECT_FALSE(mergeInProgress(f.box, f.repo));
    EXPECT_EQ(f.head(f.repo), before);
    EXPECT_EQ(f.status(f.repo), "");
    EXPECT_EQ(readFile(f.repo + "/a.txt"), "main\n");
    EXPECT_EQ(readFile(f.repo + "/only-copy.txt"), std::nullopt);
    // Everything is still there for another try.
    EXPECT_EQ(readFile(f.copy.path + "/a.txt"), "copy\n");
    EXPECT_EQ(Git::Worktree::commitsAhead(f.copy), 1);
}

TEST(WorktreeMerge, AMergeTheUserLeftUnfinishedIsNeverAborted)
{
    CopyFixture f;
    writeFile(f.copy.path + "/b.txt", "b\n");
    Git::Worktree::commitAll(f.copy.path, "b");
    // The user's own merge, conflicted and half resolved.
    f.box.git(f.repo, {"checkout", "-q", "-b", "side"});
    writeFile(f.repo + "/a.txt", "side\n");
    f.box.git(f.repo, {"commit", "-q", "-am", "side"});
    f.box.git(f.repo, {"checkout", "-q", "main"});
    writeFile(f.repo + "/a.txt", "main\n");
    f.box.git(f.repo, {"commit", "-q", "-am", "main"});
    // This merge is meant to stop on a conflict in a.txt, so it goes through gitResult and its
    // failure is ignored. The assertion below makes sure the conflict really happened.
    f.box.gitResult(f.repo, {"merge", "-q", "side"});
    ASSERT_TRUE(mergeInProgress(f.box, f.repo));
    // Edited but not staged, so git still counts the file as unmerged. An abort would throw this
    // text away, which is what the last check would notice.
    writeFile(f.repo + "/a.txt", "resolved by hand\n");

    auto reason = failure([&] { Git::Worktree::merge(f.copy, "m"); });
    // The refusal must come back as git's error and not as Conflict, because the unfinished merge
    // was there before the call.
    EXPECT_TRUE(std::holds_alternative<Git::WorktreeError::Git>(reason));
    EXPECT_FALSE(gitText(reason).empty());
    EXPECT_TRUE(mergeInProgress(f.box, f.repo));
    EXPECT_EQ(readFile(f.repo + "/a.txt"), "resolved by hand\n");
}

TEST(WorktreeMerge, UnmergedFilesOfTheUsersStashShowGitsRefusal)
{
    CopyFixture f;
    writeFile(f.copy.path + "/b.txt", "b\n");
    Git::Worktree::commitAll(f.copy.path, "b");
    // A stash that does not apply cleanly: unmerged files, no merge in progress.
    writeFile(f.repo + "/a.txt", "stashed\n");
    f.box.git(f.repo, {"stash", "-q"});
    writeFile(f.repo + "/a.txt", "committed\n");
    f.box.git(f.repo, {"commit", "-q", "-am", "main"});
    // The pop fails by design, as the stash and the new commit changed the same file. Git then
    // leaves conflict markers in the file and keeps the stash entry.
    f.box.gitResult(f.repo, {"stash", "pop", "-q"});
    ASSERT_FALSE(mergeInProgress(f.box, f.repo));
    // UU marks a file changed on both sides and still unmerged. Together with the missing
    // MERGE_HEAD this is the state the test needs, so both checks are assertions.
    ASSERT_EQ(f.status(f.repo), "UU a.txt\n");

    auto reason = failure([&] { Git::Worktree::merge(f.copy, "m"); });
    // Unmerged files alone must not be taken for a conflict of this merge; these were there before
    // it was tried.
    ASSERT_TRUE(std::holds_alternative<Git::WorktreeError::Git>(reason)) << Git::WorktreeError::describe(reason);
    EXPECT_NE(gitText(reason).find("unmerged"), std::string::npos) << gitText(reason);
    // The user's conflict is left exactly as it was, stash included.
    EXPECT_EQ(f.status(f.repo), "UU a.txt\n");
    EXPECT_NE(readFile(f.repo + "/a.txt").value_or("").find("<<<<<<<"), std::string::npos);
    EXPECT_EQ(trimmedOutput(f.box.git(f.repo, {"stash", "list"})).empty(), false);
    EXPECT_EQ(readFile(f.repo + "/b.txt"), std::nullopt);
}

// A hook that selects files by pattern must see patterns as patterns: lint
// hooks would otherwise check nothing when a copy is committed or merged.
TEST(WorktreeFlow, HooksSeeTheUsersPathspecs)
{
    CopyFixture f;
    std::string hooks = f.box.folder("hooks");
    std::string seen = f.box.base() + "/hook-saw.txt";
    // The pattern is quoted for the shell, so git itself has to expand it. A hook inherits the
    // environment of the git command that runs it; with literal pathspecs switched on there,
    // '*.py' would match only a file of exactly that name and nothing would be written.
    writeFile(hooks + "/pre-commit", "#!/bin/sh\ngit diff --cached --name-only -- '*.py' >> '" + seen + "'\n");
    // Git skips a hook that is not executable, and the test would then find no output file.
    ASSERT_EQ(::chmod((hooks + "/pre-commit").c_str(), 0755), 0);
    // Set in the main repository, whose configuration its worktrees share, so it also applies to
    // commits made in the copy.
    f.box.git(f.repo, {"config", "core.hooksPath", hooks});
    writeFile(f.copy.path + "/lint me.py", "x = 1\n");
    writeFile(f.copy.path + "/notes.txt", "n\n");
    Git::Worktree::commitAll(f.copy.path, "py");
    // One line exactly: the hook ran once, matched the name with a space in it and left notes.txt
    // out.
    EXPECT_EQ(readFile(seen), "lint me.py\n");
}

// A folder whose name ends with a space is its own repository, never the
// sibling without the space.
TEST(WorktreeCreate, FolderNameEndingWithASpaceIsItsOwnRepository)
{
    GitSandbox box;
    // Both folders exist, so trimming the path anywhere would silently work on this sibling
    // instead of failing.
    std::string plain = box.committedRepo("proj", {{"plain.txt", "p\n"}});
    std::string spaced = box.committedRepo("proj ", {{"spaced.txt", "s\n"}});
    Git::WorktreeInfo copy = Git::Worktree::create(spaced, "kopia");
    EXPECT_EQ(copy.repo, spaced);
    // The container name is the folder name with the ending added, so the space stays in the
    // middle.
    EXPECT_EQ(copy.path, box.base() + "/proj -sesje/kopia");
    EXPECT_TRUE(Files::exists(copy.path + "/spaced.txt"));
    EXPECT_FALSE(Files::exists(box.base() + "/proj-sesje"));
    EXPECT_FALSE(branchExists(box, plain, "talvo/kopia"));
    Git::Worktree::remove(copy, true);
    EXPECT_FALSE(branchExists(box, spaced, "talvo/kopia"));
}

TEST(WorktreeFinish, AFailingCountIsAnErrorNotNothingToMerge)
{
    CopyFixture f;
    writeFile(f.copy.path + "/b.txt", "b\n");
    // The base branch is gone: git cannot count.
    f.box.git(f.repo, {"branch", "-m", "main", "trunk"});
    // A failed count is reported as 0 here, the same value as for no new commits. commitAndMerge
    // must not trust that number, or it would report success with the work left unmerged.
    EXPECT_EQ(Git::Worktree::commitsAhead(f.copy), 0);
    std::string text = gitText(failure([&] { Git::Worktree::commitAndMerge(f.copy, "c", "m"); }));
    // The range in the text shows that the error comes from the counting step.
    EXPECT_NE(text.find("main..talvo/nowy-cennik"), std::string::npos) << text;
    EXPECT_TRUE(Files::exists(f.copy.path + "/b.txt"));
    EXPECT_TRUE(branchExists(f.box, f.repo, "talvo/nowy-cennik"));
    EXPECT_EQ(readFile(f.repo + "/b.txt"), std::nullopt);
}

TEST(WorktreeRemove, KeepsWhatGitWillNotDropWithoutForce)
{
    CopyFixture f;
    // Uncommitted work: the copy and its branch stay.
    writeFile(f.copy.path + "/wip.txt", "wip\n");
    // An untracked file is enough for git to refuse removing the worktree without force, and the
    // branch must not be touched after that.
    std::string text = gitText(failure([&] { Git::Worktree::remove(f.copy, false); }));
    EXPECT_EQ(text.rfind("fatal: ", 0), 0u) << text;
    EXPECT_EQ(readFile(f.copy.path + "/wip.txt"), "wip\n");
    EXPECT_TRUE(branchExists(f.box, f.repo, "talvo/nowy-cennik"));

    // Committed but never merged: the folder goes, the branch stays.
    Git::Worktree::commitAll(f.copy.path, "wip");
    // The folder is clean now, so it is removed first; only then does git refuse to delete the
    // unmerged branch. The call throws although half of its work is done, and the commits stay
    // reachable through the branch.
    text = gitText(failure([&] { Git::Worktree::remove(f.copy, false); }));
    EXPECT_NE(text.find("not fully merged"), std::string::npos) << text;
    EXPECT_FALSE(Files::exists(f.copy.path));
    EXPECT_TRUE(branchExists(f.box, f.repo, "talvo/nowy-cennik"));

    // With force the branch goes too.
    Git::Worktree::remove(f.copy, true);
    EXPECT_FALSE(branchExists(f.box, f.repo, "talvo/nowy-cennik"));
}

TEST(WorktreeRemove, ForceDropsADirtyCopy)
{
    CopyFixture f;
    writeFile(f.copy.path + "/a.txt", "changed\n");
    writeFile(f.copy.path + "/new.txt", "new\n");
    Git::Worktree::remove(f.copy, true);
    EXPECT_FALSE(Files::exists(f.copy.path));
    EXPECT_FALSE(branchExists(f.box, f.repo, "talvo/nowy-cennik"));
    EXPECT_EQ(readFile(f.repo + "/a.txt"), "1\n2\n3\n");
}

TEST(WorktreeRemove, FolderDeletedByHandStillPrunesAndDropsTheBranch)
{
    CopyFixture f;
    std::error_code ignored;
    // The overload with an error code does not throw for file system errors; the checks on the
    // branch and the worktree list are what count.
    std::filesystem::remove_all(f.copy.path, ignored);
    Git::Worktree::remove(f.copy, false);
    // Git will not delete a branch that a registered worktree has checked out, so the stale entry
    // must be pruned first. The branch has no commits of its own, so force is not needed.
    EXPECT_FALSE(branchExists(f.box, f.repo, "talvo/nowy-cennik"));
    EXPECT_EQ(f.box.git(f.repo, {"worktree", "list", "--porcelain"}).find("nowy-cennik"), std::string::npos);
}

TEST(WorktreeRemove, ContainerGoesOnlyWhenEmpty)
{
    CopyFixture f;
    Git::WorktreeInfo second = Git::Worktree::create(f.repo, "druga");
    const std::string container = f.box.base() + "/proj-sesje";
    Git::Worktree::remove(f.copy, false);
    EXPECT_EQ(listFolder(container), (std::vector<std::string>{"druga"}));
    // A hidden file counts as content too, so the container must survive the removal of its last
    // copy.
    writeFile(container + "/.notatka", "mine\n");
    Git::Worktree::remove(second, false);
    EXPECT_EQ(listFolder(container), (std::vector<std::string>{".notatka"}));
}
