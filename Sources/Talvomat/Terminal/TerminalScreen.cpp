// The screen as libvterm's state machine changes it. libvterm parses and keeps
// the cursor, the pen and the modes; every change to the cells comes back
// through its state callbacks (TerminalCoreCallbacks below) and lands in our
// ring of rows: glyphs one at a time (putGlyph, the path every character that
// is not part of a plain text run takes, kept to a few stores), erased and
// scrolled rectangles, the pen's attributes and colours, and the modes the
// view needs (alternate screen, mouse, cursor). Plain text and the controls
// programs draw frames with skip the callbacks (TerminalFastPath.cpp). A
// scroll of the whole screen turns the ring and
// hands the row that left to the scroll-back. Every change marks its rows
// damaged for the view; the rows a whole-screen scroll moved are counted
// apart, so the view can move their pixels instead of painting them again.
//
// libvterm 0.1.4 reports no soft wraps: a wrap is inferred when a glyph lands
// at column 0 of the next row with no cursor move since the previous glyph
// filled the last column (m_wrapCandidate, which moves with scrolls).

#include "Terminal/TerminalCore.h"

#include "Terminal/TerminalCoreDetail.h"
#include "Terminal/TerminalCoreOwn.h"

#include <vterm.h>

#include <algorithm>
#include <cstring>

using namespace TerminalCellCodes;
using Mark = ScrollbackLine::Mark;

namespace {

constexpr std::uint32_t kNoMarks[2] = {U' ', 0};

std::uint32_t packColor(const VTermColor& color, bool isForeground)
{
    if (isForeground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color))
        return kDefaultColor;
    if (VTERM_COLOR_IS_INDEXED(&color))
        return indexed(color.indexed.idx);
    return rgb(color.rgb.red, color.rgb.green, color.rgb.blue);
}

void insertMark(std::vector<Mark>& marks, int column, char32_t codePoint)
{
    const auto at = std::upper_bound(marks.begin(), marks.end(), column,
                                     [](int value, const Mark& mark) { return value < mark.column; });
    marks.insert(at, Mark{static_cast<std::uint16_t>(column), codePoint});
}

} // namespace

struct TerminalCoreCallbacks {
    static TerminalCore& core(void* user) { return *static_cast<TerminalCore*>(user); }

    static int putglyph(VTermGlyphInfo* info, VTermPos pos, void* user)
    {
        core(user).putGlyph(info->chars, info->width, pos.row, pos.col);
        return 1;
    }

    static int movecursor(VTermPos pos, VTermPos oldpos, int, void* user)
    {
        auto& self = core(user);
        self.m_cursorRow = pos.row;
        self.m_cursorColumn = pos.col;
        if (self.m_marginWrap && (pos.row != self.m_marginWrapRow || pos.col != self.m_marginWrapColumn))
            self.m_marginWrap = false;
        if (self.m_wrapCandidate >= 0
            && (pos.row != self.m_wrapCandidate - self.m_screenTop || pos.col != self.m_columns - 1))
            self.m_wrapCandidate = -1;
        self.markRows(oldpos.row, oldpos.row + 1);
        self.markRows(pos.row, pos.row + 1);
        return 1;
    }

    static int scrollrect(VTermRect rect, int downward, int rightward, void* user)
    {
        core(user).scrollRect(rect.start_row, rect.end_row, rect.start_col, rect.end_col, downward, rightward);
        return 1;
    }

    static int moverect(VTermRect dest, VTermRect src, void* user)
    {
        // Only reached when scrollrect declines, which ours never does; kept
        // correct for completeness.
        auto& self = core(user);
        const int height = dest.end_row - dest.start_row;
        const int width = dest.end_col - dest.start_col;
        const bool up = dest.start_row <= src.start_row;
        for (int i = 0; i < height; ++i) {
            const int offset = up ? i : height - 1 - i;
            self.copyCells(self.row(dest.start_row + offset), dest.start_col, self.row(src.start_row + offset),
                           src.start_col, width);
        }
        self.markRows(dest.start_row, dest.end_row);
        return 1;
    }

    static int erase(VTermRect rect, int selective, void* user)
    {
        core(user).eraseRect(rect.start_row, rect.end_row, rect.start_col, rect.end_col, selective != 0);
        return 1;
    }

    static int initpen(void* user)
    {
        auto& pen = core(user).m_pen;
        pen.foreground = kDefaultColor;
        pen.background = kDefaultColor;
        pen.underlineColor = 0;
        pen.attributes &= Dim | Conceal | Protected; // these come from our own scan
        return 1;
    }

