// The writes to the screen, the damage they leave, and the tables the
// cells' link and underline-colour ids index. A write puts cells into the
// ring of rows (a glyph, kept to a few stores; a run of plain text; erased
// and scrolled rectangles), drops combining marks and halves of wide
// characters it covers, marks its rows damaged and tells the window when it
// wrote into the selection. A scroll of the whole screen turns the ring and
// hands the row that left to the scroll-back.

#include "TalvoTerminalModel/TerminalScreen.h"

#include "TalvoTerminalModel/TerminalUtf8.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

using namespace TerminalCellCodes;
using Mark = ScrollbackLine::Mark;

namespace {

constexpr std::size_t kMaximumLinks = 4096;
// The most recently given link ids, looked through for a repeat first.
constexpr std::size_t kRecentLinks = 64;
constexpr std::size_t kLinksBetweenReclaims = 512;
constexpr std::size_t kMaximumUnderlineColors = 1024;

constexpr std::uint32_t kNoMarks[2] = {U' ', 0};

// An erased cell: blank, in the pen's colours.
TerminalCell blankFor(const TerminalCell& pen)
{
    TerminalCell blank;
    blank.foreground = pen.foreground;
    blank.background = pen.background;
    return blank;
}

// Characters some of which are wide, from `cell` on; returns the cell after
// the last. The pen is held here, and a wide character's two cells are the
// pen with the width changed. Kept out of writeCells(), whose run of narrow
// characters (most output) compiles tighter without it.
[[gnu::noinline]] TerminalCell* writeWideAmong(TerminalCell* cell, const char32_t* characters, std::size_t count,
                                               const TerminalCell& pen)
{
    TerminalCell narrow;
    std::memcpy(&narrow, &pen, sizeof narrow);
    TerminalCell wide = narrow;
    wide.width = 2;
    TerminalCell continuation = narrow;
    continuation.codePoint = kContinuation;
    continuation.width = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t character = characters[i];
        if (character >= 0x1100 && TerminalUtf8::isWide(character)) {
            // Both halves carry the character's colours and attributes.
            std::memcpy(cell, &wide, sizeof *cell);
            cell->codePoint = character;
            ++cell;
            std::memcpy(cell, &continuation, sizeof *cell);
        } else {
            std::memcpy(cell, &narrow, sizeof *cell);
            cell->codePoint = character;
        }
        ++cell;
    }
    return cell;
}

// Stores `value` into `count` cells. The blank of the default pen, most
// erasing's, is copied from a row of them in wide blocks; another value as
// two 8-byte words and a 4-byte one per cell, where std::fill stores the
// cell's fields one by one.
void fillCells(TerminalCell* cells, std::size_t count, const TerminalCell& value)
{
    static_assert(sizeof(TerminalCell) == 20 && std::is_trivially_copyable_v<TerminalCell>);
    // Blocks of a size known here become a few wide moves each (a copy of
    // a varying size became a string instruction, slow to start).
    static constexpr std::array<TerminalCell, 8> kBlanks{};
    if (value == kBlanks[0]) {
        for (; count >= kBlanks.size(); count -= kBlanks.size(), cells += kBlanks.size())
            std::memcpy(cells, kBlanks.data(), sizeof kBlanks);
        std::memcpy(cells, kBlanks.data(), count * sizeof *cells);
        return;
    }
    std::uint64_t words[2];
    std::uint32_t last;
    std::memcpy(words, &value, sizeof words);
    std::memcpy(&last, reinterpret_cast<const char*>(&value) + sizeof words, sizeof last);
    auto* bytes = reinterpret_cast<char*>(cells);
    for (std::size_t i = 0; i < count; ++i, bytes += sizeof(TerminalCell)) {
        std::memcpy(bytes, words, sizeof words);
        std::memcpy(bytes + sizeof words, &last, sizeof last);
    }
}

// A row's marks are kept in column order, so the marks of a stretch of
// columns are one slice of them.
auto firstMarkAt(std::vector<Mark>& marks, int column)
{
    return std::lower_bound(marks.begin(), marks.end(), column,
                            [](const Mark& mark, int value) { return mark.column < value; });
}

