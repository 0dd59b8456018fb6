/*
 * Finds where a user-perceived character ends in UTF-8 text, by Unicode's rules for extended
 * grapheme clusters. nextClusterEnd decodes one code point at a time, looks up its property and
 * decides from it, the previous property and a little state whether the two join. No state
 * outlives a call, so `start` must be a cluster boundary: 0 or an earlier result.
 */
#include "TalvoCore/Text/GraphemeClusters.h"

#include <algorithm>
#include <iterator>

namespace TalvoCore::Text {

namespace {

struct PropertyRun {
    char32_t first;
    unsigned char value;
};

// Must stay sorted by `first`, since the look-up is a binary search; a run reaches up to the next
// run's `first`.
constexpr PropertyRun kRuns[] = {
#include "GraphemeTable.inc"
};

// Decodes one code point at `i`, advancing it; an invalid sequence gives
// U+FFFD and consumes one maximal invalid subpart.
char32_t decode(std::string_view text, std::size_t& i)
{
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i++);
    if (lead < 0x80)
        return lead;
    int length = 0;
    char32_t c = 0;
    // Only the first continuation byte has a narrower range: after E0 and F0 it refuses overlong
    // forms, after ED surrogates, after F4 anything above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 1;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 2;
        c = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 3;
        c = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return U'\uFFFD';
    }
    for (int n = 0; n < length; ++n) {
        // The offending byte is not consumed, so E2 82 41 gives U+FFFD and then "A".
        if (i >= text.size() || byte(i) < low || byte(i) > high)
            return U'\uFFFD';
        c = (c << 6) | (byte(i++) & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return c;
}

bool isControl(GraphemeProperty p)
{
    return p == GraphemeProperty::Control || p == GraphemeProperty::CR || p == GraphemeProperty::LF;
}

} // namespace

GraphemeProperty graphemeProperty(char32_t codePoint)
{
    // Hangul syllables are computed: each block of 28 starts with an LV, so U+AC00 is LV and
    // U+AC01 to U+AC1B are LVT.
    if (codePoint >= 0xAC00 && codePoint <= 0xD7A3)
        return (codePoint - 0xAC00) % 28 == 0 ? GraphemeProperty::LV : GraphemeProperty::LVT;
    // Finds the first run starting after the code point; the one before it holds the value.
    const auto after = std::upper_bound(std::begin(kRuns), std::end(kRuns), codePoint,
        [](char32_t c, const PropertyRun& run) { return c < run.first; });
    if (after == std::begin(kRuns))
        return GraphemeProperty::Other;
    return static_cast<GraphemeProperty>(std::prev(after)->value);
}

std::size_t nextClusterEnd(std::string_view text, std::size_t start)
{
    using P = GraphemeProperty;
    // decode reads its lead byte unchecked, so this test must come first.
    if (start >= text.size())
        return text.size();
    std::size_t i = start;
    P previous = graphemeProperty(decode(text, i));
    // Rule state: a pictographic base followed by Extend* (`pictographic`),
    // then a ZWJ (`joiner`), for emoji ZWJ sequences; and how many regional
    // indicators stand in a row, which pair up from the left.
    bool pictographic = previous == P::ExtendedPictographic;
    bool joiner = false;
    int regionalIndicators = previous == P::RegionalIndicator ? 1 : 0;
    while (i < text.size()) {
        // `i` moves only after a join, so a refused code point is left to start the next cluster.
        std::size_t next = i;
        const P current = graphemeProperty(decode(text, next));
        bool join;
        if (previous == P::CR && current == P::LF)
            join = true;
        else if (isControl(previous) || isControl(current))
            join = false;
        else if (previous == P::L && (current == P::L || current == P::V || current == P::LV || current == P::LVT))
            join = true;
        else if ((previous == P::LV || previous == P::V) && (current == P::V || current == P::T))
            join = true;
        else if ((previous == P::LVT || previous == P::T) && current == P::T)
            join = true;
        else if (current == P::Extend || current == P::ZWJ || current == P::SpacingMark || previous == P::Prepend)
            join = true;
        else if (previous == P::ZWJ && current == P::ExtendedPictographic)
            join = joiner;
        else if (previous == P::RegionalIndicator && current == P::RegionalIndicator)
            join = regionalIndicators % 2 == 1;
        else
            join = false;
        if (!join)
            return i;
        if (current == P::ExtendedPictographic) {
            pictographic = true;
            joiner = false;
        } else if (pictographic && !joiner && current == P::ZWJ) {
            joiner = true;
        } else if (!(pictographic && !joiner && current == P::Extend)) {
            // Any other code point ends the emoji sequence, even a second ZWJ or an Extend after
            // the ZWJ.
            pictographic = false;
            joiner = false;
        }
        // Of four indicators in a row, the third meets a count of 2 and breaks, leaving two pairs.
        regionalIndicators = current == P::RegionalIndicator ? regionalIndicators + 1 : 0;
        previous = current;
        i = next;
    }
    return text.size();
}

} // namespace TalvoCore::Text