    static int setpenattr(VTermAttr attr, VTermValue* value, void* user)
    {
        auto& pen = core(user).m_pen;
        auto flag = [&](std::uint16_t bit, bool on) {
            pen.attributes = static_cast<std::uint16_t>(on ? (pen.attributes | bit) : (pen.attributes & ~bit));
        };
        switch (attr) {
        case VTERM_ATTR_BOLD:
            flag(Bold, value->boolean);
            break;
        case VTERM_ATTR_UNDERLINE:
            flag(Underline, value->number == 1 || value->number > 2);
            flag(DoubleUnderline, value->number == 2);
            break;
        case VTERM_ATTR_ITALIC:
            flag(Italic, value->boolean);
            break;
        case VTERM_ATTR_BLINK:
            flag(Blink, value->boolean);
            break;
        case VTERM_ATTR_REVERSE:
            flag(Reverse, value->boolean);
            break;
        case VTERM_ATTR_STRIKE:
            flag(Strike, value->boolean);
            break;
        case VTERM_ATTR_FOREGROUND:
            pen.foreground = packColor(value->color, true);
            break;
        case VTERM_ATTR_BACKGROUND:
            pen.background = packColor(value->color, false);
            break;
        default:
            break;
        }
        return 1;
    }

    static int settermprop(VTermProp prop, VTermValue* value, void* user)
    {
        auto& self = core(user);
        switch (prop) {
        case VTERM_PROP_ALTSCREEN:
            if (self.m_altScreen != static_cast<bool>(value->boolean)) {
                self.m_altScreen = value->boolean;
                if (self.m_altScreen) {
                    self.m_alternate.rows.assign(static_cast<std::size_t>(self.m_rows),
                                                 TerminalCore::Row{std::vector<TerminalCell>(static_cast<std::size_t>(self.m_columns)), {}, false});
                    self.m_alternate.top = 0;
                    self.m_buffer = &self.m_alternate;
                } else {
                    self.m_buffer = &self.m_primary;
                    self.m_alternate.rows.clear();
                }
                self.m_wrapCandidate = -1;
                if (self.m_window)
                    self.m_window->reset();
                self.damageAll();
            }
            break;
        case VTERM_PROP_MOUSE:
            self.m_mouseMode = static_cast<MouseMode>(std::clamp(value->number, 0, 3));
            break;
        case VTERM_PROP_CURSORVISIBLE:
            self.m_cursorVisible = value->boolean;
            self.damageAll();
            break;
        case VTERM_PROP_CURSORBLINK:
            self.m_cursorBlink = value->boolean;
            break;
        case VTERM_PROP_CURSORSHAPE:
            self.m_cursorShape = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? CursorShape::Underline
                : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT                ? CursorShape::Bar
                                                                                  : CursorShape::Block;
            break;
        case VTERM_PROP_REVERSE:
            self.m_reverseScreen = value->boolean;
            self.damageAll();
            break;
        case VTERM_PROP_TITLE:
            self.m_title = QString::fromUtf8(value->string ? value->string : "");
            self.notify(TerminalEvents::TitleChanged{});
            break;
        default:
            break;
        }
        return 1;
    }

    static int bell(void* user)
    {
        auto& self = core(user);
        self.notify(TerminalEvents::Bell{});
        return 1;
    }

    static int resize(int rows, int columns, VTermPos* delta, void* user)
    {
        auto& self = core(user);
        VTermPos now;
        vterm_state_get_cursorpos(self.m_state, &now);
        int cursorRow = self.m_cursorRow;
        int cursorColumn = self.m_cursorColumn;
        self.reflow(rows, columns, cursorRow, cursorColumn);
        if (!self.m_altScreen) {
            delta->row = cursorRow - now.row;
            delta->col = cursorColumn - now.col;
            self.m_cursorRow = cursorRow;
            self.m_cursorColumn = cursorColumn;
        }
        return 1;
    }

    static int setlineinfo(int, const VTermLineInfo*, const VTermLineInfo*, void*)
    {
        return 1;
    }

    static void output(const char* bytes, std::size_t length, void* user)
    {
        auto& self = core(user);
        if (self.m_captured) {
            self.m_captured->append(bytes, length);
        } else if (self.m_eightBit && self.m_feeding) {
            // An answer: libvterm itself stays with 7-bit controls.
            TerminalCoreOwn::reply(self, std::string_view(bytes, length), true);
        } else if (self.m_sink) {
            self.m_sink(bytes, length);
        }
    }

    static const VTermStateCallbacks& stateCallbacks()
    {
        static const VTermStateCallbacks callbacks = {
            putglyph, movecursor, scrollrect, moverect, erase, initpen, setpenattr, settermprop, bell, resize, setlineinfo,
        };
        return callbacks;
    }
};

