#include "Terminal/TerminalCore.h"

#include <vterm.h>

#include <QList>

#include <algorithm>
#include <cstring>
#include <limits>

using namespace TerminalCellCodes;

namespace {

std::uint32_t packColor(const VTermColor& color, bool isForeground)
{
    if (isForeground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color))
        return kDefaultColor;
    if (VTERM_COLOR_IS_INDEXED(&color))
        return indexed(color.indexed.idx);
    return rgb(color.rgb.red, color.rgb.green, color.rgb.blue);
}

std::uint16_t packAttributes(const VTermScreenCellAttrs& attrs)
{
    std::uint16_t result = 0;
    if (attrs.bold)
        result |= Bold;
    if (attrs.italic)
        result |= Italic;
    if (attrs.underline == VTERM_UNDERLINE_DOUBLE)
        result |= DoubleUnderline;
    else if (attrs.underline)
        result |= Underline;
    if (attrs.blink)
        result |= Blink;
    if (attrs.reverse)
        result |= Reverse;
    if (attrs.strike)
        result |= Strike;
    return result;
}

void unpackAttributes(std::uint16_t packed, VTermScreenCellAttrs& attrs)
{
    attrs.bold = (packed & Bold) != 0;
    attrs.italic = (packed & Italic) != 0;
    attrs.underline = (packed & DoubleUnderline) ? VTERM_UNDERLINE_DOUBLE : ((packed & Underline) ? 1 : 0);
    attrs.blink = (packed & Blink) != 0;
    attrs.reverse = (packed & Reverse) != 0;
    attrs.strike = (packed & Strike) != 0;
}

TerminalCell cellFrom(const VTermScreenCell& source)
{
    TerminalCell cell;
    cell.codePoint = source.chars[0];
    cell.width = static_cast<std::uint8_t>(std::max<int>(source.width, 0));
    if (cell.codePoint == kContinuation)
        cell.width = 0;
    cell.foreground = packColor(source.fg, true);
    cell.background = packColor(source.bg, false);
    cell.attributes = packAttributes(source.attrs);
    return cell;
}

bool isBlank(char32_t codePoint)
{
    return codePoint == 0 || codePoint == U' ';
}

bool isWordCharacter(char32_t codePoint)
{
    if (codePoint == 0 || codePoint == kContinuation)
        return false;
    if (QChar::isLetterOrNumber(codePoint))
        return true;
    return std::u32string_view(U"-_./~:@%+#=?&").find(codePoint) != std::u32string_view::npos;
}

void appendCodePoint(QString& text, char32_t codePoint)
{
    if (QChar::requiresSurrogates(codePoint)) {
        text.append(QChar(QChar::highSurrogate(codePoint)));
        text.append(QChar(QChar::lowSurrogate(codePoint)));
    } else {
        text.append(QChar(static_cast<char16_t>(codePoint)));
    }
}

// The text of cells [from, to] (inclusive), continuation cells skipped,
// trailing blanks trimmed.
QString textOf(const std::vector<TerminalCell>& cells, const std::vector<char32_t>& combining, int from, int to)
{
    QString text;
    std::size_t mark = 0;
    const int last = std::min<int>(to, static_cast<int>(cells.size()) - 1);
    for (int column = 0; column <= last; ++column) {
        const TerminalCell& cell = cells[static_cast<std::size_t>(column)];
        if (column >= from && cell.codePoint != kContinuation) {
            appendCodePoint(text, isBlank(cell.codePoint) ? U' ' : cell.codePoint);
            for (int i = 0; i < cell.combining; ++i)
                appendCodePoint(text, combining[mark + static_cast<std::size_t>(i)]);
        }
        mark += cell.combining;
    }
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    text.truncate(end);
    return text;
}

} // namespace

struct TerminalCoreCallbacks {
    static TerminalCore& core(void* user) { return *static_cast<TerminalCore*>(user); }

    static int damage(VTermRect rect, void* user)
    {
        auto& self = core(user);
        self.markRows(rect.start_row, rect.end_row);
        self.writeIntoScreen(rect.start_row, rect.end_row, rect.start_col, rect.end_col);
        return 1;
    }

