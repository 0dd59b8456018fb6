/*
 * Checks how text typed by a user becomes a repository address, branch and subpath, and then how
 * such a source is cloned. Parsing is driven by a table and needs no outside state. Fetching runs
 * real git against a local bare repository, which the fixture builds anew for each test and puts
 * behind an invented host name. That works because the host is a parameter of parse and not fixed
 * in it.
 */
#include "TalvoCore/Skills/GitHubSource.h"

#include "TalvoCore/Files/FileIO.h"
#include "Git/GitSandbox.h"
#include "TalvoCore/Skills/SkillError.h"

#include <gtest/gtest.h>

using TalvoCore::Skills::GitHubSource;
using TalvoCore::Skills::SkillError;
using TalvoTest::GitSandbox;

namespace {

struct ParseCase {
    const char* name;
    const char* text;
    // Empty when the text must be refused as a GitHub source, for example because it is a local
    // folder or names another host.
    std::optional<GitHubSource> expected;
};

// Must stand before the table: globals in one file are initialised in order, and the table's
// entries are built from this string.
const std::string kRepo = "https://github.com/anthropics/skills.git";

// The accepted spellings lead to one clone address ending in ".git". After tree or blob the next
// part is taken as the branch and the rest as the subpath, so a branch "feature/x" cannot be told
// apart and gives "feature" with "x/skills". Subpaths holding "." or ".." are refused, as they
// could point outside the clone.
const ParseCase kParseCases[] = {
    {"short form", "anthropics/skills", GitHubSource {kRepo, {}, {}}},
    {"short form with .git", "anthropics/skills.git", GitHubSource {kRepo, {}, {}}},
    {"blanks around", "  https://github.com/anthropics/skills \n", GitHubSource {kRepo, {}, {}}},
    {"tree with subpath", "https://github.com/anthropics/skills/tree/main/skills/pdf",
     GitHubSource {kRepo, "main", "skills/pdf"}},
    {"blob of SKILL.md drops the file", "https://github.com/anthropics/skills/blob/main/skills/pdf/SKILL.md",
     GitHubSource {kRepo, "main", "skills/pdf"}},
    {"tree without subpath", "https://github.com/anthropics/skills/tree/main", GitHubSource {kRepo, "main", {}}},
    {"blob of a top SKILL.md", "github.com/anthropics/skills/blob/main/SKILL.md", GitHubSource {kRepo, "main", {}}},
    {"issues link is the plain repository", "https://github.com/anthropics/skills/issues/5", GitHubSource {kRepo, {}, {}}},
    {"branch with a slash is cut", "https://github.com/anthropics/skills/tree/feature/x/skills",
     GitHubSource {kRepo, "feature", "x/skills"}},
    {"trailing slash", "https://github.com/anthropics/skills/", GitHubSource {kRepo, {}, {}}},
    {"subdomain before the host", "https://www.github.com/anthropics/skills", GitHubSource {kRepo, {}, {}}},
    {"capital host with scheme", "https://GitHub.com/anthropics/skills", std::nullopt},
    {"absolute folder", "/Users/ja/skill", std::nullopt},
    {"home folder", "~/skill", std::nullopt},
    {"another host", "https://gitlab.com/a/b", std::nullopt},
    {"single word", "skills", std::nullopt},
    {"owner with a space", "ant hropics/skills", std::nullopt},
    {"repository with @", "anthropics/sk@lls", std::nullopt},
    {"dot-dot in the subpath", "https://github.com/a/b/tree/main/../../..", std::nullopt},
    {"dot in the subpath", "https://github.com/a/b/tree/main/./x", std::nullopt},
};

TEST(GitHubSourceParse, Table)
{
    for (const auto& c : kParseCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GitHubSource::parse(c.text, "github.com"), c.expected);
    }
    EXPECT_EQ(GitHubSource::defaultHost(), "github.com");
}

// A fake host rewritten to local bare repositories in the test's own git
// configuration: the real clone path runs, without a network.
class GitHubFetch : public ::testing::Test {
protected:
    GitSandbox box;
    std::string fixtures;

    // Builds a repository whose branches differ by one file: NOWE.md exists on "wydanie" but not
    // on "main", so its presence in a clone tells which branch was fetched.
    void SetUp() override
    {
        std::string work = box.committedRepo("praca", {{"skills/pdf/SKILL.md", "---\nname: pdf\n---\n"}});
        box.git(work, {"checkout", "-q", "-b", "wydanie"});
        TalvoTest::writeFile(work + "/NOWE.md", "x");
        box.git(work, {"add", "-A"});
        box.git(work, {"commit", "-q", "-m", "wydanie"});
        // A bare clone takes its default branch from the branch checked out in the source. Without
        // going back to main, the plain fetch would bring "wydanie".
        box.git(work, {"checkout", "-q", "main"});
        fixtures = box.folder("zdalne/wlasciciel");
        box.git(box.base(), {"clone", "-q", "--bare", work, fixtures + "/skille.git"});
        TalvoTest::writeFile(box.base() + "/gitconfig", "[init]\n\tdefaultBranch = main\n[url \"file://" + box.base()
                                                            + "/zdalne/\"]\n\tinsteadOf = https://git.test.invalid/\n");
    }
};

TEST_F(GitHubFetch, ClonesDefaultBranchAndNamedBranchWithSubpath)
{
    auto plain = GitHubSource::parse("git.test.invalid/wlasciciel/skille", "git.test.invalid");
    ASSERT_TRUE(plain);
    std::string first = plain->fetch(box.base() + "/pobrane1");
    EXPECT_EQ(first, box.base() + "/pobrane1");
    EXPECT_TRUE(TalvoCore::Files::exists(first + "/skills/pdf/SKILL.md"));
    // Its absence shows that the default branch was cloned and not the other one.
    EXPECT_FALSE(TalvoCore::Files::exists(first + "/NOWE.md"));

    auto branch = GitHubSource::parse("https://git.test.invalid/wlasciciel/skille/tree/wydanie/skills", "git.test.invalid");
    ASSERT_TRUE(branch);
    std::string second = branch->fetch(box.base() + "/pobrane2");
    // With a subpath the returned path is the folder inside the clone, while the whole repository
    // lies in the given target. That is why NOWE.md is looked for one level higher.
    EXPECT_EQ(second, box.base() + "/pobrane2/skills");
    EXPECT_TRUE(TalvoCore::Files::exists(box.base() + "/pobrane2/NOWE.md"));
}

TEST_F(GitHubFetch, MissingRepositoryGivesPolishPrefixAndGitsText)
{
    auto missing = GitHubSource::parse("wlasciciel/nie-ma", "git.test.invalid");
    ASSERT_TRUE(missing);
    try {
        missing->fetch(box.base() + "/pobrane");
        // Reached only when fetch does not throw. FAIL does not throw a SkillError, so the handler
        // below cannot mistake it for the expected error.
        FAIL() << "no error";
    } catch (const SkillError& error) {
        std::string text = error.what();
        EXPECT_TRUE(text.starts_with("Nie udało się pobrać repozytorium: ")) << text;
        // The repository's name can come only from git's own message, as the prefix does not hold
        // it.
        EXPECT_NE(text.find("nie-ma"), std::string::npos) << text;
        EXPECT_NE(text.back(), '\n');
    }
}

} // namespace
