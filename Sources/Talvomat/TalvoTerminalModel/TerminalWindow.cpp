// A view's window onto the model: the reading position, the selection and
// the search match, all on absolute line numbers. Only what leaves the
// scroll-back is clipped (historyClipped), and a write into the selected
// cells drops the selection (cellsWritten), as xterm does. Word selection
// stays within a row; soft-wrapped rows are one line for copying.

#include "TalvoTerminalModel/TerminalWindow.h"

#include "TalvoTerminalModel/TerminalCore.h"
#include "TalvoTerminalModel/TerminalScreen.h"
#include "TalvoTerminalModel/CellText.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <vector>

using namespace TerminalCellCodes;
using CellText::isWordCharacter;

TerminalWindow::TerminalWindow(TerminalCore& core)
    : TerminalWindow(core.screen())
{
}

TerminalWindow::TerminalWindow(TerminalScreen& screen)
    : m_screen(screen)
{
    assert(!screen.m_window);
    screen.m_window = this;
}

TerminalWindow::~TerminalWindow()
{
    // The screen must still be alive here; without this line it would keep a pointer to a
    // destroyed window.
    m_screen.m_window = nullptr;
}

std::int64_t TerminalWindow::visibleLine(int row) const
{
    return m_screen.screenTop() - m_linesAboveBottom + row;
}

void TerminalWindow::scrollBy(std::int64_t lines)
{
    if (!m_screen.canScroll())
        return;
    // The step is cut to 2^40 either way before the addition, so even an extreme value cannot
    // overflow the sum. With 50 lines of history and the view at 10, scrolling by 100 ends at 50.
    const std::int64_t target = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(m_linesAboveBottom) + std::clamp<std::int64_t>(lines, -(std::int64_t(1) << 40), std::int64_t(1) << 40),
        0, static_cast<std::int64_t>(m_screen.scrollback().size()));
    if (target != m_linesAboveBottom) {
        m_linesAboveBottom = static_cast<int>(target);
        m_screen.damageAll();
    }
}

void TerminalWindow::lineEnteredHistory()
{
    // A view at the bottom stays at 0 and follows the output; one reading the history moves up by
    // one to offset the new line. The size of the scroll-back caps this, so a view already at the
    // oldest line stays at that distance.
    if (m_linesAboveBottom >= 1)
        m_linesAboveBottom = std::min<int>(m_linesAboveBottom + 1, static_cast<int>(m_screen.scrollback().size()));
}

void TerminalWindow::historyClipped()
{
    const std::int64_t first = m_screen.firstLine();
    if (m_searchMatch && m_searchMatch->line < first)
        m_searchMatch.reset();
    if (!m_selection)
        return;
    auto& [anchor, head, mode] = *m_selection;
    if (std::max(anchor, head).line < first) {
        m_selection.reset();
        return;
    }
    TerminalPoint& start = anchor < head ? anchor : head;
    if (start.line < first)
        start = {first, 0};
}

void TerminalWindow::cellsWritten(int startRow, int endRow, int startColumn, int endColumn)
{
    // The expanded range is tested, so a write into the rest of a selected word or line counts
    // even outside anchor and head.
    const auto range = selectionRange();
    if (!range)
        return;
    const std::int64_t top = m_screen.screenTop() + startRow;
    const std::int64_t bottom = m_screen.screenTop() + endRow - 1;
    if (bottom < range->first.line || top > range->second.line)
        return;
    // Rows strictly inside the selection are covered whole; on its first and
    // last row only the selected columns count.
    for (std::int64_t line = std::max(top, range->first.line); line <= std::min(bottom, range->second.line); ++line) {
        const int from = line == range->first.line ? range->first.column : 0;
        const int to = line == range->second.line ? range->second.column : std::numeric_limits<int>::max();
        if (endColumn - 1 >= from && startColumn <= to) {
            m_selection.reset();
            return;
        }
    }
}

void TerminalWindow::reset()
{
    m_selection.reset();
    m_searchMatch.reset();
    m_linesAboveBottom = 0;
}

std::optional<std::int64_t> TerminalWindow::readingTop() const
{
    if (m_linesAboveBottom > 0)
        return visibleLine(0);
    return std::nullopt;
}

void TerminalWindow::reflowed(std::optional<std::int64_t> readingTop)
{
    // With the screen top at 1000, a reading line of 970 gives 30. A line that has ended up on the
    // screen itself gives 0, which is the bottom.
    m_linesAboveBottom = readingTop ? static_cast<int>(std::clamp<std::int64_t>(m_screen.screenTop() - *readingTop, 0,
                                                                               static_cast<std::int64_t>(m_screen.scrollback().size())))
                                    : 0;
    m_selection.reset();
    m_searchMatch.reset();
}

