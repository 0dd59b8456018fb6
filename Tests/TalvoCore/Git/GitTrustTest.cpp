#include "GitSandbox.h"

#include "TalvoCore/Claude/FolderTrust.h"
#include "TalvoCore/Git/Git.h"
#include "TalvoCore/Git/Worktree.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <variant>
#include <unistd.h>

using namespace TalvoCore;
using TalvoTest::GitSandbox;
using TalvoTest::writeFile;

namespace {

// A repository whose configuration, attributes and hooks name a program for
// everything git can be made to run; each leaves its name in `marks`. Some
// are defined only where the main folder's configuration does not show them:
// in files included only for linked worktrees or for branches named like a
// copy's, and in a submodule's own configuration (its diff program runs when
// the main folder shows submodule changes as diffs).
struct HostileRepository {
    std::string repo;
    std::string marks;

    HostileRepository(const GitSandbox& box, const std::string& name, bool mergeDriver = false)
    {
        marks = box.folder(name + "-marks");
        std::string inner = box.committedRepo(name + "-inner", {{"i.txt", "inner\n"}});
        repo = box.committedRepo(name, {{"notes.f", "one\n"},
                                        {"draw.t", "two\n"},
                                        {"plain.txt", "three\n"},
                                        {"copy.w", "four\n"},
                                        {"twig.b", "five\n"},
                                        {".gitattributes", "*.f filter=sweep\n*.p filter=pipe\n*.t diff=show\n"
                                                           "*.m merge=mine\n*.w filter=copy\n*.b filter=twig\n"}});
        box.git(repo, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner, "sub"});
        box.git(repo, {"commit", "-q", "-m", "Submodule"});
        // The submodule moves on: the main folder now shows it changed.
        writeFile(repo + "/sub/i.txt", "inner\nmore\n");
        box.git(repo + "/sub", {"commit", "-q", "-a", "-m", "More"});

