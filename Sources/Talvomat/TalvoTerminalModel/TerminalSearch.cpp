// Lines read as text, and search. All of it works on absolute line numbers
// over the scroll-back and the screen (lineCells() expands a scroll-back line
// or copies a screen row). Soft-wrapped rows are one line for copying, and
// search folds case code point by code point, so a match maps back to
// columns, and finds matches across a soft wrap.

#include "TalvoTerminalModel/TerminalScreen.h"

#include "TalvoTerminalModel/CellText.h"

#include <QList>

#include <algorithm>
#include <limits>

using namespace TerminalCellCodes;
using Mark = ScrollbackLine::Mark;

using CellText::appendCodePoint;
using CellText::textOf;

// Fills both vectors anew whichever branch runs, so callers can reuse them from line to line. The
// marks lie in one flat list and each cell holds only its count, so a reader such as
// matchesOnLine() must walk the cells from column 0 and add up the counts to find a cell's marks.
void TerminalScreen::lineCells(std::int64_t line, std::vector<TerminalCell>& cells, std::vector<char32_t>& combining) const
{
    // A line outside the held range reads as a full row of blank cells, not as an error.
    if (line < firstLine() || line >= endLine()) {
        cells.assign(static_cast<std::size_t>(m_columns), TerminalCell{});
        combining.clear();
        return;
    }
    if (line < m_screenTop) {
        m_scrollback.at(static_cast<std::size_t>(line - firstLine())).expand(m_columns, cells, combining);
        return;
    }
    const Row& source = row(static_cast<int>(line - m_screenTop));
    cells = source.cells;
    combining.clear();
    for (const Mark& mark : source.marks) {
        combining.push_back(mark.codePoint);
        ++cells[mark.column].combining;
    }
}

// Whether the text of `line` goes on in the next row. The last line never wraps, since no row
// follows it, and this is what ends the downward loop in logicalLine().
bool TerminalScreen::lineWraps(std::int64_t line) const
{
    if (line < firstLine() || line >= endLine() - 1)
        return false;
    // While the alternate screen is up, a scroll-back line never runs on into it.
    if (line < m_screenTop)
        return !m_altScreen && m_scrollback.at(static_cast<std::size_t>(line - firstLine())).wrapped;
    return row(static_cast<int>(line - m_screenTop)).wrapped;
}

// The first and last row, both inclusive, of the soft-wrapped line around `line`. If rows 10 and
// 11 wrap and 12 does not, asking for 11 gives {10, 12}.
std::pair<std::int64_t, std::int64_t> TerminalScreen::logicalLine(std::int64_t line) const
{
    const std::int64_t first = m_altScreen ? m_screenTop : firstLine();
    std::int64_t start = line;
    while (start > first && lineWraps(start - 1))
        --start;
    std::int64_t last = line;
    while (lineWraps(last))
        ++last;
    return {start, last};
}

QString TerminalScreen::logicalText(std::int64_t line, std::vector<qsizetype>* rowStarts) const
{
    const auto [first, last] = logicalLine(line);
    QString text;
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    if (rowStarts)
        rowStarts->clear();
    for (std::int64_t at = first; at <= last; ++at) {
        if (rowStarts)
            rowStarts->push_back(text.size());
        lineCells(at, cells, combining);
        // A row that wraps keeps its trailing blanks, for they are spaces inside the logical line;
        // only the last row is trimmed.
        text.append(textOf(cells, combining, 0, m_columns - 1, at < last));
    }
    return text;
}

QString TerminalScreen::lineText(std::int64_t line) const
{
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    lineCells(line, cells, combining);
    return textOf(cells, combining, 0, m_columns - 1);
}

QString TerminalScreen::lineTextBefore(std::int64_t line, int column) const
{
    if (column <= 0)
        return {};
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    lineCells(line, cells, combining);
    // The end column is inclusive: column 5 reads cells 0 to 4. The final true keeps the blanks
    // before the column, so a cursor after a prompt's space counts that space.
    return textOf(cells, combining, 0, std::min(column, m_columns) - 1, true);
}

