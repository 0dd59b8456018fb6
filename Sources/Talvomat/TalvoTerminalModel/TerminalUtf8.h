#pragma once

// The widths of the characters the terminal prints: directWidth() for the
// blocks a plain text run may hold (the screen's row writes measure with it),
// width() for every character. Both run for every character printed, so
// they are inline where they can be.

#include <cstddef>

namespace TerminalUtf8 {

// Characters a text run may hold besides ASCII, with the width width()
// gives them: letters, punctuation, box drawing and CJK blocks in which no
// character combines, is zero-width or changes width; 0 for the rest.
inline int directWidth(char32_t c)
{
    if (c < 0x80)
        return c >= 0x20 && c < 0x7f ? 1 : 0;
    if ((c >= 0xa0 && c <= 0x2ff && c != 0xad) || (c >= 0x400 && c <= 0x45f) || (c >= 0x2010 && c <= 0x2027)
        || (c >= 0x2500 && c <= 0x259f))
        return 1;
    if ((c >= 0x3000 && c <= 0x3029) || (c >= 0x3041 && c <= 0x3096) || (c >= 0x30a0 && c <= 0x30ff)
        || (c >= 0x4e00 && c <= 0x9fff) || (c >= 0xac00 && c <= 0xd7a3) || (c >= 0xff01 && c <= 0xff60))
        return 2;
    return 0;
}

/// The cells a printed character takes, from Unicode's data through ICU:
/// 0 for combining marks, format characters and Hangul medial vowels and
/// final consonants (they attach to the character before), 2 for East Asian
/// wide and fullwidth characters (CJK, emoji), 1 for the rest.
inline int width(char32_t c);
/// width() for characters past U+02FF, from a table built on first use.
int wideWidth(char32_t c);
/// A combining mark (of the Unicode categories Mn, Mc, Me).
bool isMark(char32_t c);

inline int width(char32_t c)
{
    return c < 0x300 ? 1 : wideWidth(c);
}

/// width() is 2: the blocks measured inline first, the table for the rest.
inline bool isWide(char32_t c)
{
    const int direct = directWidth(c);
    return direct == 2 || (direct == 0 && c >= 0x300 && wideWidth(c) == 2);
}

} // namespace TerminalUtf8
