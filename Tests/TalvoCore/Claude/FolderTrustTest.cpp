#include "TalvoCore/Claude/FolderTrust.h"
#include "TalvoCore/Files/FileIO.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

using TalvoCore::Claude::FolderTrust;
using TalvoTest::TempFolder;

TEST(FolderTrust, ReadsClaudeCodesRecordForTheFolderAndEverythingBelow)
{
    TempFolder temp;
    const std::string project = temp.path() + "/projekt";
    TalvoCore::Files::createDirectories(project + "/src/deep");
    TalvoCore::Files::createDirectories(temp.path() + "/inny");
    TalvoCore::Files::createDirectories(temp.path() + "/projekt-sesje");
    const std::string config = temp.write(".claude.json", R"({"projects": {
        ")" + project + R"(/": {"hasTrustDialogAccepted": true, "allowedTools": []},
        ")" + temp.path() + R"(/inny": {"hasTrustDialogAccepted": false},
        "wzgledny": {"hasTrustDialogAccepted": true},
        ")" + temp.path() + R"(/tekst": {"hasTrustDialogAccepted": "true"}}})");
    ASSERT_EQ(::symlink(project.c_str(), (temp.path() + "/skrot").c_str()), 0);
    FolderTrust trust(config);

    const std::pair<std::string, bool> cases[] = {
        {project, true},
        {project + "/", true},
        {project + "/src/deep", true},
        {temp.path() + "/skrot/src", true},       // through a link, resolved
        {temp.path() + "/projekt-sesje", false},  // a name that only begins alike
        {temp.path() + "/inny", false},           // recorded as refused
        {temp.path() + "/tekst", false},          // not a boolean
        {temp.path(), false},                     // the trust reaches down, not up
        {"wzgledny", false},
        {"", false},
    };
    for (const auto& [folder, expected] : cases)
        EXPECT_EQ(trust.isTrusted(folder), expected) << folder;
}

TEST(FolderTrust, SeesARecordWrittenLaterAndTheAnswersGivenInPanes)
{
    TempFolder temp;
    const std::string project = temp.path() + "/projekt";
    TalvoCore::Files::createDirectories(project);
    const std::string config = temp.path() + "/.claude.json";
    FolderTrust trust(config);
    EXPECT_FALSE(trust.isTrusted(project));  // no file yet

    temp.write(".claude.json", "{nie json");
    EXPECT_FALSE(trust.isTrusted(project));

    // Claude Code replaces its file when it records an answer.
    TalvoCore::Files::atomicWrite(config, R"({"projects":{")" + project + R"(":{"hasTrustDialogAccepted":true}}})");
    EXPECT_TRUE(trust.isTrusted(project));
    TalvoCore::Files::atomicWrite(config, R"({"projects":{}})");
    EXPECT_FALSE(trust.isTrusted(project));

    // The home folder's answer is never recorded: the pane's answer counts.
    trust.accept(project);
    EXPECT_TRUE(trust.isTrusted(project + "/podfolder"));
    EXPECT_FALSE(trust.isTrusted(temp.path()));
}

TEST(FolderTrust, FindsClaudeCodesConfigurationFile)
{
    TempFolder temp;
    const std::string home = temp.path() + "/home";
    TalvoCore::Files::createDirectories(home + "/.claude");
    EXPECT_EQ(FolderTrust::configFile({{"HOME", home}}), home + "/.claude.json");
    EXPECT_EQ(FolderTrust::configFile({{"HOME", home}, {"CLAUDE_CONFIG_DIR", ""}}), home + "/.claude.json");
    EXPECT_EQ(FolderTrust::configFile({{"HOME", home}, {"CLAUDE_CONFIG_DIR", temp.path() + "/cc"}}),
              temp.path() + "/cc/.claude.json");
    temp.write("home/.claude/.config.json", "{}");
    EXPECT_EQ(FolderTrust::configFile({{"HOME", home}}), home + "/.claude/.config.json");
}