const VTermStateCallbacks& TerminalCoreDetail::stateCallbacks()
{
    return TerminalCoreCallbacks::stateCallbacks();
}

void TerminalCoreDetail::output(const char* bytes, std::size_t length, void* user)
{
    TerminalCoreCallbacks::output(bytes, length, user);
}

TerminalCell TerminalCore::blankCell() const
{
    TerminalCell blank;
    blank.foreground = m_pen.foreground;
    blank.background = m_pen.background;
    return blank;
}

// Columns [from, to) are about to be overwritten or erased: a wide character
// with only one half inside goes whole, its other half becoming a blank that
// keeps its colours.
void TerminalCore::blankCutWideHalves(Row& target, int from, int to)
{
    auto& cells = target.cells;
    if (from > 0 && cells[static_cast<std::size_t>(from)].codePoint == kContinuation) {
        TerminalCell& left = cells[static_cast<std::size_t>(from) - 1];
        left.codePoint = 0;
        left.width = 1;
        TerminalCoreDetail::eraseMarks(target.marks, from - 1, from);
    }
    if (to < m_columns && cells[static_cast<std::size_t>(to)].codePoint == kContinuation) {
        TerminalCell& right = cells[static_cast<std::size_t>(to)];
        right.codePoint = 0;
        right.width = 1;
    }
}

void TerminalCore::glyphAfterWrapCandidate(std::int64_t line, int column)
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

// libvterm 0.1.4 puts a combining mark that comes in a write of its own,
// after a character written to the last column, on the next row (it wraps
// first): marks at the start of a write in the ground state, while a wrap
// waits, go on that character here and libvterm never sees them. Returns the
// bytes taken.
std::size_t TerminalCore::marksOnWrapCandidate(std::string_view bytes)
{
    const std::int64_t screenRow = m_wrapCandidate - m_screenTop;
    if (screenRow < 0 || screenRow >= m_rows || m_marginWrap)
        return 0;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t taken = 0;
    Row& target = row(static_cast<int>(screenRow));
    int column = m_columns - 1;
    if (column > 0 && target.cells[static_cast<std::size_t>(column)].codePoint == kContinuation)
        --column;
    const auto marksOn = [&] {
        return std::count_if(target.marks.begin(), target.marks.end(), [&](const Mark& mark) { return mark.column == column; });
    };
    while (taken < bytes.size()) {
        std::size_t length = 0;
        const char32_t c = TerminalCoreDetail::decodeUtf8(data, taken, bytes.size(), length);
        if (length < 2 || !TerminalCoreDetail::isMark(c))
            break;
        if (isBlank(target.cells[static_cast<std::size_t>(column)].codePoint))
            break; // nothing to go on: libvterm's way
        if (marksOn() < VTERM_MAX_CHARS_PER_CELL - 1)
            insertMark(target.marks, column, c);
        taken += length;
    }
    if (taken > 0) {
        m_dirtyRows[static_cast<std::size_t>(screenRow)] = 1;
        m_damaged = true;
    }
    return taken;
}

// Called by libvterm for every character written, so it is kept to a few
// stores in the common case: a narrow glyph over a narrow cell in a row
// without combining marks.
void TerminalCore::putGlyph(const std::uint32_t* chars, int width, int screenRow, int column)
{
    if (screenRow < 0 || screenRow >= m_rows || column < 0 || column >= m_columns) [[unlikely]]
        return;
    const std::int64_t line = m_screenTop + screenRow;
    if (m_wrapCandidate >= 0)
        glyphAfterWrapCandidate(line, column);

    Row& target = row(screenRow);
    TerminalCell* const cells = target.cells.data();
    width = width >= 2 ? 2 : 1;
    // REP repeats the letter, never a mark that stands alone.
    m_repeatCharacter = chars[0] >= 0x300 && TerminalCoreDetail::isMark(chars[0]) ? 0 : chars[0];
    m_repeatWidth = width;
    const int end = std::min(column + width, m_columns);
    if ((column > 0 && cells[column].codePoint == kContinuation)
        || (end < m_columns && cells[end].codePoint == kContinuation)) [[unlikely]]
        blankCutWideHalves(target, column, end);
    if (!target.marks.empty()) [[unlikely]]
        TerminalCoreDetail::eraseMarks(target.marks, column, end);
    // Copied whole from the pen, then the glyph's own fields: building the
    // cell in a local first stalls on the partial writes into it.
    TerminalCell& cell = cells[column];
    std::memcpy(&cell, &m_pen, sizeof cell);
    cell.codePoint = chars[0];
    if (m_pen.attributes & Conceal) [[unlikely]] {
        // Concealed text is kept as blanks: never shown, copied or found.
        cell.codePoint = U' ';
        if (width == 2 && column + 1 < m_columns) {
            std::memcpy(&cells[column + 1], &m_pen, sizeof cell);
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
            std::memcpy(&right, &m_pen, sizeof right);
            right.codePoint = kContinuation;
            right.width = 0;
        }
    }
    if (chars[1] != 0) [[unlikely]] {
        for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && chars[i] != 0; ++i)
            insertMark(target.marks, column, chars[i]);
    }
    if (end >= m_columns)
        m_wrapCandidate = line;
    m_dirtyRows[static_cast<std::size_t>(screenRow)] = 1;
    m_damaged = true;
    written(screenRow, screenRow + 1, column, end);
}

