#pragma once

// The cell as the model hands it to painting and text extraction, and the
// packed colour and attribute encodings shared by the screen and the
// scroll-back.

#include <cstdint>

namespace TerminalCellCodes {

/// The code point of the right half of a wide character.
inline constexpr char32_t kContinuation = 0xFFFFFFFF;

// A colour in 32 bits: the top byte says which kind, the rest holds it.
inline constexpr std::uint32_t kDefaultColor = 0;
inline constexpr std::uint32_t kIndexedTag = 1u << 24;
inline constexpr std::uint32_t kRgbTag = 2u << 24;
inline constexpr std::uint32_t kTagMask = 0xFFu << 24;

/// An empty cell or a space: shown, copied and searched as a blank.
inline constexpr bool isBlank(char32_t codePoint)
{
    return codePoint == 0 || codePoint == U' ';
}

inline constexpr std::uint32_t indexed(std::uint8_t index) { return kIndexedTag | index; }
inline constexpr std::uint32_t rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return kRgbTag | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b;
}

enum Attribute : std::uint16_t {
    Bold = 1 << 0,
    Italic = 1 << 1,
    Underline = 1 << 2,
    DoubleUnderline = 1 << 3,
    Blink = 1 << 4,
    Reverse = 1 << 5,
    Strike = 1 << 6,
    Dim = 1 << 7,
    Conceal = 1 << 8,
    Protected = 1 << 9, ///< by DECSCA: selective erasing leaves it
};

} // namespace TerminalCellCodes

struct TerminalCell {
    char32_t codePoint = 0; ///< 0 is an empty cell, drawn and copied as a blank
    std::uint32_t foreground = TerminalCellCodes::kDefaultColor;
    std::uint32_t background = TerminalCellCodes::kDefaultColor;
    std::uint16_t attributes = 0;
    std::uint16_t link = 0; ///< OSC 8 hyperlink id, 0 = none
    std::uint8_t width = 1;
    std::uint8_t combining = 0; ///< how many combining marks follow in the row's side list
    std::uint16_t underlineColor = 0; ///< the core's id of the underline's own colour (SGR 58), 0 = the text's

    bool operator==(const TerminalCell&) const = default;
};
static_assert(sizeof(TerminalCell) == 20);