    static int moverect(VTermRect dest, VTermRect src, void* user)
    {
        auto& self = core(user);
        self.moved(dest.start_row, dest.end_row, src.start_row, src.end_row,
                   dest.start_col == 0 && dest.end_col == self.m_columns);
        // A scroll that pushed lines into the history keeps every line's
        // absolute number; any other move puts different text under the
        // selection's numbers.
        if (self.m_pushesInFlight > 0)
            self.m_pushesInFlight = 0;
        else
            self.writeIntoScreen(dest.start_row, dest.end_row, dest.start_col, dest.end_col);
        return 1;
    }

    static int movecursor(VTermPos pos, VTermPos oldpos, int visible, void* user)
    {
        auto& self = core(user);
        self.markRows(oldpos.row, oldpos.row + 1);
        self.markRows(pos.row, pos.row + 1);
        return 1;
    }

    static int settermprop(VTermProp prop, VTermValue* value, void* user)
    {
        auto& self = core(user);
        switch (prop) {
        case VTERM_PROP_ALTSCREEN:
            if (self.m_altScreen != static_cast<bool>(value->boolean)) {
                self.m_altScreen = value->boolean;
                self.m_selection.reset();
                self.m_searchMatch.reset();
                self.m_linesAboveBottom = 0;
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
            if (self.onTitleChanged)
                self.onTitleChanged();
            break;
        default:
            break;
        }
        return 1;
    }

    static int bell(void* user)
    {
        auto& self = core(user);
        if (self.onBell)
            self.onBell();
        return 1;
    }

    static int pushline(int cols, const VTermScreenCell* cells, void* user)
    {
        core(user).pushLine(cols, cells);
        return 1;
    }

    static int popline(int cols, VTermScreenCell* cells, void* user)
    {
        return core(user).popLine(cols, cells);
    }

    static void output(const char* bytes, std::size_t length, void* user)
    {
        auto& self = core(user);
        if (self.m_sink)
            self.m_sink(bytes, length);
    }

    static const VTermScreenCallbacks& screenCallbacks()
    {
        static const VTermScreenCallbacks callbacks = {
            damage, moverect, movecursor, settermprop, bell, nullptr, pushline, popline,
        };
        return callbacks;
    }
};

TerminalCore::TerminalCore(int rows, int columns, std::size_t scrollbackLines)
    : m_rows(std::max(rows, 1))
    , m_columns(std::max(columns, 1))
    , m_scrollback(scrollbackLines)
{
    m_vterm = vterm_new(m_rows, m_columns);
    vterm_set_utf8(m_vterm, 1);
    vterm_output_set_callback(m_vterm, &TerminalCoreCallbacks::output, this);
    m_state = vterm_obtain_state(m_vterm);
    m_screen = vterm_obtain_screen(m_vterm);
    vterm_screen_set_callbacks(m_screen, &TerminalCoreCallbacks::screenCallbacks(), this);
    // Without this, full-screen programs' lines would land in the scroll-back
    // and the alternate-screen mode would not be reported.
    vterm_screen_enable_altscreen(m_screen, 1);
    vterm_screen_set_damage_merge(m_screen, VTERM_DAMAGE_ROW);
    m_dirtyRows.assign(static_cast<std::size_t>(m_rows), 1);
    vterm_screen_reset(m_screen, 1);
    m_damaged = true;
}

TerminalCore::~TerminalCore()
{
    vterm_free(m_vterm);
}

void TerminalCore::send(std::string_view bytes)
{
    if (m_sink && !bytes.empty())
        m_sink(bytes.data(), bytes.size());
}

void TerminalCore::feed(std::string_view bytes)
{
    static constexpr std::string_view kEraseScrollback = "\x1b[3J";
    std::size_t done = 0;
    // A sequence begun at the end of the previous chunk (which libvterm has
    // already consumed) and ended in this one.
    if (!m_carry.empty()) {
        const std::string joined = m_carry + std::string(bytes.substr(0, kEraseScrollback.size() - 1));
        const std::size_t found = joined.find(kEraseScrollback);
        if (found != std::string::npos) {
            done = found + kEraseScrollback.size() - m_carry.size();
            feedPart(bytes.data(), done);
            clearScrollback();
        }
    }
    for (std::size_t found; (found = bytes.find(kEraseScrollback, done)) != std::string_view::npos;) {
        const std::size_t end = found + kEraseScrollback.size();
        feedPart(bytes.data() + done, end - done);
        done = end;
        clearScrollback();
    }
    feedPart(bytes.data() + done, bytes.size() - done);
    // The sequence cannot overlap itself, so only bytes after the last match
    // can start the next one.
    std::string tail = done == 0 ? m_carry : std::string();
    const std::size_t keep = kEraseScrollback.size() - 1;
    const std::size_t from = std::max(done, bytes.size() - std::min(bytes.size(), keep));
    tail.append(bytes.substr(from));
    m_carry = tail.substr(tail.size() - std::min(tail.size(), keep));
    vterm_screen_flush_damage(m_screen);
}

void TerminalCore::feedPart(const char* bytes, std::size_t length)
{
    if (length > 0)
        vterm_input_write(m_vterm, bytes, length);
}

void TerminalCore::clearScrollback()
{
    vterm_screen_flush_damage(m_screen);
    m_scrollback.clear();
    m_selection.reset();
    m_searchMatch.reset();
    m_linesAboveBottom = 0;
    damageAll();
    if (onScrollbackCleared)
        onScrollbackCleared();
}

void TerminalCore::resize(int rows, int columns)
{
    rows = std::max(rows, 1);
    columns = std::max(columns, 1);
    if (rows == m_rows && columns == m_columns)
        return;
    m_rows = rows;
    m_columns = columns;
    m_dirtyRows.assign(static_cast<std::size_t>(m_rows), 1);
    vterm_set_size(m_vterm, rows, columns);
    vterm_screen_flush_damage(m_screen);
    m_pushesInFlight = 0;
    damageAll();
}

bool TerminalCore::bracketedPaste()
{
    return !capture([this] { vterm_keyboard_start_paste(m_vterm); }).empty();
}

bool TerminalCore::applicationCursor()
{
    return capture([this] { vterm_keyboard_key(m_vterm, VTERM_KEY_UP, VTERM_MOD_NONE); }) == "\x1bOA";
}

std::string TerminalCore::capture(const std::function<void()>& action)
{
    std::string captured;
    Sink saved = std::move(m_sink);
    m_sink = [&captured](const char* bytes, std::size_t length) { captured.append(bytes, length); };
    action();
    m_sink = std::move(saved);
    return captured;
}

TerminalPoint TerminalCore::cursor() const
{
    VTermPos position;
    vterm_state_get_cursorpos(m_state, &position);
    return {m_screenTop + position.row, position.col};
}

void TerminalCore::setColors(std::uint32_t foreground, std::uint32_t background, const std::array<std::uint32_t, 16>& ansi)
{
    auto make = [](std::uint32_t value) {
        VTermColor color;
        vterm_color_rgb(&color, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
        return color;
    };
    const VTermColor fg = make(foreground);
    const VTermColor bg = make(background);
    vterm_state_set_default_colors(m_state, &fg, &bg);
    for (int i = 0; i < 16; ++i) {
        const VTermColor color = make(ansi[static_cast<std::size_t>(i)]);
        vterm_state_set_palette_color(m_state, i, &color);
    }
    damageAll();
}

void TerminalCore::pushLine(int columns, const void* rawCells)
{
    const auto* cells = static_cast<const VTermScreenCell*>(rawCells);
    // Trailing cells that show nothing are not stored.
    int width = columns;
    while (width > 0) {
        const VTermScreenCell& cell = cells[width - 1];
        const bool plain = isBlank(cell.chars[0]) && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) && !cell.attrs.reverse
            && !cell.attrs.underline && !cell.attrs.strike;
        if (!plain)
            break;
        --width;
    }
    ScrollbackLine line = m_scrollback.takeSlot();
    line.codePoints.reserve(static_cast<std::size_t>(width));
    for (int column = 0; column < width; ++column) {
        const VTermScreenCell& source = cells[column];
        line.codePoints.push_back(source.chars[0]);
        // libvterm copies a cell's characters up to the first 0 only; what
        // follows it is garbage.
        for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && source.chars[i - 1] != 0 && source.chars[i] != 0
             && source.chars[0] != kContinuation;
             ++i)
            line.marks.push_back({static_cast<std::uint16_t>(column), source.chars[i]});
        const ScrollbackLine::Run run{static_cast<std::uint16_t>(column), packAttributes(source.attrs),
                                      packColor(source.fg, true), packColor(source.bg, false)};
        if (line.runs.empty() || line.runs.back().attributes != run.attributes
            || line.runs.back().foreground != run.foreground || line.runs.back().background != run.background)
            line.runs.push_back(run);
    }
    const bool evicted = m_scrollback.push(std::move(line));
    ++m_screenTop;
    ++m_pushesInFlight;
    if (!m_altScreen && m_linesAboveBottom >= 1)
        m_linesAboveBottom = std::min<int>(m_linesAboveBottom + 1, static_cast<int>(m_scrollback.size()));
    if (evicted)
        clipToHistory();
}

