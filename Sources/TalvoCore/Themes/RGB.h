#pragma once

// One colour of three 8-bit components, parsed from a colour string.
// Themes keep their colours as text and views parse them when they draw, so
// an RGB is never stored and never turned back into text.

#include <cstdint>
#include <optional>
#include <string_view>

namespace TalvoCore::Themes {

struct RGB {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    /// The colour of a colour string: optional blanks (space separators and
    /// tabs, never line breaks) around one optional "#" and exactly six ASCII
    /// hexadecimal digits in any case. Absent for anything else ("#abc",
    /// "#aabbccdd", "0x…", "##aabbcc", a trailing line feed).
    static std::optional<RGB> parse(std::string_view text);

    bool operator==(const RGB&) const = default;
};

} // namespace TalvoCore::Themes