void insertMark(std::vector<Mark>& marks, int column, char32_t codePoint)
{
    const Mark mark{static_cast<std::uint16_t>(column), codePoint};
    // Text is written left to right: a mark mostly goes after all others.
    if (marks.empty() || marks.back().column <= column) {
        marks.push_back(mark);
        return;
    }
    const auto at = std::upper_bound(marks.begin(), marks.end(), column,
                                     [](int value, const Mark& existing) { return value < existing.column; });
    marks.insert(at, mark);
}

/// Drops the combining marks of columns [from, to).
void eraseMarks(std::vector<Mark>& marks, int from, int to)
{
    if (marks.empty() || marks.back().column < from || marks.front().column >= to)
        return;
    const auto first = firstMarkAt(marks, from);
    marks.erase(first, std::find_if(first, marks.end(), [&](const Mark& mark) { return mark.column >= to; }));
}

} // namespace

TerminalScreen::TerminalScreen(int rows, int columns, std::size_t scrollbackLines)
    : m_rows(std::max(rows, 1))
    , m_columns(std::max(columns, 1))
    , m_scrollback(scrollbackLines)
{
    m_primary.rows.assign(static_cast<std::size_t>(m_rows),
                          Row{std::vector<TerminalCell>(static_cast<std::size_t>(m_columns)), {}, false, 0});
    m_dirtyRows.assign(static_cast<std::size_t>(m_rows), 1);
}

// Columns [from, to) are about to be overwritten or erased: a wide character
// with only one half inside goes whole, its other half becoming a blank that
// keeps its colours.
void TerminalScreen::blankCutWideHalves(Row& target, int from, int to)
{
    auto& cells = target.cells;
    if (from > 0 && cells[static_cast<std::size_t>(from)].codePoint == kContinuation) {
        TerminalCell& left = cells[static_cast<std::size_t>(from) - 1];
        left.codePoint = 0;
        left.width = 1;
        eraseMarks(target.marks, from - 1, from);
    }
    if (to < m_columns && cells[static_cast<std::size_t>(to)].codePoint == kContinuation) {
        TerminalCell& right = cells[static_cast<std::size_t>(to)];
        right.codePoint = 0;
        right.width = 1;
    }
}

void TerminalScreen::glyphAfterWrapCandidate(std::int64_t line, int column)
{
    if (column == 0 && line == m_wrapCandidate + 1) {
        const std::int64_t above = m_wrapCandidate - m_screenTop;
        if (above >= 0)
            row(static_cast<int>(above)).wrapped = true;
        else if (above == -1 && !m_altScreen && !m_scrollback.empty())
            m_scrollback.at(m_scrollback.size() - 1).wrapped = true;
    }
    m_wrapCandidate = -1;
}

