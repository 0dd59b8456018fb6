// Cursor moves, line feeds, tabs and scrolls, as xterm makes them. Every
// move ends in moveTo(), which clamps to the screen, so the cursor never
// leaves the grid whatever the numbers.
//
// - CUU, CUD, CNL and CPL from inside the scroll region stop at its margin,
//   from outside it at the screen's edge (CUD from above the region stops at
//   its bottom).
// - With left and right margins (mode 69): CR, CNL, CPL and NEL go to the
//   left margin, unless the cursor is left of it; CUB and BS stop at the
//   left margin, CUF and HT at the right one, when the cursor starts inside;
//   CBT stops at the screen's edge (at the margin in origin mode); LF, IND,
//   NEL and RI outside the margins move but never scroll;
//   CUP, CHA and HPA in origin mode count from the left margin; DECBI and
//   DECFI at a margin move the margins' contents; text wraps from the right
//   margin to the left one, and scrolls only what is between them.
// - Reverse wraparound (mode 45 with DECAWM): BS and CUB at the left edge go
//   on at the right edge of the row above, from the region's top to its
//   bottom, and from the screen's top to its bottom.

#include "TalvoTerminalModel/TerminalEmulation.h"

#include "TalvoTerminalModel/TerminalScreen.h"

#include <algorithm>

using namespace TerminalCellCodes;

bool TerminalEmulation::insideMargins() const
{
    return m_cursorColumn >= m_left && m_cursorColumn < m_right;
}

int TerminalEmulation::rightEdge() const
{
    return m_cursorColumn < m_right ? m_right : m_screen.columns();
}

int TerminalEmulation::leftEdge() const
{
    return m_cursorColumn >= m_left ? m_left : 0;
}

void TerminalEmulation::moveTo(int row, int column)
{
    const int fromRow = m_cursorRow;
    m_cursorRow = std::clamp(row, 0, m_screen.rows() - 1);
    m_cursorColumn = std::clamp(column, 0, m_screen.columns() - 1);
    m_wrapNext = false;
    m_screen.cursorMoved(fromRow, m_cursorRow, m_cursorColumn);
}

void TerminalEmulation::position(int row, int column)
{
    if (m_origin) {
        moveTo(std::min(m_top + row - 1, m_bottom - 1), std::min(m_left + column - 1, m_right - 1));
        return;
    }
    moveTo(row - 1, column - 1);
}

void TerminalEmulation::positionColumn(int column)
{
    if (m_origin)
        moveTo(m_cursorRow, std::min(m_left + column - 1, m_right - 1));
    else
        moveTo(m_cursorRow, column - 1);
}

void TerminalEmulation::positionRow(int row)
{
    if (m_origin)
        moveTo(std::min(m_top + row - 1, m_bottom - 1), m_cursorColumn);
    else
        moveTo(row - 1, m_cursorColumn);
}

void TerminalEmulation::moveUp(int count)
{
    const int limit = m_cursorRow >= m_top ? m_top : 0;
    moveTo(std::max(m_cursorRow - count, limit), m_cursorColumn);
}

void TerminalEmulation::moveDown(int count)
{
    const int limit = m_cursorRow < m_bottom ? m_bottom - 1 : m_screen.rows() - 1;
    moveTo(std::min(m_cursorRow + count, limit), m_cursorColumn);
}

void TerminalEmulation::moveRight(int count)
{
    const int limit = m_cursorColumn < m_right ? m_right - 1 : m_screen.columns() - 1;
    moveTo(m_cursorRow, std::min(m_cursorColumn + count, limit));
}

// CUB and BS; with reverse wraparound the cursor goes on from the row
// above's right edge. A wrap waiting at the last column is only cancelled.
void TerminalEmulation::moveLeft(int count)
{
    const bool reverse = m_reverseWrap && m_autowrap;
    if (!reverse) {
        moveTo(m_cursorRow, std::max(m_cursorColumn - count, leftEdge()));
        return;
    }
    if (m_wrapNext) {
        m_wrapNext = false;
        --count;
    }
    int row = m_cursorRow;
    int column = m_cursorColumn;
    const int left = leftEdge();
    const int right = m_leftRightMode ? m_right : m_screen.columns();
    const int rows = m_screen.rows();
    // A row at a time: the steps within it at once, then the wrap.
    while (count > 0) {
        if (column - left >= count) {
            column -= count;
            break;
        }
        count -= column - left + 1;
        if (row == m_top && m_bottom > m_top + 1)
            row = m_bottom - 1;
        else if (row == 0)
            row = rows - 1;
        else
            --row;
        column = right - 1;
    }
    moveTo(row, column);
}

void TerminalEmulation::carriageReturn()
{
    moveTo(m_cursorRow, leftEdge());
}

void TerminalEmulation::lineFeed()
{
    index();
}

// IND and LF: down a row, or the region scrolls when the cursor is on its
// bottom row (within the margins).
void TerminalEmulation::index()
{
    if (m_cursorRow == m_bottom - 1) {
        if (insideMargins())
            scrollRegion(1);
        m_wrapNext = false;
        m_screen.cursorMoved(m_cursorRow, m_cursorRow, m_cursorColumn);
        return;
    }
    moveTo(m_cursorRow + 1, m_cursorColumn);
}

void TerminalEmulation::reverseIndex()
{
    if (m_cursorRow == m_top) {
        if (insideMargins())
            scrollRegion(-1);
        m_wrapNext = false;
        m_screen.cursorMoved(m_cursorRow, m_cursorRow, m_cursorColumn);
        return;
    }
    moveTo(m_cursorRow - 1, m_cursorColumn);
}

