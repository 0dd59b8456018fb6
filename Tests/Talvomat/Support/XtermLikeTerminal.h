#pragma once

// A terminal model set up as xterm 379 is when the comparison tables were
// read off it (80×25, -ti 520, window operations allowed, 6×13 cells, its
// default colours, its window 2 pixels around the text on a 1600×1000
// screen), and what the model answers to a byte stream.

#include "TalvoTerminalModel/TerminalCore.h"

#include <QByteArray>

#include <array>
#include <string>

namespace TerminalTestSupport {

inline TerminalCore& xtermLike(TerminalCore& core)
{
    core.setCellSize(6, 13);
    const std::array<std::uint32_t, 16> ansi{0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd, 0x00cdcd, 0xe5e5e5,
                                             0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00, 0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};
    core.setColors(0x000000, 0xffffff, ansi);
    core.setCursorColor(0x000000);
    TerminalEmulation::Placement place;
    place.textX = place.textY = 2;
    place.textWidth = 480;
    place.textHeight = 325;
    place.windowWidth = 484;
    place.windowHeight = 329;
    place.screenWidth = 1600;
    place.screenHeight = 1000;
    core.setPlacement(place);
    return core;
}

/// Feeds the bytes whole or one at a time; returns what the model answered.
inline QByteArray answersTo(TerminalCore& core, const QByteArray& bytes, bool byteByByte)
{
    std::string written;
    core.setSink([&](const char* data, std::size_t length) { written.append(data, length); });
    if (byteByByte) {
        for (const char byte : bytes)
            core.feed(std::string_view(&byte, 1));
    } else {
        core.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    core.setSink(nullptr);
    return QByteArray::fromStdString(written);
}

} // namespace TerminalTestSupport