// Called for every character the emulation's parser writes, so it is kept to
// a few stores in the common case: a narrow glyph over a narrow cell in a row
// without combining marks.
bool TerminalScreen::putGlyph(const std::uint32_t* chars, int width, int screenRow, int column, const TerminalCell& pen)
{
    if (screenRow < 0 || screenRow >= m_rows || column < 0 || column >= m_columns) [[unlikely]]
        return false;
    const std::int64_t line = m_screenTop + screenRow;
    if (m_wrapCandidate >= 0)
        glyphAfterWrapCandidate(line, column);

    Row& target = row(screenRow);
    TerminalCell* const cells = target.cells.data();
    width = width >= 2 ? 2 : 1;
    const int end = std::min(column + width, m_columns);
    if ((column > 0 && cells[column].codePoint == kContinuation)
        || (end < m_columns && cells[end].codePoint == kContinuation)) [[unlikely]]
        blankCutWideHalves(target, column, end);
    if (!target.marks.empty()) [[unlikely]]
        eraseMarks(target.marks, column, end);
    // Copied whole from the pen, then the glyph's own fields: building the
    // cell in a local first stalls on the partial writes into it.
    TerminalCell& cell = cells[column];
    std::memcpy(&cell, &pen, sizeof cell);
    cell.codePoint = chars[0];
    if (pen.attributes & Conceal) [[unlikely]] {
        // Concealed text is kept as blanks: never shown, copied or found.
        cell.codePoint = U' ';
        if (width == 2 && column + 1 < m_columns) {
            std::memcpy(&cells[column + 1], &pen, sizeof cell);
            cells[column + 1].codePoint = U' ';
        }
        width = 1;
        chars = kNoMarks;
    }
    if (width == 2) {
        cell.width = 2;
        if (column + 1 < m_columns) {
            // Both halves carry the character's colours and attributes.
            TerminalCell& right = cells[column + 1];
            std::memcpy(&right, &pen, sizeof right);
            right.codePoint = kContinuation;
            right.width = 0;
        }
    }
    if (chars[1] != 0) [[unlikely]] {
        for (int i = 1; i < 1 + kMaximumMarks && chars[i] != 0; ++i)
            insertMark(target.marks, column, chars[i]);
    }
    target.written(end);
    if (end >= m_columns)
        m_wrapCandidate = line;
    m_dirtyRows[static_cast<std::size_t>(screenRow)] = 1;
    m_damaged = true;
    written(screenRow, screenRow + 1, column, end);
    return true;
}

void TerminalScreen::eraseCells(int screenRow, int startColumn, int endColumn, const TerminalCell& blank)
{
    Row& target = row(screenRow);
    auto& cells = target.cells;
    startColumn = std::clamp(startColumn, 0, m_columns);
    endColumn = std::clamp(endColumn, startColumn, m_columns);
    if (startColumn == endColumn)
        return;
    if ((startColumn > 0 && cells[static_cast<std::size_t>(startColumn)].codePoint == kContinuation)
        || (endColumn < m_columns && cells[static_cast<std::size_t>(endColumn)].codePoint == kContinuation)) [[unlikely]]
        blankCutWideHalves(target, startColumn, endColumn);
    if (blank == TerminalCell{}) {
        // The default blank: the cells past the row's blank tail hold it already.
        const int tail = target.blankTail();
        if (startColumn < tail)
            fillCells(cells.data() + startColumn, static_cast<std::size_t>(std::min(endColumn, tail) - startColumn), blank);
        if (endColumn >= tail)
            target.blankFrom = std::min(startColumn, tail);
    } else {
        fillCells(cells.data() + startColumn, static_cast<std::size_t>(endColumn - startColumn), blank);
        target.written(endColumn);
    }
    eraseMarks(target.marks, startColumn, endColumn);
    if (endColumn == m_columns)
        target.wrapped = false;
}

void TerminalScreen::eraseRect(int startRow, int endRow, int startColumn, int endColumn, const TerminalCell& pen,
                               bool selective, bool spaces)
{
    startRow = std::clamp(startRow, 0, m_rows);
    endRow = std::clamp(endRow, startRow, m_rows);
    const TerminalCell blank = blankFor(pen);
    TerminalCell space = blank;
    space.codePoint = U' ';
    for (int r = startRow; r < endRow; ++r) {
        if (!selective) {
            eraseCells(r, startColumn, endColumn, spaces ? space : blank);
            continue;
        }
        // Only the unprotected stretches. One that a protected character
        // follows is filled with spaces, as xterm fills it: the row's text
        // keeps its columns up to that character; the last stretch ends the
        // row's text and is left empty.
        const std::vector<TerminalCell>& cells = row(r).cells;
        int lastProtected = -1;
        for (int column = m_columns - 1; column >= 0 && lastProtected < 0; --column)
            if (cells[static_cast<std::size_t>(column)].attributes & Protected)
                lastProtected = column;
        forUnprotected(r, startColumn, endColumn,
                       [&](int from, int to) { eraseCells(r, from, to, spaces || to <= lastProtected ? space : blank); });
    }
    if (startRow < endRow) {
        markRows(startRow, endRow);
        written(startRow, endRow, startColumn, endColumn);
    }
}