// NEL: down first, then to the left edge, so a cursor outside the margins
// at the region's bottom moves without scrolling what the margins hold.
void TerminalEmulation::nextLine()
{
    index();
    carriageReturn();
}

// DECBI: left a column, or at the left margin the margins' contents move right.
void TerminalEmulation::backIndex()
{
    if (m_cursorColumn == m_left && insideRegion()) {
        scrollColumns(-1);
        return;
    }
    moveTo(m_cursorRow, m_cursorColumn - 1);
}

// DECFI: right a column, or at the right margin the contents move left.
void TerminalEmulation::forwardIndex()
{
    if (m_cursorColumn == m_right - 1 && insideRegion()) {
        scrollColumns(1);
        return;
    }
    moveTo(m_cursorRow, m_cursorColumn + 1);
}

// HT and CHT. With mode 41 (xterm's fix for more(1)) a tab after the last
// column was written wraps first, so the tab lands in the next row.
void TerminalEmulation::tab(int count)
{
    if (m_wrapNext && m_autowrap && m_moreFix)
        wrapLine();
    const int limit = m_cursorColumn < m_right ? m_right - 1 : m_screen.columns() - 1;
    int column = m_cursorColumn;
    for (; count > 0 && column < limit; --count) {
        ++column;
        while (column < limit && !m_tabStops[static_cast<std::size_t>(column)])
            ++column;
    }
    // A tab that goes nowhere leaves a wrap waiting at the last column: the
    // next character still goes on in the next row, as in xterm.
    if (column != m_cursorColumn)
        moveTo(m_cursorRow, column);
}

// CBT goes back past the left margin to the screen's edge, but in origin
// mode, as xterm's does.
void TerminalEmulation::backTab(int count)
{
    const int limit = m_origin ? m_left : 0;
    int column = m_cursorColumn;
    for (; count > 0 && column > limit; --count) {
        --column;
        while (column > limit && !m_tabStops[static_cast<std::size_t>(column)])
            --column;
    }
    moveTo(m_cursorRow, column);
}

// A character follows one that filled the last column: the next row's left
// edge, scrolling at the region's bottom. Not a move the screen is told of:
// it is how the screen knows the line goes on in the next row.
void TerminalEmulation::wrapLine()
{
    m_wrapNext = false;
    const int left = m_cursorColumn < m_right && m_cursorColumn >= m_left ? m_left : 0;
    if (m_cursorRow == m_bottom - 1)
        scrollRegion(1);
    else if (m_cursorRow < m_screen.rows() - 1)
        ++m_cursorRow;
    m_cursorColumn = left;
}

void TerminalEmulation::scrollRegion(int count)
{
    m_screen.scrollRect(m_top, m_bottom, m_left, m_right, count, 0, m_pen);
}

void TerminalEmulation::scrollColumns(int count)
{
    m_screen.scrollRect(m_top, m_bottom, m_left, m_right, 0, count, m_pen);
}

void TerminalEmulation::insertLines(int count)
{
    if (!insideRegion() || !insideMargins())
        return;
    m_screen.scrollRect(m_cursorRow, m_bottom, m_left, m_right, -std::min(count, m_bottom - m_cursorRow), 0, m_pen);
    m_wrapNext = false;
}

void TerminalEmulation::deleteLines(int count)
{
    if (!insideRegion() || !insideMargins())
        return;
    m_screen.scrollRect(m_cursorRow, m_bottom, m_left, m_right, std::min(count, m_bottom - m_cursorRow), 0, m_pen);
    m_wrapNext = false;
}

// ICH and DCH act within the margins only: outside them they do nothing.
void TerminalEmulation::insertCharacters(int count)
{
    if (!insideMargins())
        return;
    m_screen.scrollRect(m_cursorRow, m_cursorRow + 1, m_cursorColumn, m_right, 0, -std::min(count, m_right - m_cursorColumn),
                        m_pen);
    m_wrapNext = false;
}

void TerminalEmulation::deleteCharacters(int count)
{
    if (!insideMargins())
        return;
    m_screen.scrollRect(m_cursorRow, m_cursorRow + 1, m_cursorColumn, m_right, 0, std::min(count, m_right - m_cursorColumn),
                        m_pen);
    m_wrapNext = false;
}

// DECIC and DECDC: columns inserted or deleted at the cursor's, in the rows
// of the scroll region between the cursor and the right margin; nothing
// when the cursor is outside the region or the margins. Inserted columns
// hold spaces, as xterm's; those DECDC brings in at the right margin are
// empty.
void TerminalEmulation::insertColumns(int count)
{
    if (!insideRegion() || !insideMargins())
        return;
    const int width = m_right - m_cursorColumn;
    const int shift = std::clamp(count, -width, width);
    m_screen.scrollRect(m_top, m_bottom, m_cursorColumn, m_right, 0, -shift, m_pen);
    if (shift > 0)
        m_screen.eraseRect(m_top, m_bottom, m_cursorColumn, m_cursorColumn + shift, m_pen, false, true);
    m_wrapNext = false;
}

// DECALN: the screen filled with E, the margins gone, the cursor home.
void TerminalEmulation::align()
{
    resetMargins();
    const std::vector<char32_t> row(static_cast<std::size_t>(m_screen.columns()), U'E');
    const TerminalCell pen;
    for (int r = 0; r < m_screen.rows(); ++r)
        m_screen.writeCells(row.data(), row.size(), r, 0, m_screen.columns(), pen);
    m_screen.cancelWrap();
    moveTo(0, 0);
}