QString TerminalScreen::allText() const
{
    QString text;
    const std::int64_t first = m_altScreen ? m_screenTop : firstLine();
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    for (std::int64_t line = first; line < endLine(); ++line) {
        lineCells(line, cells, combining);
        const bool wraps = lineWraps(line);
        text.append(textOf(cells, combining, 0, m_columns - 1, wraps));
        // A line feed goes only between logical lines, so wrapped rows join up and the text does
        // not end in a line feed of its own.
        if (!wraps && line + 1 < endLine())
            text.append(QLatin1Char('\n'));
    }
    return text;
}

QString TerminalScreen::foldForSearch(const QString& text)
{
    // Folding code point by code point keeps one folded unit per cell, so a
    // match's position maps back to columns.
    QString folded;
    folded.reserve(text.size());
    for (const char32_t codePoint : text.toUcs4())
        appendCodePoint(folded, QChar::toCaseFolded(codePoint));
    return folded;
}

// Appends the part of each match that lies on `line`. The query must come from foldForSearch(), as
// the row text is folded here by the same rule.
void TerminalScreen::matchesOnLine(const QString& foldedQuery, std::int64_t line, std::vector<SearchMatch>& out) const
{
    if (foldedQuery.isEmpty())
        return;
    // Folded text of the whole wrapped line and, for every UTF-16 unit, the
    // line and column it came from; a match may cross a soft wrap.
    const auto [first, last] = logicalLine(line);
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    QString text;
    struct Place {
        std::int64_t line;
        int column;
        int width;
    };
    std::vector<Place> placeOf;
    for (std::int64_t at = first; at <= last; ++at) {
        lineCells(at, cells, combining);
        std::size_t mark = 0;
        for (int column = 0; column < static_cast<int>(cells.size()); ++column) {
            const TerminalCell& cell = cells[static_cast<std::size_t>(column)];
            // The second cell of a wide character adds no text; the width stored with the first
            // cell covers it.
            if (cell.codePoint != kContinuation) {
                auto add = [&](char32_t codePoint) {
                    const qsizetype before = text.size();
                    appendCodePoint(text, QChar::toCaseFolded(codePoint));
                    // One place per UTF-16 unit, two for a code point past U+FFFF, keeps placeOf
                    // as long as the text, so an index found in the text is valid in it.
                    for (qsizetype i = before; i < text.size(); ++i)
                        placeOf.push_back({at, column, std::max<int>(cell.width, 1)});
                };
                // Blank cells count as spaces, so a query with spaces finds gaps that were never
                // printed.
                add(isBlank(cell.codePoint) ? U' ' : cell.codePoint);
                for (int i = 0; i < cell.combining; ++i)
                    add(combining[mark + static_cast<std::size_t>(i)]);
            }
            mark += cell.combining;
        }
    }
    qsizetype from = 0;
    while (true) {
        const qsizetype found = text.indexOf(foldedQuery, from);
        if (found < 0)
            break;
        // Moves on by one unit so that overlapping matches count: "aa" is found twice in "aaa". It
        // must come before the continue below, or a match on another row would be found forever.
        from = found + 1;
        const Place& start = placeOf[static_cast<std::size_t>(found)];
        const Place& end = placeOf[static_cast<std::size_t>(found + foldedQuery.size() - 1)];
        if (line < start.line || line > end.line)
            continue;
        // A match across a wrap is cut to this row. With 80 columns, four narrow characters from
        // column 78 give columns 78 and 79 on the first row and 0 and 1 on the next, where the
        // match is marked as continued and still names its true start.
        const int startColumn = line == start.line ? start.column : 0;
        const int endColumn = line == end.line ? end.column + end.width : m_columns;
        out.push_back({line, startColumn, endColumn - startColumn, line != start.line, start.line, start.column});
    }
}

// Returns the nearest match before or after `from`, going round the ends of the text; without
// `from`, the first match, or the last when searching backward.
std::optional<SearchMatch> TerminalScreen::find(const QString& query, std::optional<TerminalPoint> from, bool backward) const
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
        // Only the row where a match starts may return it, otherwise a wrapped match would be
        // found once per row.
        std::erase_if(matches, [](const SearchMatch& match) { return match.continued; });
        if (matches.empty())
            continue;
        if (!from) {
            return backward ? matches.back() : matches.front();
        }
        const TerminalPoint origin = *from;
        if (backward) {
            for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
                const TerminalPoint at{it->line, it->column};
                // Step 0 takes only matches before the origin, the steps between take any, and the
                // last step, back on the starting line, takes the rest. A match exactly at the
                // origin thus comes last, when there is no other.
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
