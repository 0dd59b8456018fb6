#include "GitSandbox.h"

#include "TalvoCore/Git/Git.h"
#include "TalvoCore/Git/Worktree.h"

#include <sys/stat.h>

using namespace TalvoCore;
using TalvoTest::GitSandbox;
using TalvoTest::writeFile;

namespace {

// A repository whose configuration, attributes and hooks name a program for
// everything git can be made to run; each leaves its name in `marks`.
struct HostileRepository {
    std::string repo;
    std::string marks;

    HostileRepository(const GitSandbox& box, const std::string& name, bool mergeDriver = false)
    {
        marks = box.folder(name + "-marks");
        repo = box.committedRepo(name, {{"notes.f", "one\n"},
                                        {"draw.t", "two\n"},
                                        {"plain.txt", "three\n"},
                                        {".gitattributes", "*.f filter=sweep\n*.p filter=pipe\n*.t diff=show\n"
                                                           "*.m merge=mine\n"}});
        const auto mark = [this](const std::string& what) { return "echo " + what + " >> '" + marks + "/" + what + "'"; };
        const std::vector<std::pair<std::string, std::string>> settings = {
            {"core.fsmonitor", "sh -c \"" + mark("fsmonitor") + "; exit 1\" #"},
            {"filter.sweep.clean", "sh -c \"" + mark("clean") + "; cat\" #"},
            {"filter.sweep.smudge", "sh -c \"" + mark("smudge") + "; cat\" #"},
            {"filter.sweep.required", "true"},
            {"filter.pipe.process", "sh -c \"" + mark("process") + "; exit 1\" #"},
            {"diff.show.textconv", "sh -c '" + mark("textconv") + "; cat \"$0\"'"},
            {"diff.show.command", "sh -c \"" + mark("extdiff") + "\" #"},
            {"diff.external", "sh -c \"" + mark("external") + "\" #"},
        };
        for (const auto& [key, value] : settings)
            box.git(repo, {"config", key, value});
        if (mergeDriver)
            box.git(repo, {"config", "merge.mine.driver", "sh -c \"" + mark("mergedriver") + "\" #"});
        for (const char* hook : {"pre-commit", "post-commit", "post-checkout", "post-merge", "pre-merge-commit",
                                 "reference-transaction", "post-index-change", "commit-msg"}) {
            std::string path = repo + "/.git/hooks/" + hook;
            writeFile(path, "#!/bin/sh\necho " + std::string(hook) + " >> '" + marks + "/hook-" + hook + "'\n");
            ::chmod(path.c_str(), 0755);
        }
    }

    std::vector<std::string> ran() const { return TalvoTest::listFolder(marks); }
};

class TrustScope {
public:
    explicit TrustScope(bool trusted) { Git::setTrustCheck([trusted](const std::string&) { return trusted; }); }
    ~TrustScope() { Git::setTrustCheck({}); }
};

bool ranAny(const std::vector<std::string>& ran, const std::string& prefix)
{
    return std::any_of(ran.begin(), ran.end(), [&](const std::string& name) { return name.starts_with(prefix); });
}

} // namespace

// Every git call of the changes tab, the diff, the discard and the worktree
// copies, in a folder not yet trusted: nothing the repository names runs,
// and the calls still give their results.
TEST(GitTrust, NothingTheRepositoryNamesRunsBeforeTrust)
{
    GitSandbox box;
    HostileRepository hostile(box, "hostile");
    const std::string& repo = hostile.repo;
    TrustScope untrusted(false);

    writeFile(repo + "/notes.f", "one\nmore\n");
    writeFile(repo + "/draw.t", "two\nmore\n");
    writeFile(repo + "/plain.txt", "three\nmore\n");
    writeFile(repo + "/new.p", "fresh\n");

    Git::GitSnapshot snapshot = Git::changes(repo);
    ASSERT_FALSE(snapshot.failure) << *snapshot.failure;
    std::vector<std::string> listed;
    for (const auto& file : snapshot.files)
        listed.push_back(file.status + " " + file.relative);
    EXPECT_EQ(listed, (std::vector<std::string>{"M draw.t", "U new.p", "M notes.f", "M plain.txt"}));

    // The textconv driver would turn the file into its own text; without it
    // the diff shows the bytes.
    std::string shown = Git::diff(repo + "/draw.t");
    EXPECT_NE(shown.find("+more"), std::string::npos) << shown;
    EXPECT_NE(Git::diff(repo + "/notes.f").find("+more"), std::string::npos);
    EXPECT_NE(Git::diff(repo + "/new.p").find("+fresh"), std::string::npos);

    Git::restore(repo + "/notes.f");
    EXPECT_EQ(TalvoTest::readFile(repo + "/notes.f"), "one\n");
    Git::restore(repo + "/new.p", [](const std::string& path) { std::remove(path.c_str()); });

    Git::WorktreeInfo copy = Git::Worktree::create(repo, "kopia");
    EXPECT_EQ(TalvoTest::readFile(copy.path + "/notes.f"), "one\n");
    writeFile(copy.path + "/added.f", "copied\n");
    EXPECT_FALSE(Git::Worktree::isClean(copy.path));
    EXPECT_EQ(Git::Worktree::commitAndMerge(copy, "Praca w kopii", "Scalenie kopii"), 1);
    EXPECT_EQ(TalvoTest::readFile(repo + "/added.f"), "copied\n");
    Git::Worktree::remove(copy, false);

    EXPECT_EQ(hostile.ran(), std::vector<std::string>{});
}

