// Rows leave the screen for the scroll-back compacted (compact): code points
// up to the last cell that shows something, and colours, attributes and
// links as runs, since a line of output rarely changes them more than a few
// times. A change of width reflows the normal screen and its scroll-back:
// every wrapped line is joined again from its rows and wrapped at the new
// width (a wide character never splits), and the cursor and the line at the
// top of the view (when the user reads the history) are followed through the
// rewrap, so both stay on their text. The last rows form the new screen, the
// rest the new scroll-back. The alternate screen is cut or padded instead:
// its program redraws after the resize anyway.
//
// Blanks after a line's text are not text, whatever their colour: a program
// that filled the screen with a colour (dialog, mc, installers) leaves rows
// of coloured blanks, and a narrower grid cuts them at its edge, as xterm
// does, instead of wrapping them into rows of their own that would push the
// text into the scroll-back. So a line's blanks after its text (and after
// the cursor) fill the row where its text ends and go no further. The blank
// rows below the text and the cursor keep their places as far as the new
// screen has room for them (a shorter one loses them first, as xterm's
// does); only room beyond them, a taller screen's or rows freed by joined
// lines, takes lines back from the scroll-back.

#include "TalvoTerminalModel/TerminalScreen.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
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

// The first `width` cells up to the last that holds a character (a
// combining mark on a blank counts): what of a line a narrower grid must
// not cut.
int textWidth(const std::vector<TerminalCell>& cells, int width)
{
    while (width > 0 && isBlank(cells[static_cast<std::size_t>(width) - 1].codePoint)
           && cells[static_cast<std::size_t>(width) - 1].combining == 0)
        --width;
    return width;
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

// What a cell looks like apart from its character: its colours, and its
// attributes, link and underline colour (its width and marks left out), as
// two words.
struct Looks {
    std::uint64_t colours;
    std::uint64_t rest;
};
static_assert(offsetof(TerminalCell, background) == offsetof(TerminalCell, foreground) + 4
              && offsetof(TerminalCell, attributes) == offsetof(TerminalCell, background) + 4
              && offsetof(TerminalCell, link) == offsetof(TerminalCell, attributes) + 2
              && offsetof(TerminalCell, width) == offsetof(TerminalCell, link) + 2
              && offsetof(TerminalCell, combining) == offsetof(TerminalCell, width) + 1
              && offsetof(TerminalCell, underlineColor) == offsetof(TerminalCell, combining) + 1
              && sizeof(TerminalCell) == offsetof(TerminalCell, underlineColor) + 2);
// The width and mark count's bytes of the second word, and the link's.
static_assert(std::endian::native == std::endian::little);
constexpr std::uint64_t kLooksMask = 0xFFFF0000FFFFFFFFull;
constexpr std::uint64_t kLinkBits = 0xFFFF0000ull;

Looks looksOf(const TerminalCell& cell)
{
    Looks looks;
    std::memcpy(&looks.colours, &cell.foreground, sizeof looks.colours);
    std::memcpy(&looks.rest, &cell.attributes, sizeof looks.rest);
    looks.rest &= kLooksMask;
    return looks;
}

// Copies the code points of cells from `column` up to `end` as long as they
// look like `open`; returns the first column that does not. Its own function,
// with the looks as values, so that they stay in registers in this loop,
// the bulk of a line's compaction.
int copyAlike(const TerminalCell* cells, char32_t* codePoints, int column, int end, Looks open)
{
    // Four cells at a time while all four look alike: a cell's looks are
    // the 16 bytes from its foreground on, compared as one vector.
    using Bytes = std::uint64_t __attribute__((vector_size(16)));
    const Bytes openBytes = {open.colours, open.rest};
    const Bytes mask = {~std::uint64_t(0), kLooksMask};
    auto differs = [&](const TerminalCell& cell) {
        Bytes looks;
        std::memcpy(&looks, &cell.foreground, sizeof looks);
        return (looks ^ openBytes) & mask;
    };
    for (; column + 4 <= end; column += 4) {
        const TerminalCell* const four = cells + column;
        const Bytes differ = differs(four[0]) | differs(four[1]) | differs(four[2]) | differs(four[3]);
        if ((differ[0] | differ[1]) != 0)
            break;
        codePoints[column] = four[0].codePoint;
        codePoints[column + 1] = four[1].codePoint;
        codePoints[column + 2] = four[2].codePoint;
        codePoints[column + 3] = four[3].codePoint;
    }
    for (; column < end; ++column) {
        const Looks looks = looksOf(cells[column]);
        if (((looks.colours ^ open.colours) | (looks.rest ^ open.rest)) != 0)
            break;
        codePoints[column] = cells[column].codePoint;
    }
    return column;
}

} // namespace

