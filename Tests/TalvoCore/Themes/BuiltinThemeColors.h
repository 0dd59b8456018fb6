// Expected colours of the built-in themes, one row per colour path, the
// columns in the order of BuiltinThemes::all(). The interface's text, muted
// and accent colours of a few themes are a shade deeper (or, on a dark theme,
// lighter) along their hue than the schemes they are named after: enough for
// text to read at 4.5:1 on every surface of the theme. Written as rows (unlike the
// per-theme definitions) so that a value put into the wrong field shows up.
#pragma once

#include <array>
#include <string_view>

// One colour across all the themes: values[t] belongs to the theme at kBuiltinThemeIds[t]. A row
// with more than nine values does not compile, but a shorter one does and leaves its last columns
// empty, so adding a theme means raising the 9 here and in the id list and then extending each
// row. The views point at string literals, which live as long as the program.
struct BuiltinColorRow {
    std::string_view path;
    std::array<std::string_view, 9> values;
};

// The position of an id is the column number used in the rows below: "dracula" is at index 7, so
// its colours are the eighth value of each row. Moving an id therefore means moving its column in
// all the rows. The test also compares this order with that of BuiltinThemes::all(), where the
// lookup test expects Dracula at index 7 as well.
inline constexpr std::array<std::string_view, 9> kBuiltinThemeIds{
    "talvo-noc", "talvo-dzien", "dark-modern", "light-modern", "tokyo-night",
    "catppuccin-mocha", "catppuccin-latte", "dracula", "solarized-light",
};

