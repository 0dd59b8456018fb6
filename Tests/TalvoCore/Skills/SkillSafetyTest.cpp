/*
 * Checks two questions asked about a skill: does a link in it lead outside its folder, and does a
 * name hold characters that could mislead the reader. The link test builds a fresh folder with
 * real symbolic links for each case, because the answer depends on how links act on one another.
 * The name test is a plain table that checks detection and the visible replacement side by side.
 */
#include "TalvoCore/Files/FolderLinks.h"
#include "TalvoCore/Skills/SkillSafety.h"

#include "Support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace TalvoCore;
using TalvoTest::TempFolder;

namespace {

struct LinkCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links; ///< path in the skill → target
    // Path in the skill of the link that is expected to be reported, or empty when no link leads
    // out.
    std::optional<std::string> leaving;
};

TEST(SkillLinks, EachLinkIsResolvedAsTheSystemWouldFollowingTheOthers)
{
    // The chain through L shows why text alone is not enough. Read as text,
    // a/b/L/../../home/.bashrc is a/home/.bashrc, which is inside. But L leads to the skill folder
    // itself, so the two ".." after it climb to the temporary folder and then above it. Absolute
    // targets, loops and paths that leave and come back are reported too.
    const LinkCase cases[] = {
        {"a link to a folder inside", {{"docs", "scripts"}}, std::nullopt},
        {"a link to the skill folder itself", {{"scripts/top", ".."}}, std::nullopt},
        {"a link to a file that does not exist yet, inside", {{"a/b/notatki", "../../nie-ma/plik.md"}}, std::nullopt},
        {"a chain that stays inside", {{"a/b/L", "../.."}, {"a/b/N", "L/scripts/run.sh"}}, std::nullopt},
        {"climbing by its text", {{"x/y/config.txt", "../../../.ssh/id_rsa"}}, "x/y/config.txt"},
        {"an absolute target", {{"etc", "/etc"}}, "etc"},
        {"an absolute target naming a place inside", {{"abs", "@/SKILL.md"}}, "abs"},
        {"out and back in", {{"powrot", "../skill/SKILL.md"}}, "powrot"},
        {"a chain out through a link whose target is missing",
         {{"a/b/L", "../.."}, {"a/b/M", "L/../../home/.bashrc"}}, "a/b/M"},
        {"through a link that leads out, the other one is named first",
         {{"a/b/L", "../../.."}, {"a/b/M", "L/x"}}, "a/b/L"},
        {"a loop", {{"p", "q"}, {"q", "p"}}, "p"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const std::string skill = temp / "skill";
        temp.write("skill/SKILL.md", "---\nname: skill\n---\n");
        temp.write("skill/scripts/run.sh", "echo\n");
        temp.write("home/.bashrc", "sekret");
        for (const auto& [path, target] : c.links) {
            std::filesystem::create_directories(std::filesystem::path(skill + "/" + path).parent_path());
            // "@" stands for the skill folder, whose absolute path is known only once the
            // temporary folder exists.
            std::string resolved = target.starts_with("@") ? skill + target.substr(1) : target;
            ASSERT_EQ(::symlink(resolved.c_str(), (skill + "/" + path).c_str()), 0);
        }
        EXPECT_EQ(Files::linkLeavingFolder(skill), c.leaving);
    }
}

TEST(SkillNames, ControlCharactersAreFoundAndShownVisibly)
{
    // The text is a std::string with a given length so that the NUL case is not cut at its second
    // byte. Literals such as "a\x7F" "b" are split because "b" is a hex digit and would be read as
    // part of the escape. Control and direction characters turn into "?", while a broken byte
    // becomes U+FFFD.
    const struct {
        const char* name;
        std::string text;
        bool control;
        std::string visible;
    } cases[] = {
        {"plain Polish", "zażółć", false, "zażółć"},
        {"zero-width joiner is no control", "a\u200Db", false, "a\u200Db"},
        {"NUL", std::string("a\0b", 3), true, "a?b"},
        {"line feed", "a\nb", true, "a?b"},
        {"DEL", "a\x7F" "b", true, "a?b"},
        {"C1 next line", "a\u0085b", true, "a?b"},
        {"right-to-left override", "skill\u202Egnp.exe", true, "skill?gnp.exe"},
        {"right-to-left isolate", "a\u2067b", true, "a?b"},
        {"line separator", "a\u2028b", true, "a?b"},
        {"Arabic letter mark", "a\u061Cb", true, "a?b"},
        {"bytes that are not UTF-8", "a\xFF" "b", true, "a\uFFFDb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Skills::holdsControlCharacters(c.text), c.control);
        EXPECT_EQ(Skills::visibleText(c.text), c.visible);
    }
}

} // namespace
