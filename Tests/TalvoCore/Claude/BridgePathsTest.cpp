/*
 * Checks where the bridge's files live: the support folder with its socket and settings file,
 * Claude's own settings file, and the system home the defaults rest on. Environment and home are
 * mostly passed in as arguments, so the table cases don't depend on the machine that runs them.
 * Two tests do touch process-wide state, HOME and the umask, and put the old value back before
 * checking results. The path functions are expected to build strings without creating anything; a
 * separate call makes the folder.
 */
#include "TalvoCore/Claude/BridgePaths.h"

#include "TalvoCore/Files/FileIO.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

using namespace TalvoCore;
namespace BridgePaths = Claude::BridgePaths;
using Env = TalvoCore::Support::Environment;

TEST(BridgePaths, SupportFolderFollowsXdgDataHome)
{
    // An XDG_DATA_HOME that is relative or empty counts as unset, so the folder falls back to
    // .local/share under the home argument. A HOME inside the environment must not replace that
    // argument.
    const struct {
        const char* name;
        Env environment;
        const char* home;
        const char* expected;
    } cases[] = {
        {"no XDG_DATA_HOME: under the given home", {}, "/home/ala", "/home/ala/.local/share/Talvomat"},
        {"absolute XDG_DATA_HOME", {{"XDG_DATA_HOME", "/data/xdg"}}, "/home/ala", "/data/xdg/Talvomat"},
        {"XDG_DATA_HOME with trailing slash", {{"XDG_DATA_HOME", "/data/xdg/"}}, "/home/ala", "/data/xdg/Talvomat"},
        {"relative XDG_DATA_HOME is ignored", {{"XDG_DATA_HOME", "data"}}, "/home/ala", "/home/ala/.local/share/Talvomat"},
        {"empty XDG_DATA_HOME is ignored", {{"XDG_DATA_HOME", ""}}, "/home/ala", "/home/ala/.local/share/Talvomat"},
        {"HOME is not the home", {{"HOME", "/elsewhere"}}, "/home/ala", "/home/ala/.local/share/Talvomat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BridgePaths::supportDirectory(c.environment, c.home), c.expected);
        // No home here is long enough to push the socket out of the support folder, so one
        // expected value serves all three paths.
        EXPECT_EQ(BridgePaths::socketPath(c.environment, c.home), std::string(c.expected) + "/bridge.sock");
        EXPECT_EQ(BridgePaths::claudeSettingsURL(c.environment, c.home),
                  std::string(c.expected) + "/claude-settings.json");
    }
}

TEST(BridgePaths, SocketMovesToTheRuntimeFolderWhenTooLongForSunPath)
{
    // The limit is Linux's 108-byte sun_path less one byte for the closing NUL.
    const std::size_t limit = BridgePaths::maxSocketPathLength();
    ASSERT_EQ(limit, 107u);
    const std::string suffix = "/.local/share/Talvomat/bridge.sock";
    // The suffix is 34 bytes, so this makes 107 - 34 - 2 = 71 x's after "/h": a home of 73 bytes,
    // and 73 + 34 = 107 exactly.
    const std::string fits = "/h" + std::string(limit - suffix.size() - 2, 'x');
    const std::string tooLong = fits + "y";
    ASSERT_EQ((fits + suffix).size(), limit);

    // Moving needs both a path over the limit and a usable runtime folder. If that folder is
    // missing, relative or itself too long, the overlong path comes back unchanged, so a caller
    // can still receive one that doesn't fit sun_path.
    const struct {
        const char* name;
        std::string home;
        Env environment;
        std::string expected;
    } cases[] = {
        {"exactly at the limit stays", fits, {{"XDG_RUNTIME_DIR", "/run/user/1000"}}, fits + suffix},
        {"one byte over moves", tooLong, {{"XDG_RUNTIME_DIR", "/run/user/1000"}}, "/run/user/1000/talvomat/bridge.sock"},
        {"over the limit without a runtime folder stays", tooLong, {}, tooLong + suffix},
        {"relative runtime folder is not used", tooLong, {{"XDG_RUNTIME_DIR", "run"}}, tooLong + suffix},
        {"runtime folder too long as well", tooLong, {{"XDG_RUNTIME_DIR", "/" + std::string(120, 'r')}}, tooLong + suffix},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = BridgePaths::socketPath(c.environment, c.home);
        EXPECT_EQ(path, c.expected);
        EXPECT_FALSE(path.empty());
    }
}

TEST(BridgePaths, UserClaudeSettingsOrder)
{
    // The two variables treat empty differently: an empty CLAUDE_CONFIG_DIR is skipped, while an
    // empty HOME is used as it is and gives a relative path without a leading slash.
    const struct {
        const char* name;
        Env environment;
        const char* expected;
    } cases[] = {
        {"CLAUDE_CONFIG_DIR wins over HOME", {{"CLAUDE_CONFIG_DIR", "/cfg/claude"}, {"HOME", "/home/ola"}},
         "/cfg/claude/settings.json"},
        {"empty CLAUDE_CONFIG_DIR falls through to HOME", {{"CLAUDE_CONFIG_DIR", ""}, {"HOME", "/home/ola"}},
         "/home/ola/.claude/settings.json"},
        {"empty HOME is still the base", {{"HOME", ""}}, ".claude/settings.json"},
        {"neither: the system home", {}, "/sys/home/.claude/settings.json"},
        {"tilde is never expanded", {{"HOME", "~"}}, "~/.claude/settings.json"},
        {"values are not trimmed", {{"CLAUDE_CONFIG_DIR", " /c "}}, " /c /settings.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BridgePaths::userClaudeSettingsURL(c.environment, "/sys/home"), c.expected);
    }
    // With the second argument left out, the fallback is the real system home instead of
    // "/sys/home".
    EXPECT_EQ(BridgePaths::userClaudeSettingsURL({}), TalvoCore::Support::systemHomeDirectory() + "/.claude/settings.json");
    EXPECT_EQ(BridgePaths::userClaudeSettingsURL({{"CLAUDE_CONFIG_DIR", ""}}),
              TalvoCore::Support::systemHomeDirectory() + "/.claude/settings.json");
}

TEST(BridgePaths, SystemHomeComesFromThePasswdEntryNotHome)
{
    const char* saved = std::getenv("HOME");
    // Copied because setenv may invalidate the text getenv pointed to. Afterwards the old pointer
    // serves just to tell an unset HOME from an empty one, so that the right one is restored.
    std::string before = saved ? saved : "";
    ::setenv("HOME", "/not/the/home", 1);
    std::string home = TalvoCore::Support::systemHomeDirectory();
    if (saved)
        ::setenv("HOME", before.c_str(), 1);
    else
        ::unsetenv("HOME");
    EXPECT_FALSE(home.empty());
    EXPECT_EQ(home.front(), '/');
    EXPECT_NE(home, "/not/the/home");
    // HOME is back to its old value here, so both sides see the same environment. The call without
    // arguments must equal the one given the current environment and the system home.
    EXPECT_EQ(BridgePaths::supportDirectory(), BridgePaths::supportDirectory(TalvoCore::Support::currentEnvironment(), home));
}

TEST(BridgePaths, PrivateDirectoryIsCreatedWithMode0700)
{
    TalvoTest::TempFolder folder;
    const std::string& root = folder.path();
    std::string support = BridgePaths::supportDirectory({}, root);
    // Guards the rest of the test: were the folder already there, its mode would say nothing about
    // how createPrivateDirectory makes it.
    ASSERT_FALSE(Files::exists(support)) << "the path functions touch nothing on disk";

    // A fixed umask makes the mode check meaningful: a folder made with plain 0777 would come out
    // as 0755 and fail.
    mode_t savedMask = ::umask(022);
    BridgePaths::createPrivateDirectory(support);
    BridgePaths::createPrivateDirectory(support); // an existing folder is fine
    ::umask(savedMask);

    struct stat status {};
    ASSERT_EQ(::stat(support.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // The mask keeps the permission bits and drops the file type, which st_mode holds as well.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}
