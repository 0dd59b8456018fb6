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
    FolderTrust trust(config, temp.path() + "/dom");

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
    TalvoCore::Files::createDirectories(project + "/podfolder");
    const std::string config = temp.path() + "/.claude.json";
    FolderTrust trust(config, temp.path() + "/dom");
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

// A folder is judged by where it is, not by how it is spelled; a yes in the
// home folder covers that folder alone, for this run, however it was given.
TEST(FolderTrust, JudgesResolvedFoldersAndKeepsTheHomeFoldersYesToItself)
{
    TempFolder temp;
    const std::string root = temp.path();
    const std::string home = root + "/dom";
    for (const char* folder : {"/dom/Downloads/evil", "/dom/projekt/src", "/zaufany/src", "/evil", "/inny"})
        TalvoCore::Files::createDirectories(root + folder);
    ASSERT_EQ(::symlink(home.c_str(), (root + "/skrot-do-domu").c_str()), 0);
    ASSERT_EQ(::symlink((root + "/evil").c_str(), (root + "/zaufany/link-to-evil").c_str()), 0);
    ASSERT_EQ(::symlink((root + "/inny").c_str(), (root + "/skrot-do-innego").c_str()), 0);
    // Claude Code recorded one folder as it is and one through a link.
    const std::string config = temp.write(".claude.json", R"({"projects": {
        ")" + root + R"(/zaufany": {"hasTrustDialogAccepted": true},
        ")" + root + R"(/skrot-do-innego": {"hasTrustDialogAccepted": true}}})");
    FolderTrust trust(config, home);
    EXPECT_FALSE(trust.isTrusted(home));

    // The yes given in the home folder, spelled through a link to it, and
    // one given in a project below it.
    trust.accept(root + "/skrot-do-domu");
    trust.accept(home + "/projekt");

    const std::pair<std::string, bool> cases[] = {
        {home, true},
        {home + "/", true},
        {root + "/skrot-do-domu", true},
        {home + "/Downloads", false},
        {home + "/Downloads/evil", false},
        {root + "/skrot-do-domu/Downloads/evil", false},
        {home + "/projekt", true},
        {home + "/projekt/src", true},
        {home + "/projekt/../Downloads/evil", false},
        {root + "/zaufany/src", true},
        {root + "/zaufany/link-to-evil", false},
        {root + "/zaufany/../evil", false},
        {root + "/zaufany/nie-ma", false},
        {root + "/inny", true},
        {root + "/skrot-do-innego", true},
        {root + "/evil", false},
    };
    for (const auto& [folder, expected] : cases)
        EXPECT_EQ(trust.isTrusted(folder), expected) << folder;

    // The next run asks again in the home folder.
    FolderTrust nextRun(config, home);
    EXPECT_FALSE(nextRun.isTrusted(home));
    EXPECT_FALSE(nextRun.isTrusted(home + "/projekt"));
    EXPECT_TRUE(nextRun.isTrusted(root + "/zaufany"));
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