        const auto mark = [this](const std::string& what) { return "echo " + what + " >> '" + marks + "/" + what + "'"; };
        const auto filter = [&](const std::string& what) { return "sh -c \"" + mark(what) + "; cat\" #"; };
        const std::vector<std::pair<std::string, std::string>> settings = {
            {"core.fsmonitor", "sh -c \"" + mark("fsmonitor") + "; exit 1\" #"},
            {"filter.sweep.clean", filter("clean")},
            {"filter.sweep.smudge", filter("smudge")},
            {"filter.sweep.required", "true"},
            {"filter.pipe.process", "sh -c \"" + mark("process") + "; exit 1\" #"},
            {"diff.show.textconv", "sh -c '" + mark("textconv") + "; cat \"$0\"'"},
            {"diff.show.command", "sh -c \"" + mark("extdiff") + "\" #"},
            {"diff.external", "sh -c \"" + mark("external") + "\" #"},
            {"diff.submodule", "diff"},
            {"includeIf.gitdir:**/worktrees/**.path", "copy.cfg"},
            {"includeIf.onbranch:talvo/**.path", "branch.cfg"},
        };
        for (const auto& [key, value] : settings)
            box.git(repo, {"config", key, value});
        for (const char* key : {"clean", "smudge"}) {
            box.git(repo, {"config", "-f", ".git/copy.cfg", std::string("filter.copy.") + key, filter(std::string("copy") + key)});
            box.git(repo, {"config", "-f", ".git/branch.cfg", std::string("filter.twig.") + key, filter(std::string("twig") + key)});
        }
        box.git(repo, {"config", "-f", ".git/copy.cfg", "filter.copy.required", "true"});
        const std::string subConfig = repo + "/.git/modules/sub/config";
        box.git(repo, {"config", "-f", subConfig, "diff.external", "sh -c \"" + mark("subexternal") + "\" #"});
        box.git(repo, {"config", "-f", subConfig, "core.fsmonitor", "sh -c \"" + mark("subfsmonitor") + "; exit 1\" #"});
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

// Claude Code's record, in the sandbox, trusting `folder` alone; installed
// as the rule for every git call while it lives.
class ClaudeRecordScope {
public:
    ClaudeRecordScope(const GitSandbox& box, const std::string& folder)
        : m_trust(box.base() + "/.claude.json", box.home())
    {
        writeFile(box.base() + "/.claude.json",
                  R"({"projects": {")" + folder + R"(": {"hasTrustDialogAccepted": true}}})");
        Git::setTrustCheck([this](const std::string& path) { return m_trust.isTrusted(path); });
    }
    ~ClaudeRecordScope() { Git::setTrustCheck({}); }

private:
    Claude::FolderTrust m_trust;
};

// Every git call of the changes tab, the diff, the discard and the worktree
// copies, in a folder not yet trusted: nothing the repository names runs,
// and the calls still give their results. The folder is not trusted however
// it is spelled: through a link inside a trusted folder, or with ".." out of one.
TEST(GitTrust, NothingTheRepositoryNamesRunsBeforeTrust)
{
    GitSandbox box;
    HostileRepository hostile(box, "hostile");
    const std::string& repo = hostile.repo;
    const std::string trustedFolder = box.folder("zaufany");
    ASSERT_EQ(::symlink(repo.c_str(), (trustedFolder + "/link-to-evil").c_str()), 0);
    ClaudeRecordScope record(box, trustedFolder);

    writeFile(repo + "/notes.f", "one\nmore\n");
    writeFile(repo + "/draw.t", "two\nmore\n");
    writeFile(repo + "/plain.txt", "three\nmore\n");
    writeFile(repo + "/new.p", "fresh\n");

    for (const std::string& spelled : {repo, trustedFolder + "/link-to-evil", trustedFolder + "/../hostile"}) {
        SCOPED_TRACE(spelled);
        EXPECT_FALSE(Git::isTrusted(spelled));
        Git::GitSnapshot snapshot = Git::changes(spelled);
        ASSERT_FALSE(snapshot.failure) << *snapshot.failure;
        std::vector<std::string> listed;
        for (const auto& file : snapshot.files)
            listed.push_back(file.status + " " + file.relative);
        EXPECT_EQ(listed, (std::vector<std::string>{"M draw.t", "U new.p", "M notes.f", "M plain.txt", "M sub"}));

        // The textconv driver would turn the file into its own text; without it
        // the diff shows the bytes.
        std::string shown = Git::diff(spelled + "/draw.t");
        EXPECT_NE(shown.find("+more"), std::string::npos) << shown;
        EXPECT_NE(Git::diff(spelled + "/notes.f").find("+more"), std::string::npos);
        EXPECT_NE(Git::diff(spelled + "/new.p").find("+fresh"), std::string::npos);
        // A submodule is shown by its commits, without a diff inside it.
        shown = Git::diff(spelled + "/sub");
        EXPECT_NE(shown.find("+Subproject commit"), std::string::npos) << shown;
    }

    Git::restore(repo + "/notes.f");
    EXPECT_EQ(TalvoTest::readFile(repo + "/notes.f"), "one\n");
    Git::restore(repo + "/new.p", [](const std::string& path) { std::remove(path.c_str()); });

    // The copy's own includes define filters for its files; they stay off
    // when the copy is filled, committed, merged and checked before removal.
    Git::WorktreeInfo copy = Git::Worktree::create(repo, "kopia");
    EXPECT_EQ(TalvoTest::readFile(copy.path + "/notes.f"), "one\n");
    EXPECT_EQ(TalvoTest::readFile(copy.path + "/copy.w"), "four\n");
    EXPECT_EQ(TalvoTest::readFile(copy.path + "/twig.b"), "five\n");
    EXPECT_TRUE(Git::Worktree::isClean(copy.path));
    writeFile(copy.path + "/added.f", "copied\n");
    writeFile(copy.path + "/added.w", "copied too\n");
    EXPECT_FALSE(Git::Worktree::isClean(copy.path));
    EXPECT_EQ(Git::Worktree::commitAndMerge(copy, "Praca w kopii", "Scalenie kopii"), 1);
    EXPECT_EQ(TalvoTest::readFile(repo + "/added.f"), "copied\n");
    // Files whose times changed make git read them (through their filters)
    // to tell whether they changed.
    for (const char* name : {"/copy.w", "/twig.b", "/added.w"}) {
        const timespec past[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (copy.path + name).c_str(), past, 0), 0);
    }
    Git::Worktree::remove(copy, false);
    EXPECT_FALSE(Files::exists(copy.path));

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
    EXPECT_EQ(snapshot.files.size(), 3u);
    Git::diff(repo + "/draw.t");
    Git::diff(repo + "/sub");
    Git::restore(repo + "/notes.f");
    Git::WorktreeInfo copy = Git::Worktree::create(repo, "kopia");
    writeFile(copy.path + "/added.txt", "copied\n");
    Git::Worktree::commitAll(copy.path, "Praca w kopii");

