// The core's own grapheme segmenter (which lets the hook go without ICU)
// against ICU's character break iterator, the reference the rest of the
// system was written against.

#include "TalvoCore/Text/GraphemeClusters.h"
#include "TalvoCore/Text/Unicode.h"

#include <gtest/gtest.h>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace TalvoCore;

namespace {

// Lists the byte offset at which each cluster ends. Reading through a UText over UTF-8 makes ICU
// report offsets in bytes rather than UTF-16 units, so they compare directly with the core's view
// sizes. Offset 0 is not listed because next() moves before it reports, and empty text gives an
// empty list.
std::vector<std::size_t> icuBoundaries(const std::string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // The UText refers to the string's bytes without copying them, so the text must stay alive and
    // unchanged until utext_close.
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    it->setText(utext, status);
    std::vector<std::size_t> result;
    for (int32_t at = it->next(); at != icu::BreakIterator::DONE; at = it->next())
        result.push_back(static_cast<std::size_t>(at));
    utext_close(utext);
    return result;
}

std::vector<std::size_t> ownBoundaries(const std::string& text)
{
    std::vector<std::size_t> result;
    std::size_t at = 0;
    for (auto view : Text::characters(text))
        result.push_back(at += view.size());
    return result;
}

} // namespace

TEST(GraphemeClusters, PropertiesMatchIcuForEveryCodePoint)
{
    const std::map<int, Text::GraphemeProperty> expected = {
        {U_GCB_OTHER, Text::GraphemeProperty::Other}, {U_GCB_CR, Text::GraphemeProperty::CR},
        {U_GCB_LF, Text::GraphemeProperty::LF}, {U_GCB_CONTROL, Text::GraphemeProperty::Control},
        {U_GCB_EXTEND, Text::GraphemeProperty::Extend}, {U_GCB_ZWJ, Text::GraphemeProperty::ZWJ},
        {U_GCB_REGIONAL_INDICATOR, Text::GraphemeProperty::RegionalIndicator},
        {U_GCB_PREPEND, Text::GraphemeProperty::Prepend}, {U_GCB_SPACING_MARK, Text::GraphemeProperty::SpacingMark},
        {U_GCB_L, Text::GraphemeProperty::L}, {U_GCB_V, Text::GraphemeProperty::V}, {U_GCB_T, Text::GraphemeProperty::T},
        {U_GCB_LV, Text::GraphemeProperty::LV}, {U_GCB_LVT, Text::GraphemeProperty::LVT},
    };
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        const auto own = Text::graphemeProperty(static_cast<char32_t>(c));
        const int icu = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
        // ICU keeps Extended_Pictographic apart from the break classes, while graphemeProperty
        // returns a single value for both. It is tested first because ICU's break class for such a
        // code point would not name it as a pictograph.
        if (u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC)) {
            ASSERT_EQ(own, Text::GraphemeProperty::ExtendedPictographic) << std::hex << c;
            continue;
        }
        // at() throws for a break class that the table lacks, so a class added by a newer ICU
        // fails the test instead of going unnoticed.
        ASSERT_EQ(own, expected.at(icu)) << std::hex << c;
    }
}

// Strings drawn from one code point of every property (several for the ones
// whose rules count: regional indicators, ZWJ, pictographs), and broken UTF-8.
TEST(GraphemeClusters, RandomTextSplitsAsIcuSplitsIt)
{
    const char* pieces[] = {"a", "\r", "\n", "\x01", "\u0301", "\u0308", "\u200D", "🇵", "🇱", "\u0600", "\u0903",
                            "\u1100", "\u1161", "\u11A8", "\uAC00", "\uAC01", "👍", "\u2764", "🏽", "\uFE0F", "ł",
                            "\xff", "\xe2\x82", "\u200B", "\U000E0020"};
    // The fixed seed repeats the same 20000 strings on every run, so a failure can be reproduced.
    std::mt19937 random(2026);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const std::size_t length = 1 + random() % 12;
        for (std::size_t i = 0; i < length; ++i)
            text += pieces[random() % std::size(pieces)];
        ASSERT_EQ(ownBoundaries(text), icuBoundaries(text)) << testing::PrintToString(text);
    }
}

TEST(GraphemeClusters, TrimsExactlyTheSpaceSeparators)
{
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates have no UTF-8 form to append.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        std::string text;
        Text::appendUtf8(text, static_cast<char32_t>(c));
        const bool space = c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
        // The x stops trimming from the right, so only the leading code point is judged. U+3000 is
        // trimmed and leaves 1 byte; U+00A1 stays and leaves its 2 bytes plus the x.
        ASSERT_EQ(Text::trimSpacesAndTabs(text + "x").size(), space ? 1u : text.size() + 1) << std::hex << c;
    }
}
