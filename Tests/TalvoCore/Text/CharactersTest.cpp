/*
 * Checks that text is cut into user-perceived characters, so a letter with its accent, a CR LF
 * pair, a flag or a joined emoji family comes back as one piece. The pieces are views into the
 * input, which has to outlive them.
 */
#include "TalvoCore/Text/Unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TalvoCore;

TEST(TextCharacters, SplitsIntoGraphemeClustersAsViews)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"ASCII", "ab", {"a", "b"}},
        {"NFD accent joins its letter", "e\u0301x", {"e\u0301", "x"}},
        {"CR LF is one character", "a\r\nb", {"a", "\r\n", "b"}},
        {"family emoji is one character", "\U0001F468\u200D\U0001F469\u200D\U0001F467!",
         {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "!"}},
        {"flag is one character", "\U0001F1F5\U0001F1F1", {"\U0001F1F5\U0001F1F1"}},
        {"Polish letters", "żółw", {"ż", "ó", "ł", "w"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto views = Text::characters(c.text);
        // Copied into strings so that gtest can compare and print the pieces.
        EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), c.expected);
    }
    // Invalid bytes neither vanish nor get rewritten: the views cover the text.
    const std::string broken = "a\xff\xfe" "b";
    // Joining the pieces leaves open how the invalid bytes are grouped and checks only that none
    // is lost, altered or reordered.
    std::string joined;
    for (auto view : Text::characters(broken))
        joined += view;
    EXPECT_EQ(joined, broken);
}
