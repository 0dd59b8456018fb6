/*
 * Checks how a login shell's PATH is obtained: first the extraction from the shell's output alone,
 * then loginPath with real shells and small scripts. Profiles, scripts and the pid file live in
 * temporary folders, and the runs that read a profile get an environment pointing there. The last
 * tests cover a shell that hangs and shells that give no usable answer.
 */
#include "TalvoBridge/ShellEnvironment.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

using namespace TalvoBridge;
using TalvoTest::TempFolder;

namespace {

// A shell's environment with HOME pointing at a folder of test profiles.
TalvoCore::Support::Environment shellEnvironment(const TempFolder& home)
{
    // zsh looks for its profiles in ZDOTDIR before HOME, so both name the test folder; otherwise
    // the profiles of whoever runs the tests could change the result.
    return {{"HOME", home.path()}, {"ZDOTDIR", home.path()}, {"PATH", "/usr/bin:/bin"}, {"TERM", "dumb"}};
}

} // namespace

TEST(ShellEnvironment, ExtractPath)
{
    struct Case {
        const char* name;
        std::string output;
        std::optional<std::string> path;
    };
    // An empty PATH between two markers counts as no answer, just like a missing marker, while
    // blanks inside the pair belong to the value.
    const Case cases[] = {
        {"only the probe", "__TMPATH__/usr/bin:/bin__TMPATH__", "/usr/bin:/bin"},
        {"greeting before the markers", "Witaj!\nMiłego dnia\n__TMPATH__/a:/b__TMPATH__", "/a:/b"},
        {"noise after the markers", "__TMPATH__/a__TMPATH__logout\n", "/a"},
        {"one marker only", "__TMPATH__/usr/bin", std::nullopt},
        {"three markers take the first pair", "__TMPATH__/one__TMPATH__/two__TMPATH__", "/one"},
        {"empty PATH", "__TMPATH____TMPATH__", std::nullopt},
        {"trailing blank kept", "__TMPATH__/usr/bin __TMPATH__", "/usr/bin "},
        {"no markers", "bash: command not found", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShellEnvironment::extractPath(c.output), c.path);
    }
}

TEST(ShellEnvironment, LoginShellProfilesChangeThePath)
{
    struct Case {
        const char* name;
        const char* shell;
        const char* profile;
        const char* prefix;
    };
    const Case cases[] = {
        {"sh reads .profile", "/bin/sh", ".profile", "/talvo/sh"},
        {"bash reads .bash_profile", "/bin/bash", ".bash_profile", "/talvo/bash"},
        {"zsh reads .zprofile", "/bin/zsh", ".zprofile", "/talvo/zsh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A missing shell fails the test instead of passing unnoticed, and the other shells are
        // still tried.
        if (::access(c.shell, X_OK) != 0) {
            ADD_FAILURE() << c.shell << " is not installed";
            continue;
        }
        TempFolder home;
        // A greeting on standard output, as many profiles print one.
        home.write(c.profile, std::string("echo 'Dzień dobry'\nexport PATH=") + c.prefix + ":$PATH\n");
        home.write(".zshrc", "");
        auto path = ShellEnvironment::loginPath(c.shell, 10.0, shellEnvironment(home));
        ASSERT_TRUE(path.has_value());
        // Searching backwards from position 0 can match only at the start, so 0 means the path
        // begins with the profile's prefix.
        EXPECT_EQ(path->rfind(std::string(c.prefix) + ":", 0), 0u) << *path;
        EXPECT_EQ(path->find("Dzień"), std::string::npos);
    }
}

TEST(ShellEnvironment, ShellThatNeverReturnsIsStoppedWithItsChildren)
{
    TempFolder home;
    std::string pidFile = home.file("pid");
    // The background sleep's pid goes to the file, then wait keeps the shell inside its profile
    // for 30 seconds, longer than any limit below.
    home.write(".profile", "sleep 30 & echo $! > '" + pidFile + "'\nwait\n");
    // A loaded machine may not reach the profile's second line within a
    // short limit; the limit grows until the shell has reported its child.
    int pid = 0;
    for (double limit : {0.5, 2.0, 10.0}) {
        EXPECT_EQ(ShellEnvironment::loginPath("/bin/sh", limit, shellEnvironment(home)), std::nullopt);
        // Text without a number gives 0, which leads to the next, longer limit.
        pid = std::atoi(TalvoTest::readText(pidFile).c_str());
        if (pid > 1)
            break;
    }
    ASSERT_GT(pid, 1);
    // The sleep is a process of its own and would outlive a shell that was stopped alone.
    EXPECT_TRUE(TalvoTest::waitUntilGone(pid));
}

TEST(ShellEnvironment, UnusableShellGivesNone)
{
    TempFolder home;
    std::string failing = home.write("fake-shell", "#!/bin/sh\necho 'no PATH here'\nexit 1\n", 0755);
    std::string printsPath = home.write("printing-shell", "#!/bin/sh\nprintf '__TMPATH__/x:/y__TMPATH__'\nexit 5\n", 0755);
    EXPECT_EQ(ShellEnvironment::loginPath(home.file("missing-shell"), 10.0), std::nullopt);
    EXPECT_EQ(ShellEnvironment::loginPath("", 10.0), std::nullopt);
    EXPECT_EQ(ShellEnvironment::loginPath(failing, 10.0), std::nullopt);
    EXPECT_EQ(ShellEnvironment::loginPath(printsPath, 10.0), "/x:/y") << "the exit status is not looked at";
}
