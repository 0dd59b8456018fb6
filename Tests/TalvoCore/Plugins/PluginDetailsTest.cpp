/*
 * Feeds hand-written plugin listings to PluginDetails::parse and compares the resulting fields
 * with what the text should yield. The first test covers the sections as a whole and how repeated
 * lines replace each other, the second goes through spellings of the token estimate one line at a
 * time. Parsing has no error result: text with nothing usable gives a default PluginDetails.
 */
#include "TalvoCore/Plugins/PluginDetails.h"

#include <gtest/gtest.h>

using TalvoCore::Plugins::PluginDetails;

namespace {

TEST(PluginDetailsParse, SectionsAndEstimate)
{
    // The broken "Skills (brak nawiasu" line comes after the good one on purpose: without a
    // closing bracket it must not count as a section, or it would replace pdf and docx. A
    // description after two blanks is cut, so "/b  opis" gives "/b".
    std::string text = "Plugin: pdf@anthropic\r\n"
                       "  Skills (2) pdf, docx\n"
                       "Agents (1) recenzent  Sprawdza kod\n"
                       "Commands (3) /a, /b  opis, /c\n"
                       "Hooks (0)\n"
                       "MCP servers (1)   serwer-plikow  \n"
                       "Skills (brak nawiasu\n"
                       "Always-on: ~1.2k tokens\n";
    PluginDetails details = PluginDetails::parse(text);
    EXPECT_EQ(details.skills, (std::vector<std::string> {"pdf", "docx"}));
    EXPECT_EQ(details.agents, std::vector<std::string> {"recenzent"});
    EXPECT_EQ(details.commands, (std::vector<std::string> {"/a", "/b", "/c"}));
    EXPECT_TRUE(details.hooks.empty());
    EXPECT_EQ(details.mcpServers, std::vector<std::string> {"serwer-plikow"});
    EXPECT_EQ(details.alwaysOnTokens, 1200);

    // A repeated section replaces the earlier list and is not appended to it.
    EXPECT_EQ(PluginDetails::parse("Skills (1) a\nSkills (1) b\n").skills, std::vector<std::string> {"b"});
    EXPECT_EQ(PluginDetails::parse("Always-on: 850 tokens\nAlways-on: dużo\n").alwaysOnTokens, std::nullopt)
        << "a later unreadable estimate replaces the earlier one";
    EXPECT_EQ(PluginDetails::parse("nic tu nie ma"), PluginDetails {});
}

TEST(PluginDetailsParse, TokenNumbers)
{
    struct Case {
        const char* line;
        std::optional<std::int64_t> tokens;
    };
    // The suffix k multiplies by 1000 and the fraction is then cut, not rounded: 1.9999k is 1999.9
    // and gives 1999. 1e16k would be 1e19, above the largest int64 of about 9.2e18, so it gives no
    // value.
    const Case cases[] = {
        {"Always-on: ~1.2k tokens", 1200},
        {"Always-on: 850 tokens", 850},
        {"Always-on: 2K", 2000},
        {"Always-on: dużo", std::nullopt},
        {"Always-on: +850", 850},
        {"Always-on: -3", -3},
        {"Always-on: .5k", 500},
        {"Always-on: 1.9999k", 1999},
        {"Always-on: 1e3k", 1000000},
        {"Always-on: 1e400k", std::nullopt},
        {"Always-on: 1e16k", std::nullopt},
        {"Always-on: infk", std::nullopt},
        {"Always-on: nank", std::nullopt},
        {"Always-on: 0x10k", std::nullopt},
        {"Always-on: 0x10", std::nullopt},
        {"Always-on: +-5", std::nullopt},
        {"Always-on: k", std::nullopt},
        {"Always-on: 99999999999999999999", std::nullopt},
        {"Always-on:~ 3k", std::nullopt}, // "~" goes after the trim, leaving a space first
    };
    for (const auto& c : cases)
        EXPECT_EQ(PluginDetails::parse(c.line).alwaysOnTokens, c.tokens) << c.line;
}

} // namespace
