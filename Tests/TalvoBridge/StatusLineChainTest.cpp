/*
 * Checks how the user's own status line command is found, run and replaced by a fallback text.
 * Tests write settings files into a temporary folder, search them with userCommand and hand them
 * to render, which runs the command found and returns its output. The commands are real shell
 * lines that write files, fork and sleep, so the outcome also depends on the system's shell and
 * tools. run, drain and fallback are tested on their own too, which separates a fault in one of
 * them from a fault in the search.
 */
#include "TalvoBridge/StatusLineChain.h"

#include "Support/TempFolder.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Json/Json.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace TalvoBridge;
using TalvoTest::TempFolder;

namespace {

// The JSON writer escapes the command, so cases may hold quotes, backslashes and tabs and the file
// still parses back to the same text.
std::string settingsWithCommand(const std::string& command)
{
    TalvoCore::Json::Value settings = {{"statusLine", {{"type", "command"}, {"command", command}}}};
    return TalvoCore::Json::pretty(settings);
}

// The fallback for this input is "Opus · projekt": the display name, then the last component of
// the current folder. The tests below spell that text out, so a change here must be made there
// too.
const std::string kInput = R"({"model":{"display_name":"Opus"},"workspace":{"current_dir":"/home/ala/projekt"}})";

} // namespace

// No project and an empty project both leave just the user's file. With a project the local file
// comes before the shared one, and "/p/" yields "/p/.claude/..." without a doubled slash.
TEST(StatusLineChain, SettingsFilesAreSearchedProjectFirst)
{
    EXPECT_EQ(StatusLineChain::settingsURLs(std::nullopt, "/u/settings.json"),
              std::vector<std::string> {"/u/settings.json"});
    EXPECT_EQ(StatusLineChain::settingsURLs(std::string(), "/u/settings.json"),
              std::vector<std::string> {"/u/settings.json"});
    // The outer parentheses keep the commas of the braced list from being read as separate macro
    // arguments.
    EXPECT_EQ(StatusLineChain::settingsURLs(std::string("/p/"), "/u/settings.json"),
              (std::vector<std::string> {"/p/.claude/settings.local.json", "/p/.claude/settings.json", "/u/settings.json"}));
}

TEST(StatusLineChain, UserCommandOfOneFile)
{
    TempFolder folder;
    // Blanks decide only whether there is a command at all: " \t  " counts as none, yet "  echo
    // x\t" comes back untrimmed. Malformed settings give no command rather than an error.
    struct Case {
        const char* name;
        std::string contents;
        std::optional<std::string> command;
    };
    const Case cases[] = {
        {"plain command", settingsWithCommand("~/bin/line.sh"), "~/bin/line.sh"},
        {"leading and trailing blanks are kept", settingsWithCommand("  echo x\t"), "  echo x\t"},
        {"blanks and tabs only is no command", settingsWithCommand(" \t  "), std::nullopt},
        {"empty command", settingsWithCommand(""), std::nullopt},
        {"the application's own command is skipped", settingsWithCommand("'/opt/Talvomat/bin/talvomat-hook' statusline"),
         std::nullopt},
        {"command that is not a string", R"({"statusLine":{"command":["echo"]}})", std::nullopt},
        {"statusLine that is not an object", R"({"statusLine":"echo x"})", std::nullopt},
        {"not JSON", "{statusLine:", std::nullopt},
        {"top level not an object", R"(["echo"])", std::nullopt},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The running index gives each case a file of its own, so no case can read what an earlier
        // one left.
        std::string path = folder.write("settings" + std::to_string(index++) + ".json", c.contents);
        EXPECT_EQ(StatusLineChain::userCommand(path), c.command);
    }
    EXPECT_EQ(StatusLineChain::userCommand(folder.file("missing.json")), std::nullopt);
}

TEST(StatusLineChain, FirstFileWithACommandWins)
{
    TempFolder folder;
    std::string project = folder.path() + "/projekt";
    // The search meets this file first, skips it because it names the hook, and takes "echo
    // projekt" from the second; the user's file is not reached.
    folder.write("projekt/.claude/settings.local.json", settingsWithCommand("/x/talvomat-hook statusline"));
    folder.write("projekt/.claude/settings.json", settingsWithCommand("echo projekt"));
    std::string user = folder.write("home/settings.json", settingsWithCommand("echo user"));
    auto urls = StatusLineChain::settingsURLs(project, user);
    EXPECT_EQ(StatusLineChain::userCommand(urls), "echo projekt")
        << "a local file naming the hook must be skipped, not end the search";
    // A file that does not exist is passed over in the same way, and the search goes on to the
    // next.
    EXPECT_EQ(StatusLineChain::userCommand(std::vector<std::string> {folder.file("none.json"), user}), "echo user");
}

