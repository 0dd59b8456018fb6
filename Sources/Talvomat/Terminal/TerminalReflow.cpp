// Rows leave the screen for the scroll-back compacted (compact): code points
// up to the last cell that shows something, and colours, attributes and
// links as runs, since a line of output rarely changes them more than a few
// times. A change of width reflows the normal screen and its scroll-back:
// every wrapped line is joined again from its rows and wrapped at the new
// width (a wide character never splits), the blank rows below the cursor are
// not carried, and the cursor and the line at the top of the view (when the
// user reads the history) are followed through the rewrap, so both stay on
// their text. The last rows form the new screen, the rest the new
// scroll-back. The alternate screen is cut or padded instead: its program
// redraws after the resize anyway.

#include "TalvoTerminalModel/TerminalScreen.h"

#include <algorithm>
#include <deque>

using namespace TerminalCellCodes;
using Mark = ScrollbackLine::Mark;

namespace {

// A cell that shows nothing and need not be kept at the end of a line.
bool isPlainBlank(const TerminalCell& cell)
{
    return isBlank(cell.codePoint) && cell.background == kDefaultColor
        && !(cell.attributes & (Reverse | Underline | DoubleUnderline | Strike)) && cell.link == 0;
}

// Whether a recycled buffer holds far more than `size` elements: then it is
// given up for one of the line's own size. Kept as it was, every slot of the
// ring would hold the widest, most colourful line that ever passed through
// it, and a pane's scroll-back would creep, hour by hour of output, towards
// the worst case for all its lines.
template <typename T>
bool oversized(const std::vector<T>& buffer, std::size_t size)
{
    return buffer.capacity() > size + size / 4 + 8;
}

template <typename T>
void fitFor(std::vector<T>& buffer, std::size_t size)
{
    if (oversized(buffer, size))
        std::vector<T>().swap(buffer);
}

} // namespace

int TerminalScreen::storedWidth(const std::vector<TerminalCell>& cells, bool wrapped)
{
    int width = static_cast<int>(cells.size());
    if (wrapped)
        return width;
    while (width > 0 && isPlainBlank(cells[static_cast<std::size_t>(width) - 1]))
        --width;
    return width;
}

void TerminalScreen::compact(const Row& row, ScrollbackLine& line)
{
    const int width = storedWidth(row.cells, row.wrapped);
    const TerminalCell* const cells = row.cells.data();
    fitFor(line.codePoints, static_cast<std::size_t>(width));
    line.codePoints.resize(static_cast<std::size_t>(width));
    char32_t* const codePoints = line.codePoints.data();
    for (int column = 0; column < width; ++column)
        codePoints[column] = cells[column].codePoint;
    // The runs are gathered in scratch space and copied at their exact
    // sizes: growth by doubling would leave up to half of every line's runs
    // unused for as long as the line is kept.
    thread_local std::vector<ScrollbackLine::Run> foregrounds;
    thread_local std::vector<ScrollbackLine::Run> backgrounds;
    thread_local std::vector<ScrollbackLine::Run> attributes;
    foregrounds.clear();
    backgrounds.clear();
    attributes.clear();
    auto run = [](int column, std::uint32_t value) {
        return ScrollbackLine::Run{static_cast<std::uint16_t>(column), static_cast<std::uint16_t>(value & 0xFFFF),
                                   static_cast<std::uint16_t>(value >> 16)};
    };
    std::uint16_t link = 0;
    for (int column = 0; column < width; ++column) {
        const TerminalCell& cell = cells[column];
        if (column == 0 || cells[column - 1].foreground != cell.foreground)
            foregrounds.push_back(run(column, cell.foreground));
        if (column == 0 || cells[column - 1].background != cell.background)
            backgrounds.push_back(run(column, cell.background));
        // The underline colour rides in the attribute runs' upper half.
        if (column == 0 || cells[column - 1].attributes != cell.attributes
            || cells[column - 1].underlineColor != cell.underlineColor)
            attributes.push_back(run(column, cell.attributes | (std::uint32_t(cell.underlineColor) << 16)));
        if (cell.link != link) [[unlikely]] {
            link = cell.link;
            line.links.push_back({static_cast<std::uint16_t>(column), link});
        }
    }
    fitFor(line.foregrounds, foregrounds.size());
    fitFor(line.backgrounds, backgrounds.size());
    fitFor(line.attributes, attributes.size());
    line.foregrounds.assign(foregrounds.begin(), foregrounds.end());
    line.backgrounds.assign(backgrounds.begin(), backgrounds.end());
    line.attributes.assign(attributes.begin(), attributes.end());
    for (const Mark& mark : row.marks)
        if (mark.column < width)
            line.marks.push_back(mark);
    if (oversized(line.marks, line.marks.size()))
        line.marks.shrink_to_fit();
    if (oversized(line.links, line.links.size()))
        line.links.shrink_to_fit();
    line.wrapped = row.wrapped;
}