int TerminalCore::popLine(int columns, void* rawCells)
{
    if (m_scrollback.empty())
        return 0;
    auto* cells = static_cast<VTermScreenCell*>(rawCells);
    const ScrollbackLine line = m_scrollback.popNewest();
    --m_screenTop;
    m_linesAboveBottom = std::min<int>(m_linesAboveBottom, static_cast<int>(m_scrollback.size()));
    std::vector<TerminalCell> expanded;
    std::vector<char32_t> combining;
    line.expand(columns, expanded, combining);
    VTermColor defaultForeground;
    VTermColor defaultBackground;
    vterm_state_get_default_colors(m_state, &defaultForeground, &defaultBackground);
    auto unpack = [](std::uint32_t packed, const VTermColor& fallback) {
        VTermColor color = fallback;
        if ((packed & kTagMask) == kIndexedTag)
            vterm_color_indexed(&color, packed & 0xFF);
        else if ((packed & kTagMask) == kRgbTag)
            vterm_color_rgb(&color, (packed >> 16) & 0xFF, (packed >> 8) & 0xFF, packed & 0xFF);
        return color;
    };
    std::size_t mark = 0;
    for (int column = 0; column < columns; ++column) {
        const TerminalCell& cell = expanded[static_cast<std::size_t>(column)];
        VTermScreenCell& target = cells[column];
        std::memset(&target, 0, sizeof target);
        target.chars[0] = cell.codePoint;
        for (int i = 0; i < cell.combining && i + 1 < VTERM_MAX_CHARS_PER_CELL; ++i)
            target.chars[i + 1] = combining[mark + static_cast<std::size_t>(i)];
        mark += cell.combining;
        target.width = static_cast<char>(cell.codePoint == kContinuation ? 1 : std::max<int>(cell.width, 1));
        unpackAttributes(cell.attributes, target.attrs);
        target.fg = unpack(cell.foreground, defaultForeground);
        target.bg = unpack(cell.background, defaultBackground);
    }
    return 1;
}

