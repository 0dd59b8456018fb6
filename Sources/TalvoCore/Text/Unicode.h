#pragma once

// Unicode helpers over UTF-8 std::string, on ICU. "Characters" here are
// extended grapheme clusters, what a user sees as one character.
//
// ICU objects are created on first use in each thread, never in a static
// initialiser: the hook links this library and must start fast.

#include <cstddef>
#include <string>
#include <string_view>
#include <unicode/unistr.h>
#include <vector>

namespace TalvoCore::Text {

/// Number of grapheme clusters.
std::size_t characterCount(std::string_view text);

/// The first `count` grapheme clusters, with nothing added.
std::string prefixCharacters(std::string_view text, std::size_t count);

/// The grapheme clusters of a text, in order, as views into it.
std::vector<std::string_view> characters(std::string_view text);

/// The text unchanged when it has at most `limit` clusters, else its first
/// `limit - 1` clusters followed by "…". A limit of 0 gives "".
std::string truncateWithEllipsis(std::string_view text, std::size_t limit);

/// Trims code points with the Unicode White_Space property (spaces, tabs and
/// every line break) from both ends.
std::string trimWhitespaceAndNewlines(std::string_view text);

/// prefixCharacters(trimWhitespaceAndNewlines(text), count), decoding only
/// what the prefix needs: for megabytes of text kept to a few hundred characters.
std::string trimmedPrefixCharacters(std::string_view text, std::size_t count);

/// Trims spaces (General_Category Zs) and U+0009 from both ends; line breaks stay.
std::string trimSpacesAndTabs(std::string_view text);

/// True for U+000A–U+000D, U+0085, U+2028 and U+2029.
bool isLineBreak(char32_t codePoint);

/// Splits on every line-break code point and drops empty pieces.
std::vector<std::string> splitLines(std::string_view text);

/// Decodes bytes as UTF-8, replacing each maximal invalid subpart by U+FFFD.
std::string decodeUtf8Lossy(std::string_view bytes);

/// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

/// The length of the well-formed UTF-8 sequence that starts at `at` (1 for
/// ASCII), 0 when the bytes there are not one: a stray continuation byte, an
/// overlong form, a surrogate, past U+10FFFF, or cut short by `end`.
/// Requires at < end. Inline: JSON scanning calls it for every non-ASCII
/// character.
inline int utf8SequenceLength(const unsigned char* at, const unsigned char* end)
{
    auto continuation = [&](std::ptrdiff_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return end - at > i && at[i] >= low && at[i] <= high;
    };
    const unsigned char c = at[0];
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (c == 0xE0)
        return continuation(1, 0xA0) && continuation(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
        return continuation(1) && continuation(2) ? 3 : 0;
    if (c == 0xED)
        return continuation(1, 0x80, 0x9F) && continuation(2) ? 3 : 0;
    if (c == 0xF0)
        return continuation(1, 0x90) && continuation(2) && continuation(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3)
        return continuation(1) && continuation(2) && continuation(3) ? 4 : 0;
    if (c == 0xF4)
        return continuation(1, 0x80, 0x8F) && continuation(2) && continuation(3) ? 4 : 0;
    return 0;
}

/// Code points of a UTF-8 text (invalid bytes become U+FFFD).
std::u32string toCodePoints(std::string_view text);
/// UTF-8 of code points.
std::string fromCodePoints(std::u32string_view codePoints);
/// Appends one code point as UTF-8.
void appendUtf8(std::string& out, char32_t codePoint);

/// UTF-16 ICU string of a UTF-8 text, and back.
icu::UnicodeString toUnicode(std::string_view text);
std::string toUtf8(const icu::UnicodeString& text);

/// Lower case in the root locale, independent of the user's locale.
std::string lowercased(std::string_view text);

/// Removes diacritics: NFD, drop nonspacing marks (Mn), NFC. "ł" stays "ł".
std::string removingDiacritics(std::string_view text);

/// Full case folding with diacritics removed, for search; also maps ł/Ł to "l".
std::string searchFold(std::string_view text);

} // namespace TalvoCore::Text