template <typename Action>
void TerminalScreen::forUnprotected(int screenRow, int startColumn, int endColumn, Action action)
{
    const std::vector<TerminalCell>& cells = row(screenRow).cells;
    const int end = std::min(endColumn, m_columns);
    for (int column = std::max(startColumn, 0); column < end;) {
        int stretch = column;
        while (stretch < end && !(cells[static_cast<std::size_t>(stretch)].attributes & Protected))
            ++stretch;
        if (stretch > column)
            action(column, stretch);
        column = stretch + 1;
    }
}

void TerminalScreen::fillRect(int startRow, int endRow, int startColumn, int endColumn, char32_t character,
                              const TerminalCell& pen, bool selective)
{
    startRow = std::clamp(startRow, 0, m_rows);
    endRow = std::clamp(endRow, startRow, m_rows);
    startColumn = std::clamp(startColumn, 0, m_columns);
    endColumn = std::clamp(endColumn, startColumn, m_columns);
    TerminalCell cell = pen;
    cell.width = 1;
    const std::vector<char32_t> characters(static_cast<std::size_t>(endColumn - startColumn), character);
    for (int r = startRow; r < endRow; ++r) {
        if (!selective)
            writeCells(characters.data(), characters.size(), r, startColumn, endColumn, cell);
        else
            forUnprotected(r, startColumn, endColumn, [&](int from, int to) {
                writeCells(characters.data(), static_cast<std::size_t>(to - from), r, from, to, cell);
            });
    }
}

void TerminalScreen::changeAttributes(int screenRow, int startColumn, int endColumn, std::uint16_t set,
                                      std::uint16_t clear, std::uint16_t toggle)
{
    if (screenRow < 0 || screenRow >= m_rows)
        return;
    Row& target = row(screenRow);
    std::vector<TerminalCell>& cells = target.cells;
    target.written(std::min(endColumn, m_columns));
    for (int column = std::max(startColumn, 0); column < std::min(endColumn, m_columns); ++column) {
        TerminalCell& cell = cells[static_cast<std::size_t>(column)];
        cell.attributes = static_cast<std::uint16_t>(((cell.attributes | set) & ~clear) ^ toggle);
    }
    markRows(screenRow, screenRow + 1);
}

void TerminalScreen::copyCells(Row& destination, int destinationColumn, const Row& source, int sourceColumn, int count)
{
    count = std::min({count, m_columns - destinationColumn, m_columns - sourceColumn});
    if (count <= 0)
        return;
    std::vector<Mark> moved;
    for (const Mark& mark : source.marks)
        if (mark.column >= sourceColumn && mark.column < sourceColumn + count)
            moved.push_back({static_cast<std::uint16_t>(mark.column - sourceColumn + destinationColumn), mark.codePoint});
    // std::copy/copy_backward pick the overlap-safe direction within a row.
    auto from = source.cells.begin() + sourceColumn;
    auto to = destination.cells.begin() + destinationColumn;
    if (&destination == &source && destinationColumn > sourceColumn)
        std::copy_backward(from, from + count, to + count);
    else
        std::copy(from, from + count, to);
    destination.written(destinationColumn + count);

    eraseMarks(destination.marks, destinationColumn, destinationColumn + count);
    for (const Mark& mark : moved)
        insertMark(destination.marks, mark.column, mark.codePoint);
    repairWideHalves(destination);
}

// Cells moved sideways by part of a row can part a wide character from its
// continuation cell (at the copy's edges, or at the margins); whichever half
// is left alone becomes a blank.
void TerminalScreen::repairWideHalves(Row& target)
{
    auto& cells = target.cells;
    const int columns = static_cast<int>(cells.size());
    for (int column = 0; column < columns; ++column) {
        TerminalCell& cell = cells[static_cast<std::size_t>(column)];
        if (cell.codePoint == kContinuation) {
            const TerminalCell* before = column > 0 ? &cells[static_cast<std::size_t>(column) - 1] : nullptr;
            if (!before || before->width != 2 || before->codePoint == kContinuation) {
                cell.codePoint = 0;
                cell.width = 1;
            }
        } else if (cell.width == 2
                   && (column + 1 >= columns || cells[static_cast<std::size_t>(column) + 1].codePoint != kContinuation)) {
            cell.codePoint = 0;
            cell.width = 1;
            eraseMarks(target.marks, column, column + 1);
        }
    }
}