void TerminalCore::clipToHistory()
{
    const std::int64_t first = firstLine();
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

void TerminalCore::writeIntoScreen(int startRow, int endRow, int startColumn, int endColumn)
{
    const auto range = selectionRange();
    if (!range)
        return;
    const std::int64_t top = m_screenTop + startRow;
    const std::int64_t bottom = m_screenTop + endRow - 1;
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

void TerminalCore::markRows(int start, int end)
{
    const int count = static_cast<int>(m_dirtyRows.size());
    start = std::clamp(start, 0, count);
    end = std::clamp(end, 0, count);
    for (int row = start; row < end; ++row)
        m_dirtyRows[static_cast<std::size_t>(row)] = 1;
    m_damaged = true;
}

void TerminalCore::moved(int destinationTop, int destinationBottom, int sourceTop, int sourceBottom, bool fullWidth)
{
    const int lines = sourceTop - destinationTop;
    if (fullWidth && destinationTop == 0 && sourceBottom == m_rows && lines > 0
        && destinationBottom == m_rows - lines) {
        // The whole screen moved up: so do the rows already marked, and the
        // view will move the painted pixels the same way.
        std::move(m_dirtyRows.begin() + lines, m_dirtyRows.end(), m_dirtyRows.begin());
        std::fill(m_dirtyRows.end() - lines, m_dirtyRows.end(), 1);
        m_scrolledUp += lines;
        m_damaged = true;
        return;
    }
    markRows(std::min(destinationTop, sourceTop), std::max(destinationBottom, sourceBottom));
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

void TerminalCore::lineCells(std::int64_t line, std::vector<TerminalCell>& cells, std::vector<char32_t>& combining) const
{
    if (line < firstLine() || line >= endLine()) {
        cells.assign(static_cast<std::size_t>(m_columns), TerminalCell{});
        combining.clear();
        return;
    }
    if (line < m_screenTop) {
        m_scrollback.at(static_cast<std::size_t>(line - firstLine())).expand(m_columns, cells, combining);
        return;
    }
    const int row = static_cast<int>(line - m_screenTop);
    cells.resize(static_cast<std::size_t>(m_columns));
    combining.clear();
    VTermScreenCell source;
    for (int column = 0; column < m_columns; ++column) {
        vterm_screen_get_cell(m_screen, {row, column}, &source);
        TerminalCell cell = cellFrom(source);
        for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && source.chars[i - 1] != 0 && source.chars[i] != 0
             && cell.codePoint != kContinuation;
             ++i) {
            combining.push_back(source.chars[i]);
            ++cell.combining;
        }
        cells[static_cast<std::size_t>(column)] = cell;
    }
}

QString TerminalCore::lineText(std::int64_t line) const
{
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    lineCells(line, cells, combining);
    return textOf(cells, combining, 0, m_columns - 1);
}

QString TerminalCore::allText() const
{
    QString text;
    const std::int64_t first = m_altScreen ? m_screenTop : firstLine();
    for (std::int64_t line = first; line < endLine(); ++line) {
        if (line > first)
            text.append(QLatin1Char('\n'));
        text.append(lineText(line));
    }
    return text;
}

void TerminalCore::scrollBy(std::int64_t lines)
{
    if (!canScroll())
        return;
    const std::int64_t target = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(m_linesAboveBottom) + std::clamp<std::int64_t>(lines, -(std::int64_t(1) << 40), std::int64_t(1) << 40),
        0, static_cast<std::int64_t>(m_scrollback.size()));
    if (target != m_linesAboveBottom) {
        m_linesAboveBottom = static_cast<int>(target);
        damageAll();
    }
}

void TerminalCore::setSelection(const std::optional<TerminalSelection>& selection)
{
    m_selection = selection;
    if (m_selection) {
        const std::int64_t first = m_altScreen ? m_screenTop : firstLine();
        for (TerminalPoint* point : {&m_selection->anchor, &m_selection->head}) {
            point->line = std::clamp(point->line, first, endLine() - 1);
            point->column = std::clamp(point->column, 0, m_columns - 1);
        }
    }
}

void TerminalCore::selectAll()
{
    const std::int64_t first = m_altScreen ? m_screenTop : firstLine();
    m_selection = TerminalSelection{{first, 0}, {endLine() - 1, m_columns - 1}, SelectionMode::Character};
}

TerminalPoint TerminalCore::wordStart(TerminalPoint point) const
{
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    lineCells(point.line, cells, combining);
    auto at = [&](int column) { return cells[static_cast<std::size_t>(column)].codePoint; };
    if (at(point.column) == kContinuation && point.column > 0)
        --point.column;
    if (!isWordCharacter(at(point.column)))
        return point;
    while (point.column > 0 && (isWordCharacter(at(point.column - 1)) || at(point.column - 1) == kContinuation))
        --point.column;
    return point;
}

TerminalPoint TerminalCore::wordEnd(TerminalPoint point) const
{
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    lineCells(point.line, cells, combining);
    auto at = [&](int column) { return cells[static_cast<std::size_t>(column)].codePoint; };
    if (!isWordCharacter(at(point.column)) && at(point.column) != kContinuation)
        return point;
    while (point.column + 1 < m_columns && (isWordCharacter(at(point.column + 1)) || at(point.column + 1) == kContinuation))
        ++point.column;
    return point;
}

std::optional<std::pair<TerminalPoint, TerminalPoint>> TerminalCore::selectionRange() const
{
    if (!m_selection)
        return std::nullopt;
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
        end.column = m_columns - 1;
        break;
    }
    return std::make_pair(start, end);
}

