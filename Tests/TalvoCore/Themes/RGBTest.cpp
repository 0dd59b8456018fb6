/*
 * Runs a table of texts through Themes::RGB::parse and compares each result, a colour or a
 * refusal, with the expected one.
 */
#include "TalvoCore/Themes/RGB.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace TalvoCore;

namespace {

struct ParseCase {
    const char* name;
    std::string text;
    // An empty optional means that parse must refuse the text.
    std::optional<Themes::RGB> expected;
};

} // namespace

TEST(RGB, ParseAcceptsOnlySixHexDigitsWithOptionalHashAndBlanks)
{
    // The channels in decimal: a1 = 161, b2 = 178, c3 = 195.
    const Themes::RGB a1b2c3{161, 178, 195};
    // Rows such as +a1b2c and a1 2c3 are exactly six characters long, so a check of the length
    // alone would let them through; the characters themselves must be hex digits.
    const ParseCase cases[] = {
        {"canonical lower case", "#1f2028", Themes::RGB{0x1f, 0x20, 0x28}},
        {"mixed case with blanks around", "  #A1b2C3\t", a1b2c3},
        {"without hash and blanks", "A1b2C3", a1b2c3},
        {"no-break space and ideographic space are blanks", "\u00A0#a1b2c3\u3000", a1b2c3},
        {"extremes", "#00ff00", Themes::RGB{0, 255, 0}},
        {"three digits", "#abc", std::nullopt},
        {"eight digits", "#a1b2c3d4", std::nullopt},
        {"two hashes", "##a1b2c3", std::nullopt},
        {"trailing line feed is not trimmed", "#a1b2c3\n", std::nullopt},
        {"leading carriage return", "\r#a1b2c3", std::nullopt},
        {"empty", "", std::nullopt},
        {"lone hash", "#", std::nullopt},
        {"space after hash", "# a1b2c3", std::nullopt},
        {"inner space", "#a1b 2c3", std::nullopt},
        {"0x prefix", "0xa1b2c3", std::nullopt},
        {"plus sign in six characters", "+a1b2c", std::nullopt},
        {"minus sign after hash", "#-a1b2c", std::nullopt},
        {"inner blank in six characters", "a1 2c3", std::nullopt},
        {"non-hex letter", "#a1b2g3", std::nullopt},
        {"fullwidth digits", "#\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16", std::nullopt},
        {"colour name", "red", std::nullopt},
        {"invalid UTF-8 around", "\xff#a1b2c3", std::nullopt},
    };
    for (const auto& c : cases) {
        // Names the row in a failure, since the rows share one assertion.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Themes::RGB::parse(c.text), c.expected);
    }
}
