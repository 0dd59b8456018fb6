#pragma once

// UTF-8 as the terminal's emulation reads program output: decoding, the
// width a character of a plain text run takes, and whether a character may
// attach to the one before it. The first three run for every character of a
// text run, in the stream scan and in the writes past libvterm, so they are
// inline.

#include <cstddef>

namespace TerminalUtf8 {

// Characters a text run may hold besides ASCII, with the width libvterm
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

// The UTF-8 sequence at `at` when it is whole within `size` and encodes a
// character of at most three bytes; its length goes to `length`.
inline char32_t decodeUtf8(const unsigned char* data, std::size_t at, std::size_t size, std::size_t& length)
{
    const unsigned char lead = data[at];
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    length = 0;
    if (lead >= 0xc2 && lead < 0xe0) {
        if (at + 1 >= size || (data[at + 1] & 0xc0) != 0x80)
            return 0;
        length = 2;
        return (char32_t(lead & 0x1f) << 6) | (data[at + 1] & 0x3f);
    }
    if (lead >= 0xe0 && lead < 0xf0) {
        if (at + 2 >= size || (data[at + 1] & 0xc0) != 0x80 || (data[at + 2] & 0xc0) != 0x80)
            return 0;
        const char32_t c = (char32_t(lead & 0x0f) << 12) | (char32_t(data[at + 1] & 0x3f) << 6) | (data[at + 2] & 0x3f);
        if (c < 0x800)
            return 0; // overlong
        length = 3;
        return c;
    }
    return 0;
}

/// The length of the whole, well-formed UTF-8 character at `at`, 0 when it
/// is cut off by `size` or broken.
inline std::size_t utf8Length(const unsigned char* data, std::size_t at, std::size_t size)
{
    const unsigned char lead = data[at];
    if (lead < 0x80)
        return 1;
    const std::size_t length = lead >= 0xc2 && lead < 0xe0 ? 2 : lead >= 0xe0 && lead < 0xf0 ? 3 : lead >= 0xf0 && lead < 0xf5 ? 4 : 0;
    if (length == 0 || at + length > size)
        return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((data[at + k] & 0xc0) != 0x80)
            return 0;
    if (length == 3) {
        std::size_t decoded = 0;
        decodeUtf8(data, at, size, decoded);
        return decoded; // 0 for an overlong form
    }
    if (length == 4 && ((lead == 0xf0 && data[at + 1] < 0x90) || (lead == 0xf4 && data[at + 1] >= 0x90)))
        return 0; // overlong, or beyond U+10FFFF
    return length;
}

/// The character of `length` bytes at `at` may attach to the one before it
/// (a combining mark, a format character, a Hangul vowel or a control):
/// libvterm decides that from the last character it wrote itself.
bool mayCombine(const unsigned char* data, std::size_t at, std::size_t length);
/// A combining mark (of the Unicode categories Mn, Mc, Me).
bool isMark(char32_t c);

} // namespace TerminalUtf8