// Once trusted, git is the user's own: the same calls run what the
// repository configured.
TEST(GitTrust, AfterTrustGitRunsWhatTheRepositoryConfigures)
{
    GitSandbox box;
    HostileRepository hostile(box, "trusted");
    const std::string& repo = hostile.repo;
    TrustScope trusted(true);

    writeFile(repo + "/notes.f", "one\nmore\n");
    writeFile(repo + "/draw.t", "two\nmore\n");
    Git::GitSnapshot snapshot = Git::changes(repo);
    ASSERT_FALSE(snapshot.failure);
    EXPECT_EQ(snapshot.files.size(), 2u);
    Git::diff(repo + "/draw.t");
    Git::restore(repo + "/notes.f");
    Git::WorktreeInfo copy = Git::Worktree::create(repo, "kopia");
    writeFile(copy.path + "/added.txt", "copied\n");
    Git::Worktree::commitAll(copy.path, "Praca w kopii");

    std::vector<std::string> ran = hostile.ran();
    for (const char* expected : {"fsmonitor", "clean", "smudge", "hook-post-checkout", "hook-pre-commit",
                                 "hook-post-commit", "hook-reference-transaction"})
        EXPECT_TRUE(ranAny(ran, expected)) << expected;
    // The diff of one file asks its driver: an external diff command first.
    EXPECT_TRUE(ranAny(ran, "extdiff") || ranAny(ran, "external") || ranAny(ran, "textconv"));
}

// A merge driver cannot be switched off without changing what a merge
// gives, so before trust the merge is refused and nothing is merged; after
// trust the driver runs.
TEST(GitTrust, MergeDriverOnlyRunsAfterTrust)
{
    GitSandbox box;
    HostileRepository hostile(box, "merging", true);
    Git::WorktreeInfo copy;
    {
        TrustScope untrusted(false);
        copy = Git::Worktree::create(hostile.repo, "kopia");
        writeFile(copy.path + "/both.m", "copy\n");
        Git::Worktree::commitAll(copy.path, "Kopia");
        try {
            Git::Worktree::merge(copy, "Scalenie");
            FAIL() << "merged";
        } catch (const Git::WorktreeError& error) {
            EXPECT_NE(std::string(error.what()).find("merge.mine.driver"), std::string::npos) << error.what();
        }
        EXPECT_FALSE(TalvoTest::readFile(hostile.repo + "/both.m"));
        EXPECT_EQ(hostile.ran(), std::vector<std::string>{});
    }
    TrustScope trusted(true);
    writeFile(hostile.repo + "/both.m", "main\n");
    box.git(hostile.repo, {"-c", "core.hooksPath=/dev/null", "add", "both.m"});
    box.git(hostile.repo, {"-c", "core.hooksPath=/dev/null", "commit", "-q", "-m", "Main"});
    try {
        Git::Worktree::merge(copy, "Scalenie");
    } catch (const Git::WorktreeError&) {
        // The driver leaves the file as it was and succeeds; either way it ran.
    }
    EXPECT_TRUE(ranAny(hostile.ran(), "mergedriver"));
}

// Driver names come from the repository: one that holds "=" or spaces is
// switched off all the same.
TEST(GitTrust, OddDriverNamesAreSwitchedOffToo)
{
    GitSandbox box;
    std::string marks = box.folder("odd-marks");
    std::string repo = box.committedRepo("odd", {{"a.x", "a\n"}, {".gitattributes", "*.x filter=a=b\n"}});
    box.git(repo, {"config", "filter.a=b.clean", "sh -c \"echo x >> '" + marks + "/clean'; cat\" #"});
    writeFile(repo + "/a.x", "a\nb\n");
    {
        TrustScope untrusted(false);
        Git::GitSnapshot snapshot = Git::changes(repo);
        ASSERT_EQ(snapshot.files.size(), 1u);
        EXPECT_EQ(snapshot.files[0].added, 1);
        EXPECT_EQ(TalvoTest::listFolder(marks), std::vector<std::string>{});
    }
    Git::changes(repo);
    EXPECT_EQ(TalvoTest::listFolder(marks), std::vector<std::string>{"clean"});
}
