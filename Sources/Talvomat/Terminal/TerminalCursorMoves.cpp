// Cursor moves as xterm makes them where libvterm 0.1.4 does otherwise. The
// scan hands them over without libvterm having acted (TerminalEmulation.h);
// here the new place is worked out from libvterm's cursor and the margins
// the event carries, and libvterm is told it with a CUP.
//
// - CUU, CUD, CNL and CPL from inside the scroll region stop at its margin,
//   from outside it at the screen's edge.
// - With left and right margins (mode 69): CR, CNL, CPL and NEL go to the
//   left margin, unless the cursor is left of it; CUB and BS stop at the
//   left margin, CUF and HT at the right one, when the cursor starts inside;
//   CHA and HPA in origin mode count from the left margin; DECBI and DECFI
//   at a margin move the margins' contents; text wraps from the right margin
//   to the left one (or stays at the right one without DECAWM).
// - Reverse wraparound (mode 45 with DECAWM): BS and CUB at the left edge go
//   on at the right edge of the row above, from the region's top to its
//   bottom, and from the screen's top to its bottom.

#include "TalvoTerminal/TerminalEmulation.h"

#include "TalvoTerminal/TerminalScreen.h"
#include "TalvoTerminal/TerminalSgr.h"
#include "TalvoTerminal/TerminalUtf8.h"

#include <vterm.h>

#include <algorithm>
#include <cstdio>

namespace {

struct Bounds {
    int top, bottom, left, right; // bottom and right exclusive
};

Bounds bounds(const TerminalStreamScan::Event& event, int rows, int columns)
{
    return {event.top, event.bottom > 0 ? std::min(event.bottom, rows) : rows, event.left,
            event.right > 0 ? std::min(event.right, columns) : columns};
}

} // namespace

void TerminalEmulation::setCursor(int row, int column, const ScanEvent& event)
{
    row = std::clamp(row, 0, m_screen.rows() - 1);
    column = std::clamp(column, 0, m_screen.columns() - 1);
    if (event.origin) {
        row -= event.top;
        column -= event.left;
    }
    char bytes[32];
    const int length = std::snprintf(bytes, sizeof bytes, "\x1b[%d;%dH", std::max(row, 0) + 1, std::max(column, 0) + 1);
    feedPart(bytes, static_cast<std::size_t>(length));
}

void TerminalEmulation::move(const ScanEvent& event)
{
    VTermPos position;
    vterm_state_get_cursorpos(m_state, &position);
    int row = position.row;
    int column = position.col;
    const Bounds margins = bounds(event, m_screen.rows(), m_screen.columns());
    const int count = std::max(TerminalSgr::csiParameter(event.uri, 0), 1);
    const int lineStart = column >= margins.left ? margins.left : 0;
    const bool inRegion = row >= margins.top && row < margins.bottom;
    const int command = event.value;
    switch (command) {
    case 'A':
    case 'F':
        row = std::max(row - count, row >= margins.top ? margins.top : 0);
        if (command == 'F')
            column = lineStart;
        break;
    case 'B':
    case 'E':
        row = std::min(row + count, row < margins.bottom ? margins.bottom - 1 : m_screen.rows() - 1);
        if (command == 'E')
            column = lineStart;
        break;
    case 'C':
        column = std::min(column + count, column < margins.right ? margins.right - 1 : m_screen.columns() - 1);
        break;
    case '\r':
        column = lineStart;
        break;
    case 'G':
    case '`':
        column = std::min(margins.left + count - 1, margins.right - 1);
        break;
    case '\t': {
        // libvterm knows the tab stops; the right margin stops the tab.
        feedPart("\t", 1);
        VTermPos after;
        vterm_state_get_cursorpos(m_state, &after);
        if (column < margins.right && after.col >= margins.right)
            setCursor(after.row, margins.right - 1, event);
        return;
    }
    case 'D':
    case '\b': {
        int steps = command == '\b' ? 1 : count;
        const bool wrapBack = event.reverseWrap && event.autowrap;
        if (wrapBack && m_screen.wrapPendingAt(row) && column == m_screen.columns() - 1) {
            --steps; // the first step takes back the wrap that was waiting
            m_screen.cancelWrap();
        }
        const int rightEdge = column < margins.right ? margins.right - 1 : m_screen.columns() - 1;
        for (; steps > 0; --steps) {
            if (column > lineStart) {
                --column;
            } else if (wrapBack) {
                column = rightEdge;
                row = row == (inRegion ? margins.top : 0) ? (inRegion ? margins.bottom - 1 : m_screen.rows() - 1) : row - 1;
            } else {
                break;
            }
        }
        break;
    }
    case 0x100 + 'E': { // NEL
        feedPart("\x1b" "D", 2);
        VTermPos after;
        vterm_state_get_cursorpos(m_state, &after);
        row = after.row;
        column = lineStart;
        break;
    }
    case 0x100 + '6': // DECBI
        if (column == margins.left && inRegion) {
            m_screen.scrollRect(margins.top, margins.bottom, margins.left, margins.right, 0, -1, m_pen);
            return;
        }
        column = std::max(column - 1, 0);
        break;
    case 0x100 + '9': // DECFI
        if (column == margins.right - 1 && inRegion) {
            m_screen.scrollRect(margins.top, margins.bottom, margins.left, margins.right, 0, 1, m_pen);
            return;
        }
        column = std::min(column + 1, m_screen.columns() - 1);
        break;
    default:
        return;
    }
    setCursor(row, column, event);
}

