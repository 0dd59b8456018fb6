/*
 * Derives the 256-entry palette from the 16 `ansi` colours and fixed formulas, and hands the model
 * its colours cut to 24 bits, without alpha; `selection` goes into neither.
 */
#include "TalvoTerminal/TerminalColors.h"

#include "TalvoTerminalModel/TerminalCore.h"

std::array<QRgb, 256> TerminalColors::table() const
{
    std::array<QRgb, 256> result{};
    for (int i = 0; i < 16; ++i)
        result[static_cast<std::size_t>(i)] = ansi[static_cast<std::size_t>(i)].rgb();
    static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    // Red changes slowest and blue fastest: i = 123 picks levels 3, 2 and 3, so entry 139 is (175,
    // 135, 175).
    for (int i = 0; i < 216; ++i)
        result[static_cast<std::size_t>(16 + i)] = qRgb(kLevels[i / 36], kLevels[(i / 6) % 6], kLevels[i % 6]);
    for (int i = 0; i < 24; ++i) {
        const int level = 8 + 10 * i;
        result[static_cast<std::size_t>(232 + i)] = qRgb(level, level, level);
    }
    return result;
}

void TerminalColors::applyTo(TerminalCore& core) const
{
    std::array<std::uint32_t, 16> packedAnsi{};
    for (std::size_t i = 0; i < packedAnsi.size(); ++i)
        packedAnsi[i] = packed(ansi[i]);
    core.setColors(packed(foreground), packed(background), packedAnsi);
    core.setCursorColor(packed(cursor));
}