QString TerminalCore::selectedText() const
{
    const auto range = selectionRange();
    if (!range)
        return {};
    QString text;
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    for (std::int64_t line = range->first.line; line <= range->second.line; ++line) {
        lineCells(line, cells, combining);
        int from = line == range->first.line ? range->first.column : 0;
        // Starting on the right half of a wide character takes the character.
        if (from > 0 && cells[static_cast<std::size_t>(from)].codePoint == kContinuation)
            --from;
        const int to = line == range->second.line ? range->second.column : m_columns - 1;
        if (line > range->first.line)
            text.append(QLatin1Char('\n'));
        text.append(textOf(cells, combining, from, to));
    }
    return text;
}

QString TerminalCore::foldForSearch(const QString& text)
{
    // Folding code point by code point keeps one folded unit per cell, so a
    // match's position maps back to columns.
    QString folded;
    folded.reserve(text.size());
    for (const char32_t codePoint : text.toUcs4())
        appendCodePoint(folded, QChar::toCaseFolded(codePoint));
    return folded;
}

void TerminalCore::matchesOnLine(const QString& foldedQuery, std::int64_t line, std::vector<SearchMatch>& out) const
{
    if (foldedQuery.isEmpty())
        return;
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    lineCells(line, cells, combining);
    // Folded text of the line and, for every UTF-16 unit, the column it came from.
    QString text;
    std::vector<int> columnOf;
    std::size_t mark = 0;
    for (int column = 0; column < static_cast<int>(cells.size()); ++column) {
        const TerminalCell& cell = cells[static_cast<std::size_t>(column)];
        if (cell.codePoint != kContinuation) {
            auto add = [&](char32_t codePoint) {
                const qsizetype before = text.size();
                appendCodePoint(text, QChar::toCaseFolded(codePoint));
                for (qsizetype i = before; i < text.size(); ++i)
                    columnOf.push_back(column);
            };
            add(isBlank(cell.codePoint) ? U' ' : cell.codePoint);
            for (int i = 0; i < cell.combining; ++i)
                add(combining[mark + static_cast<std::size_t>(i)]);
        }
        mark += cell.combining;
    }
    qsizetype from = 0;
    while (true) {
        const qsizetype found = text.indexOf(foldedQuery, from);
        if (found < 0)
            break;
        const int startColumn = columnOf[static_cast<std::size_t>(found)];
        const int lastColumn = columnOf[static_cast<std::size_t>(found + foldedQuery.size() - 1)];
        const int endColumn = lastColumn + std::max<int>(cells[static_cast<std::size_t>(lastColumn)].width, 1);
        out.push_back({line, startColumn, endColumn - startColumn});
        from = found + 1;
    }
}

