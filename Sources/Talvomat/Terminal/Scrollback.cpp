/*
 * Stores terminal lines in a ring, each packed as code points plus short lists of the columns
 * where colours, links or combining marks apply; expand() unpacks one into cells. The ring grows
 * until it holds m_capacity lines, and from then on push() overwrites the oldest, at m_head.
 * takeSlot() empties that oldest line for reuse, so a push() must follow it.
 */
#include "Terminal/Scrollback.h"

#include <algorithm>
#include <cassert>
#include <utility>

// Clearing a vector keeps its capacity, which is what makes the buffers from takeSlot() worth
// reusing.
void ScrollbackLine::clear()
{
    codePoints.clear();
    runs.clear();
    marks.clear();
    links.clear();
    wrapped = false;
}

std::size_t ScrollbackLine::heapBytes() const
{
    return codePoints.capacity() * sizeof(char32_t) + runs.capacity() * sizeof(Run)
        + marks.capacity() * sizeof(Mark) + links.capacity() * sizeof(LinkRun);
}

// Walks the columns once with a cursor into each list, so runs, links and marks must be sorted by
// column. With runs starting at 0 and 5, columns 0 to 4 take the first and column 5 onwards the
// second. Columns past the stored width stay default cells.
void ScrollbackLine::expand(int columns, std::vector<TerminalCell>& cells, std::vector<char32_t>& combining) const
{
    cells.assign(static_cast<std::size_t>(std::max(columns, 0)), TerminalCell{});
    combining.clear();
    const int count = std::min(columns, width());
    std::size_t run = 0;
    std::size_t mark = 0;
    std::size_t link = 0;
    std::uint16_t linkId = 0;
    for (int column = 0; column < count; ++column) {
        while (run + 1 < runs.size() && runs[run + 1].start <= column)
            ++run;
        TerminalCell& cell = cells[static_cast<std::size_t>(column)];
        cell.codePoint = codePoints[static_cast<std::size_t>(column)];
        if (!runs.empty()) {
            cell.foreground = runs[run].foreground;
            cell.background = runs[run].background;
            cell.attributes = runs[run].attributes;
        }
        while (link < links.size() && links[link].start <= column)
            linkId = links[link++].link;
        cell.link = linkId;
        // A wide character fills two columns, the second holding kContinuation, and they get
        // widths 2 and 0. The test uses the stored width, so a character cut by the right edge
        // still gets 2.
        const bool wide = column + 1 < width()
            && codePoints[static_cast<std::size_t>(column) + 1] == TerminalCellCodes::kContinuation;
        cell.width = cell.codePoint == TerminalCellCodes::kContinuation ? 0 : (wide ? 2 : 1);
        while (mark < marks.size() && marks[mark].column == column) {
            combining.push_back(marks[mark].codePoint);
            // The cell keeps only a count; its marks are found by adding up the counts of the
            // cells before it.
            ++cell.combining;
            ++mark;
        }
    }
}

Scrollback::Scrollback(std::size_t capacity)
    : m_capacity(std::max<std::size_t>(capacity, 1))
{
}

ScrollbackLine Scrollback::takeSlot()
{
    ScrollbackLine line;
    if (m_size == m_capacity) {
        // The oldest line is about to be evicted by the push that follows:
        // take its buffers now.
        line = std::move(m_lines[m_head]);
    }
    line.clear();
    return line;
}

bool Scrollback::push(ScrollbackLine&& line)
{
    if (m_lines.size() < m_capacity && m_size == m_lines.size()) {
        m_lines.push_back(std::move(line));
        ++m_size;
        return false;
    }
    // popNewest() leaves its emptied slot in the vector, and it is filled again here before the
    // ring grows.
    if (m_size < m_capacity) {
        m_lines[physical(m_size)] = std::move(line);
        ++m_size;
        return false;
    }
    // Full: with capacity 3 and m_head 2 the line goes into slot 2 and m_head wraps to 0. True
    // tells the caller that the oldest line was lost.
    m_lines[m_head] = std::move(line);
    m_head = (m_head + 1) % m_capacity;
    return true;
}

ScrollbackLine Scrollback::popNewest()
{
    assert(m_size > 0);
    ScrollbackLine line = std::move(m_lines[physical(m_size - 1)]);
    --m_size;
    return line;
}

void Scrollback::clear()
{
    // Destroys the lines with their buffers, then asks for the slot array's memory back as well.
    m_lines.clear();
    m_lines.shrink_to_fit();
    m_head = 0;
    m_size = 0;
}

const ScrollbackLine& Scrollback::at(std::size_t index) const
{
    assert(index < m_size);
    return m_lines[physical(index)];
}

ScrollbackLine& Scrollback::at(std::size_t index)
{
    assert(index < m_size);
    return m_lines[physical(index)];
}

std::size_t Scrollback::heapBytes() const
{
    // Counts capacities, not sizes, and includes slots that hold no current line.
    std::size_t total = m_lines.capacity() * sizeof(ScrollbackLine);
    for (const auto& line : m_lines)
        total += line.heapBytes();
    return total;
}