int TerminalScreen::storedWidth(const std::vector<TerminalCell>& cells, bool wrapped, int blankFrom)
{
    if (wrapped)
        return static_cast<int>(cells.size());
    int width = std::min(static_cast<int>(cells.size()), blankFrom);
    while (width > 0 && isPlainBlank(cells[static_cast<std::size_t>(width) - 1]))
        --width;
    return width;
}

void TerminalScreen::compact(const Row& row, ScrollbackLine& line)
{
    const int width = storedWidth(row.cells, row.wrapped, row.blankFrom);
    const TerminalCell* const cells = row.cells.data();
    // `line` may hold an earlier line (a recycled slot): resized from its
    // width, not from nothing, so little is zeroed before it is written over.
    fitFor(line.codePoints, static_cast<std::size_t>(width));
    line.codePoints.resize(static_cast<std::size_t>(width));
    line.marks.clear();
    line.links.clear();
    char32_t* const codePoints = line.codePoints.data();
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
    // The underline colour rides in the attribute runs' upper half.
    auto style = [](const TerminalCell& cell) { return cell.attributes | (std::uint32_t(cell.underlineColor) << 16); };
    if (width > 0) {
        // The values of the runs open so far: most lines change them a few
        // times or never, so a cell costs its code point and one comparison
        // of its looks (colours, attributes, link, underline colour, read
        // as a few words) with theirs.
        std::uint32_t foreground = cells[0].foreground;
        std::uint32_t background = cells[0].background;
        std::uint32_t attribute = style(cells[0]);
        foregrounds.push_back(run(0, foreground));
        backgrounds.push_back(run(0, background));
        attributes.push_back(run(0, attribute));
        std::uint16_t link = 0;
        Looks open = looksOf(cells[0]);
        open.rest &= ~kLinkBits; // a line opens with no link
        for (int column = 0;; ++column) {
            // A tight loop over the cells that look like the open runs.
            column = copyAlike(cells, codePoints, column, width, open);
            if (column == width)
                break;
            const TerminalCell& cell = cells[column];
            codePoints[column] = cell.codePoint;
            open = looksOf(cell);
            if (cell.foreground != foreground) [[unlikely]] {
                foreground = cell.foreground;
                foregrounds.push_back(run(column, foreground));
            }
            if (cell.background != background) [[unlikely]] {
                background = cell.background;
                backgrounds.push_back(run(column, background));
            }
            if (style(cell) != attribute) [[unlikely]] {
                attribute = style(cell);
                attributes.push_back(run(column, attribute));
            }
            if (cell.link != link) [[unlikely]] {
                link = cell.link;
                line.links.push_back({static_cast<std::uint16_t>(column), link});
            }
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

// Rows come out in order, and all but the last newRows go to the new
// scroll-back as soon as that is certain, compacted into the buffers of old
// lines already read. A rewrap of a full scroll-back (each time a pane
// changes width) then neither expands it whole nor allocates it anew; doing
// both left the heap in pieces a day long.
class TerminalScreen::Reflow {
public:
    Reflow(TerminalScreen& screen, int newRows, int newColumns)
        : m_screen(screen)
        , m_screenRows(static_cast<std::size_t>(newRows))
        , m_columns(newColumns)
        , m_scrollback(screen.m_scrollback.capacity())
    {
        m_spareLines.reserve(screen.m_scrollback.size());
        m_scrollback.reserve(screen.m_scrollback.size());
    }

    // The normal screen's rows of text: up to the cursor's row and the last
    // row with a character on it (or wrapped into the next).
    static int lastTextRow(const TerminalScreen& screen, int cursorRow);
    // Joins the lines from the first of the scroll-back up to `end` of the
    // normal screen and wraps them again, following the line `cursorLine`
    // (-1: none) at `cursorColumn` and the line `anchorLine` (-1: none).
    void rewrap(std::int64_t end, std::int64_t cursorLine, int cursorColumn, std::int64_t anchorLine);
    // The normal screen's rows from `first` on, blank ones below its text,
    // cut or padded to the new width below the rows made so far, as many as
    // the new screen has room for under the rows of the screen's own lines.
    void padBelow(int first);

    // The rows that went to the new scroll-back, those beyond its capacity too.
    std::size_t history() const { return m_history; }
    Scrollback takeScrollback() { return std::move(m_scrollback); }
    // The last rows, padded with blank ones to fill the new screen.
    Buffer takeScreen();
    // Where the cursor and the anchor line went, as rows counted from the
    // first produced; -1 when their line was not read.
    std::ptrdiff_t cursorRow() const { return m_cursorOut; }
    int cursorColumn() const { return m_cursorOutColumn; }
    std::ptrdiff_t anchorRow() const { return m_anchorOut; }

private:
    void appendCells(int width);
    void wrapLogical();
    void fillRow(Row& next, std::size_t& pos, std::size_t& mark);
    void placeCell(Row& next, std::size_t from, int column, int width, std::size_t& mark);
    void emitRow(Row&& finished);
    Row freshRow();

    TerminalScreen& m_screen;
    const std::size_t m_screenRows;
    const int m_columns;
    std::deque<Row> m_pending; ///< the newest rows, at most m_screenRows + 1
    std::vector<Row> m_spareRows;
    std::vector<ScrollbackLine> m_spareLines;
    Scrollback m_scrollback;
    std::size_t m_produced = 0;
    std::size_t m_history = 0;
    // One line as read (its cells and marks) and the logical line it joins.
    std::vector<TerminalCell> m_cells;
    std::vector<char32_t> m_combining;
    std::vector<TerminalCell> m_logical;
    std::vector<char32_t> m_logicalMarks;
    std::size_t m_textEnd = 0; ///< the logical line's cells past this one are blanks after its text
    std::size_t m_screenRowsFrom = 0; ///< rows made before the first line of the screen
    std::ptrdiff_t m_cursorOffset = -1;
    std::ptrdiff_t m_anchorOffset = -1;
    std::ptrdiff_t m_cursorOut = -1;
    int m_cursorOutColumn = 0;
    std::ptrdiff_t m_anchorOut = -1;
};

const TerminalScreen::Row& TerminalScreen::primaryRow(int screenRow) const
{
    return m_primary.rows[static_cast<std::size_t>((m_primary.top + screenRow) % m_rows)];
}

int TerminalScreen::Reflow::lastTextRow(const TerminalScreen& screen, int cursorRow)
{
    int last = cursorRow;
    for (int r = 0; r < screen.m_rows; ++r) {
        const Row& candidate = screen.primaryRow(r);
        if (candidate.wrapped || textWidth(candidate.cells, candidate.blankTail()) > 0)
            last = std::max(last, r);
    }
    return last;
}

void TerminalScreen::Reflow::rewrap(std::int64_t end, std::int64_t cursorLine, int cursorColumn,
                                    std::int64_t anchorLine)
{
    const std::int64_t oldFirst = m_screen.firstLine();
    for (std::int64_t line = oldFirst; line < end; ++line) {
        if (line == m_screen.m_screenTop)
            m_screenRowsFrom = m_produced;
        if (line < m_screen.m_screenTop) {
            // All of a line kept from a wider grid (DECCOLM and a reset
            // narrow the grid without a rewrap): its text is wrapped, not cut.
            ScrollbackLine& stored = m_screen.m_scrollback.at(static_cast<std::size_t>(line - oldFirst));
            stored.expand(std::max(m_screen.m_columns, stored.width()), m_cells, m_combining);
            // Read for the last time: its buffers take new lines.
            m_spareLines.push_back(std::move(stored));
        } else {
            m_screen.lineCells(line, m_cells, m_combining);
        }
        const bool wraps = m_screen.lineWraps(line);
        if (line == anchorLine)
            m_anchorOffset = static_cast<std::ptrdiff_t>(m_logical.size());
        int width = storedWidth(m_cells, wraps);
        int text = wraps ? width : textWidth(m_cells, width);
        if (line == cursorLine) {
            // The cursor keeps its cell after the text, in the text's row
            // or at the start of the next.
            const int column = std::clamp(cursorColumn, 0, m_screen.m_columns - 1);
            m_cursorOffset = static_cast<std::ptrdiff_t>(m_logical.size()) + column;
            width = std::max(width, column + 1);
            text = std::max(text, column + 1);
        }
        m_textEnd = m_logical.size() + static_cast<std::size_t>(text);
        appendCells(width);
        if (!wraps || line + 1 == end)
            wrapLogical();
    }
}

void TerminalScreen::Reflow::padBelow(int first)
{
    const std::size_t screenRows = m_produced - m_screenRowsFrom;
    const int room = static_cast<int>(m_screenRows - std::min(screenRows, m_screenRows));
    const int end = std::min(m_screen.m_rows, first + room);
    for (int r = first; r < end; ++r) {
        const Row& old = m_screen.primaryRow(r);
        Row next = freshRow();
        std::copy_n(old.cells.begin(), std::min<std::size_t>(old.cells.size(), next.cells.size()), next.cells.begin());
        emitRow(std::move(next));
    }
}

// The first `width` cells of the line read, and their marks, join the logical line.
void TerminalScreen::Reflow::appendCells(int width)
{
    std::size_t mark = 0;
    for (int column = 0; column < static_cast<int>(m_cells.size()); ++column) {
        const TerminalCell& cell = m_cells[static_cast<std::size_t>(column)];
        if (column < width) {
            m_logical.push_back(cell);
            for (int m = 0; m < cell.combining; ++m)
                m_logicalMarks.push_back(m_combining[mark + static_cast<std::size_t>(m)]);
        }
        mark += cell.combining;
    }
}

// The logical line becomes rows of the new width (an empty one, one blank
// row); the next logical line starts empty.
void TerminalScreen::Reflow::wrapLogical()
{
    std::size_t pos = 0;
    std::size_t mark = 0;
    const std::size_t textEnd = std::min(m_textEnd, m_logical.size());
    do {
        Row next = freshRow();
        fillRow(next, pos, mark);
        next.wrapped = pos < textEnd;
        if (m_logical.empty()) {
            if (m_cursorOffset == 0)
                m_cursorOut = static_cast<std::ptrdiff_t>(m_produced), m_cursorOutColumn = 0;
            if (m_anchorOffset == 0)
                m_anchorOut = static_cast<std::ptrdiff_t>(m_produced);
        }
        emitRow(std::move(next));
    } while (pos < textEnd);
    // The blanks after the text that its last row had no room for are cut;
    // a line of the view's that started among them is that row.
    if (m_anchorOffset >= 0 && static_cast<std::size_t>(m_anchorOffset) >= pos && !m_logical.empty())
        m_anchorOut = static_cast<std::ptrdiff_t>(m_produced) - 1;
    m_logical.clear();
    m_logicalMarks.clear();
    m_cursorOffset = -1;
    m_anchorOffset = -1;
}

// Fills the row from the logical line's cell `pos` and mark `mark` on, as far
// as the new width lets it; both are left at what comes next.
void TerminalScreen::Reflow::fillRow(Row& next, std::size_t& pos, std::size_t& mark)
{
    const std::size_t count = m_logical.size();
    int column = 0;
    while (pos < count && column < m_columns) {
        const TerminalCell& cell = m_logical[pos];
        int width = cell.codePoint == kContinuation ? 1 : std::max<int>(cell.width, 1);
        // A wide character whose right half was cut off before (a line kept
        // at a wider grid's edge) is shown in one column, as on a grid of one.
        if (width == 2 && (pos + 1 >= count || m_logical[pos + 1].codePoint != kContinuation))
            width = 1;
        if (width == 2 && column + 1 >= m_columns && column > 0)
            break; // a wide character does not split: it starts the next row
        for (int i = 0; i < width && pos + static_cast<std::size_t>(i) < count; ++i)
            placeCell(next, pos + static_cast<std::size_t>(i), column + i, width, mark);
        pos += static_cast<std::size_t>(width);
        column += width;
    }
}

// One cell of a character `width` wide goes from the logical line's cell
// `from` to `column` of the row, where the cursor or the anchor line follows it.
void TerminalScreen::Reflow::placeCell(Row& next, std::size_t from, int column, int width, std::size_t& mark)
{
    const auto offset = static_cast<std::ptrdiff_t>(from);
    if (offset == m_cursorOffset) {
        m_cursorOut = static_cast<std::ptrdiff_t>(m_produced);
        m_cursorOutColumn = std::min(column, m_columns - 1);
    }
    if (offset == m_anchorOffset)
        m_anchorOut = static_cast<std::ptrdiff_t>(m_produced);
    if (column >= m_columns)
        return;
    TerminalCell placed = m_logical[from];
    for (int m = 0; m < placed.combining; ++m)
        next.marks.push_back({static_cast<std::uint16_t>(column), m_logicalMarks[mark++]});
    placed.combining = 0;
    if (placed.width == 2 && (width == 1 || m_columns == 1))
        placed.width = 1; // one column cannot hold both halves: shown in one
    next.cells[static_cast<std::size_t>(column)] = placed;
}

void TerminalScreen::Reflow::emitRow(Row&& finished)
{
    m_pending.push_back(std::move(finished));
    ++m_produced;
    if (m_pending.size() <= m_screenRows)
        return;
    ScrollbackLine slot;
    if (m_scrollback.size() == m_scrollback.capacity() || m_spareLines.empty()) {
        slot = m_scrollback.takeSlot();
    } else {
        slot = std::move(m_spareLines.back());
        m_spareLines.pop_back();
        slot.clear();
    }
    compact(m_pending.front(), slot);
    m_scrollback.push(std::move(slot));
    m_spareRows.push_back(std::move(m_pending.front()));
    m_pending.pop_front();
    ++m_history;
}

TerminalScreen::Row TerminalScreen::Reflow::freshRow()
{
    if (m_spareRows.empty())
        return Row{std::vector<TerminalCell>(static_cast<std::size_t>(m_columns)), {}, false};
    Row row = std::move(m_spareRows.back());
    m_spareRows.pop_back();
    row.cells.assign(static_cast<std::size_t>(m_columns), TerminalCell{});
    row.marks.clear();
    row.wrapped = false;
    row.blankFrom = Row::kUnknownBlankFrom; // the reflow places cells without keeping it
    return row;
}

TerminalScreen::Buffer TerminalScreen::Reflow::takeScreen()
{
    Buffer screen;
    screen.rows.reserve(m_screenRows);
    for (Row& kept : m_pending)
        screen.rows.push_back(std::move(kept));
    while (screen.rows.size() < m_screenRows)
        screen.rows.push_back(Row{std::vector<TerminalCell>(static_cast<std::size_t>(m_columns)), {}, false});
    return screen;
}

// Joins wrapped lines of the normal screen and its scroll-back and wraps
// them again at the new width. `cursorRow`/`cursorColumn` come in as the
// normal screen's cursor (while the alternate one is shown: the one saved
// for the normal screen) and go out as its new place.
void TerminalScreen::resize(int newRows, int newColumns, int& cursorRow, int& cursorColumn)
{
    newRows = std::max(newRows, 1);
    newColumns = std::max(newColumns, 1);
    const std::int64_t oldFirst = firstLine();
    const int lastText = Reflow::lastTextRow(*this, std::clamp(cursorRow, 0, m_rows - 1));
    const std::int64_t anchorLine = m_window ? m_window->readingTop().value_or(-1) : -1;
    const std::int64_t cursorLine = m_screenTop + cursorRow;
    Buffer* const current = m_buffer;
    m_buffer = &m_primary; // lineCells reads the normal screen while on the alternate one
    const bool wasAlt = m_altScreen;
    m_altScreen = false;
    Reflow reflow(*this, newRows, newColumns);
    reflow.rewrap(m_screenTop + lastText + 1, cursorLine, cursorColumn, anchorLine);
    reflow.padBelow(lastText + 1);
    m_buffer = current;
    m_altScreen = wasAlt;

    // The last rows form the new screen; the rest went to the new scroll-back.
    const std::size_t history = reflow.history();
    Scrollback scrollback = reflow.takeScrollback();
    const std::size_t skipped = history > scrollback.capacity() ? history - scrollback.capacity() : 0;
    m_scrollback = std::move(scrollback);
    m_primary = reflow.takeScreen();

    // The alternate screen is cut or padded, shown or kept for mode 47.
    if (!m_alternate.rows.empty())
        m_alternate = cut(m_alternate, newRows, newColumns);
    m_buffer = m_altScreen ? &m_alternate : &m_primary;

    m_rows = newRows;
    m_columns = newColumns;
    m_screenTop = oldFirst + static_cast<std::int64_t>(m_scrollback.size()) + static_cast<std::int64_t>(skipped);
    if (reflow.cursorRow() >= 0) {
        cursorRow =
            std::clamp(static_cast<int>(reflow.cursorRow() - static_cast<std::ptrdiff_t>(history)), 0, m_rows - 1);
        cursorColumn = reflow.cursorColumn();
    } else {
        cursorRow = std::clamp(cursorRow, 0, m_rows - 1);
        cursorColumn = std::clamp(cursorColumn, 0, m_columns - 1);
    }
    if (m_window)
        m_window->reflowed(reflow.anchorRow() >= 0 && !m_altScreen ? std::optional(oldFirst + reflow.anchorRow())
                                                                    : std::nullopt);
    m_wrapCandidate = -1;
    m_dirtyRows.assign(static_cast<std::size_t>(m_rows), 1);
    damageAll();
}

TerminalScreen::Buffer TerminalScreen::cut(const Buffer& buffer, int newRows, int newColumns)
{
    Buffer cutBuffer;
    for (int r = 0; r < newRows; ++r) {
        Row next{std::vector<TerminalCell>(static_cast<std::size_t>(newColumns)), {}, false};
        if (r < m_rows) {
            const Row& old = buffer.rows[static_cast<std::size_t>((buffer.top + r) % m_rows)];
            std::copy_n(old.cells.begin(), std::min(newColumns, m_columns), next.cells.begin());
            for (const Mark& mark : old.marks)
                if (mark.column < newColumns)
                    next.marks.push_back(mark);
            repairWideHalves(next); // a wide character cut at the new edge goes
        }
        cutBuffer.rows.push_back(std::move(next));
    }
    return cutBuffer;
}

// A change of the column mode (DECCOLM): the text stays where it is, as on
// a terminal that switches its line width; only the width changes.
void TerminalScreen::setWidth(int newColumns)
{
    newColumns = std::max(newColumns, 1);
    if (newColumns == m_columns)
        return;
    m_primary = cut(m_primary, m_rows, newColumns);
    if (!m_alternate.rows.empty())
        m_alternate = cut(m_alternate, m_rows, newColumns);
    m_buffer = m_altScreen ? &m_alternate : &m_primary;
    m_columns = newColumns;
    if (m_window)
        m_window->reflowed(std::nullopt);
    m_wrapCandidate = -1;
    m_dirtyRows.assign(static_cast<std::size_t>(m_rows), 1);
    damageAll();
}