std::optional<SearchMatch> TerminalCore::find(const QString& query, std::optional<TerminalPoint> from, bool backward) const
{
    const QString folded = foldForSearch(query);
    if (folded.isEmpty())
        return std::nullopt;
    const std::int64_t first = m_altScreen ? m_screenTop : firstLine();
    const std::int64_t end = endLine();
    const std::int64_t count = end - first;
    if (count <= 0)
        return std::nullopt;
    std::int64_t startLine = from ? std::clamp(from->line, first, end - 1) : (backward ? end - 1 : first);
    std::vector<SearchMatch> matches;
    // One pass over every line from the starting one, plus the starting line
    // again for the matches on the other side of `from`.
    for (std::int64_t step = 0; step <= count; ++step) {
        const std::int64_t offset = backward ? -step : step;
        const std::int64_t line = first + (((startLine - first + offset) % count) + count) % count;
        matches.clear();
        matchesOnLine(folded, line, matches);
        if (matches.empty())
            continue;
        if (!from) {
            return backward ? matches.back() : matches.front();
        }
        const TerminalPoint origin = *from;
        if (backward) {
            for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
                const TerminalPoint at{it->line, it->column};
                if (step == 0 ? at < origin : (step < count || at >= origin))
                    return *it;
            }
        } else {
            for (const auto& match : matches) {
                const TerminalPoint at{match.line, match.column};
                if (step == 0 ? at > origin : (step < count || at <= origin))
                    return match;
            }
        }
    }
    return std::nullopt;
}

void TerminalCore::key(VTermKey key, VTermModifier modifiers)
{
    vterm_keyboard_key(m_vterm, key, modifiers);
}

void TerminalCore::mouseMove(int row, int column, VTermModifier modifiers)
{
    vterm_mouse_move(m_vterm, std::clamp(row, 0, m_rows - 1), std::clamp(column, 0, m_columns - 1), modifiers);
}

void TerminalCore::mouseButton(int button, bool pressed, VTermModifier modifiers)
{
    vterm_mouse_button(m_vterm, button, pressed, modifiers);
}

void TerminalCore::focusIn()
{
    vterm_state_focus_in(m_state);
}

void TerminalCore::focusOut()
{
    vterm_state_focus_out(m_state);
}