// Text while left and right margins are set, a character at a time through
// libvterm, which knows no right margin: a character that fills the margin's
// last column leaves the cursor there with a wrap waiting (m_marginWrap),
// which the next character takes: a line feed within the region and the
// margins, and the left margin.
void TerminalEmulation::marginText(const char* data, std::size_t start, std::size_t end, const ScanEvent& event)
{
    const auto* const bytes = reinterpret_cast<const unsigned char*>(data);
    const Bounds margins = bounds(event, m_screen.rows(), m_screen.columns());
    auto cursor = [&] {
        VTermPos position;
        vterm_state_get_cursorpos(m_state, &position);
        return position;
    };
    auto wrap = [&] {
        feedPart("\x1b" "D", 2);
        setCursor(cursor().row, margins.left, event);
    };
    for (std::size_t at = start; at < end;) {
        const std::size_t length = std::max<std::size_t>(TerminalUtf8::utf8Length(bytes, at, end), 1);
        VTermPos before = cursor();
        if (before.col < margins.left || before.col >= margins.right) {
            m_marginWrap = false;
            feedPart(data + at, length);
            at += length;
            continue;
        }
        if (m_marginWrap && before.row == m_marginWrapRow && before.col == m_marginWrapColumn) {
            m_marginWrap = false;
            if (event.autowrap) {
                wrap();
                before = cursor();
            }
        }
        m_marginWrap = false;
        std::size_t ignored = 0;
        const char32_t c = TerminalUtf8::decodeUtf8(bytes, at, end, ignored);
        const int width = TerminalUtf8::directWidth(c) == 2 ? 2 : 1;
        if (width == 2 && before.col + 2 > margins.right && event.autowrap && before.col > margins.left) {
            wrap();
            before = cursor();
        }
        feedPart(data + at, length);
        at += length;
        if (before.col + width >= margins.right) {
            const VTermPos after = cursor();
            if (after.row != before.row || after.col != margins.right - 1)
                setCursor(before.row, margins.right - 1, event);
            m_marginWrap = event.autowrap;
            m_marginWrapRow = before.row;
            m_marginWrapColumn = margins.right - 1;
        }
    }
}

// DECALN has filled the screen with E: the margins go and the cursor homes.
void TerminalEmulation::align()
{
    static constexpr char kReset[] = "\x1b[r\x1b[s\x1b[H"; // CSI s: DECSLRM to libvterm
    feedPart(kReset, sizeof kReset - 1);
    m_marginWrap = false;
}

// DECSTR, which libvterm 0.1.4 does not know: the modes and settings xterm
// resets, the cursor staying where it is.
void TerminalEmulation::softReset()
{
    VTermPos position;
    vterm_state_get_cursorpos(m_state, &position);
    static constexpr char kReset[] = "\x1b[?25h\x1b[4l\x1b[?7h\x1b[?1l\x1b>\x1b[?69l\x1b[r\x1b[?6l\x1b[0m\x1b[0\"q";
    feedPart(kReset, sizeof kReset - 1);
    char bytes[32];
    const int length = std::snprintf(bytes, sizeof bytes, "\x1b[%d;%dH", position.row + 1, position.col + 1);
    feedPart(bytes, static_cast<std::size_t>(length));
    m_marginWrap = false;
}