// Joins wrapped lines of the normal screen and its scroll-back and wraps
// them again at the new width. `cursorRow`/`cursorColumn` come in as the
// cursor's place and go out as its new one.
void TerminalScreen::resize(int newRows, int newColumns, int& cursorRow, int& cursorColumn)
{
    newRows = std::max(newRows, 1);
    newColumns = std::max(newColumns, 1);
    const bool trackCursor = !m_altScreen;
    const std::int64_t oldFirst = firstLine();
    // The normal screen's rows in use: up to the cursor and the last row with
    // something on it; blank rows below are not carried.
    int lastUsed = trackCursor ? std::clamp(cursorRow, 0, m_rows - 1) : -1;
    for (int r = 0; r < m_rows; ++r) {
        const Row& candidate = m_primary.rows[static_cast<std::size_t>((m_primary.top + r) % m_rows)];
        if (candidate.wrapped || storedWidth(candidate.cells, false) > 0)
            lastUsed = std::max(lastUsed, r);
    }
    const std::int64_t anchorLine = m_window ? m_window->readingTop().value_or(-1) : -1;
    const std::int64_t cursorLine = trackCursor ? m_screenTop + cursorRow : -1;
    Buffer* const current = m_buffer;
    m_buffer = &m_primary; // lineCells reads the normal screen while on the alternate one
    const bool wasAlt = m_altScreen;
    m_altScreen = false;

    // Rows come out in order, and all but the last newRows go to the new
    // scroll-back as soon as that is certain, compacted into the buffers of
    // old lines already read. A rewrap of a full scroll-back (each time a
    // pane changes width) then neither expands it whole nor allocates it
    // anew; doing both left the heap in pieces a day long.
    const auto screenRows = static_cast<std::size_t>(newRows);
    std::deque<Row> pending; ///< the newest rows, at most screenRows + 1
    std::vector<Row> spareRows;
    std::vector<ScrollbackLine> spareLines;
    spareLines.reserve(m_scrollback.size());
    Scrollback scrollback(m_scrollback.capacity());
    scrollback.reserve(m_scrollback.size());
    std::size_t produced = 0;
    std::size_t history = 0;
    auto emitRow = [&](Row&& finished) {
        pending.push_back(std::move(finished));
        ++produced;
        if (pending.size() <= screenRows)
            return;
        ScrollbackLine slot;
        if (scrollback.size() == scrollback.capacity() || spareLines.empty()) {
            slot = scrollback.takeSlot();
        } else {
            slot = std::move(spareLines.back());
            spareLines.pop_back();
            slot.clear();
        }
        compact(pending.front(), slot);
        scrollback.push(std::move(slot));
        spareRows.push_back(std::move(pending.front()));
        pending.pop_front();
        ++history;
    };
    auto freshRow = [&] {
        if (spareRows.empty())
            return Row{std::vector<TerminalCell>(static_cast<std::size_t>(newColumns)), {}, false};
        Row row = std::move(spareRows.back());
        spareRows.pop_back();
        row.cells.assign(static_cast<std::size_t>(newColumns), TerminalCell{});
        row.marks.clear();
        row.wrapped = false;
        return row;
    };
    std::vector<TerminalCell> logical;
    std::vector<char32_t> logicalMarks;
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    std::ptrdiff_t cursorOffset = -1;
    std::ptrdiff_t anchorOffset = -1;
    std::ptrdiff_t cursorOut = -1;
    int cursorOutColumn = 0;
    std::ptrdiff_t anchorOut = -1;

    auto wrapLogical = [&] {
        std::size_t pos = 0;
        std::size_t mark = 0;
        const std::size_t count = logical.size();
        do {
            Row next = freshRow();
            int column = 0;
            while (pos < count && column < newColumns) {
                const TerminalCell& cell = logical[pos];
                const int width = cell.codePoint == kContinuation ? 1 : std::max<int>(cell.width, 1);
                if (width == 2 && column + 1 >= newColumns && column > 0)
                    break; // a wide character does not split: it starts the next row
                for (int i = 0; i < width && pos + static_cast<std::size_t>(i) < count; ++i) {
                    const auto offset = static_cast<std::ptrdiff_t>(pos) + i;
                    if (offset == cursorOffset) {
                        cursorOut = static_cast<std::ptrdiff_t>(produced);
                        cursorOutColumn = std::min(column + i, newColumns - 1);
                    }
                    if (offset == anchorOffset)
                        anchorOut = static_cast<std::ptrdiff_t>(produced);
                    if (column + i < newColumns) {
                        TerminalCell placed = logical[pos + static_cast<std::size_t>(i)];
                        for (int m = 0; m < placed.combining; ++m)
                            next.marks.push_back({static_cast<std::uint16_t>(column + i), logicalMarks[mark++]});
                        placed.combining = 0;
                        if (width == 2 && newColumns == 1)
                            placed.width = 1; // one column cannot hold both halves: shown in one
                        next.cells[static_cast<std::size_t>(column + i)] = placed;
                    }
                }
                pos += static_cast<std::size_t>(width);
                column += width;
            }
            next.wrapped = pos < count;
            if (count == 0) {
                if (cursorOffset == 0)
                    cursorOut = static_cast<std::ptrdiff_t>(produced), cursorOutColumn = 0;
                if (anchorOffset == 0)
                    anchorOut = static_cast<std::ptrdiff_t>(produced);
            }
            emitRow(std::move(next));
        } while (pos < logical.size());
        logical.clear();
        logicalMarks.clear();
        cursorOffset = -1;
        anchorOffset = -1;
    };

    const std::int64_t end = m_screenTop + lastUsed + 1;
    for (std::int64_t line = oldFirst; line < end; ++line) {
        lineCells(line, cells, combining);
        const bool wraps = lineWraps(line);
        if (line < m_screenTop) // read for the last time: its buffers take new lines
            spareLines.push_back(std::move(m_scrollback.at(static_cast<std::size_t>(line - oldFirst))));
        if (line == anchorLine)
            anchorOffset = static_cast<std::ptrdiff_t>(logical.size());
        int width = storedWidth(cells, wraps);
        if (line == cursorLine) {
            cursorOffset = static_cast<std::ptrdiff_t>(logical.size()) + std::clamp(cursorColumn, 0, m_columns - 1);
            width = std::max(width, std::clamp(cursorColumn, 0, m_columns - 1) + 1);
        }
        std::size_t mark = 0;
        for (int column = 0; column < static_cast<int>(cells.size()); ++column) {
            const TerminalCell& cell = cells[static_cast<std::size_t>(column)];
            if (column < width) {
                logical.push_back(cell);
                for (int m = 0; m < cell.combining; ++m)
                    logicalMarks.push_back(combining[mark + static_cast<std::size_t>(m)]);
            }
            mark += cell.combining;
        }
        if (!wraps || line + 1 == end)
            wrapLogical();
    }
    m_buffer = current;
    m_altScreen = wasAlt;

    // The last rows form the new screen; the rest went to the new scroll-back.
    const std::size_t skipped = history > scrollback.capacity() ? history - scrollback.capacity() : 0;
    m_scrollback = std::move(scrollback);
    Buffer primary;
    primary.rows.reserve(static_cast<std::size_t>(newRows));
    for (Row& kept : pending)
        primary.rows.push_back(std::move(kept));
    while (primary.rows.size() < static_cast<std::size_t>(newRows))
        primary.rows.push_back(Row{std::vector<TerminalCell>(static_cast<std::size_t>(newColumns)), {}, false});
    m_primary = std::move(primary);

    // The alternate screen is cut or padded, shown or kept for mode 47.
    if (!m_alternate.rows.empty()) {
        Buffer alternate;
        for (int r = 0; r < newRows; ++r) {
            Row next{std::vector<TerminalCell>(static_cast<std::size_t>(newColumns)), {}, false};
            if (r < m_rows) {
                const Row& old = m_alternate.rows[static_cast<std::size_t>((m_alternate.top + r) % m_rows)];
                std::copy_n(old.cells.begin(), std::min(newColumns, m_columns), next.cells.begin());
                for (const Mark& mark : old.marks)
                    if (mark.column < newColumns)
                        next.marks.push_back(mark);
                repairWideHalves(next); // a wide character cut at the new edge goes
            }
            alternate.rows.push_back(std::move(next));
        }
        m_alternate = std::move(alternate);
    }
    m_buffer = m_altScreen ? &m_alternate : &m_primary;

    m_rows = newRows;
    m_columns = newColumns;
    m_screenTop = oldFirst + static_cast<std::int64_t>(m_scrollback.size()) + static_cast<std::int64_t>(skipped);
    if (trackCursor && cursorOut >= 0) {
        cursorRow = std::clamp(static_cast<int>(cursorOut - static_cast<std::ptrdiff_t>(history)), 0, m_rows - 1);
        cursorColumn = cursorOutColumn;
    } else {
        cursorRow = std::clamp(cursorRow, 0, m_rows - 1);
        cursorColumn = std::clamp(cursorColumn, 0, m_columns - 1);
    }
    if (m_window)
        m_window->reflowed(anchorOut >= 0 && !m_altScreen ? std::optional(oldFirst + anchorOut) : std::nullopt);
    m_wrapCandidate = -1;
    m_dirtyRows.assign(static_cast<std::size_t>(m_rows), 1);
    damageAll();
}
