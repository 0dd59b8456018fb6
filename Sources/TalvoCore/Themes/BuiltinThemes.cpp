/*
 * Builds the list of colour themes once, on the first call of all(), and hands it out whole, by
 * fixed position or by id. Each make function returns a complete Theme with a ui palette and a
 * terminal palette of sixteen ansi colours. The two palettes are not linked: a colour they share
 * is written out in both, so a change to one must be repeated in the other where they should still
 * match. The named accessors index into the list, which makes the order inside all() a rule to
 * keep.
 */
#include "TalvoCore/Themes/BuiltinThemes.h"

// The colours of the nine themes that ship with the program. The first two
// are Talvomat's own; the other seven follow the well-known schemes they are
// named after.

namespace TalvoCore::Themes::BuiltinThemes {

namespace {

Theme makeTalvoNoc()
{
    // Designated initialisers must follow the order in which Theme declares its fields, and a
    // field left out silently takes its default. The ansi entries are in the usual terminal order:
    // black, red, green, yellow, blue, magenta, cyan and white at 0 to 7, then their bright forms
    // at 8 to 15. Here the accent #7c9cff is also the cursor and ansi blue, and dim is also bright
    // black.
    return Theme{
        .id = "talvo-noc",
        .name = "Talvo Noc",
        .isDark = true,
        .ui = {
            .background = "#16171c",
            .sidebar = "#1c1d23",
            .line = "#292b33",
            .text = "#d7d9e0",
            .muted = "#8b8f99",
            .dim = "#5b5f6a",
            .accent = "#7c9cff",
            .warning = "#f0b45b",
            .success = "#7fd18b",
            .error = "#ff6b7a",
            .highlight = "#262832",
            .card = "#21232b",
        },
        .terminal = {
            .background = "#16171c",
            .foreground = "#d7d9e0",
            .cursor = "#7c9cff",
            .selection = "#33384a",
            .ansi = {
                "#1f2028", "#ff6b7a", "#86d79a", "#f0b45b",
                "#7c9cff", "#c9a3ff", "#6fd3e0", "#c8cad2",
                "#5b5f6a", "#ff8a96", "#a3e6b2", "#f7cb85",
                "#a5b4ff", "#dcc2ff", "#9ae4ee", "#ffffff",
            },
        },
    };
}

// The terminal blue #3b63e6, shared by cursor and ansi entry 4, is slightly lighter than the ui
// accent #3960df. Warning and success also differ from ansi yellow and green; only error equals
// its ansi colour, so edit the two palettes separately.
Theme makeTalvoDzien()
{
    return Theme{
        .id = "talvo-dzien",
        .name = "Talvo Dzień",
        .isDark = false,
        .ui = {
            .background = "#ffffff",
            .sidebar = "#f5f5f7",
            .line = "#e4e4e9",
            .text = "#1d1e22",
            .muted = "#676a73",
            .dim = "#a0a3ab",
            .accent = "#3960df",
            .warning = "#c77d0a",
            .success = "#1e9a3c",
            .error = "#d1343f",
            .highlight = "#e8ebf6",
            .card = "#ffffff",
        },
        .terminal = {
            .background = "#ffffff",
            .foreground = "#1d1e22",
            .cursor = "#3b63e6",
            .selection = "#cfd8f7",
            .ansi = {
                "#1d1e22", "#d1343f", "#1e8a3a", "#b36b00",
                "#3b63e6", "#8a4fd8", "#0f8a99", "#8c8f99",
                "#5b5f6a", "#e5545e", "#2aa44a", "#c98300",
                "#5a7ff0", "#a070e8", "#18a3b5", "#d4d6dc",
            },
        },
    };
}

// The one theme whose terminal background differs from the ui background: it takes the sidebar's
// #181818 instead of #1f1f1f. The ui accent, warning, success and error do not occur among the
// ansi colours, and white and bright white are the same #e5e5e5.
Theme makeDarkModern()
{
    return Theme{
        .id = "dark-modern",
        .name = "Dark Modern",
        .isDark = true,
        .ui = {
            .background = "#1f1f1f",
            .sidebar = "#181818",
            .line = "#2b2b2b",
            .text = "#cccccc",
            .muted = "#9d9d9d",
            .dim = "#6e7681",
            .accent = "#409adf",
            .warning = "#cca700",
            .success = "#2ea043",
            .error = "#f85149",
            .highlight = "#2a2d2e",
            .card = "#252526",
        },
        .terminal = {
            .background = "#181818",
            .foreground = "#cccccc",
            .cursor = "#aeafad",
            .selection = "#264f78",
            .ansi = {
                "#000000", "#cd3131", "#0dbc79", "#e5e510",
                "#2472c8", "#bc3fbc", "#11a8cd", "#e5e5e5",
                "#666666", "#f14c4c", "#23d18b", "#f5f543",
                "#3b8eea", "#d670d6", "#29b8db", "#e5e5e5",
            },
        },
    };
}

// Red, blue, magenta and cyan have the same value in their normal and bright entries, so only
// green, yellow, black and white change when a program asks for the bright form. Bright white is
// the grey #a5a5a5, which still shows on the white background.
Theme makeLightModern()
{
    return Theme{
        .id = "light-modern",
        .name = "Light Modern",
        .isDark = false,
        .ui = {
            .background = "#ffffff",
            .sidebar = "#f8f8f8",
            .line = "#e5e5e5",
            .text = "#3b3b3b",
            .muted = "#616161",
            .dim = "#8b949e",
            .accent = "#005fb8",
            .warning = "#bf8803",
            .success = "#2ea043",
            .error = "#e5534b",
            .highlight = "#e8e8e8",
            .card = "#ffffff",
        },
        .terminal = {
            .background = "#ffffff",
            .foreground = "#3b3b3b",
            .cursor = "#005fb8",
            .selection = "#add6ff",
            .ansi = {
                "#000000", "#cd3131", "#00bc00", "#949800",
                "#0451a5", "#bc05bc", "#0598bc", "#555555",
                "#666666", "#cd3131", "#14ce14", "#b5ba00",
                "#0451a5", "#bc05bc", "#0598bc", "#a5a5a5",
            },
        },
    };
}

// Entries 9 to 14 repeat 1 to 6, so bright hues look like normal ones. Accent, warning, success
// and error equal ansi blue, yellow, green and red, and white and bright white equal the ui's
// muted and text: recolouring one of them means editing several places.
Theme makeTokyoNight()
{
    return Theme{
        .id = "tokyo-night",
        .name = "Tokyo Night",
        .isDark = true,
        .ui = {
            .background = "#1a1b26",
            .sidebar = "#16161e",
            .line = "#292e42",
            .text = "#c0caf5",
            .muted = "#a9b1d6",
            .dim = "#565f89",
            .accent = "#7aa2f7",
            .warning = "#e0af68",
            .success = "#9ece6a",
            .error = "#f7768e",
            .highlight = "#292e42",
            .card = "#1f2335",
        },
        .terminal = {
            .background = "#1a1b26",
            .foreground = "#c0caf5",
            .cursor = "#c0caf5",
            .selection = "#33467c",
            .ansi = {
                "#15161e", "#f7768e", "#9ece6a", "#e0af68",
                "#7aa2f7", "#bb9af7", "#7dcfff", "#a9b1d6",
                "#414868", "#f7768e", "#9ece6a", "#e0af68",
                "#7aa2f7", "#bb9af7", "#7dcfff", "#c0caf5",
            },
        },
    };
}

// As in Tokyo Night, the bright hues repeat the normal ones and the four ui signal colours come
// from the ansi set. Bright white #a6adc8, the same as muted, is darker than white #bac2de.
Theme makeCatppuccinMocha()
{
    return Theme{
        .id = "catppuccin-mocha",
        .name = "Catppuccin Mocha",
        .isDark = true,
        .ui = {
            .background = "#1e1e2e",
            .sidebar = "#181825",
            .line = "#313244",
            .text = "#cdd6f4",
            .muted = "#a6adc8",
            .dim = "#6c7086",
            .accent = "#89b4fa",
            .warning = "#f9e2af",
            .success = "#a6e3a1",
            .error = "#f38ba8",
            .highlight = "#313244",
            .card = "#181825",
        },
        .terminal = {
            .background = "#1e1e2e",
            .foreground = "#cdd6f4",
            .cursor = "#f5e0dc",
            .selection = "#45475a",
            .ansi = {
                "#45475a", "#f38ba8", "#a6e3a1", "#f9e2af",
                "#89b4fa", "#f5c2e7", "#94e2d5", "#bac2de",
                "#585b70", "#f38ba8", "#a6e3a1", "#f9e2af",
                "#89b4fa", "#f5c2e7", "#94e2d5", "#a6adc8",
            },
        },
    };
}

// Warning, success and error equal their ansi colours, but the accent #1851c2 is a darker blue
// than ansi entry 4, #1e66f5. Copying one over the other would change how strongly the accent
// stands out from the light background.
Theme makeCatppuccinLatte()
{
    return Theme{
        .id = "catppuccin-latte",
        .name = "Catppuccin Latte",
        .isDark = false,
        .ui = {
            .background = "#eff1f5",
            .sidebar = "#e6e9ef",
            .line = "#ccd0da",
            .text = "#4c4f69",
            .muted = "#555869",
            .dim = "#9ca0b0",
            .accent = "#1851c2",
            .warning = "#df8e1d",
            .success = "#40a02b",
            .error = "#d20f39",
            .highlight = "#ccd0da",
            .card = "#e6e9ef",
        },
        .terminal = {
            .background = "#eff1f5",
            .foreground = "#4c4f69",
            .cursor = "#dc8a78",
            .selection = "#acb0be",
            .ansi = {
                "#5c5f77", "#d20f39", "#40a02b", "#df8e1d",
                "#1e66f5", "#ea76cb", "#179299", "#acb0be",
                "#6c6f85", "#d20f39", "#40a02b", "#df8e1d",
                "#1e66f5", "#ea76cb", "#179299", "#bcc0cc",
            },
        },
    };
}

// The blue entry, 4, holds the purple #bd93f9, and the ui accent is a lighter shade of it. Line,
// highlight and the terminal selection share #44475a. Unlike the two Catppuccin themes, each
// bright entry has a value of its own.
Theme makeDracula()
{
    return Theme{
        .id = "dracula",
        .name = "Dracula",
        .isDark = true,
        .ui = {
            .background = "#282a36",
            .sidebar = "#21222c",
            .line = "#44475a",
            .text = "#f8f8f2",
            .muted = "#b4b7c9",
            .dim = "#6272a4",
            .accent = "#caa8fa",
            .warning = "#f1fa8c",
            .success = "#50fa7b",
            .error = "#ff5555",
            .highlight = "#44475a",
            .card = "#21222c",
        },
        .terminal = {
            .background = "#282a36",
            .foreground = "#f8f8f2",
            .cursor = "#f8f8f2",
            .selection = "#44475a",
            .ansi = {
                "#21222c", "#ff5555", "#50fa7b", "#f1fa8c",
                "#bd93f9", "#ff79c6", "#8be9fd", "#f8f8f2",
                "#6272a4", "#ff6e6e", "#69ff94", "#ffffa5",
                "#d6acff", "#ff92df", "#a4ffff", "#ffffff",
            },
        },
    };
}

// The bright entries are not lighter versions of the normal ones: 10, 11, 12 and 14 are greys, 9
// is an orange and 13 a violet, while 15 equals the background. This is also the one theme whose
// ui text, #52666d, differs from the terminal foreground, #586e75.
Theme makeSolarizedLight()
{
    return Theme{
        .id = "solarized-light",
        .name = "Solarized Light",
        .isDark = false,
        .ui = {
            .background = "#fdf6e3",
            .sidebar = "#eee8d5",
            .line = "#ddd6c1",
            .text = "#52666d",
            .muted = "#54666d",
            .dim = "#93a1a1",
            .accent = "#1c679b",
            .warning = "#b58900",
            .success = "#859900",
            .error = "#dc322f",
            .highlight = "#e6dfca",
            .card = "#fdf6e3",
        },
        .terminal = {
            .background = "#fdf6e3",
            .foreground = "#586e75",
            .cursor = "#586e75",
            .selection = "#e3dcc6",
            .ansi = {
                "#073642", "#dc322f", "#859900", "#b58900",
                "#268bd2", "#d33682", "#2aa198", "#eee8d5",
                "#002b36", "#cb4b16", "#586e75", "#657b83",
                "#839496", "#6c71c4", "#93a1a1", "#fdf6e3",
            },
        },
    };
}

} // namespace

const std::vector<Theme>& all()
{
    // A function-local static is built by the first caller, even when several threads arrive
    // together, and stays until the program ends. References to its elements therefore remain
    // valid, as the const vector never grows or moves them.
    static const std::vector<Theme> themes{
        makeTalvoNoc(),        makeTalvoDzien(),      makeDarkModern(),
        makeLightModern(),     makeTokyoNight(),      makeCatppuccinMocha(),
        makeCatppuccinLatte(), makeDracula(),         makeSolarizedLight(),
    };
    return themes;
}

// Each index below must match the theme's place in all(). operator[] checks no bounds, so add new
// themes at the end, and when removing or moving one, renumber these accessors.
const Theme& talvoNoc() { return all()[0]; }
const Theme& talvoDzien() { return all()[1]; }
const Theme& darkModern() { return all()[2]; }
const Theme& lightModern() { return all()[3]; }
const Theme& tokyoNight() { return all()[4]; }
const Theme& catppuccinMocha() { return all()[5]; }
const Theme& catppuccinLatte() { return all()[6]; }
const Theme& dracula() { return all()[7]; }
const Theme& solarizedLight() { return all()[8]; }

// Matches the id, not the display name: "dracula" is found, "Dracula" gives nullopt. The caller
// gets its own copy, unlike the references above, and on a repeated id the earlier theme would
// win.
std::optional<Theme> theme(std::string_view id)
{
    for (const Theme& candidate : all())
        if (candidate.id == id)
            return candidate;
    return std::nullopt;
}

} // namespace TalvoCore::Themes::BuiltinThemes
