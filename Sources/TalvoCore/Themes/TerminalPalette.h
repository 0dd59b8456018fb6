#pragma once

// The colours of a terminal pane. A valid palette has exactly sixteen ANSI
// colours (0-7 black, red, green, yellow, blue, magenta, cyan, white, 8-15
// their bright forms); the type does not enforce the count, Theme::validate
// does, so that a bad theme file can be reported instead of crashing a view.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TalvoCore::Themes {

struct TerminalPalette {
    std::string background;
    std::string foreground;
    std::string cursor;
    std::string selection; ///< selection background
    std::vector<std::string> ansi;

    bool operator==(const TerminalPalette&) const = default;
};

/// Names and members of the four single colours, in validation order.
inline constexpr std::array<std::pair<std::string_view, std::string TerminalPalette::*>, 4>
    kTerminalPaletteColorFields{{
        {"background", &TerminalPalette::background},
        {"foreground", &TerminalPalette::foreground},
        {"cursor", &TerminalPalette::cursor},
        {"selection", &TerminalPalette::selection},
    }};

inline constexpr std::size_t kAnsiColorCount = 16;

} // namespace TalvoCore::Themes
