/*
 * Covers the text helpers that work on user-perceived characters, white space, line breaks, UTF-8
 * validity and search folding, along with number formatting and parsing that must ignore the
 * locale. Where a function has a faster route, its result is compared with a slower composition of
 * simpler functions, such as trimming first and cutting afterwards. The sample texts put
 * multi-byte and joining characters at the places where such a route could go wrong.
 */
#include "TalvoCore/Text/GraphemeClusters.h"
#include "TalvoCore/Text/NumberText.h"
#include "TalvoCore/Text/Unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace TalvoCore;

// The ellipsis takes one of the allowed characters, so "abcdef" with limit 4 keeps three letters.
// Text exactly at the limit is returned as it is, and limit 0 gives no ellipsis either.
TEST(Unicode, CountsAndCutsGraphemeClusters)
{
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    const Case cases[] = {
        {"short text unchanged", "abc", 3, "abc"},
        {"cut keeps limit-1 and adds ellipsis", "abcdef", 4, "abc…"},
        {"family emoji is one character", "👨‍👩‍👧xyz", 2, "👨‍👩‍👧…"},
        {"combining accent stays with its letter", "e\u0301e\u0301e\u0301", 2, "e\u0301…"},
        {"zero limit gives nothing", "abc", 0, ""},
        {"polish letters count once", "zażółć", 6, "zażółć"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text::truncateWithEllipsis(c.text, c.limit), c.expected);
    }
    EXPECT_EQ(Text::characterCount("👨‍👩‍👧🇵🇱a"), 3u);
    EXPECT_EQ(Text::prefixCharacters("👨‍👩‍👧🇵🇱a", 2), "👨‍👩‍👧🇵🇱");
}

TEST(Unicode, TrimsTwoDifferentSets)
{
    EXPECT_EQ(Text::trimWhitespaceAndNewlines(" \t\n\u00A0x y\u2028\r\n"), "x y");
    // A line feed is outside this set, so trimming from the right removes the last space and stops
    // there, leaving "x\n".
    EXPECT_EQ(Text::trimSpacesAndTabs(" \t\u00A0x\n "), "x\n");
    EXPECT_EQ(Text::trimSpacesAndTabs("\u3000 y \u2003"), "y");
}