// There are 32 rows: 12 for the interface, 4 for the terminal's own colours and 16 for its ANSI
// palette. The test asserts that number, so a new colour needs a row here and a new count there.
// Paths must be spelled just as colorAt builds them, with a "ui." or "terminal." prefix and the
// index in brackets. Values are compared as text, so "#FFFFFF" would not match "#ffffff". Similar
// rows are not copies of each other: for dark-modern, ui.background is #1f1f1f and
// terminal.background is #181818.
inline constexpr BuiltinColorRow kBuiltinColorRows[] = {
    {"ui.background",
     {"#16171c", "#ffffff", "#1f1f1f", "#ffffff", "#1a1b26", "#1e1e2e", "#eff1f5", "#282a36", "#fdf6e3"}},
    {"ui.sidebar",
     {"#1c1d23", "#f5f5f7", "#181818", "#f8f8f8", "#16161e", "#181825", "#e6e9ef", "#21222c", "#eee8d5"}},
    {"ui.line",
     {"#292b33", "#e4e4e9", "#2b2b2b", "#e5e5e5", "#292e42", "#313244", "#ccd0da", "#44475a", "#ddd6c1"}},
    {"ui.text",
     {"#d7d9e0", "#1d1e22", "#cccccc", "#3b3b3b", "#c0caf5", "#cdd6f4", "#4c4f69", "#f8f8f2", "#52666d"}},
    {"ui.muted",
     {"#8b8f99", "#676a73", "#9d9d9d", "#616161", "#a9b1d6", "#a6adc8", "#555869", "#b4b7c9", "#54666d"}},
    {"ui.dim",
     {"#5b5f6a", "#a0a3ab", "#6e7681", "#8b949e", "#565f89", "#6c7086", "#9ca0b0", "#6272a4", "#93a1a1"}},
    {"ui.accent",
     {"#7c9cff", "#3960df", "#409adf", "#005fb8", "#7aa2f7", "#89b4fa", "#1851c2", "#caa8fa", "#1c679b"}},
    {"ui.warning",
     {"#f0b45b", "#c77d0a", "#cca700", "#bf8803", "#e0af68", "#f9e2af", "#df8e1d", "#f1fa8c", "#b58900"}},
    {"ui.success",
     {"#7fd18b", "#1e9a3c", "#2ea043", "#2ea043", "#9ece6a", "#a6e3a1", "#40a02b", "#50fa7b", "#859900"}},
    {"ui.error",
     {"#ff6b7a", "#d1343f", "#f85149", "#e5534b", "#f7768e", "#f38ba8", "#d20f39", "#ff5555", "#dc322f"}},
    {"ui.highlight",
     {"#262832", "#e8ebf6", "#2a2d2e", "#e8e8e8", "#292e42", "#313244", "#ccd0da", "#44475a", "#e6dfca"}},
    {"ui.card",
     {"#21232b", "#ffffff", "#252526", "#ffffff", "#1f2335", "#181825", "#e6e9ef", "#21222c", "#fdf6e3"}},
    {"terminal.background",
     {"#16171c", "#ffffff", "#181818", "#ffffff", "#1a1b26", "#1e1e2e", "#eff1f5", "#282a36", "#fdf6e3"}},
    {"terminal.foreground",
     {"#d7d9e0", "#1d1e22", "#cccccc", "#3b3b3b", "#c0caf5", "#cdd6f4", "#4c4f69", "#f8f8f2", "#586e75"}},
    {"terminal.cursor",
     {"#7c9cff", "#3b63e6", "#aeafad", "#005fb8", "#c0caf5", "#f5e0dc", "#dc8a78", "#f8f8f2", "#586e75"}},
    {"terminal.selection",
     {"#33384a", "#cfd8f7", "#264f78", "#add6ff", "#33467c", "#45475a", "#acb0be", "#44475a", "#e3dcc6"}},
    {"terminal.ansi[0]",
     {"#1f2028", "#1d1e22", "#000000", "#000000", "#15161e", "#45475a", "#5c5f77", "#21222c", "#073642"}},
    {"terminal.ansi[1]",
     {"#ff6b7a", "#d1343f", "#cd3131", "#cd3131", "#f7768e", "#f38ba8", "#d20f39", "#ff5555", "#dc322f"}},
    {"terminal.ansi[2]",
     {"#86d79a", "#1e8a3a", "#0dbc79", "#00bc00", "#9ece6a", "#a6e3a1", "#40a02b", "#50fa7b", "#859900"}},
    {"terminal.ansi[3]",
     {"#f0b45b", "#b36b00", "#e5e510", "#949800", "#e0af68", "#f9e2af", "#df8e1d", "#f1fa8c", "#b58900"}},
    {"terminal.ansi[4]",
     {"#7c9cff", "#3b63e6", "#2472c8", "#0451a5", "#7aa2f7", "#89b4fa", "#1e66f5", "#bd93f9", "#268bd2"}},
    {"terminal.ansi[5]",
     {"#c9a3ff", "#8a4fd8", "#bc3fbc", "#bc05bc", "#bb9af7", "#f5c2e7", "#ea76cb", "#ff79c6", "#d33682"}},
    {"terminal.ansi[6]",
     {"#6fd3e0", "#0f8a99", "#11a8cd", "#0598bc", "#7dcfff", "#94e2d5", "#179299", "#8be9fd", "#2aa198"}},
    {"terminal.ansi[7]",
     {"#c8cad2", "#8c8f99", "#e5e5e5", "#555555", "#a9b1d6", "#bac2de", "#acb0be", "#f8f8f2", "#eee8d5"}},
    {"terminal.ansi[8]",
     {"#5b5f6a", "#5b5f6a", "#666666", "#666666", "#414868", "#585b70", "#6c6f85", "#6272a4", "#002b36"}},
    {"terminal.ansi[9]",
     {"#ff8a96", "#e5545e", "#f14c4c", "#cd3131", "#f7768e", "#f38ba8", "#d20f39", "#ff6e6e", "#cb4b16"}},
    {"terminal.ansi[10]",
     {"#a3e6b2", "#2aa44a", "#23d18b", "#14ce14", "#9ece6a", "#a6e3a1", "#40a02b", "#69ff94", "#586e75"}},
    {"terminal.ansi[11]",
     {"#f7cb85", "#c98300", "#f5f543", "#b5ba00", "#e0af68", "#f9e2af", "#df8e1d", "#ffffa5", "#657b83"}},
    {"terminal.ansi[12]",
     {"#a5b4ff", "#5a7ff0", "#3b8eea", "#0451a5", "#7aa2f7", "#89b4fa", "#1e66f5", "#d6acff", "#839496"}},
    {"terminal.ansi[13]",
     {"#dcc2ff", "#a070e8", "#d670d6", "#bc05bc", "#bb9af7", "#f5c2e7", "#ea76cb", "#ff92df", "#6c71c4"}},
    {"terminal.ansi[14]",
     {"#9ae4ee", "#18a3b5", "#29b8db", "#0598bc", "#7dcfff", "#94e2d5", "#179299", "#a4ffff", "#93a1a1"}},
    {"terminal.ansi[15]",
     {"#ffffff", "#d4d6dc", "#e5e5e5", "#a5a5a5", "#c0caf5", "#a6adc8", "#bcc0cc", "#ffffff", "#fdf6e3"}},
};