void TerminalScreen::pushToScrollback(Row& source)
{
    // Filled in place: the slot's buffers, an evicted line's, are reused
    // without moving the line in and out of the ring.
    bool evicted = false;
    compact(source, m_scrollback.appendSlot(evicted));
    ++m_screenTop;
    if (m_window) {
        m_window->lineEnteredHistory();
        if (evicted)
            m_window->historyClipped();
    }
}

void TerminalScreen::scrollRect(int startRow, int endRow, int startColumn, int endColumn, int downward, int rightward,
                                const TerminalCell& pen)
{
    startRow = std::clamp(startRow, 0, m_rows);
    endRow = std::clamp(endRow, startRow, m_rows);
    startColumn = std::clamp(startColumn, 0, m_columns);
    endColumn = std::clamp(endColumn, startColumn, m_columns);
    const int height = endRow - startRow;
    const int width = endColumn - startColumn;
    if (height == 0 || width == 0)
        return;
    // The row a wrap may continue from moves with the text: the scroll
    // that a wrapping glyph causes at the bottom must not lose it.
    if (m_wrapCandidate >= 0) {
        const std::int64_t candidateRow = m_wrapCandidate - m_screenTop;
        const bool ringOnly = m_altScreen || startRow != 0 || endRow != m_rows;
        if (rightward != 0 || downward < 0 || candidateRow < startRow || candidateRow >= endRow)
            m_wrapCandidate = -1;
        else if (ringOnly)
            m_wrapCandidate = candidateRow - downward >= startRow ? m_wrapCandidate - downward : -1;
    }
    if (std::abs(downward) >= height || std::abs(rightward) >= width) {
        eraseRect(startRow, endRow, startColumn, endColumn, pen);
        return;
    }
    const TerminalCell blank = blankFor(pen);
    const bool fullWidth = startColumn == 0 && endColumn == m_columns;
    if (rightward == 0 && fullWidth) {
        if (downward > 0 && startRow == 0 && endRow == m_rows) {
            // The whole screen scrolls up: the ring turns, the rows that
            // leave go to the scroll-back (normal screen only) and come back
            // blank at the bottom.
            for (int i = 0; i < downward; ++i) {
                Row& leaving = row(0);
                if (!m_altScreen)
                    pushToScrollback(leaving);
                // Cells added by the resize and those past the blank tail
                // are empty already.
                const int tail = leaving.blankTail();
                leaving.cells.resize(static_cast<std::size_t>(m_columns));
                if (blank == TerminalCell{}) {
                    fillCells(leaving.cells.data(), static_cast<std::size_t>(std::min(tail, m_columns)), blank);
                    leaving.blankFrom = 0;
                } else {
                    fillCells(leaving.cells.data(), leaving.cells.size(), blank);
                    leaving.blankFrom = m_columns;
                }
                leaving.marks.clear();
                leaving.wrapped = false;
                m_buffer->top = (m_buffer->top + 1) % m_rows;
            }
            std::move(m_dirtyRows.begin() + downward, m_dirtyRows.end(), m_dirtyRows.begin());
            std::fill(m_dirtyRows.end() - downward, m_dirtyRows.end(), 1);
            m_scrolledUp += downward;
            m_damaged = true;
            if (m_window && m_altScreen)
                m_window->clearSelection();
            return;
        }
        // A region: rows change places (cheap swaps), the vacated ones are erased.
        if (downward > 0) {
            for (int r = startRow; r < endRow - downward; ++r)
                swap(row(r), row(r + downward));
            for (int r = endRow - downward; r < endRow; ++r) {
                row(r).wrapped = false;
                eraseCells(r, 0, m_columns, blank);
            }
        } else {
            const int n = -downward;
            for (int r = endRow - 1; r >= startRow + n; --r)
                swap(row(r), row(r - n));
            for (int r = startRow; r < startRow + n; ++r) {
                row(r).wrapped = false;
                eraseCells(r, 0, m_columns, blank);
            }
        }
        markRows(startRow, endRow);
        written(startRow, endRow, startColumn, endColumn);
        return;
    }
    // Part of the width (left and right margins, inserted or deleted
    // characters): cells move row by row.
    if (downward > 0) {
        for (int r = startRow; r < endRow - downward; ++r)
            copyCells(row(r), startColumn, row(r + downward), startColumn, width);
        for (int r = endRow - downward; r < endRow; ++r)
            eraseCells(r, startColumn, endColumn, blank);
    } else if (downward < 0) {
        const int n = -downward;
        for (int r = endRow - 1; r >= startRow + n; --r)
            copyCells(row(r), startColumn, row(r - n), startColumn, width);
        for (int r = startRow; r < startRow + n; ++r)
            eraseCells(r, startColumn, endColumn, blank);
    }
    if (rightward > 0) {
        for (int r = startRow; r < endRow; ++r) {
            copyCells(row(r), startColumn, row(r), startColumn + rightward, width - rightward);
            eraseCells(r, endColumn - rightward, endColumn, blank);
        }
    } else if (rightward < 0) {
        const int n = -rightward;
        for (int r = startRow; r < endRow; ++r) {
            copyCells(row(r), startColumn + n, row(r), startColumn, width - n);
            eraseCells(r, startColumn, startColumn + n, blank);
        }
    }
    markRows(startRow, endRow);
    written(startRow, endRow, startColumn, endColumn);
}