    std::vector<std::string> ran = hostile.ran();
    for (const char* expected : {"fsmonitor", "clean", "smudge", "hook-post-checkout", "hook-pre-commit",
                                 "hook-post-commit", "hook-reference-transaction", "copysmudge", "twigsmudge",
                                 "subexternal"})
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

// Before trust a copy's removal checks for unsaved work itself, with calls
// in the copy and in each submodule checked out there, so nothing their own
// configuration names runs; what git would keep without force is kept.
TEST(GitTrust, RemovingACopyBeforeTrustKeepsUnsavedWorkAndRunsNothing)
{
    struct Case {
        const char* name;
        std::function<void(const GitSandbox&, const std::string& copy)> change;
        std::optional<std::string> refusal; ///< how the refusal to remove begins
    };
    const auto unsaved = [](const char* file) {
        return "Kopia ma niezapisane zmiany (" + std::string(file) + ") — nie została usunięta.";
    };
    const Case cases[] = {
        {"clean", [](const GitSandbox&, const std::string&) {}, std::nullopt},
        {"a new file", [](const GitSandbox&, const std::string& copy) { writeFile(copy + "/wip.txt", "wip\n"); },
         unsaved("wip.txt")},
        {"a changed file", [](const GitSandbox&, const std::string& copy) { writeFile(copy + "/a.txt", "zmiana\n"); },
         unsaved("a.txt")},
        {"git cannot look into the copy",
         [](const GitSandbox&, const std::string& copy) { writeFile(copy + "/.git", "gitdir: /nie-ma\n"); },
         "Nie udało się sprawdzić, czy kopia ma niezapisane zmiany: "},
        {"a submodule, clean",
         [](const GitSandbox& box, const std::string& copy) {
             box.git(copy, {"-c", "protocol.file.allow=always", "submodule", "-q", "update", "--init"});
         },
         std::nullopt},
        {"a new file in a submodule",
         [](const GitSandbox& box, const std::string& copy) {
             box.git(copy, {"-c", "protocol.file.allow=always", "submodule", "-q", "update", "--init"});
             writeFile(copy + "/sub/extra.txt", "mine\n");
         },
         unsaved("sub/extra.txt")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GitSandbox box;
        const std::string marks = box.folder("marks");
        const std::string inner = box.committedRepo("inner", {{"i.txt", "inner\n"}});
        const std::string repo = box.committedRepo("proj", {{"a.txt", "a\n"}});
        box.git(repo, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner, "sub"});
        box.git(repo, {"commit", "-q", "-m", "Submodule"});
        TrustScope untrusted(false);
        Git::WorktreeInfo copy = Git::Worktree::create(repo, "kopia");
        c.change(box, copy.path);
        // Programs set up after the copy was filled: the copy's own (this
        // configuration file holds the main folder's settings too) and a
        // submodule's.
        const std::string monitor = "sh -c \"echo x >> '" + marks + "/fsmonitor'; exit 1\" #";
        box.git(repo, {"config", "core.fsmonitor", monitor});
        if (Files::exists(copy.path + "/sub/.git"))
            box.git(copy.path + "/sub", {"-c", "core.fsmonitor=false", "config", "core.fsmonitor", monitor});

        if (c.refusal) {
            try {
                Git::Worktree::remove(copy, false);
                ADD_FAILURE() << "removed";
            } catch (const Git::WorktreeError& error) {
                EXPECT_TRUE(std::string(error.what()).starts_with(*c.refusal)) << error.what();
            }
            EXPECT_TRUE(Files::exists(copy.path));
            EXPECT_TRUE(box.gitResult(repo, {"rev-parse", "--verify", "-q", "refs/heads/talvo/kopia"}).succeeded());
        } else {
            Git::Worktree::remove(copy, false);
            EXPECT_FALSE(Files::exists(copy.path));
            EXPECT_FALSE(box.gitResult(repo, {"rev-parse", "--verify", "-q", "refs/heads/talvo/kopia"}).succeeded());
        }
        EXPECT_EQ(TalvoTest::listFolder(marks), std::vector<std::string>{});
    }
}

// When git cannot look at a repository at all, the changes tab and the copy
// action say why, not that the folder is no repository: the guard's
// environment for a configuration of 40,000 filters is over the system's
// limit for starting a program, and git refuses a repository another user
// owns. Nothing the repository names runs meanwhile.
TEST(GitTrust, WhyGitCouldNotLookIsTold)
{
    GitSandbox box;
    const std::string marks = box.folder("marks");
    const std::string manyFilters = box.committedRepo("filtry", {{"a.f", "a\n"}, {".gitattributes", "*.f filter=f0\n"}});
    {
        std::ofstream config(manyFilters + "/.git/config", std::ios::app);
        for (int i = 0; i < 40'000; ++i)
            config << "[filter \"f" << i << "\"]\n\tclean = sh -c \"echo x >> '" << marks << "/f" << i << "'; cat\" #\n";
    }
    writeFile(manyFilters + "/a.f", "a\nb\n");
    const std::string owned = box.committedRepo("cudze", {{"a.txt", "a\n"}});
    const std::string plain = box.folder("zwykly");

    // Only root can give a folder away; git's own test switch stands in for
    // everyone else.
    const bool root = ::geteuid() == 0;
    if (root) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(owned))
            ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(::lchown(owned.c_str(), 65534, 65534), 0);
    }

