#pragma once

// Extended grapheme clusters (what a user sees as one character) without ICU:
// the rules of Unicode's text segmentation over a table of break properties
// generated from the ICU the build links. The hook cuts texts with it and so
// needs no ICU of its own; the rest of the core uses it too, so both programs
// count characters alike.

#include <cstddef>
#include <string_view>

namespace TalvoCore::Text {

enum class GraphemeProperty : unsigned char {
    Other,
    CR,
    LF,
    Control,
    Extend,
    ZWJ,
    RegionalIndicator,
    Prepend,
    SpacingMark,
    L,
    V,
    T,
    LV,
    LVT,
    ExtendedPictographic,
};

/// The grapheme-cluster break property of a code point (Extended_Pictographic
/// standing in for Other where it applies).
GraphemeProperty graphemeProperty(char32_t codePoint);

/// The byte offset where the cluster starting at `start` ends (text.size() at
/// most). Invalid UTF-8 is read as U+FFFD for each maximal invalid subpart.
std::size_t nextClusterEnd(std::string_view text, std::size_t start);

} // namespace TalvoCore::Text
