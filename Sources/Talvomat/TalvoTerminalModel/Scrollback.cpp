/*
 * Keeps terminal rows as run-length coded lines in a ring that grows to its capacity and then
 * overwrites its oldest entry. append() adds a cell's colours and attributes to a line's runs,
 * while code points, marks and links are filled in separately; expand() merges them all back into
 * cells. A line enters through takeSlot() and then push(), or through appendSlot() and filling in
 * place. Both ways move the same m_head, the position of the oldest line, from which physical()
 * counts.
 */
#include "TalvoTerminalModel/Scrollback.h"

#include <algorithm>
#include <cassert>
#include <utility>

// The vectors keep their capacity, so a recycled line can be refilled without allocating.
void ScrollbackLine::clear()
{
    codePoints.clear();
    foregrounds.clear();
    backgrounds.clear();
    attributes.clear();
    marks.clear();
    links.clear();
    wrapped = false;
}

// Counts capacity, not size, so buffers kept by clear() are included.
std::size_t ScrollbackLine::heapBytes() const
{
    return codePoints.capacity() * sizeof(char32_t) + (foregrounds.capacity() + backgrounds.capacity() + attributes.capacity()) * sizeof(Run)
        + marks.capacity() * sizeof(Mark) + links.capacity() * sizeof(LinkRun);
}

void ScrollbackLine::expand(int columns, std::vector<TerminalCell>& cells, std::vector<char32_t>& combining) const
{
    cells.assign(static_cast<std::size_t>(std::max(columns, 0)), TerminalCell{});
    combining.clear();
    const int count = std::min(columns, width());
    std::size_t foreground = 0;
    std::size_t background = 0;
    std::size_t attribute = 0;
    std::size_t mark = 0;
    std::size_t link = 0;
    std::uint16_t linkId = 0;
    for (int column = 0; column < count; ++column) {
        // Each run index only moves forward as the columns rise, so the line is read in one pass.
        // With runs starting at 0 and 5, column 4 stays on the first and column 5 moves to the
        // second.
        auto advance = [column](const std::vector<Run>& runs, std::size_t& at) {
            while (at + 1 < runs.size() && runs[at + 1].start <= column)
                ++at;
            return runs.empty() ? 0u : runs[at].value();
        };
        TerminalCell& cell = cells[static_cast<std::size_t>(column)];
        cell.codePoint = codePoints[static_cast<std::size_t>(column)];
        cell.foreground = advance(foregrounds, foreground);
        cell.background = advance(backgrounds, background);
        const std::uint32_t style = advance(attributes, attribute);
        cell.attributes = static_cast<std::uint16_t>(style & 0xFFFF);
        cell.underlineColor = static_cast<std::uint16_t>(style >> 16);
        while (link < links.size() && links[link].start <= column)
            linkId = links[link++].link;
        cell.link = linkId;
        // Looks ahead in the whole line, not just the first `count` columns: a wide character cut
        // at the edge still gets width 2, which the check after the loop relies on.
        const bool wide = column + 1 < width()
            && codePoints[static_cast<std::size_t>(column) + 1] == TerminalCellCodes::kContinuation;
        cell.width = cell.codePoint == TerminalCellCodes::kContinuation ? 0 : (wide ? 2 : 1);
        while (mark < marks.size() && marks[mark].column == column) {
            combining.push_back(marks[mark].codePoint);
            ++cell.combining;
            ++mark;
        }
    }
    // A line kept from a wider grid (the width changed by DECCOLM or a
    // reset, which do not rewrap) read at fewer columns: a wide character
    // whose right half is cut off is a blank in its colours, as the screen
    // blanks one cut at its edge.
    if (count > 0 && count < width()) {
        TerminalCell& last = cells[static_cast<std::size_t>(count) - 1];
        if (last.width == 2) {
            // Its marks were the last ones pushed; dropping them keeps the list in step with the
            // cells' counts.
            combining.resize(combining.size() - last.combining);
            last.codePoint = 0;
            last.width = 1;
            last.combining = 0;
        }
    }
}

void ScrollbackLine::append(int column, const TerminalCell& cell)
{
    // Opens a run only where the value changes: A, A, B in columns 0 to 2 give runs starting at 0
    // and 2.
    auto add = [column](std::vector<Run>& runs, std::uint32_t value) {
        if (runs.empty() || runs.back().value() != value)
            runs.push_back({static_cast<std::uint16_t>(column), static_cast<std::uint16_t>(value & 0xFFFF),
                            static_cast<std::uint16_t>(value >> 16)});
    };
    add(foregrounds, cell.foreground);
    add(backgrounds, cell.background);
    add(attributes, cell.attributes | (std::uint32_t(cell.underlineColor) << 16));
}

// At least one line, as physical() divides by the capacity.
Scrollback::Scrollback(std::size_t capacity)
    : m_capacity(std::max<std::size_t>(capacity, 1))
{
}

ScrollbackLine Scrollback::takeSlot()
{
    ScrollbackLine line;
    // m_head and m_size stay as they are, so index 0 is a moved-from line until push() overwrites
    // it.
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
    if (m_size < m_capacity) {
        m_lines[physical(m_size)] = std::move(line);
        ++m_size;
        return false;
    }
    m_lines[m_head] = std::move(line);
    // With a capacity of 3 and the head at 2, the new line lands in slot 2 and the head wraps to
    // 0, now the oldest.
    m_head = (m_head + 1) % m_capacity;
    return true;
}

ScrollbackLine& Scrollback::appendSlot(bool& evicted)
{
    evicted = false;
    if (m_lines.size() < m_capacity && m_size == m_lines.size()) {
        ++m_size;
        // Growing may move the stored lines, so a reference from an earlier call must not be used
        // after this.
        return m_lines.emplace_back();
    }
    if (m_size < m_capacity)
        return m_lines[physical(m_size++)];
    ScrollbackLine& slot = m_lines[m_head];
    m_head = m_head + 1 == m_capacity ? 0 : m_head + 1;
    evicted = true;
    return slot;
}

void Scrollback::clear()
{
    m_lines.clear();
    // Asks for the ring's own storage back too, which clearing the vector alone would keep.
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
    // Includes slots reserved but not yet filled.
    std::size_t total = m_lines.capacity() * sizeof(ScrollbackLine);
    for (const auto& line : m_lines)
        total += line.heapBytes();
    return total;
}
