#pragma once

// How well a palette item's text answers a query. Both are normalised the same
// way (root-locale lower case, diacritics removed, "ł" → "l"); positions count
// user-perceived characters (grapheme clusters) of the normalised text.
//
// A contiguous hit at position p scores 1000 − p, plus 500 at the start or
// right after a space; otherwise the query's characters (spaces skipped) found
// in order score 100 − ⌊end / 4⌋, where end counts the characters up to and
// including the last one found. Only U+0020 is special: a tab in the query is
// a character to find.
//
// Item texts are normalised once and kept (PaletteText), so a keystroke costs
// one normalisation of the query and a byte search per item. Qt-free.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace PaletteScore {

/// A normalised text with the byte offset where each character starts.
struct PaletteText {
    std::string text;
    /// Start of every character, then text.size(). Empty when every byte is
    /// one character (ASCII without CR), where offsets are positions.
    std::vector<std::uint32_t> starts;

    std::size_t characterCount() const { return starts.empty() ? text.size() : starts.size() - 1; }
    /// The position of the character starting at `offset`; nullopt when no character starts there.
    std::optional<std::size_t> position(std::size_t offset) const;
    std::string_view character(std::size_t position) const;
};

/// Lower case (root locale), diacritics removed, "ł" → "l".
std::string normalized(std::string_view text);
PaletteText prepare(std::string_view text);

std::optional<int> score(const PaletteText& query, const PaletteText& text);
std::optional<int> score(std::string_view query, std::string_view text);

} // namespace PaletteScore
