#include "Terminal/TerminalColors.h"

#include "Themes/RGB.h"
#include "Themes/TerminalPalette.h"

namespace {

QColor parsed(const std::string& text)
{
    const auto rgb = TalvoCore::Themes::RGB::parse(text);
    return rgb ? QColor(rgb->r, rgb->g, rgb->b) : QColor(255, 0, 255);
}

} // namespace

TerminalColors TerminalColors::fromPalette(const TalvoCore::Themes::TerminalPalette& palette)
{
    TerminalColors colors;
    colors.background = parsed(palette.background);
    colors.foreground = parsed(palette.foreground);
    colors.cursor = parsed(palette.cursor);
    colors.selection = parsed(palette.selection);
    for (std::size_t i = 0; i < colors.ansi.size(); ++i)
        colors.ansi[i] = i < palette.ansi.size() ? parsed(palette.ansi[i]) : QColor(255, 0, 255);
    return colors;
}

std::array<QRgb, 256> TerminalColors::table() const
{
    std::array<QRgb, 256> result{};
    for (int i = 0; i < 16; ++i)
        result[static_cast<std::size_t>(i)] = ansi[static_cast<std::size_t>(i)].rgb();
    static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    for (int i = 0; i < 216; ++i)
        result[static_cast<std::size_t>(16 + i)] = qRgb(kLevels[i / 36], kLevels[(i / 6) % 6], kLevels[i % 6]);
    for (int i = 0; i < 24; ++i) {
        const int level = 8 + 10 * i;
        result[static_cast<std::size_t>(232 + i)] = qRgb(level, level, level);
    }
    return result;
}
