// Where skills are added from: which text names a folder, a ZIP or a GitHub
// repository, and which names nothing.

#include "Skills/SkillSource.h"

#include "Files/FileIO.h"
#include "Skills/SkillError.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace TalvoCore::Skills;

namespace {

// Both the short form "anthropics/skills" and the longer link into its main branch must end up as
// this address, .git included, though neither text carries that ending.
const std::string kSkillsRepository = "https://github.com/anthropics/skills.git";

} // namespace

TEST(SkillSourceTest, ClassifiesWhatTheUserTyped)
{
    TalvoTest::TempFolder root;
    const std::string home = root / "dom";
    TalvoCore::Files::createDirectories(home + "/skill");
    TalvoCore::Files::createDirectories(root / "owner/repo");
    // Two bytes are no complete archive, yet the case expects a ZipSource, so a file need not
    // unpack to be classified as a ZIP.
    root.write("pack.ZIP", "PK");
    root.write("dom/paczka.zip", "PK");
    // The target "gone" is not created, so this link exists while what it leads to does not. Its
    // path must be refused, unlike the link below, which reaches a real folder.
    ASSERT_EQ(::symlink((root / "gone").c_str(), (root / "dangling").c_str()), 0);
    ASSERT_EQ(::symlink((home + "/skill").c_str(), (root / "link").c_str()), 0);
    // The working folder holds "owner/repo": it must not make it local.
    const std::string before = std::filesystem::current_path().string();
    // The working folder belongs to the whole process, which is why the old path is read first and
    // restored after the loop; later tests would otherwise run from here.
    ASSERT_EQ(::chdir(root.path().c_str()), 0);

    struct Case {
        const char* name;
        std::string text;
        std::optional<SkillSource> expected; ///< nullopt: refused
    };
    const Case cases[] = {
        {"an absolute folder", home + "/skill", FolderSource{home + "/skill"}},
        {"a link to a folder", root / "link", FolderSource{root / "link"}},
        {"the home folder alone", "~", FolderSource{home}},
        {"a folder in the home folder", "~/skill", FolderSource{home + "/skill"}},
        {"a ZIP in any case", root / "pack.ZIP", ZipSource{root / "pack.ZIP"}},
        {"a ZIP in the home folder", "~/paczka.zip", ZipSource{home + "/paczka.zip"}},
        {"owner/repo is GitHub even where such a folder exists", "anthropics/skills",
         GitHubSource{kSkillsRepository, {}, {}}},
        {"a relative folder is not local", "owner/repo", GitHubSource{"https://github.com/owner/repo.git", {}, {}}},
        {"a GitHub link", "https://github.com/anthropics/skills/tree/main/pdf", GitHubSource{kSkillsRepository, "main", "pdf"}},
        {"a missing absolute path", root / "nie-ma", std::nullopt},
        {"a missing ZIP", root / "nie-ma.zip", std::nullopt},
        {"a link to nothing", root / "dangling", std::nullopt},
        {"another user's home", "~kto/skill", std::nullopt},
        {"a plain word", "skill", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected) {
            EXPECT_EQ(classifySource(c.text, home), *c.expected);
            continue;
        }
        // Returning normally reaches ADD_FAILURE. A SkillError with this exact sentence is the
        // accepted outcome; another exception type would escape and fail the test.
        try {
            classifySource(c.text, home);
            ADD_FAILURE() << "classified";
        } catch (const SkillError& error) {
            EXPECT_STREQ(error.what(), "To nie jest folder, ZIP ani link GitHub.");
        }
    }
    ASSERT_EQ(::chdir(before.c_str()), 0);
}