TEST(StatusLineChain, RenderRunsTheUserCommand)
{
    TempFolder folder;
    struct Case {
        const char* name;
        std::string command;
        std::string expected;
    };
    // The octal escape \377 writes the byte 0xFF, which is never valid UTF-8, so U+FFFD (EF BF BD)
    // is expected in its place. That literal is split before "b" because b is a hex digit and
    // would otherwise be taken into the \xBD escape.
    const Case cases[] = {
        {"output is printed with its trailing newline", "printf 'Linia statusu\\n'", "Linia statusu\n"},
        {"no output is an empty line, not the fallback", "true", ""},
        {"a failing command's output still counts", "printf 'pół'; exit 3", "pół"},
        {"standard input holds exactly the input bytes", "cat", kInput},
        {"invalid UTF-8 is replaced", "printf 'a\\377b'", "a\xEF\xBF\xBD" "b"},
        {"the recursion guard is set for the command", "printf \"$TALVOMAT_STATUSLINE\"", "1"},
        {"standard error is not part of the line", "echo błąd >&2; printf ok", "ok"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string settings = folder.write("s" + std::to_string(index++) + ".json", settingsWithCommand(c.command));
        // The last argument is the environment the guard is looked up in; empty means no guard is
        // set and the command may run.
        EXPECT_EQ(StatusLineChain::render(kInput, settings, {}), c.expected);
    }
}

TEST(StatusLineChain, RenderFallsBackWithoutACommand)
{
    TempFolder folder;
    // The command creates this file when it runs, so its absence shows that nothing was started,
    // which the returned text alone could not.
    std::string marker = folder.file("ran");
    std::string settings = folder.write("settings.json", settingsWithCommand("touch '" + marker + "'; echo ran"));

    EXPECT_EQ(StatusLineChain::render(kInput, std::vector<std::string> {}, {}), "Opus · projekt");
    EXPECT_EQ(StatusLineChain::render(kInput, folder.file("missing.json"), {}), "Opus · projekt");
    EXPECT_EQ(StatusLineChain::render(kInput, settings, {{"TALVOMAT_STATUSLINE", ""}}), "Opus · projekt")
        << "the guard stops the chain, whatever its value";
    EXPECT_FALSE(TalvoCore::Files::exists(marker)) << "the user's command ran despite the guard";
}

TEST(StatusLineChain, HangingCommandGivesTheFallbackAndIsKilled)
{
    TempFolder folder;
    std::string pidFile = folder.file("pid");
    // The shell records the pid of its background sleep, prints "late" and then waits. Output that
    // came before the limit is dropped with the rest, so the fallback is expected and not "late".
    std::string settings = folder.write(
        "settings.json", settingsWithCommand("sleep 30 & echo $! > '" + pidFile + "'; printf late; wait"));
    EXPECT_EQ(StatusLineChain::render(kInput, settings, {}), "Opus · projekt");
    int pid = std::atoi(TalvoTest::readText(pidFile).c_str());
    // atoi gives 0 for an empty file or one without a number; stopping here keeps the wait below
    // from watching a process that is not the sleep.
    ASSERT_GT(pid, 1);
    EXPECT_TRUE(TalvoTest::waitUntilGone(pid)) << "the command's background process outlived the time limit";
}

TEST(StatusLineChain, RunGivesNoneWhenTheLimitPasses)
{
    // Output that fills the pipe does not help a command that never ends.
    EXPECT_EQ(StatusLineChain::run("head -c 102400 /dev/zero; sleep 5", "", 0.3), std::nullopt);
    EXPECT_EQ(StatusLineChain::run("sleep 5", "", 0.3), std::nullopt);
    EXPECT_EQ(StatusLineChain::run("printf szybko", "", 5.0), "szybko");
}

TEST(StatusLineChain, DrainReadsWhatIsThereWithoutWaiting)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // At 64 KiB a piece this makes three full pieces (196,608 bytes) and a rest of 3,392, so a
    // drain that stops after one read fails.
    std::string bytes(200'000, 'z');
    // More than one 64 KiB piece, but within what the pipe can hold after a resize.
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    // Nobody reads yet, so this write would block for good if the pipe had kept a smaller
    // capacity.
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(StatusLineChain::drain(fds[0]), bytes);
    EXPECT_EQ(StatusLineChain::drain(fds[0]), "") << "an open but empty pipe must not block";
    ::close(fds[1]);
    // With the writing end closed the read meets end of file, which gives the same empty text as a
    // pipe that is merely empty.
    EXPECT_EQ(StatusLineChain::drain(fds[0]), "");
    ::close(fds[0]);
}

TEST(StatusLineChain, FallbackText)
{
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // The separator appears just when both parts are there. A part of the wrong type drops out
    // alone: a display name of 4 still leaves the folder "x".
    const Case cases[] = {
        {"model and folder", kInput, "Opus · projekt"},
        {"model only", R"({"model":{"display_name":"Sonnet 4.5"}})", "Sonnet 4.5"},
        {"folder only", R"({"workspace":{"current_dir":"/a/b/"}})", "b"},
        {"ill-typed values are skipped", R"({"model":{"display_name":4},"workspace":{"current_dir":"/x"}})", "x"},
        {"neither", R"({"session_id":"abc"})", "Talvomat"},
        {"not JSON", "Talvomat?", "Talvomat"},
        {"not an object", "[1,2]", "Talvomat"},
        {"empty input", "", "Talvomat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatusLineChain::fallback(c.input), c.expected);
    }
}