void TerminalScreen::markRows(int start, int end)
{
    const int count = static_cast<int>(m_dirtyRows.size());
    start = std::clamp(start, 0, count);
    end = std::clamp(end, 0, count);
    for (int row = start; row < end; ++row)
        m_dirtyRows[static_cast<std::size_t>(row)] = 1;
    m_damaged = true;
}

TerminalScreen::Damage TerminalScreen::takeDamage(std::vector<char>& rows)
{
    rows = m_dirtyRows;
    std::fill(m_dirtyRows.begin(), m_dirtyRows.end(), 0);
    const Damage damage{m_damagedAll || m_scrolledUp >= m_rows, m_scrolledUp};
    m_damagedAll = false;
    m_scrolledUp = 0;
    m_damaged = false;
    return damage;
}

void TerminalScreen::writeCells(const char32_t* characters, std::size_t count, int screenRow, int column, int end,
                                const TerminalCell& pen)
{
    if (m_wrapCandidate >= 0)
        glyphAfterWrapCandidate(m_screenTop + screenRow, column);
    Row& target = row(screenRow);
    TerminalCell* const cells = target.cells.data();
    if ((column > 0 && cells[column].codePoint == kContinuation)
        || (end < m_columns && cells[end].codePoint == kContinuation))
        blankCutWideHalves(target, column, end);
    if (!target.marks.empty())
        eraseMarks(target.marks, column, end);
    TerminalCell* cell = cells + column;
    if (static_cast<std::size_t>(end - column) == count) {
        // As many cells as characters: none of them is wide, none measured
        // again. Each cell is its character and the pen's 16 bytes after
        // it, held here (the pen could be in the row, for all the compiler
        // knows, and would be read again for every cell).
        static_assert(offsetof(TerminalCell, foreground) == sizeof(char32_t)
                      && sizeof(TerminalCell) == sizeof(char32_t) + 16);
        unsigned char looks[16];
        std::memcpy(looks, reinterpret_cast<const unsigned char*>(&pen) + sizeof(char32_t), sizeof looks);
        for (std::size_t i = 0; i < count; ++i, ++cell) {
            auto* const bytes = reinterpret_cast<unsigned char*>(cell);
            std::memcpy(bytes, &characters[i], sizeof(char32_t));
            std::memcpy(bytes + sizeof(char32_t), looks, sizeof looks);
        }
        count = 0;
    }
    if (count > 0)
        cell = writeWideAmong(cell, characters, count, pen);
    target.written(std::max(end, static_cast<int>(cell - cells)));
    if (end >= m_columns)
        m_wrapCandidate = m_screenTop + screenRow; // as putGlyph() marks a row that may go on in the next
    m_dirtyRows[static_cast<std::size_t>(screenRow)] = 1;
    m_damaged = true;
    written(screenRow, screenRow + 1, column, end);
}

