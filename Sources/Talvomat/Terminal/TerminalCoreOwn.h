#pragma once

// What the core does in libvterm's place for the stream scan's events that
// libvterm would get wrong or not do (TerminalStreamScanOwn.cpp): cursor
// moves within the scroll region and the margins, text within the left and
// right margins, DECALN, DECSTR (TerminalCursorMoves.cpp), and the answers
// to queries (TerminalReplies.cpp). Private to the core's files.

#include "TalvoTerminal/TerminalStreamScan.h"

#include <cstdint>
#include <string>
#include <string_view>

struct TerminalCoreOwn {
    using Event = TerminalCore::StreamScan::Event;

    static void move(TerminalCore& core, const Event& event);
    static void marginText(TerminalCore& core, const char* data, std::size_t start, std::size_t end, const Event& event);
    static void align(TerminalCore& core);
    static void softReset(TerminalCore& core);
    /// Puts libvterm's cursor on a screen cell, counting as CUP does in
    /// origin mode when it is on.
    static void setCursor(TerminalCore& core, int row, int column, const Event& event);

    static void report(TerminalCore& core, const Event& event);
    /// An answer to the program, written with 7-bit controls; sent with
    /// 8-bit ones when the program asked for those.
    static void reply(TerminalCore& core, std::string_view answer, bool eightBit);
    static std::string toEightBit(std::string_view answer);
    /// The theme's colours changed: libvterm gets them with the program's on top.
    static void applyTheme(TerminalCore& core) { applyColors(core, false); }

private:
    /// Palette index, or -1 for the default foreground, -2 the background.
    static std::uint32_t colorOf(const TerminalCore& core, int index);
    static void colors(TerminalCore& core, const Event& event);
    static void resetColors(TerminalCore& core, const std::string& body);
    static void applyColors(TerminalCore& core, bool byProgram = true);
    static std::string sgrText(const TerminalCell& pen);
    static void status(TerminalCore& core, const Event& event);
    static void checksum(TerminalCore& core, const Event& event);
};