void TerminalCore::eraseCells(int screenRow, int startColumn, int endColumn, const TerminalCell& blank)
{
    Row& target = row(screenRow);
    auto& cells = target.cells;
    startColumn = std::clamp(startColumn, 0, m_columns);
    endColumn = std::clamp(endColumn, startColumn, m_columns);
    if (startColumn == endColumn)
        return;
    blankCutWideHalves(target, startColumn, endColumn);
    std::fill(cells.begin() + startColumn, cells.begin() + endColumn, blank);
    TerminalCoreDetail::eraseMarks(target.marks, startColumn, endColumn);
    if (endColumn == m_columns)
        target.wrapped = false;
}

void TerminalCore::eraseRect(int startRow, int endRow, int startColumn, int endColumn, bool selective)
{
    startRow = std::clamp(startRow, 0, m_rows);
    endRow = std::clamp(endRow, startRow, m_rows);
    const TerminalCell blank = blankCell();
    for (int r = startRow; r < endRow; ++r) {
        if (!selective) {
            eraseCells(r, startColumn, endColumn, blank);
            continue;
        }
        // DECSED, DECSEL: the unprotected stretches only.
        const std::vector<TerminalCell>& cells = row(r).cells;
        const int end = std::min(endColumn, m_columns);
        for (int column = std::max(startColumn, 0); column < end;) {
            int stretch = column;
            while (stretch < end && !(cells[static_cast<std::size_t>(stretch)].attributes & Protected))
                ++stretch;
            if (stretch > column)
                eraseCells(r, column, stretch, blank);
            column = stretch + 1;
        }
    }
    if (startRow < endRow) {
        markRows(startRow, endRow);
        written(startRow, endRow, startColumn, endColumn);
    }
}

void TerminalCore::copyCells(Row& destination, int destinationColumn, const Row& source, int sourceColumn, int count)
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
    TerminalCoreDetail::eraseMarks(destination.marks, destinationColumn, destinationColumn + count);
    for (const Mark& mark : moved)
        insertMark(destination.marks, mark.column, mark.codePoint);
}

void TerminalCore::pushToScrollback(Row& source)
{
    ScrollbackLine line = m_scrollback.takeSlot();
    TerminalCoreDetail::compact(source, line);
    const bool evicted = m_scrollback.push(std::move(line));
    ++m_screenTop;
    if (m_window) {
        m_window->lineEnteredHistory();
        if (evicted)
            m_window->historyClipped();
    }
}

void TerminalCore::scrollRect(int startRow, int endRow, int startColumn, int endColumn, int downward, int rightward)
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
        eraseRect(startRow, endRow, startColumn, endColumn);
        return;
    }
    const TerminalCell blank = blankCell();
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
                leaving.cells.assign(static_cast<std::size_t>(m_columns), blank);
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
                std::swap(row(r), row(r + downward));
            for (int r = endRow - downward; r < endRow; ++r) {
                row(r).wrapped = false;
                eraseCells(r, 0, m_columns, blank);
            }
        } else {
            const int n = -downward;
            for (int r = endRow - 1; r >= startRow + n; --r)
                std::swap(row(r), row(r - n));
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

void TerminalCore::markRows(int start, int end)
{
    const int count = static_cast<int>(m_dirtyRows.size());
    start = std::clamp(start, 0, count);
    end = std::clamp(end, 0, count);
    for (int row = start; row < end; ++row)
        m_dirtyRows[static_cast<std::size_t>(row)] = 1;
    m_damaged = true;
}

void TerminalCore::damageAll()
{
    m_damagedAll = true;
    m_damaged = true;
}

TerminalCore::Damage TerminalCore::takeDamage(std::vector<char>& rows)
{
    rows = m_dirtyRows;
    std::fill(m_dirtyRows.begin(), m_dirtyRows.end(), 0);
    const Damage damage{m_damagedAll || m_scrolledUp >= m_rows, m_scrolledUp};
    m_damagedAll = false;
    m_scrolledUp = 0;
    m_damaged = false;
    return damage;
}
