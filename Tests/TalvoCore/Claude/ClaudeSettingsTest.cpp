/*
 * The settings document that registers the hook program is checked at each stage: its exact text,
 * its parsed structure, the shell quoting of the hook's path, and the registered commands run by a
 * real shell. The last tests cover writing that document to disk and finding the hook's path.
 * ClaudeSettings::data builds the text from a path alone, so most tests compare against it or
 * parse it, and the write tests expect the file to hold just what it returns.
 */
#include "TalvoCore/Claude/ClaudeSettings.h"

#include "TalvoCore/Claude/HookEvent.h"
#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Process/Process.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace TalvoCore;
using namespace TalvoCore::Claude;

namespace {

// The space and the single quote test the shell quoting, and the double quotes must in addition be
// escaped in JSON.
const char* kQuotedPath = "/opt/My Apps/Talvo's \"hook\"/talvomat-hook";

std::string goldenFile(const char* name)
{
    // __FILE__ is relative to the build folder under Ninja, not to where ctest runs.
    auto path = std::filesystem::path(TALVO_TEST_SOURCE_DIR) / "Claude" / "golden" / name;
    auto bytes = Files::readFile(path.string(), 1 << 20);
    // A file that can't be read becomes a text naming its path, so the comparison fails with that
    // path in its message.
    return bytes.value_or("(missing golden file " + path.string() + ")");
}

TEST(ClaudeSettingsTest, DocumentMatchesGoldenBytes)
{
    EXPECT_EQ(ClaudeSettings::data(kQuotedPath), goldenFile("claude-settings-quoted-path.json"));
    // Two calls must give the same bytes, because a write is skipped when the file already equals
    // the document.
    EXPECT_EQ(ClaudeSettings::data(kQuotedPath), ClaudeSettings::data(kQuotedPath));
}

TEST(ClaudeSettingsTest, DocumentShape)
{
    auto document = Json::parseObject(ClaudeSettings::data("/usr/lib/talvomat/bin/talvomat-hook"));
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(document->size(), 2u);
    const Json::Value& hooks = document->at("hooks");
    // The loop below looks up known events only, so it is this count that would reveal an extra
    // entry.
    ASSERT_EQ(hooks.size(), 10u);
    ASSERT_TRUE(hooks.contains("PermissionRequest"));
    int withMatcher = 0;
    for (HookEvent event : kHookEvents) {
        SCOPED_TRACE(wireName(event));
        const Json::Value& groups = hooks.at(std::string(wireName(event)));
        ASSERT_TRUE(groups.is_array());
        ASSERT_EQ(groups.size(), 1u);
        const Json::Value& group = groups[0];
        ASSERT_EQ(group.at("hooks").size(), 1u);
        const Json::Value& command = group.at("hooks")[0];
        EXPECT_EQ(command.at("command"), "'/usr/lib/talvomat/bin/talvomat-hook' event");
        EXPECT_EQ(command.at("type"), "command");
        // The type is checked apart from the value, since a JSON number 5.0 would also compare
        // equal to 5.
        EXPECT_TRUE(command.at("timeout").is_number_integer());
        EXPECT_EQ(command.at("timeout"), 5);
        EXPECT_EQ(group.contains("matcher"), isToolEvent(event));
        if (group.contains("matcher")) {
            ++withMatcher;
            EXPECT_EQ(group.at("matcher"), "*");
        }
    }
    // The loop compares each matcher with isToolEvent, so a mistake in that function could pass
    // unseen. The fixed count of 5 does not depend on it.
    EXPECT_EQ(withMatcher, 5);
    const Json::Value& statusLine = document->at("statusLine");
    EXPECT_EQ(statusLine.at("command"), "'/usr/lib/talvomat/bin/talvomat-hook' statusline");
    EXPECT_TRUE(statusLine.at("padding").is_number_integer());
    EXPECT_EQ(statusLine.at("padding"), 0);
    EXPECT_EQ(statusLine.at("type"), "command");
}

// Inside single quotes the shell takes everything literally except a single quote. For it's the
// result is 'it', an escaped quote and 's', which the shell joins into one word. An empty text
// must still give a pair of quotes, or the word would vanish from the command.
TEST(ClaudeSettingsTest, QuotingIsOneShellWord)
{
    struct Case {
        const char* name;
        const char* text;
        const char* quoted;
    };
    const Case cases[] = {
        {"plain", "/a/b", "'/a/b'"},
        {"spaces need only the quotes", "/My Apps/hook", "'/My Apps/hook'"},
        {"a single quote is closed, escaped and reopened", "it's", "'it'\\''s'"},
        {"empty", "", "''"},
        {"shell syntax stays literal", "$(rm -rf ~) `x` \\ \"y\"", "'$(rm -rf ~) `x` \\ \"y\"'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClaudeSettings::shellQuote(c.text), c.quoted);
    }
}

// Claude Code runs the registered command through a shell: prove that a hook
// in a folder with spaces, quotes and shell syntax runs with the right argument.
TEST(ClaudeSettingsTest, RegisteredCommandRunsTheHookThroughAShell)
{
    TalvoTest::TempFolder root;
    const std::string folder = root.path() + "/Talvo's \"app\" $(echo x) dir";
    Files::createDirectories(folder);
    const std::string hook = folder + "/talvomat-hook";
    {
        // The stream's scope ends before the script runs: closing it writes out the buffer, and
        // Linux refuses to execute a file still open for writing.
        std::ofstream script(hook);
        // The script prints its own path and first argument with no line break, so the output can
        // be compared exactly. A path split or expanded by the shell would not reach this script.
        script << "#!/bin/sh\nprintf '%s|%s' \"$0\" \"$1\"\n";
    }
    ::chmod(hook.c_str(), 0755);

    auto document = Json::parseObject(ClaudeSettings::data(hook));
    ASSERT_TRUE(document.has_value());
    const std::string eventCommand = document->at("hooks").at("Stop")[0].at("hooks")[0].at("command");
    const std::string statusCommand = document->at("statusLine").at("command");
    for (const auto& [command, argument] : {std::pair{eventCommand, "event"}, std::pair{statusCommand, "statusline"}}) {
        SCOPED_TRACE(argument);
        Process::Options options;
        options.arguments = {"/bin/sh", "-c", command};
        options.timeout = 120;
        auto result = Process::run(options);
        EXPECT_TRUE(result.succeeded()) << result.standardError;
        EXPECT_EQ(result.standardOutput, hook + "|" + argument);
    }
}

TEST(ClaudeSettingsTest, WriteReplacesTheFileWhole)
{
    TalvoTest::TempFolder root;
    // The test does not create the support folder, so the first write has to.
    const std::string path = root.path() + "/support/claude-settings.json";
    ClaudeSettings::write(path, "/old/talvomat-hook");
    ClaudeSettings::write(path, kQuotedPath);
    EXPECT_EQ(Files::readFile(path, 1 << 20), ClaudeSettings::data(kQuotedPath));
}

TEST(ClaudeSettingsTest, AnEqualFileIsNotRewritten)
{
    TalvoTest::TempFolder root;
    const std::string path = root.path() + "/support/claude-settings.json";
    ClaudeSettings::write(path, kQuotedPath);
    struct stat first {};
    ASSERT_EQ(::stat(path.c_str(), &first), 0);
    ClaudeSettings::write(path, kQuotedPath);
    struct stat second {};
    ASSERT_EQ(::stat(path.c_str(), &second), 0);
    // A rewrite renames a new file into place: another inode.
    EXPECT_EQ(first.st_ino, second.st_ino);

    ClaudeSettings::write(path, "/other/talvomat-hook");
    struct stat third {};
    ASSERT_EQ(::stat(path.c_str(), &third), 0);
    // This shows that the inode comparison does notice a rewrite. The old file still exists while
    // its replacement is made, so the new one can't get the same number.
    EXPECT_NE(third.st_ino, first.st_ino);
    EXPECT_EQ(Files::readFile(path, 1 << 20), ClaudeSettings::data("/other/talvomat-hook"));
}

// The link /proc/self/exe is resolved to the running test program, and the hook is expected in the
// same folder. Only the path is compared, so no hook has to exist there.
TEST(ClaudeSettingsTest, HookBinaryLiesBesideTheRunningExecutable)
{
    const std::string hook = ClaudeSettings::hookBinaryBesideExecutable();
    EXPECT_EQ(hook, (std::filesystem::canonical("/proc/self/exe").parent_path() / "talvomat-hook").string());
}

} // namespace
