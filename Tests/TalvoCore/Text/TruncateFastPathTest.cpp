/*
 * Compares truncateWithEllipsis with a plain reference that counts the characters and then cuts a
 * prefix. Fixed rows place joining sequences right at the cut, and random strings mix characters
 * that stand alone with ones that join their neighbours. Both functions must return identical
 * bytes.
 */
#include "TalvoCore/Text/Unicode.h"

#include <gtest/gtest.h>

#include <random>

using namespace TalvoCore;

namespace {

// The cut computed with the break iterator alone.
std::string referenceCut(const std::string& text, std::size_t limit)
{
    if (Text::characterCount(text) <= limit)
        return text;
    if (limit == 0)
        return {};
    // The ellipsis counts as one character, so limit - 1 leaves room for it: "abc" with limit 1
    // becomes just "…".
    return Text::prefixCharacters(text, limit - 1) + "…";
}

} // namespace

// Text made only of code points that stand alone is cut without a break
// iterator; these rows sit right at the edge of that shortcut.
TEST(UnicodeTruncate, ShortcutAgreesWithTheBreakIterator)
{
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
    };
    // With limit 80 the cut falls after character 79. A run of 79 letters puts the next cluster
    // just past the cut, where it must vanish whole; a run of 78 makes the cluster the last one
    // kept, so its combining mark or line feed must stay with it.
    const Case cases[] = {
        {"plain ASCII past the limit", std::string(100, 'a'), 80},
        {"Polish letters past the limit", "zażółć gęślą jaźń zażółć gęślą jaźń", 10},
        {"a combining mark right after the cut", std::string(79, 'a') + "e\u0301" + std::string(5, 'b'), 80},
        {"a combining mark on the last kept letter", std::string(78, 'a') + "e\u0301" + std::string(5, 'b'), 80},
        {"CR LF at the cut is one character", std::string(78, 'a') + "\r\n" + std::string(5, 'b'), 80},
        {"a flag pair at the cut", std::string(79, 'a') + "🇵🇱" + "xy", 80},
        {"a Devanagari spacing mark at the cut", std::string(79, 'a') + "कि" + "xy", 80},
        {"an emoji ZWJ sequence at the cut", std::string(79, 'a') + "👨‍👩‍👧" + "xy", 80},
        {"exactly limit + 1 plain characters", std::string(81, 'z'), 80},
        {"limit one", "abc", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text::truncateWithEllipsis(c.text, c.limit), referenceCut(c.text, c.limit));
    }
}

TEST(UnicodeTruncate, RandomTextAgreesWithTheBreakIterator)
{
    const char* pieces[] = {"a", "Z", " ", "\t", "ł", "é", "\u00A0", "\u02C6", "\r", "\n", "\u0301", "\u200D",
                            "👍", "🇵", "🇱", "\u1100", "\u1161", "ि", "क", "\x7F"};
    std::mt19937 random(12345);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        std::size_t length = random() % 40;
        for (std::size_t i = 0; i < length; ++i)
            text += pieces[random() % std::size(pieces)];
        // Limits from 0 to 19 against 0 to 39 pieces exercise the zero limit, texts returned
        // unchanged and texts that are cut.
        std::size_t limit = random() % 20;
        SCOPED_TRACE(text);
        ASSERT_EQ(Text::truncateWithEllipsis(text, limit), referenceCut(text, limit)) << "limit " << limit;
    }
}