std::uint16_t TerminalScreen::linkId(const std::string& uri, std::initializer_list<std::uint16_t> heldElsewhere)
{
    // The last few links are the likely repeats (a program redrawing).
    for (auto recent = m_recentLinks.rbegin(); recent != m_recentLinks.rend(); ++recent)
        if (m_links[*recent - 1u] == uri)
            return *recent;
    ++m_newLinksSinceReclaim;
    if (m_freeLinks.empty() && m_links.size() >= kMaximumLinks && m_newLinksSinceReclaim >= kLinksBetweenReclaims)
        reclaimLinks(heldElsewhere);
    std::uint16_t id = 0;
    if (!m_freeLinks.empty()) {
        id = m_freeLinks.back();
        m_freeLinks.pop_back();
        m_links[id - 1u] = uri;
    } else if (m_links.size() < kMaximumLinks) {
        m_links.push_back(uri);
        id = static_cast<std::uint16_t>(m_links.size());
    }
    if (id == 0)
        return 0;
    if (m_recentLinks.size() >= kRecentLinks)
        m_recentLinks.erase(m_recentLinks.begin());
    m_recentLinks.push_back(id);
    return id;
}

// A pane sees far more links over a day than it holds at once: when the
// table is full, the ids no cell holds any more (their text overwritten or
// gone from the scroll-back) are given to new links, and their targets freed.
// Without it a long session's links stopped being links once the table had
// filled. Not again before some more new links came: the scan reads the
// whole scroll-back.
void TerminalScreen::reclaimLinks(std::initializer_list<std::uint16_t> heldElsewhere)
{
    m_newLinksSinceReclaim = 0;
    std::vector<bool> held(m_links.size() + 1, false);
    const auto hold = [&held](std::uint16_t id) {
        if (id < held.size())
            held[id] = true;
    };
    for (const std::uint16_t id : heldElsewhere)
        hold(id);
    for (const Buffer* buffer : {&m_primary, &m_alternate})
        for (const Row& row : buffer->rows)
            for (const TerminalCell& cell : row.cells)
                hold(cell.link);
    for (std::size_t line = 0; line < m_scrollback.size(); ++line)
        for (const ScrollbackLine::LinkRun& run : m_scrollback.at(line).links)
            hold(run.link);
    m_recentLinks.clear();
    m_freeLinks.clear();
    for (std::size_t id = m_links.size(); id >= 1; --id) {
        if (!held[id]) {
            std::string().swap(m_links[id - 1]);
            m_freeLinks.push_back(static_cast<std::uint16_t>(id));
        }
    }
}

// Underline colours get ids as links do: the cell has two bytes for one.
std::uint16_t TerminalScreen::underlineColorId(std::uint32_t color)
{
    if (color == kDefaultColor)
        return 0;
    const auto found = std::find(m_underlineColors.rbegin(), m_underlineColors.rend(), color);
    if (found != m_underlineColors.rend())
        return static_cast<std::uint16_t>(m_underlineColors.rend() - found);
    if (m_underlineColors.size() >= kMaximumUnderlineColors)
        return 0;
    m_underlineColors.push_back(color);
    return static_cast<std::uint16_t>(m_underlineColors.size());
}
std::optional<std::string> TerminalScreen::linkAt(std::int64_t line, int column) const
{
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    lineCells(line, cells, combining);
    if (column < 0 || column >= static_cast<int>(cells.size()))
        return std::nullopt;
    const std::uint16_t id = cells[static_cast<std::size_t>(column)].link;
    if (id == 0 || id > m_links.size() || m_links[id - 1u].empty())
        return std::nullopt;
    return m_links[id - 1u];
}

