// The screen storage driven as the emulation drives it, without the parser:
// glyphs written cell by cell with the cursor moves after them, whole-screen
// scrolls, screen switches and resizes, checked as text snapshots. This is
// where soft wraps are inferred and kept, and where the reflow and the
// scroll-back's eviction happen, so each rule is pinned here on its own.

#include "TalvoTerminalModel/TerminalScreen.h"

#include "TalvoTerminalModel/TerminalUtf8.h"

#include <QTest>

#include <string>
#include <vector>

namespace {

struct Step {
    enum Kind { Write, Move, Scroll, Resize, Alternate, Normal };
    Kind kind;
    int first = 0;  ///< Write, Move: the row; Scroll: rows; Resize: rows
    int second = 0; ///< Write, Move: the column; Resize: columns
    const char* text = "";
};

struct Cursor {
    int row = 0;
    int column = 0;
};

// A run of text as the emulation writes it: glyph by glyph, and then the cursor
// after the last one (on the last column while a wrap waits there).
void write(TerminalScreen& screen, Cursor& cursor, int row, int column, const QString& text)
{
    const TerminalCell pen;
    for (const char32_t c : text.toUcs4()) {
        const int width = TerminalUtf8::directWidth(c) == 2 ? 2 : 1;
        const std::uint32_t characters[2] = {c, 0};
        screen.putGlyph(characters, width, row, column, pen);
        column += width;
    }
    const int at = std::min(column, screen.columns() - 1);
    screen.cursorMoved(cursor.row, row, at);
    cursor = {row, at};
}

void run(TerminalScreen& screen, Cursor& cursor, const std::vector<Step>& steps)
{
    const TerminalCell pen;
    for (const Step& step : steps) {
        switch (step.kind) {
        case Step::Write:
            write(screen, cursor, step.first, step.second, QString::fromUtf8(step.text));
            break;
        case Step::Move:
            screen.cursorMoved(cursor.row, step.first, step.second);
            cursor = {step.first, step.second};
            break;
        case Step::Scroll:
            screen.scrollRect(0, screen.rows(), 0, screen.columns(), step.first, 0, pen);
            break;
        case Step::Resize:
            screen.resize(step.first, step.second, cursor.row, cursor.column);
            break;
        case Step::Alternate:
        case Step::Normal:
            screen.switchScreen(step.kind == Step::Alternate);
            break;
        }
    }
}

// Scroll-back lines, "----", the screen's rows, each line that wraps marked
// with a trailing "+", then the cursor as "@row,column".
QString snapshot(const TerminalScreen& screen, const Cursor& cursor)
{
    QStringList lines;
    for (std::int64_t line = screen.firstLine(); line < screen.endLine(); ++line) {
        if (line == screen.screenTop())
            lines << QStringLiteral("----");
        lines << screen.lineText(line) + (screen.lineWraps(line) ? QStringLiteral("+") : QString());
    }
    lines << QStringLiteral("@%1,%2").arg(cursor.row).arg(cursor.column);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

Q_DECLARE_METATYPE(std::vector<Step>)

class TerminalScreenTest : public QObject {
    Q_OBJECT

private slots:
    void writesScrollsAndReflows_data();
    void writesScrollsAndReflows();
    void wholeScreenScrollIsDamageToMove();
    void linkIdsHeldByTheWriterSurviveAReclaim_data();
    void linkIdsHeldByTheWriterSurviveAReclaim();
};

void TerminalScreenTest::writesScrollsAndReflows_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("history");
    QTest::addColumn<std::vector<Step>>("steps");
    QTest::addColumn<QString>("expected");

    QTest::newRow("a glyph at column 0 after a full row continues that row")
        << 3 << 4 << 10 << std::vector<Step>{{Step::Write, 0, 0, "abcd"}, {Step::Write, 1, 0, "ef"}}
        << QStringLiteral("----\nabcd+\nef\n\n@1,2");
    QTest::newRow("a cursor move between them ends the row instead")
        << 3 << 4 << 10 << std::vector<Step>{{Step::Write, 0, 0, "abcd"}, {Step::Move, 1, 0}, {Step::Write, 1, 0, "ef"}}
        << QStringLiteral("----\nabcd\nef\n\n@1,2");
    QTest::newRow("a row filled short of the last column does not wrap")
        << 3 << 4 << 10 << std::vector<Step>{{Step::Write, 0, 0, "abc"}, {Step::Write, 1, 0, "ef"}}
        << QStringLiteral("----\nabc\nef\n\n@1,2");
    QTest::newRow("the wrap survives the scroll it causes and goes into the scroll-back")
        << 2 << 4 << 10
        << std::vector<Step>{{Step::Write, 1, 0, "abcd"}, {Step::Scroll, 1}, {Step::Write, 1, 0, "ef"}, {Step::Scroll, 1}}
        << QStringLiteral("\nabcd+\n----\nef\n\n@1,2");
    QTest::newRow("eviction drops the oldest lines of the scroll-back")
        << 2 << 4 << 2
        << std::vector<Step>{{Step::Write, 0, 0, "1"}, {Step::Scroll, 1}, {Step::Write, 0, 0, "2"}, {Step::Scroll, 1},
                             {Step::Write, 0, 0, "3"}, {Step::Scroll, 1}, {Step::Write, 0, 0, "4"}}
        << QStringLiteral("2\n3\n----\n4\n\n@0,1");
    QTest::newRow("the alternate screen keeps no history and the normal one comes back")
        << 2 << 4 << 10
        << std::vector<Step>{{Step::Write, 0, 0, "main"}, {Step::Alternate}, {Step::Write, 1, 0, "alt"},
                             {Step::Scroll, 1}, {Step::Scroll, 1}, {Step::Normal}}
        << QStringLiteral("----\nmain\n\n@1,3");
    QTest::newRow("narrowing wraps a line again and pushes its top into the scroll-back")
        << 2 << 6 << 10
        << std::vector<Step>{{Step::Write, 0, 0, "abcdef"}, {Step::Write, 1, 0, "gh"}, {Step::Resize, 2, 4}}
        << QStringLiteral("abcd+\n----\nefgh+\n\n@1,0");
    QTest::newRow("widening joins the rows of a wrapped line")
        << 3 << 4 << 10
        << std::vector<Step>{{Step::Write, 0, 0, "abcd"}, {Step::Write, 1, 0, "efgh"}, {Step::Write, 2, 0, "ij"},
                             {Step::Resize, 3, 10}}
        << QStringLiteral("----\nabcdefghij+\n\n\n@1,0");
    QTest::newRow("a wide character does not split at the new edge")
        << 2 << 5 << 10 << std::vector<Step>{{Step::Write, 0, 0, "ab\u4e00c"}, {Step::Move, 1, 0}, {Step::Resize, 2, 3}}
        << QStringLiteral("ab+\n----\n\u4e00c\n\n@1,0");
    QTest::newRow("blank rows below the cursor are not carried")
        << 4 << 4 << 10 << std::vector<Step>{{Step::Write, 0, 0, "ab"}, {Step::Resize, 2, 4}}
        << QStringLiteral("----\nab\n\n@0,2");
    const std::vector<Step> underAlternate{{Step::Write, 0, 0, "abcdef"}, {Step::Write, 1, 0, "g"}, {Step::Alternate},
                                           {Step::Write, 0, 0, "xyzuvw"}, {Step::Resize, 2, 3}};
    QTest::newRow("the alternate screen is cut and its cursor kept within it")
        << 2 << 6 << 10 << underAlternate << QStringLiteral("abc\n----\nxyz\n\n@0,2");
    std::vector<Step> backToNormal = underAlternate;
    backToNormal.push_back({Step::Normal});
    QTest::newRow("the normal screen beneath it is reflowed")
        << 2 << 6 << 10 << backToNormal << QStringLiteral("abc+\n----\ndef+\ng\n@0,2");
}

void TerminalScreenTest::writesScrollsAndReflows()
{
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(int, history);
    QFETCH(std::vector<Step>, steps);
    QFETCH(QString, expected);
    TerminalScreen screen(rows, columns, static_cast<std::size_t>(history));
    Cursor cursor;
    run(screen, cursor, steps);
    QCOMPARE(snapshot(screen, cursor), expected);
}

void TerminalScreenTest::wholeScreenScrollIsDamageToMove()
{
    // The view moves the pixels of a whole-screen scroll and paints only the
    // rows it brought in and the rows written after it.
    TerminalScreen screen(4, 6, 10);
    std::vector<char> rows;
    screen.takeDamage(rows);
    QVERIFY(!screen.hasDamage());
    Cursor cursor;
    run(screen, cursor, {{Step::Scroll, 1}, {Step::Scroll, 1}, {Step::Write, 0, 0, "x"}});
    QCOMPARE(screen.pendingScroll(), 2);
    const TerminalScreen::Damage damage = screen.takeDamage(rows);
    QVERIFY(!damage.all);
    QCOMPARE(damage.scrolledUp, 2);
    QCOMPARE(rows, (std::vector<char>{1, 0, 1, 1}));
    // A scroll by the whole height is a repaint.
    run(screen, cursor, {{Step::Scroll, 2}, {Step::Scroll, 2}});
    QVERIFY(screen.takeDamage(rows).all);
}

void TerminalScreenTest::linkIdsHeldByTheWriterSurviveAReclaim_data()
{
    QTest::addColumn<bool>("penHoldsIt");
    QTest::addColumn<QString>("target");
    QTest::newRow("an id the writer's pen holds keeps its target") << true << QStringLiteral("https://example.com/pen");
    QTest::newRow("an id nothing holds goes to the next new link") << false << QStringLiteral("https://example.com/new");
}

void TerminalScreenTest::linkIdsHeldByTheWriterSurviveAReclaim()
{
    // The table fills with links no cell holds; the next new link finds it
    // full and the ids nothing holds are given out again. The pen's link is
    // written into a cell only after that.
    QFETCH(bool, penHoldsIt);
    QFETCH(QString, target);
    TerminalScreen screen(2, 10, 10);
    TerminalCell pen;
    pen.link = screen.linkId("https://example.com/pen", {});
    const std::uint16_t held = penHoldsIt ? pen.link : std::uint16_t(0); // 0 is no link
    for (int n = 0; n < 4095; ++n)
        QVERIFY(screen.linkId("https://example.com/" + std::to_string(n), {held}) != 0);
    const std::uint16_t fresh = screen.linkId("https://example.com/new", {held});
    QVERIFY(fresh != 0);
    const std::uint32_t characters[2] = {U'x', 0};
    screen.putGlyph(characters, 1, 0, 0, pen);
    QCOMPARE(QString::fromStdString(screen.linkAt(screen.screenTop(), 0).value_or("")), target);
}

QTEST_MAIN(TerminalScreenTest)
#include "TerminalScreenTest.moc"
