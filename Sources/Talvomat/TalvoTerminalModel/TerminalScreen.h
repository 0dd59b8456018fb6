#pragma once

// The terminal's screen storage: the rows of the normal and the alternate
// screen, the scroll-back, what the cells' link and underline-colour ids
// stand for, and the damage painting has yet to take. It knows nothing of
// escape sequences: the emulation writes glyphs, runs of cells, erased and
// scrolled rectangles through it, with the pen they take.
//
// The screen is a ring of rows: a scroll of the whole screen moves the ring's
// top index and hands the row that left to the scroll-back, where it is
// compacted into attribute runs. Each row records whether its text goes on in
// the next row (a soft wrap). Writes do not say when text wraps, so one is
// inferred: a glyph that lands at column 0 of the next row with no cursor move
// (cursorMoved()) since the previous glyph filled the last column continues
// that row. Wrapped rows are joined for copying, links, search and reflow; a
// change of width reflows the screen and the scroll-back and keeps the cursor
// and the reading position on their text.
//
// Absolute line n is the n-th line that ever entered the normal screen's
// history: the scroll-back holds lines [firstLine(), screenTop()), screen row r
// is line screenTop() + r. Pushing a line into the scroll-back does not change
// any line's number, so a selection or a search hit stays on its text while
// output scrolls, and eviction only has to clip what falls off the front. The
// TerminalWindow attached, if any, is told what happens to its lines.
//
// Every change marks its rows damaged for the view; the rows a whole-screen
// scroll moved are counted apart, so the view can move their pixels instead
// of painting them again.
//
// TerminalScreen.cpp holds the writes, damage and the id tables,
// TerminalReflow.cpp the compaction into scroll-back lines and the reflow,
// TerminalSearch.cpp lines as text and search.

