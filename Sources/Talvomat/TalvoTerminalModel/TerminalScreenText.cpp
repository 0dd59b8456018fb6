#include "TalvoTerminalModel/TerminalScreenText.h"

#include "TalvoTerminalModel/TerminalCore.h"

#include <QRegularExpression>

#include <algorithm>
#include <string_view>

TerminalScreenText terminalScreenText(const TerminalCore& core, std::optional<std::int64_t> topLine)
{
    TerminalScreenText screen;
    screen.topLine = topLine.value_or(core.screenTop());
    screen.altScreen = core.altScreen();
    const int rows = core.rows();
    const TerminalPoint cursor = core.cursor();
    const int cursorRow = static_cast<int>(cursor.line - screen.topLine);
    const bool cursorOnScreen = cursorRow >= 0 && cursorRow < rows;
    // A hidden cursor still says where the program works (Claude Code hides
    // it and draws its own in the input box): a reader's caret stays there,
    // but the rows end with the text, not with it.
    const bool cursorShown = cursorOnScreen && core.cursorVisible();
    int used = cursorShown ? cursorRow + 1 : 0;
    screen.lines.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        screen.lines.append(core.lineText(screen.topLine + row));
        if (!screen.lines.back().isEmpty())
            used = std::max(used, row + 1);
    }
    screen.lines.resize(used);
    if (cursorOnScreen && cursorRow < used) {
        // A cursor in the blanks after a prompt stands after them: the text
        // of its row keeps them (a hidden one stands at the row's end).
        const QString before = core.lineTextBefore(cursor.line, cursor.column);
        QString& line = screen.lines[cursorRow];
        if (cursorShown && before.size() > line.size())
            line = before;
        int offset = 0;
        for (int row = 0; row < cursorRow; ++row)
            offset += static_cast<int>(screen.lines[row].size()) + 1;
        screen.cursorOffset = offset + static_cast<int>(std::min(before.size(), line.size()));
    } else {
        // Below the text, or outside the rows shown: the end of the text.
        screen.cursorOffset = static_cast<int>(screen.text().size());
    }
    return screen;
}

namespace {

// The glyphs Claude Code's working line cycles through, several times a second.
constexpr std::u16string_view kSpinnerGlyphs = u"\u00B7\u2722\u2733\u2736\u273B\u273D";

// A row with its spinner glyphs and elapsed-time figures ("7s", "1m 5s")
// made alike: rows of equal shape differ only in what ticks by itself.
QString tickFree(const QString& row)
{
    static const QRegularExpression elapsed(QStringLiteral("\\b(?:\\d+m )?\\d+s\\b"));
    QString shape = row;
    for (QChar& c : shape)
        if (kSpinnerGlyphs.find(c.unicode()) != std::u16string_view::npos)
            c = QLatin1Char('*');
    if (shape.contains(QLatin1Char('s')))
        shape.replace(elapsed, QStringLiteral("#s"));
    return shape;
}

bool onlyTicked(const QStringList& before, qsizetype from, const QStringList& after, qsizetype to, qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i)
        if (tickFree(before[from + i]) != tickFree(after[to + i]))
            return false;
    return true;
}

QString joined(const QStringList& lines, qsizetype from, qsizetype to)
{
    return lines.mid(from, to - from).join(QLatin1Char('\n'));
}

// Where row `row` starts in `lines` joined by line feeds.
int startOf(const QStringList& lines, qsizetype row)
{
    int offset = 0;
    for (qsizetype i = 0; i < row; ++i)
        offset += static_cast<int>(lines[i].size()) + 1;
    return offset;
}

// One stretch replaced by another, the text both share at their ends left out.
TerminalTextChange trimmed(int offset, const QString& from, const QString& to)
{
    const qsizetype shorter = std::min(from.size(), to.size());
    qsizetype prefix = 0;
    while (prefix < shorter && from.at(prefix) == to.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && from.at(from.size() - 1 - suffix) == to.at(to.size() - 1 - suffix))
        ++suffix;
    // Never split a surrogate pair between the kept and the changed text.
    if (prefix > 0 && prefix < from.size() && from.at(prefix).isLowSurrogate())
        --prefix;
    if (suffix > 0 && from.size() - suffix > prefix && from.at(from.size() - suffix).isLowSurrogate())
        --suffix;
    return {offset + static_cast<int>(prefix), from.mid(prefix, from.size() - prefix - suffix),
            to.mid(prefix, to.size() - prefix - suffix)};
}