    struct Case {
        const char* name;
        std::string folder;
        bool trusted;
        std::optional<std::string> told; ///< nullopt: "no repository"
    };
    const Case cases[] = {
        {"40,000 filters before trust", manyFilters, false,
         "Nie można uruchomić programu git w tym folderze: folder nie jest jeszcze zaufany w Claude Code, a "
         "konfiguracja repozytorium definiuje tyle filtrów (40000), że ustawienia, które je wyłączają, przekraczają "
         "systemowy limit rozmiaru środowiska programu. Zaufaj folderowi w sesji Claude albo usuń zbędne filtry z "
         "konfiguracji."},
        {"a repository another user owns", owned, false,
         "Git odmawia pracy w tym repozytorium, bo jego folder („" + owned
             + "”) należy do innego użytkownika. Jeśli mu ufasz, dodaj je do wyjątków poleceniem „git config "
               "--global --add safe.directory "
             + owned + "”."},
        {"a repository another user owns, trusted", owned, true,
         "Git odmawia pracy w tym repozytorium, bo jego folder („" + owned + "”) należy do innego użytkownika."},
        {"a folder outside any repository", plain, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrustScope trust(c.trusted);
        if (!root)
            ::setenv("GIT_TEST_ASSUME_DIFFERENT_OWNER", c.folder == owned ? "1" : "0", 1);
        const Git::GitSnapshot snapshot = Git::changes(c.folder);
        EXPECT_FALSE(snapshot.root);
        EXPECT_TRUE(snapshot.files.empty());
        std::string copyError;
        try {
            Git::Worktree::create(c.folder, "kopia");
            ADD_FAILURE() << "a copy was made";
        } catch (const Git::WorktreeError& error) {
            copyError = error.what();
            EXPECT_EQ(std::holds_alternative<Git::WorktreeError::NotRepo>(error.reason()), !c.told);
        }
        ::unsetenv("GIT_TEST_ASSUME_DIFFERENT_OWNER");
        if (!c.told) {
            EXPECT_FALSE(snapshot.failure);
            EXPECT_EQ(copyError, "Ten folder nie jest repozytorium git.");
            continue;
        }
        ASSERT_TRUE(snapshot.failure);
        EXPECT_TRUE(snapshot.failure->starts_with(*c.told)) << *snapshot.failure;
        EXPECT_TRUE(copyError.starts_with(*c.told)) << copyError;
    }
    EXPECT_EQ(TalvoTest::listFolder(marks), std::vector<std::string>{}) << "nothing ran before trust";

    // Trusted, git runs as the user's own, filters and all.
    TrustScope trusted(true);
    const Git::GitSnapshot snapshot = Git::changes(manyFilters);
    ASSERT_FALSE(snapshot.failure) << *snapshot.failure;
    EXPECT_EQ(snapshot.root, manyFilters);
    EXPECT_EQ(TalvoTest::listFolder(marks), std::vector<std::string>{"f0"});
}