#include "TalvoTerminalModel/Scrollback.h"
#include "TalvoTerminalModel/TerminalCell.h"
#include "TalvoTerminalModel/TerminalWindow.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TerminalScreen {
public:
    /// One row of the screen: its cells, its combining marks and whether it
    /// wraps into the next row.
    struct Row {
        /// Where nothing is known of the cells: all of them may hold something.
        static constexpr int kUnknownBlankFrom = 1 << 30;

        std::vector<TerminalCell> cells;
        std::vector<ScrollbackLine::Mark> marks;
        bool wrapped = false;
        /// Every cell from this column on is TerminalCell{} (an empty cell of
        /// the default pen): an upper bound, kept by every write, so that
        /// erasing and a row leaving for the scroll-back do not go through
        /// the blank rest of a short line. The cells are all stored still;
        /// readers need not know of it.
        int blankFrom = kUnknownBlankFrom;

        int blankTail() const { return std::min(blankFrom, static_cast<int>(cells.size())); }
        /// Cells up to `end` were written.
        void written(int end) { blankFrom = std::max(blankFrom, end); }

        /// Rows change places in a scrolling region a line at a time: their
        /// buffers are exchanged, not moved through a third row.
        friend void swap(Row& a, Row& b) noexcept
        {
            a.cells.swap(b.cells);
            a.marks.swap(b.marks);
            std::swap(a.wrapped, b.wrapped);
            std::swap(a.blankFrom, b.blankFrom);
        }
    };
    struct Damage {
        bool all = false;   ///< repaint every row
        int scrolledUp = 0; ///< whole-screen scroll, in rows; `rows` are already in the scrolled positions
    };
    /// Combining marks one cell keeps at most.
    static constexpr int kMaximumMarks = 5;

    /// At least 1×1.
    TerminalScreen(int rows, int columns, std::size_t scrollbackLines);
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    bool altScreen() const { return m_altScreen; }

    // Lines.
    const Scrollback& scrollback() const { return m_scrollback; }
    std::int64_t firstLine() const { return m_screenTop - static_cast<std::int64_t>(m_scrollback.size()); }
    std::int64_t screenTop() const { return m_screenTop; }
    std::int64_t endLine() const { return m_screenTop + m_rows; }
    /// A row of the screen shown (0 ≤ screenRow < rows()).
    const Row& rowAt(int screenRow) const { return m_buffer->rows[ringIndex(screenRow)]; }
    /// The cells of an absolute line, padded with blanks to columns().
    void lineCells(std::int64_t line, std::vector<TerminalCell>& cells, std::vector<char32_t>& combining) const;
    /// A line's text, continuation cells skipped, trailing blanks trimmed.
    QString lineText(std::int64_t line) const;
    /// A line's text left of `column`, blanks kept: where a cursor at that
    /// column stands in the line's text.
    QString lineTextBefore(std::int64_t line, int column) const;
    /// The line's text goes on in the next line (a soft wrap).
    bool lineWraps(std::int64_t line) const;
    /// The first and last line of the wrapped line that holds `line`.
    std::pair<std::int64_t, std::int64_t> logicalLine(std::int64_t line) const;
    /// The text of the wrapped line that holds `line`, rows joined without a
    /// break; `rowStarts`, when given, gets the text offset of each row's
    /// first column (one entry per row, in UTF-16 units).
    QString logicalText(std::int64_t line, std::vector<qsizetype>* rowStarts = nullptr) const;
    /// The whole active buffer (scroll-back and screen, or the alternate
    /// screen alone): wrapped lines joined, lines joined by LF.
    QString allText() const;
    /// Something for a window to scroll: scroll-back lines on the normal screen.
    bool canScroll() const { return !m_altScreen && !m_scrollback.empty(); }

    // Search: case-insensitive, within lines.
    /// The next match after `from` (forward) or before it (backward), wrapping
    /// around the buffer; without `from` the search starts at the end
    /// (backward) or the beginning (forward).
    std::optional<SearchMatch> find(const QString& query, std::optional<TerminalPoint> from, bool backward) const;
    /// Matches of `query` on one line (for highlighting); a match that
    /// crosses a soft wrap is found too and reported line by line.
    void matchesOnLine(const QString& foldedQuery, std::int64_t line, std::vector<SearchMatch>& out) const;
    static QString foldForSearch(const QString& text);

    // What the cells' ids stand for.
    /// The packed colour (TerminalCellCodes) of a cell's `underlineColor`
    /// id; kDefaultColor for 0 (the text's colour).
    std::uint32_t underlineColor(std::uint16_t id) const
    {
        return id == 0 || id > m_underlineColors.size() ? TerminalCellCodes::kDefaultColor : m_underlineColors[id - 1u];
    }
    /// Every underline colour by id − 1; the list only grows.
    const std::vector<std::uint32_t>& underlineColors() const { return m_underlineColors; }
    /// The id for an underline colour, 0 for the default or when the table
    /// is full.
    std::uint16_t underlineColorId(std::uint32_t color);
    /// The target of an OSC 8 link on a cell, if any.
    std::optional<std::string> linkAt(std::int64_t line, int column) const;
    /// The id for a link's target (not empty); 0 when the table is full.
    /// `heldElsewhere` are ids the writer keeps outside the cells (its pen,
    /// saved pens), which must not be given to another target.
    std::uint16_t linkId(const std::string& uri, std::initializer_list<std::uint16_t> heldElsewhere);

    // Writes. Cells written take `pen`; erased ones its colours. Rows and
    // columns are of the screen shown.
    /// A glyph: its characters (the first one, then its combining marks,
    /// ending in 0, at most 1 + kMaximumMarks) over `width` cells. False when
    /// the place is off the screen (nothing written).
    bool putGlyph(const std::uint32_t* characters, int width, int row, int column, const TerminalCell& pen);
    /// Characters of plain text (widths as TerminalUtf8::width, none 0) from
    /// `column`, filling the cells up to `end`; a write that fills the last
    /// column leaves a wrap waiting, as putGlyph() does.
    void writeCells(const char32_t* characters, std::size_t count, int row, int column, int end, const TerminalCell& pen);
    /// `selective`: only the cells without the Protected attribute (a
    /// stretch a protected cell follows gets spaces); `spaces`: erased cells
    /// hold spaces, not nothing.
    void eraseRect(int startRow, int endRow, int startColumn, int endColumn, const TerminalCell& pen, bool selective = false,
                   bool spaces = false);
    /// The rectangle's contents move up by `downward` rows and left by
    /// `rightward` columns (negative: down, right); what they leave is erased.
    void scrollRect(int startRow, int endRow, int startColumn, int endColumn, int downward, int rightward,
                    const TerminalCell& pen);
    void moveRect(int destinationRow, int destinationColumn, int sourceRow, int sourceColumn, int height, int width);
    /// Every cell of the rectangle holds `character` (one cell wide) in
    /// `pen`; `selective`: only the cells without the Protected attribute.
    void fillRect(int startRow, int endRow, int startColumn, int endColumn, char32_t character, const TerminalCell& pen,
                  bool selective = false);
    /// The attributes of a row's cells from `startColumn` to `endColumn`:
    /// `set` on, then `clear` off, then `toggle` reversed.
    void changeAttributes(int screenRow, int startColumn, int endColumn, std::uint16_t set, std::uint16_t clear,
                          std::uint16_t toggle);
    /// A combining mark for the character whose first cell is at (row,
    /// column): true when there was one (marks beyond kMaximumMarks, and
    /// marks on concealed text, are dropped), false for a blank or a place
    /// off the screen.
    bool addMark(int row, int column, char32_t mark);
    /// The combining marks of a run writeCells() just put into the row, in
    /// column order, each on a column the run wrote: as addMark() for each
    /// would place them. False when a mark on `lastColumn` found no
    /// character there.
    bool addMarks(int row, const ScrollbackLine::Mark* marks, std::size_t count, int lastColumn);
    /// Shows the alternate screen or the normal one again. `clear`: the
    /// alternate screen is blank when shown, and its contents go when left
    /// (otherwise they stay for the next time, as mode 47 keeps them).
    void switchScreen(bool alternate, bool clear = true);
    void clearScrollback();
    /// At least 1×1. The normal screen and the scroll-back are reflowed to the
    /// new width: wrapped lines are joined and wrapped again, the cursor and
    /// the line at the top of the window stay on their text. The alternate
    /// screen is cut or padded (its program redraws). `cursorRow` and
    /// `cursorColumn` come in as the cursor's place and go out as its new one.
    void resize(int rows, int columns, int& cursorRow, int& cursorColumn);
    /// At least 1 column. Both screens are cut or padded to the new width,
    /// nothing is reflowed; the scroll-back keeps its lines as they are.
    void setWidth(int columns);

    // Soft wraps (see above).
    /// The last write filled the last column of a row and nothing moved the
    /// cursor since.
    bool wrapPending() const { return m_wrapCandidate >= 0; }
    bool wrapPendingAt(int screenRow) const { return m_wrapCandidate >= 0 && m_wrapCandidate == m_screenTop + screenRow; }
    void cancelWrap() { m_wrapCandidate = -1; }
    /// The cursor moved from row `fromRow` to (row, column): a wrap waiting
    /// elsewhere is off, and both rows are damaged (the cursor is painted).
    void cursorMoved(int fromRow, int row, int column)
    {
        if (m_wrapCandidate >= 0 && (row != m_wrapCandidate - m_screenTop || column != m_columns - 1))
            m_wrapCandidate = -1;
        // Rows on the screen (the emulation's cursor never leaves it).
        if (fromRow >= 0 && fromRow < m_rows)
            m_dirtyRows[static_cast<std::size_t>(fromRow)] = 1;
        if (row >= 0 && row < m_rows)
            m_dirtyRows[static_cast<std::size_t>(row)] = 1;
        m_damaged = true;
    }

    // Damage for painting: screen rows changed since the last take, and how
    // far the whole screen scrolled up meanwhile (the view moves those pixels
    // instead of repainting them).
    bool hasDamage() const { return m_damaged; }
    /// Fills `rows` with one flag per screen row.
    Damage takeDamage(std::vector<char>& rows);
    /// Rows the whole screen scrolled since the damage was last taken.
    int pendingScroll() const { return m_scrolledUp; }
    void damageAll()
    {
        m_damagedAll = true;
        m_damaged = true;
    }
    void markRows(int start, int end);
    /// Something is to be painted again though no cell changed.
    void markDamaged() { m_damaged = true; }

