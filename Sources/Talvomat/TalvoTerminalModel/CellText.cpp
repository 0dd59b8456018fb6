// Cells as text: what copying, search and the screen reader read.

#include "TalvoTerminalModel/CellText.h"

#include <QChar>

#include <algorithm>
#include <string_view>

using namespace TerminalCellCodes;

bool CellText::isWordCharacter(char32_t codePoint)
{
    if (codePoint == 0 || codePoint == kContinuation)
        return false;
    if (QChar::isLetterOrNumber(codePoint))
        return true;
    return std::u32string_view(U"-_./~:@%+#=?&").find(codePoint) != std::u32string_view::npos;
}

void CellText::appendCodePoint(QString& text, char32_t codePoint)
{
    // A code point above U+FFFF takes two units: U+1F600 is appended as D83D, then DE00.
    if (QChar::requiresSurrogates(codePoint)) {
        text.append(QChar(QChar::highSurrogate(codePoint)));
        text.append(QChar(QChar::lowSurrogate(codePoint)));
    } else {
        text.append(QChar(static_cast<char16_t>(codePoint)));
    }
}

QString CellText::textOf(const std::vector<TerminalCell>& cells, const std::vector<char32_t>& combining, int from,
                            int to, bool keepBlanks)
{
    QString text;
    // Index in `combining` of the current cell's first mark. It moves past the marks of cells
    // before `from` as well, which is why the loop starts at column 0: with counts 1, 0, 2 the
    // third cell's marks start at index 1.
    std::size_t mark = 0;
    // `to` may lie past the row's end; an empty row gives -1 and so no text.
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
    // Works on the finished text, so a blank that carries a combining mark ends the trimming.
    if (!keepBlanks) {
        qsizetype end = text.size();
        while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
            --end;
        text.truncate(end);
    }
    return text;
}
