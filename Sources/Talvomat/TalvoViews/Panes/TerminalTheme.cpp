/*
 * Turns a theme's palette into the colour values the terminal takes.
 */
#include "TalvoViews/Panes/TerminalTheme.h"

#include "TalvoServices/ThemePalette.h"

TerminalColors terminalColors(const TalvoCore::Themes::TerminalPalette& palette)
{
    TerminalColors colors;
    colors.background = ThemePalette::color(palette.background);
    colors.foreground = ThemePalette::color(palette.foreground);
    colors.cursor = ThemePalette::color(palette.cursor);
    colors.selection = ThemePalette::color(palette.selection);
    // Counts the terminal's slots, not the palette's: surplus entries are ignored, and the size
    // test keeps a short list from being read past its end.
    for (std::size_t i = 0; i < colors.ansi.size(); ++i)
        colors.ansi[i] = i < palette.ansi.size() ? ThemePalette::color(palette.ansi[i]) : QColor(255, 0, 255);
    return colors;
}
