/*
 * Converts a theme palette to Qt colours and expands the ANSI colours into the 256-entry xterm
 * table.
 */
#include "TalvoTerminal/TerminalColors.h"

#include "TalvoServices/ThemePalette.h"
#include "TalvoCore/Themes/TerminalPalette.h"

TerminalColors TerminalColors::fromPalette(const TalvoCore::Themes::TerminalPalette& palette)
{
    TerminalColors colors;
    colors.background = ThemePalette::color(palette.background);
    colors.foreground = ThemePalette::color(palette.foreground);
    colors.cursor = ThemePalette::color(palette.cursor);
    colors.selection = ThemePalette::color(palette.selection);
    // A palette with too few entries gets magenta for the rest and is not read past its end.
    for (std::size_t i = 0; i < colors.ansi.size(); ++i)
        colors.ansi[i] = i < palette.ansi.size() ? ThemePalette::color(palette.ansi[i]) : QColor(255, 0, 255);
    return colors;
}

std::array<QRgb, 256> TerminalColors::table() const
{
    std::array<QRgb, 256> result{};
    for (int i = 0; i < 16; ++i)
        result[static_cast<std::size_t>(i)] = ansi[static_cast<std::size_t>(i)].rgb();
    static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    // The offset serves as three base-6 digits, red first: 123 gives 3, 2, 3, so entry 139 is
    // (175, 135, 175).
    for (int i = 0; i < 216; ++i)
        result[static_cast<std::size_t>(16 + i)] = qRgb(kLevels[i / 36], kLevels[(i / 6) % 6], kLevels[i % 6]);
    // Greys run from 8 to 238; pure black and white are in the cube, at 16 and 231.
    for (int i = 0; i < 24; ++i) {
        const int level = 8 + 10 * i;
        result[static_cast<std::size_t>(232 + i)] = qRgb(level, level, level);
    }
    return result;
}
