#include "TalvoTerminal/TerminalColors.h"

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