void TerminalWindow::setSelection(const std::optional<TerminalSelection>& selection)
{
    m_selection = selection;
    if (m_selection) {
        // On the alternate screen the history is out of reach, so the lowest line allowed is the
        // top of the screen.
        const std::int64_t first = m_screen.altScreen() ? m_screen.screenTop() : m_screen.firstLine();
        for (TerminalPoint* point : {&m_selection->anchor, &m_selection->head}) {
            point->line = std::clamp(point->line, first, m_screen.endLine() - 1);
            point->column = std::clamp(point->column, 0, m_screen.columns() - 1);
        }
    }
}

void TerminalWindow::selectAll()
{
    const std::int64_t first = m_screen.altScreen() ? m_screen.screenTop() : m_screen.firstLine();
    m_selection = TerminalSelection{{first, 0}, {m_screen.endLine() - 1, m_screen.columns() - 1}, SelectionMode::Character};
}

// Walks left while the neighbour is a word character or the right half of a wide one, so wide
// characters do not cut a word. The column indexes the row directly and must lie within it, which
// setSelection's clamping ensures.
TerminalPoint TerminalWindow::wordStart(TerminalPoint point) const
{
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    m_screen.lineCells(point.line, cells, combining);
    auto at = [&](int column) { return cells[static_cast<std::size_t>(column)].codePoint; };
    if (at(point.column) == kContinuation && point.column > 0)
        --point.column;
    if (!isWordCharacter(at(point.column)))
        return point;
    while (point.column > 0 && (isWordCharacter(at(point.column - 1)) || at(point.column - 1) == kContinuation))
        --point.column;
    return point;
}

TerminalPoint TerminalWindow::wordEnd(TerminalPoint point) const
{
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    m_screen.lineCells(point.line, cells, combining);
    auto at = [&](int column) { return cells[static_cast<std::size_t>(column)].codePoint; };
    // A right half is accepted as a starting cell, since the word may go on after it.
    if (!isWordCharacter(at(point.column)) && at(point.column) != kContinuation)
        return point;
    while (point.column + 1 < m_screen.columns()
           && (isWordCharacter(at(point.column + 1)) || at(point.column + 1) == kContinuation))
        ++point.column;
    return point;
}

std::optional<std::pair<TerminalPoint, TerminalPoint>> TerminalWindow::selectionRange() const
{
    if (!m_selection)
        return std::nullopt;
    // Points compare by line and then by column, so a selection dragged upwards also comes out in
    // reading order.
    TerminalPoint start = std::min(m_selection->anchor, m_selection->head);
    TerminalPoint end = std::max(m_selection->anchor, m_selection->head);
    switch (m_selection->mode) {
    case SelectionMode::Character:
        break;
    case SelectionMode::Word:
        start = wordStart(start);
        end = wordEnd(end);
        break;
    case SelectionMode::Line:
        start.column = 0;
        end.column = m_screen.columns() - 1;
        break;
    }
    return std::make_pair(start, end);
}

bool TerminalWindow::pressed(std::int64_t ms, int doubleClickInterval)
{
    m_atGestureStart.reset();
    if (m_selection)
        m_atGestureStart = selectedText();
    // m_lastDoubleClick starts at half the minimum: far enough back that a first press is no third
    // click, yet the subtraction does not overflow with an ordinary clock. After a double click at
    // 1000 with an interval of 400, a press at 1350 gives true and one at 1500 false.
    return ms - m_lastDoubleClick <= doubleClickInterval;
}

std::optional<QString> TerminalWindow::gestureEnded() const
{
    if (!m_selection)
        return std::nullopt;
    QString selected = selectedText();
    // An empty optional differs from any string, so a selection made where there was none is
    // returned. Only the text is compared: the same words selected elsewhere give nullopt.
    if (selected == m_atGestureStart)
        return std::nullopt;
    return selected;
}

QString TerminalWindow::selectedText() const
{
    const auto range = selectionRange();
    if (!range)
        return {};
    QString text;
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    for (std::int64_t line = range->first.line; line <= range->second.line; ++line) {
        m_screen.lineCells(line, cells, combining);
        int from = line == range->first.line ? range->first.column : 0;
        // Starting on the right half of a wide character takes the character.
        if (from > 0 && cells[static_cast<std::size_t>(from)].codePoint == kContinuation)
            --from;
        const bool last = line == range->second.line;
        const int to = last ? range->second.column : m_screen.columns() - 1;
        // A soft-wrapped line goes on without a break, its blanks kept.
        const bool wraps = !last && m_screen.lineWraps(line);
        text.append(CellText::textOf(cells, combining, from, to, wraps));
        if (!last && !wraps)
            text.append(QLatin1Char('\n'));
    }
    return text;
}