// Pairs of rows kept from `before` to `after`, in order: the longest common
// sequence of rows, so a line pushed down by one above it stays kept.
std::vector<std::pair<qsizetype, qsizetype>> keptRows(const QStringList& before, const QStringList& after)
{
    const qsizetype n = before.size();
    const qsizetype m = after.size();
    qsizetype head = 0;
    while (head < n && head < m && before[head] == after[head])
        ++head;
    qsizetype tail = 0;
    while (tail < n - head && tail < m - head && before[n - 1 - tail] == after[m - 1 - tail])
        ++tail;
    std::vector<std::pair<qsizetype, qsizetype>> kept;
    for (qsizetype i = 0; i < head; ++i)
        kept.emplace_back(i, i);
    const qsizetype rowsBefore = n - head - tail;
    const qsizetype rowsAfter = m - head - tail;
    // A screen is a few hundred rows at most; beyond that, one stretch.
    constexpr qsizetype kLargest = 512 * 512;
    if (rowsBefore > 0 && rowsAfter > 0 && rowsBefore * rowsAfter <= kLargest) {
        const qsizetype width = rowsAfter + 1;
        std::vector<int> longest(static_cast<std::size_t>((rowsBefore + 1) * width), 0);
        const auto at = [&](qsizetype i, qsizetype j) -> int& { return longest[static_cast<std::size_t>(i * width + j)]; };
        for (qsizetype i = rowsBefore - 1; i >= 0; --i)
            for (qsizetype j = rowsAfter - 1; j >= 0; --j)
                at(i, j) = before[head + i] == after[head + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        qsizetype i = 0;
        qsizetype j = 0;
        while (i < rowsBefore && j < rowsAfter) {
            if (before[head + i] == after[head + j]) {
                kept.emplace_back(head + i, head + j);
                ++i;
                ++j;
            } else if (at(i + 1, j) >= at(i, j + 1)) {
                ++i;
            } else {
                ++j;
            }
        }
    }
    for (qsizetype i = tail; i > 0; --i)
        kept.emplace_back(n - i, m - i);
    return kept;
}

} // namespace

std::vector<TerminalTextChange> terminalTextChanges(const TerminalScreenText& before, const TerminalScreenText& after)
{
    std::vector<TerminalTextChange> changes;
    QStringList kept = before.lines;
    const std::int64_t scrolled = after.topLine - before.topLine;
    if (before.altScreen == after.altScreen && scrolled > 0 && scrolled < before.lines.size()) {
        const QStringList gone = kept.mid(0, static_cast<qsizetype>(scrolled));
        kept.remove(0, static_cast<qsizetype>(scrolled));
        changes.push_back({0, gone.join(QLatin1Char('\n')) + QLatin1Char('\n'), QString()});
    }
    const QStringList& now = after.lines;
    // Rows between two kept rows changed; each such stretch is one change,
    // at its offset in the text as the changes before it left it (the rows
    // above it already as they are now). Rows that changed only in the
    // spinner and its seconds are left out: that line ticks several times a
    // second and would drown everything else a reader says.
    auto pairs = keptRows(kept, now);
    pairs.emplace_back(kept.size(), now.size());
    qsizetype a = 0;
    qsizetype c = 0;
    for (const auto& [b, d] : pairs) {
        const qsizetype removedRows = b - a;
        const qsizetype insertedRows = d - c;
        if (removedRows > 0 && insertedRows > 0) {
            if (removedRows != insertedRows || !onlyTicked(kept, a, now, c, removedRows)) {
                TerminalTextChange change = trimmed(startOf(now, c), joined(kept, a, b), joined(now, c, d));
                if (!change.removed.isEmpty() || !change.inserted.isEmpty())
                    changes.push_back(std::move(change));
            }
        } else if (insertedRows > 0) {
            const QString rows = joined(now, c, d);
            if (c > 0)
                changes.push_back({startOf(now, c) - 1, QString(), QLatin1Char('\n') + rows});
            else
                changes.push_back({0, QString(), kept.isEmpty() ? rows : rows + QLatin1Char('\n')});
        } else if (removedRows > 0) {
            const QString rows = joined(kept, a, b);
            if (c > 0)
                changes.push_back({startOf(now, c) - 1, QLatin1Char('\n') + rows, QString()});
            else
                changes.push_back({0, now.isEmpty() ? rows : rows + QLatin1Char('\n'), QString()});
        }
        a = b + 1;
        c = d + 1;
    }
    return changes;
}
