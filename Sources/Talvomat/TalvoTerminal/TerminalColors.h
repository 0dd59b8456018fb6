#pragma once

// The colours a terminal view paints with, handed in by its owner (which
// reads them from its theme), and the 256-colour table derived from them.

#include <QColor>

#include <array>
#include <cstdint>

class TerminalCore;

struct TerminalColors {
    QColor background{0x1e, 0x1e, 0x1e};
    QColor foreground{0xd4, 0xd4, 0xd4};
    QColor cursor{0xae, 0xaf, 0xad};
    QColor selection{0x26, 0x4f, 0x78};
    std::array<QColor, 16> ansi{
        QColor(0x00, 0x00, 0x00), QColor(0xcd, 0x31, 0x31), QColor(0x0d, 0xbc, 0x79), QColor(0xe5, 0xe5, 0x10),
        QColor(0x24, 0x72, 0xc8), QColor(0xbc, 0x3f, 0xbc), QColor(0x11, 0xa8, 0xcd), QColor(0xe5, 0xe5, 0xe5),
        QColor(0x66, 0x66, 0x66), QColor(0xf1, 0x4c, 0x4c), QColor(0x23, 0xd1, 0x8b), QColor(0xf5, 0xf5, 0x43),
        QColor(0x3b, 0x8e, 0xea), QColor(0xd6, 0x70, 0xd6), QColor(0x29, 0xb8, 0xdb), QColor(0xe5, 0xe5, 0xe5),
    };

    /// 0..15 from `ansi`, 16..231 the 6×6×6 cube, 232..255 the grey ramp.
    std::array<QRgb, 256> table() const;

    /// Gives the model these colours, for its answers to the program's
    /// colour queries.
    void applyTo(TerminalCore& core) const;

    static std::uint32_t packed(const QColor& color) { return color.rgb() & 0xFFFFFF; }
};