TEST(Unicode, SplitsOnEveryLineBreakAndDropsEmptyPieces)
{
    // The literal is split before the e, which would otherwise be read as another hex digit of
    // \x0C.
    auto lines = Text::splitLines("a\r\nb\u0085c\u2028\u2029d\x0B\x0C" "e\n\n");
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST(Unicode, DecodesInvalidUtf8WithReplacementCharacters)
{
    // C3 announces a two-byte sequence but b cannot continue it, so only C3 is replaced and b
    // survives.
    EXPECT_EQ(Text::decodeUtf8Lossy("a\xC3" "b"), "a\uFFFD" "b");
    EXPECT_EQ(Text::decodeUtf8Lossy("\xF0\x9F\x98"), "\uFFFD") << "one maximal subpart, one U+FFFD";
    EXPECT_EQ(Text::decodeUtf8Lossy("\xFF\xFE"), "\uFFFD\uFFFD");
    EXPECT_EQ(Text::decodeUtf8Lossy("ok \uFFFD ż"), "ok \uFFFD ż");
    // These three bytes would encode U+D800.
    EXPECT_FALSE(Text::isValidUtf8("\xED\xA0\x80")) << "surrogates are not UTF-8";
}

TEST(Unicode, ValidityIsCheckedAtEveryOffsetOfAnAsciiRun)
{
    // ASCII runs are stepped over 16 bytes at a time: a sequence anywhere in
    // or after such a run, across a step's end too, is still judged.
    const struct {
        const char* sequence;
        bool valid;
    } cases[] = {{"\xC5\x82", true}, {"\xF0\x9F\x98\x80", true}, {"\xC5", false}, {"\xED\xA0\x80", false}, {"\x80", false}};
    for (const auto& c : cases) {
        // Sliding the sequence from offset 0 to 40 makes it start on, end on and straddle the 16
        // and 32 byte marks.
        for (std::size_t at = 0; at <= 40; ++at) {
            std::string text = std::string(at, 'a') + c.sequence + std::string(40 - at, 'b');
            EXPECT_EQ(Text::isValidUtf8(text), c.valid) << at;
            // Cut right behind the sequence, so a lone \xC5 is also judged when the text ends
            // there and not only when a letter follows.
            EXPECT_EQ(Text::isValidUtf8(text.substr(0, at + std::strlen(c.sequence))), c.valid) << at;
        }
    }
}

TEST(Unicode, TrimmedPrefixIsThePrefixOfTheTrimmedText)
{
    // White space of one, two and three bytes at both ends, a cluster that
    // joins at the end, and texts past the window the cut looks through.
    const std::string texts[] = {
        "  zażółć \t\n", "\u3000abc\u2028\u00A0 ", "e\u0301 \u3000", "ab\r\n", "   ", "", "x\u2003\u2003y \u0085",
        std::string(5000, 'a') + "   ", " " + std::string(700, 'b') + "\u3000" + std::string(5000, ' '),
        std::string(4999, 'c') + "\u00e9\u0301  ",
    };
    for (const std::string& text : texts) {
        for (std::size_t count : {0, 1, 2, 3, 5, 8, 600, 700, 5000, 6000}) {
            SCOPED_TRACE(std::to_string(text.size()) + " " + std::to_string(count));
            EXPECT_EQ(Text::trimmedPrefixCharacters(text, count),
                      Text::prefixCharacters(Text::trimWhitespaceAndNewlines(text), count));
        }
    }
}

TEST(Unicode, FoldsForSearchAndRemovesDiacritics)
{
    EXPECT_EQ(Text::searchFold("ZAŻÓŁĆ Gęślą"), "zazolc gesla");
    // Ł has no canonical decomposition into L and a mark, so it stays here, while searchFold above
    // does turn it into l.
    EXPECT_EQ(Text::removingDiacritics("Łódź"), "Łodz");
    EXPECT_EQ(Text::lowercased("ĄĘ İ"), "ąę i̇");
}

TEST(NumberText, IsLocaleIndependent)
{
    // Polish writes a decimal comma, so formatting or parsing that followed the C locale would
    // give "1,00" and accept "1,5".
    std::setlocale(LC_ALL, "pl_PL.UTF-8");
    // The double nearest to 1.005 lies slightly below it, hence 1.00; 2.5 is exact, and the tie
    // goes to the even 2.
    EXPECT_EQ(Text::fixed(1.005, 2), "1.00") << "rounds the binary value like printf";
    EXPECT_EQ(Text::fixed(2.5, 0), "2");
    EXPECT_EQ(Text::fixed(12.345, 1), "12.3");
    EXPECT_EQ(Text::parseDouble("1.5"), 1.5);
    EXPECT_EQ(Text::parseDouble("1,5"), std::nullopt);
    EXPECT_EQ(Text::parseDouble(" 1"), std::nullopt);
    EXPECT_EQ(Text::parseInteger("-42"), -42);
    // A value too large for the integer type is reported as no value, not clamped or wrapped.
    EXPECT_EQ(Text::parseInteger("99999999999999999999"), std::nullopt);
    // The locale belongs to the whole process, so it is put back for the tests that run later.
    std::setlocale(LC_ALL, "C");
}

TEST(Unicode, StandaloneCodePointsCountAsTheClusterRulesDo)
{
    // Counting and cutting skip the cluster rules while the code points stand
    // alone; each case puts something that joins or breaks differently right
    // after such a run, at its start or at its end.
    const std::string texts[] = {
        "zażółć gęślą jaźń", "ae\u0301b", "e\u0301", "abc\u0301", "ab\r\ncd", "\r\n", "ab\rc",
        "x👨‍👩‍👧y", "ł🇵🇱🇵🇱", "a\xC5", "a\xFF" "b", "\xC5\x82\xCC\x81z", "©\u200D©", "tab\tand\nline",
        "ʼa\u0308", "",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        std::vector<std::size_t> ends;
        for (std::size_t i = 0; i < text.size();) {
            i = Text::nextClusterEnd(text, i);
            ends.push_back(i);
        }
        EXPECT_EQ(Text::characterCount(text), ends.size());
        if (!Text::isValidUtf8(text))
            continue; // prefixCharacters repairs the text first
        for (std::size_t count = 0; count <= ends.size() + 1; ++count) {
            std::size_t end = count == 0 || ends.empty() ? 0 : ends[std::min(count, ends.size()) - 1];
            EXPECT_EQ(Text::prefixCharacters(text, count), text.substr(0, end)) << count;
        }
    }
}