private:
    friend class TerminalWindow;
    class Reflow; ///< the rewrap of resize()
    struct Buffer {
        std::vector<Row> rows;
        int top = 0; ///< ring index of screen row 0
    };

    // The ring index without a division in the common case (a row on the screen).
    std::size_t ringIndex(int screenRow) const
    {
        // top and a screen row are each below m_rows, so one subtraction
        // wraps the sum; the division stays for anything else.
        const int index = m_buffer->top + screenRow;
        if (index < m_rows)
            return static_cast<std::size_t>(index);
        return static_cast<std::size_t>(index - m_rows < m_rows ? index - m_rows : index % m_rows);
    }
    /// `buffer` (of the present size) cut or padded to the new size, from its first row.
    Buffer cut(const Buffer& buffer, int newRows, int newColumns);
    /// A row of the normal screen, whichever is shown.
    const Row& primaryRow(int screenRow) const;
    Row& row(int screenRow) { return m_buffer->rows[ringIndex(screenRow)]; }
    const Row& row(int screenRow) const { return m_buffer->rows[ringIndex(screenRow)]; }
    void blankCutWideHalves(Row& target, int from, int to);
    void glyphAfterWrapCandidate(std::int64_t line, int column);
    void eraseCells(int row, int startColumn, int endColumn, const TerminalCell& blank);
    void repairWideHalves(Row& target);
    /// `action(from, to)` for each stretch of unprotected cells of a row.
    template <typename Action>
    void forUnprotected(int screenRow, int startColumn, int endColumn, Action action);
    void copyCells(Row& destination, int destinationColumn, const Row& source, int sourceColumn, int count);
    void pushToScrollback(Row& row);
    void reclaimLinks(std::initializer_list<std::uint16_t> heldElsewhere);
    /// Cells of the screen were written: the window's selection may go.
    void written(int startRow, int endRow, int startColumn, int endColumn)
    {
        if (m_window && m_window->hasSelection()) [[unlikely]]
            m_window->cellsWritten(startRow, endRow, startColumn, endColumn);
    }
    /// Trailing cells that show nothing are not stored; a wrapped row keeps all.
    /// Cells from `blankFrom` on are known to be empty.
    static int storedWidth(const std::vector<TerminalCell>& cells, bool wrapped, int blankFrom = Row::kUnknownBlankFrom);
    /// The row as a scroll-back line: its stored width of code points, and
    /// colours, attributes and links as runs.
    static void compact(const Row& row, ScrollbackLine& line);

    int m_rows;
    int m_columns;
    Buffer m_primary;
    Buffer m_alternate;
    Buffer* m_buffer = &m_primary;
    bool m_altScreen = false;
    Scrollback m_scrollback;
    std::int64_t m_screenTop = 0;
    std::int64_t m_wrapCandidate = -1; ///< line whose last column the previous glyph filled
    TerminalWindow* m_window = nullptr; ///< the one attached, if any
    std::vector<std::string> m_links; ///< id − 1 → target; empty for a free id
    std::vector<std::uint16_t> m_freeLinks;   ///< ids no cell holds, for new links
    std::vector<std::uint16_t> m_recentLinks; ///< the ids given last, oldest first
    std::size_t m_newLinksSinceReclaim = 0;
    std::vector<std::uint32_t> m_underlineColors; ///< id − 1 → packed colour
    std::vector<char> m_dirtyRows;
    bool m_damaged = true;
    bool m_damagedAll = true;
    int m_scrolledUp = 0;
};
