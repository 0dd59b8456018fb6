// The rectangular operations of a VT420, as xterm does them: DECCRA (copy),
// DECERA and DECSERA (erase, all or the unprotected cells), DECFRA (fill),
// DECCARA and DECRARA (change and reverse attributes, over the rectangle or,
// after DECSACE 0 or 1, the stream of cells from its first corner to its
// last). Corners count from 1; a parameter left out or 0 means the screen's
// edge. In origin mode they count from the margins and are cut to them,
// otherwise to the screen; a rectangle whose bottom is above its top, or
// its right edge left of its left one, does nothing. The cursor stays.
// Erased cells hold spaces, as xterm's do (DECRQCRA counts them).

#include "TalvoTerminalModel/TerminalEmulation.h"

#include "TalvoTerminalModel/TerminalScreen.h"

#include <algorithm>

using namespace TerminalCellCodes;

namespace {

constexpr int kMaximumCoordinate = 9999;

} // namespace

std::optional<TerminalEmulation::Area> TerminalEmulation::area(const TerminalSequence& sequence, int first) const
{
    const int rowOffset = m_origin ? m_top : 0;
    const int columnOffset = m_origin ? m_left : 0;
    const int rowLimit = m_origin ? m_bottom : m_screen.rows();
    const int columnLimit = m_origin ? m_right : m_screen.columns();
    auto at = [&](int i, int fallback) { return std::min(sequence.at(first + i, fallback), kMaximumCoordinate); };
    const int top = at(0, 1);
    const int left = at(1, 1);
    const int bottom = at(2, rowLimit - rowOffset);
    const int right = at(3, columnLimit - columnOffset);
    if (bottom < top || right < left)
        return std::nullopt;
    Area result{top - 1 + rowOffset, std::min(bottom + rowOffset, rowLimit), left - 1 + columnOffset,
                std::min(right + columnOffset, columnLimit)};
    if (result.top >= result.bottom || result.left >= result.right)
        return std::nullopt;
    return result;
}

// DECCRA: Pts ; Pls ; Pbs ; Prs ; Pps ; Ptd ; Pld ; Ppd $ v (the pages are
// ignored); what reaches past the screen (or the margins) is cut.
void TerminalEmulation::copyArea(const TerminalSequence& sequence)
{
    const auto source = area(sequence, 0);
    if (!source)
        return;
    const int rowLimit = m_origin ? m_bottom : m_screen.rows();
    const int columnLimit = m_origin ? m_right : m_screen.columns();
    const int row = std::min(sequence.at(5, 1), kMaximumCoordinate) - 1 + (m_origin ? m_top : 0);
    const int column = std::min(sequence.at(6, 1), kMaximumCoordinate) - 1 + (m_origin ? m_left : 0);
    const int height = std::min(source->bottom - source->top, rowLimit - row);
    const int width = std::min(source->right - source->left, columnLimit - column);
    if (height <= 0 || width <= 0)
        return;
    m_screen.moveRect(row, column, source->top, source->left, height, width);
}

// DECERA and DECSERA: Pt ; Pl ; Pb ; Pr.
void TerminalEmulation::eraseArea(const TerminalSequence& sequence, bool selective)
{
    if (const auto rectangle = area(sequence, 0)) {
        TerminalCell blank;
        blank.foreground = m_pen.foreground;
        blank.background = m_pen.background;
        // DECSERA spares what DECSCA protected, not what SPA did.
        m_screen.fillRect(rectangle->top, rectangle->bottom, rectangle->left, rectangle->right, U' ', blank,
                          selective && m_protection != Protection::Iso);
    }
}

// DECFRA: Pc ; Pt ; Pl ; Pb ; Pr, the character a printable one of ASCII or
// Latin-1, in the pen.
void TerminalEmulation::fillArea(const TerminalSequence& sequence)
{
    const int character = sequence.at(0, 0);
    if (!((character >= 0x20 && character <= 0x7e) || (character >= 0xa0 && character <= 0xff)))
        return;
    if (const auto rectangle = area(sequence, 1)) {
        TerminalCell pen = m_pen;
        pen.attributes = static_cast<std::uint16_t>(pen.attributes & ~Protected);
        m_screen.fillRect(rectangle->top, rectangle->bottom, rectangle->left, rectangle->right,
                          static_cast<char32_t>(character), pen);
    }
}

// DECCARA (Pt ; Pl ; Pb ; Pr ; Ps… $ r): SGR 0, 1, 4, 5, 7 and their
// resets 22, 24, 25, 27; DECRARA ($ t): 1, 4, 5 and 7 reversed. xterm
// ignores the rest (colours, 8, 21), and 0 in DECRARA.
void TerminalEmulation::changeArea(const TerminalSequence& sequence, bool reverse)
{
    const auto rectangle = area(sequence, 0);
    if (!rectangle)
        return;
    std::uint16_t set = 0;
    std::uint16_t clear = 0;
    std::uint16_t toggle = 0;
    for (int i = 4; i < std::max(sequence.count, 5); ++i) {
        const int code = i < sequence.count ? sequence.values[static_cast<std::size_t>(i)] : 0;
        const std::uint16_t attribute = code == 1 || code == 22 ? Bold
            : code == 4 || code == 24                          ? Underline
            : code == 5 || code == 25                          ? Blink
            : code == 7 || code == 27                          ? Reverse
                                                               : 0;
        if (reverse) {
            toggle ^= code < 20 ? attribute : 0;
        } else if (code == 0) {
            set = 0;
            clear = Bold | Underline | DoubleUnderline | Blink | Reverse;
        } else if (code < 20) {
            set |= attribute;
            clear &= static_cast<std::uint16_t>(~attribute);
        } else if (attribute != 0) {
            clear |= attribute == Underline ? Underline | DoubleUnderline : attribute;
            set &= static_cast<std::uint16_t>(~attribute);
        }
    }
    if (set & Underline)
        clear |= DoubleUnderline;
    if (m_rectangleExtent) {
        for (int row = rectangle->top; row < rectangle->bottom; ++row)
            m_screen.changeAttributes(row, rectangle->left, rectangle->right, set, clear, toggle);
        return;
    }
    // The stream: the first row from the left corner, the last to the right one.
    const int lineStart = m_origin ? m_left : 0;
    const int lineEnd = m_origin ? m_right : m_screen.columns();
    for (int row = rectangle->top; row < rectangle->bottom; ++row)
        m_screen.changeAttributes(row, row == rectangle->top ? rectangle->left : lineStart,
                                  row == rectangle->bottom - 1 ? rectangle->right : lineEnd, set, clear, toggle);
}