void TerminalScreen::clearScrollback()
{
    m_scrollback.clear();
    if (m_window)
        m_window->reset();
    damageAll();
}

void TerminalScreen::switchScreen(bool alternate, bool clear)
{
    if (m_altScreen == alternate)
        return;
    m_altScreen = alternate;
    if (m_altScreen) {
        if (clear || m_alternate.rows.size() != static_cast<std::size_t>(m_rows)) {
            m_alternate.rows.assign(static_cast<std::size_t>(m_rows),
                                    Row{std::vector<TerminalCell>(static_cast<std::size_t>(m_columns)), {}, false, 0});
            m_alternate.top = 0;
        }
        m_buffer = &m_alternate;
    } else {
        m_buffer = &m_primary;
        if (clear)
            m_alternate.rows.clear();
    }
    m_wrapCandidate = -1;
    if (m_window)
        m_window->reset();
    damageAll();
}

void TerminalScreen::moveRect(int destinationRow, int destinationColumn, int sourceRow, int sourceColumn, int height,
                              int width)
{
    const bool up = destinationRow <= sourceRow;
    for (int i = 0; i < height; ++i) {
        const int offset = up ? i : height - 1 - i;
        copyCells(row(destinationRow + offset), destinationColumn, row(sourceRow + offset), sourceColumn, width);
    }
    markRows(destinationRow, destinationRow + height);
}

bool TerminalScreen::addMark(int screenRow, int column, char32_t mark)
{
    if (screenRow < 0 || screenRow >= m_rows || column < 0 || column >= m_columns)
        return false;
    Row& target = row(screenRow);
    const TerminalCell& cell = target.cells[static_cast<std::size_t>(column)];
    if (isBlank(cell.codePoint) || cell.codePoint == kContinuation)
        return false;
    if (cell.attributes & Conceal)
        return true; // concealed: kept as a blank without marks
    // Marks mostly come on the character just written, right of the row's
    // other marks: counted from the end of the row's list.
    std::ptrdiff_t marksOn = 0;
    auto& marks = target.marks;
    if (!marks.empty() && marks.back().column == column) {
        for (auto at = marks.rbegin(); at != marks.rend() && at->column == column; ++at)
            ++marksOn;
    } else if (!marks.empty() && marks.back().column > column) {
        const auto first = firstMarkAt(marks, column);
        marksOn = std::find_if(first, marks.end(), [&](const Mark& existing) { return existing.column != column; }) - first;
    }
    if (marksOn < kMaximumMarks)
        insertMark(target.marks, column, mark);
    m_dirtyRows[static_cast<std::size_t>(screenRow)] = 1;
    m_damaged = true;
    written(screenRow, screenRow + 1, column, column + 1);
    return true;
}

bool TerminalScreen::addMarks(int screenRow, const Mark* marks, std::size_t count, int lastColumn)
{
    Row& target = row(screenRow);
    // The run's write dropped the marks of its columns; marks right of it
    // (left from an earlier write) would need each new one put in between.
    if (count == 0 || (!target.marks.empty() && target.marks.back().column >= marks[0].column)) [[unlikely]] {
        bool found = true;
        for (std::size_t i = 0; i < count; ++i)
            if (!addMark(screenRow, marks[i].column, marks[i].codePoint) && marks[i].column == lastColumn)
                found = false;
        return found;
    }
    bool found = true;
    int column = -1;
    int marksOn = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Mark& mark = marks[i];
        const TerminalCell& cell = target.cells[mark.column];
        if (isBlank(cell.codePoint) || cell.codePoint == kContinuation) {
            found = found && mark.column != lastColumn;
            continue;
        }
        if (cell.attributes & Conceal)
            continue;
        marksOn = mark.column == column ? marksOn + 1 : 1;
        column = mark.column;
        if (marksOn <= kMaximumMarks)
            target.marks.push_back(mark);
    }
    m_dirtyRows[static_cast<std::size_t>(screenRow)] = 1;
    m_damaged = true;
    written(screenRow, screenRow + 1, marks[0].column, marks[count - 1].column + 1);
    return found;
}
