#pragma once

// The twelve interface colours of a theme, each a colour string ("#1f2028").
// The field order is fixed: it is the order of namedColors, of validation and
// of the keys in the theme JSON.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TalvoCore::Themes {

struct UIPalette {
    std::string background; ///< main background of windows and panes
    std::string sidebar;    ///< sidebar background
    std::string line;       ///< dividers and borders
    std::string text;       ///< main text
    std::string muted;      ///< secondary text
    std::string dim;        ///< faint text
    std::string accent;
    std::string warning;
    std::string success;
    std::string error;
    std::string highlight;  ///< highlighted background
    std::string card;       ///< card background

    struct NamedColor {
        std::string name; ///< the field's name, also its JSON key
        std::string value;
        bool operator==(const NamedColor&) const = default;
    };

    /// The twelve (name, value) pairs from background to card.
    std::vector<NamedColor> namedColors() const;

    bool operator==(const UIPalette&) const = default;
};

/// Names and members of the twelve colours, in the fixed order.
inline constexpr std::array<std::pair<std::string_view, std::string UIPalette::*>, 12> kUIPaletteFields{{
    {"background", &UIPalette::background},
    {"sidebar", &UIPalette::sidebar},
    {"line", &UIPalette::line},
    {"text", &UIPalette::text},
    {"muted", &UIPalette::muted},
    {"dim", &UIPalette::dim},
    {"accent", &UIPalette::accent},
    {"warning", &UIPalette::warning},
    {"success", &UIPalette::success},
    {"error", &UIPalette::error},
    {"highlight", &UIPalette::highlight},
    {"card", &UIPalette::card},
}};

} // namespace TalvoCore::Themes
