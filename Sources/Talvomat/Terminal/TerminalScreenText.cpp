/*
 * Turns the rows a terminal shows into lines of text with the cursor's offset, and works out the
 * edits that lead from one such snapshot to the next. The edits must be applied in order: a scroll
 * first removes lines at the top, and the next edit's offset counts from the text that remains.
 */
#include "Terminal/TerminalScreenText.h"

#include "Terminal/TerminalCore.h"

#include <algorithm>

TerminalScreenText terminalScreenText(const TerminalCore& core, std::optional<std::int64_t> topLine)
{
    TerminalScreenText screen;
    screen.topLine = topLine.value_or(core.screenTop());
    screen.altScreen = core.altScreen();
    const int rows = core.rows();
    const TerminalPoint cursor = core.cursor();
    const int cursorRow = core.cursorVisible() ? static_cast<int>(cursor.line - screen.topLine) : -1;
    const bool cursorShown = cursorRow >= 0 && cursorRow < rows;
    // Empty rows at the bottom are dropped, but never the cursor's own, so indexing by cursorRow
    // stays valid after the resize.
    int used = cursorShown ? cursorRow + 1 : 0;
    screen.lines.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        screen.lines.append(core.lineText(screen.topLine + row));
        if (!screen.lines.back().isEmpty())
            used = std::max(used, row + 1);
    }
    screen.lines.resize(used);
    if (cursorShown) {
        // A cursor in the blanks after a prompt stands after them: the text
        // of its row keeps them.
        const QString before = core.lineTextBefore(cursor.line, cursor.column);
        QString& line = screen.lines[cursorRow];
        if (before.size() > line.size())
            line = before;
        // Each line above adds one for its newline: with rows "ab" and "cde" and the cursor after
        // "c", the offset is 2 + 1 + 1 = 4.
        int offset = 0;
        for (int row = 0; row < cursorRow; ++row)
            offset += static_cast<int>(screen.lines[row].size()) + 1;
        screen.cursorOffset = offset + static_cast<int>(before.size());
    }
    return screen;
}

std::vector<TerminalTextChange> terminalTextChanges(const TerminalScreenText& before, const TerminalScreenText& after)
{
    std::vector<TerminalTextChange> changes;
    QStringList kept = before.lines;
    const std::int64_t scrolled = after.topLine - before.topLine;
    // At least one old line must stay, so the newline removed with the lines above it really is in
    // the old text. Other jumps are left to the comparison below.
    if (before.altScreen == after.altScreen && scrolled > 0 && scrolled < before.lines.size()) {
        const QStringList gone = kept.mid(0, static_cast<qsizetype>(scrolled));
        kept.remove(0, static_cast<qsizetype>(scrolled));
        changes.push_back({0, gone.join(QLatin1Char('\n')) + QLatin1Char('\n'), QString()});
    }
    const QString from = kept.join(QLatin1Char('\n'));
    const QString to = after.text();
    const qsizetype shorter = std::min(from.size(), to.size());
    qsizetype prefix = 0;
    while (prefix < shorter && from.at(prefix) == to.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    // The bound keeps prefix and suffix from overlapping: from "aa" to "aaa" the prefix takes 2,
    // the suffix 0, and "a" is inserted at 2.
    while (suffix < shorter - prefix && from.at(from.size() - 1 - suffix) == to.at(to.size() - 1 - suffix))
        ++suffix;
    // Never split a surrogate pair between the kept and the changed text.
    if (prefix > 0 && prefix < from.size() && from.at(prefix).isLowSurrogate())
        --prefix;
    if (suffix > 0 && from.size() - suffix > prefix && from.at(from.size() - suffix).isLowSurrogate())
        --suffix;
    const QString removed = from.mid(prefix, from.size() - prefix - suffix);
    const QString inserted = to.mid(prefix, to.size() - prefix - suffix);
    if (!removed.isEmpty() || !inserted.isEmpty())
        changes.push_back({static_cast<int>(prefix), removed, inserted});
    return changes;
}
