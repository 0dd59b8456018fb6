// The terminal model fed with byte streams, checked as text snapshots of the
// scroll-back and the screen.

#include "TalvoTerminalModel/TerminalCore.h"

#include "Support/XtermLikeTerminal.h"

#include <QSize>
#include <QTest>

#include <iterator>
#include <memory>
#include <random>
#include <string>

namespace {

using TerminalTestSupport::answersTo;
using TerminalTestSupport::xtermLike;

// Scroll-back lines, a "----" line, then every screen row (trailing blanks
// trimmed), joined by LF.
QString snapshot(const TerminalCore& core)
{
    // The loops use half-open ranges over line numbers, so with nothing in the scroll-back the
    // first one adds no line and the text begins at "----". Separators go between rows only: a
    // blank last row shows as a trailing LF, so "abcdefgh" on 5 columns and 3 rows gives
    // "----\nabcde\nfgh\n".
    QStringList lines;
    for (std::int64_t line = core.firstLine(); line < core.screenTop(); ++line)
        lines << core.lineText(line);
    lines << QStringLiteral("----");
    for (std::int64_t line = core.screenTop(); line < core.endLine(); ++line)
        lines << core.lineText(line);
    return lines.join(QLatin1Char('\n'));
}

// Has no line end after the last number, so the cursor stays on that number's row. Fed to a fresh
// terminal of R rows, N numbers push N - R lines into the scroll-back: numberedLines(1, 5) on 3
// rows leaves 1 and 2 there. Gives no bytes when from is greater than to.
QByteArray numberedLines(int from, int to)
{
    QByteArray bytes;
    // The separator goes before a number, not after it, which is what keeps the last row open. CR
    // is needed beside LF because LF alone keeps the column.
    for (int i = from; i <= to; ++i)
        bytes += (i > from ? "\r\n" : "") + QByteArray::number(i);
    return bytes;
}

// Hands over the length explicitly, so the core does not look for a terminator. The view points
// into bytes, which lives until the call returns, also when a string literal was turned into a
// temporary QByteArray. State stays in the core between calls, so a stream may be fed in parts.
void feed(TerminalCore& core, const QByteArray& bytes)
{
    core.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace

class TerminalCoreTest : public QObject {
    Q_OBJECT

private slots:
    // A slot named like a test with _data added fills that test's table. Qt Test calls it first
    // and then runs the test once per row, so the two names must be changed together.
    void screenSnapshots_data();
    void screenSnapshots();
    void eraseScrollbackAcrossChunks();
    void readingPosition_data();
    void readingPosition();
    void selection_data();
    void selection();
    void selectionGestures();
    void search_data();
    void search();
    void modesAndReplies();
    void replies_data();
    void replies();
    void restoredCursorKeepsItsPen();
    void claudeGlyphsKeepTheirColumns();
    void wideCharacterColoursBothHalves();
    void wrappedLinesJoin();
    void reflowRoundTrip();
    void reflowKeepsReadingPosition();
    void reflowOfAFullScrollback_data();
    void reflowOfAFullScrollback();
    void streamSequencesAcrossChunks();
    void scrollbackStaysCompact();
    void scrollbackForgetsEvictedLines_data();
    void scrollbackForgetsEvictedLines();
    void linksKeepWorkingOverADay();
    void textRunsLandAsTheGeneralPath_data();
    void textRunsLandAsTheGeneralPath();
    void randomStreamsLandAsTheGeneralPath();
    void answersAsXterm_data();
    void answersAsXterm();
    void screenAsXterm_data();
    void screenAsXterm();
    void colorsSetAndReset();
    void keptAlternateScreenFollowsAResize();
    void resizeOnTheAlternateScreenMovesTheSavedCursor_data();
    void resizeOnTheAlternateScreenMovesTheSavedCursor();
};

// A row gives the size, the bytes, the resizes that follow them and the snapshot. Sizes here are
// written columns first, the other way round from the TerminalCore constructor, which takes rows
// first.
void TerminalCoreTest::screenSnapshots_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QSize>>("resizes"); // columns × rows, in order
    QTest::addColumn<QString>("expected");

    QTest::newRow("long line wraps onto the next row")
        << 5 << 3 << QByteArray("abcdefgh") << QList<QSize>{} << QStringLiteral("----\nabcde\nfgh\n");
    QTest::newRow("lines leaving the top enter the scroll-back")
        << 5 << 3 << numberedLines(1, 5) << QList<QSize>{} << QStringLiteral("1\n2\n----\n3\n4\n5");
    // The region is rows 2 to 3 and the LF comes on row 3, its bottom. So b leaves the region at
    // row 2 and is dropped, c moves up to row 2 and d is written on row 3, while a on row 1 does
    // not move.
    QTest::newRow("a scroll region below the top keeps its lines out of the scroll-back")
        << 5 << 3 << QByteArray("a\r\nb\r\nc\x1b[2;3r\x1b[3;1H\nd") << QList<QSize>{} << QStringLiteral("----\na\nc\nd");
    // The cursor goes to column 3 of row 1, so the erase takes "llo" and leaves "he". The row
    // below must stay whole, since the erase ends with its own row.
    QTest::newRow("erase to end of line and erase screen")
        << 6 << 3 << QByteArray("hello\r\nworld\x1b[1;3H\x1b[K\x1b[3;1Hend") << QList<QSize>{}
        << QStringLiteral("----\nhe\nworld\nend");
    QTest::newRow("erase screen blanks every row but keeps the scroll-back")
        << 5 << 2 << QByteArray("1\r\n2\r\n3\x1b[2J") << QList<QSize>{} << QStringLiteral("1\n----\n\n");
    // Five lines are written to three rows, so "alt" and "1" scroll off. They must not appear
    // above "----": what leaves the alternate screen is not kept, unlike what leaves the normal
    // one.
    QTest::newRow("alternate screen shows its own rows and keeps nothing")
        << 5 << 3 << QByteArray("main\r\n\x1b[?1049h\x1b[Halt\r\n1\r\n2\r\n3\r\n4") << QList<QSize>{}
        << QStringLiteral("----\n2\n3\n4");
    QTest::newRow("leaving the alternate screen restores the normal screen")
        << 5 << 3 << QByteArray("main\r\n\x1b[?1049h\x1b[Halt\r\n1\r\n2\r\n3\x1b[?1049l") << QList<QSize>{}
        << QStringLiteral("----\nmain\n\n");
    QTest::newRow("taller: lines come back from the scroll-back")
        << 5 << 3 << numberedLines(1, 5) << QList<QSize>{{5, 5}} << QStringLiteral("----\n1\n2\n3\n4\n5");
    // Five rows become two with the cursor on the last one, so three lines have to go up into the
    // scroll-back to keep the cursor's row on the screen.
    QTest::newRow("shorter: top lines go to the scroll-back")
        << 5 << 5 << numberedLines(1, 5) << QList<QSize>{{5, 2}} << QStringLiteral("1\n2\n3\n----\n4\n5");
    // At 3 columns, "xyz" fills its row and the cursor that stood after it no longer fits there.
    // It gets a cell on a further row, so the rewrapped text takes six rows, four of which go to
    // the scroll-back.
    QTest::newRow("narrower: lines wrap again, the cursor keeps a cell after its text")
        << 6 << 2 << QByteArray("abcdef\r\n123456\r\nxyz") << QList<QSize>{{3, 2}}
        << QStringLiteral("abc\ndef\n123\n456\n----\nxyz\n");
    // The extra row made for the cursor at 3 columns must vanish again at 6. With it the text
    // would need four rows and "abcdef" would be left in the scroll-back.
    QTest::newRow("narrower then wider: lines come back whole")
        << 6 << 2 << QByteArray("abcdef\r\n123456\r\nxyz") << QList<QSize>{{3, 2}, {6, 3}}
        << QStringLiteral("----\nabcdef\n123456\nxyz");
    QTest::newRow("a soft-wrapped line is joined when widened")
        << 4 << 3 << QByteArray("abcdefgh\r\nx") << QList<QSize>{{8, 3}} << QStringLiteral("----\nabcdefgh\nx\n");
    // After "ab" one cell is free on a 3-column row, too little for a character of two cells, so
    // it moves to the next row whole. The same happens to the second one, which makes three rows,
    // and "ab" goes to the scroll-back.
    QTest::newRow("a wide character does not split over a narrower row")
        << 6 << 2 << QByteArray("ab\xe4\xb8\x80\xe4\xb8\x80") << QList<QSize>{{3, 2}}
        << QStringLiteral("ab\n----\n\u4e00\n\u4e00");
    // Deleting row 2 pulls 3 up into it and opens a blank row at the region's bottom, row 3. The 4
    // lies below the region and must stay where it is.
    QTest::newRow("scroll region: rows scrolled inside it keep their order")
        << 3 << 4 << QByteArray("1\r\n2\r\n3\r\n4\x1b[2;3r\x1b[2;1H\x1b[M") << QList<QSize>{}
        << QStringLiteral("----\n1\n3\n\n4");
    // The blank row goes in at row 2, so 2 and 3 move down one row and 4 falls out at the region's
    // bottom. It is lost, not kept in the scroll-back.
    QTest::newRow("insert lines push rows down inside the region")
        << 3 << 4 << QByteArray("1\r\n2\r\n3\r\n4\x1b[2;4r\x1b[2;1H\x1b[L") << QList<QSize>{}
        << QStringLiteral("----\n1\n\n2\n3");
    QTest::newRow("delete characters shift the rest of the row left")
        << 8 << 1 << QByteArray("abcdefgh\x1b[1;3H\x1b[2P") << QList<QSize>{} << QStringLiteral("----\nabefgh");
    // The wide character covers columns 1 and 2 and x is written to column 2. A left half cannot
    // stay without its right half, so column 1 turns blank, and z in column 3 is untouched.
    QTest::newRow("overwriting the right half of a wide character blanks its left half")
        << 6 << 1 << QByteArray("\xe4\xb8\x80z\x1b[1;2Hx") << QList<QSize>{} << QStringLiteral("----\n xz");
    QTest::newRow("erasing the left half of a wide character blanks its right half")
        << 6 << 1 << QByteArray("a\xe4\xb8\x80z\x1b[1;2H\x1b[X") << QList<QSize>{} << QStringLiteral("----\na  z");
    QTest::newRow("ESC[3J empties the scroll-back")
        << 5 << 2 << QByteArray("1\r\n2\r\n3\r\n4\x1b[3J") << QList<QSize>{} << QStringLiteral("----\n3\n4");
    // Blanks keep the width of what they hide: six for SECRET, then two for the wide character and
    // one for the e with its mark, so z lands in column 4. The literal is split before the e
    // because a hex escape in C++ would take it as a further digit.
    QTest::newRow("concealed text is kept as blanks, also wide characters")
        << 12 << 2 << QByteArray("a\x1b[8mSECRET\x1b[28mb\r\n\x1b[8m\xe4\xb8\x80" "e\xcc\x81\x1b[0mz") << QList<QSize>{}
        << QStringLiteral("----\na      b\n   z");
    // The hidden run is 15 characters long, so "ok" starts in column 16. The sequence that ends it
    // has no parameter, which counts as 0.
    QTest::newRow("concealed text through the long-text path, reset by SGR 0")
        << 30 << 1 << QByteArray("\x1b[1;8;31mpassword1234567\x1b[mok") << QList<QSize>{} << QStringLiteral("----\n               ok");
    // The first q is written in ASCII. DECRC then brings back both the cursor in column 1 and the
    // line drawing set, so the second q lands on the first one as a horizontal line.
    QTest::newRow("DECRC restores the character set DECSC saved")
        << 6 << 1 << QByteArray("\x1b(0\x1b" "7\x1b(Bq\x1b" "8q\x1b(B|") << QList<QSize>{} << QStringLiteral("----\n\u2500|");
    QTest::newRow("DEC Special Graphics shows 0x5F as a blank")
        << 6 << 1 << QByteArray("\x1b(0_q\x1b(B_") << QList<QSize>{} << QStringLiteral("----\n \u2500_");
    QTest::newRow("mode 47 switches to the alternate screen and back")
        << 5 << 3 << QByteArray("MAIN\r\n\x1b[?47hALT\x1b[?47l") << QList<QSize>{} << QStringLiteral("----\nMAIN\n\n");
    // The LF at row 3 scrolls the whole screen and x enters the scroll-back. That shows the region
    // of rows 2 to 3 was dropped as well: had it stayed, x would still be on row 1.
    QTest::newRow("DECCOLM clears the screen and homes the cursor")
        << 5 << 3 << QByteArray("abc\r\ndef\x1b[2;3r\x1b[3;2H\x1b[?40h\x1b[?3hx\x1b[3;1Hy\n") << QList<QSize>{}
        << QStringLiteral("x\n----\n\ny\n");
    QTest::newRow("SL moves the row left")
        << 8 << 1 << QByteArray("abcdef\x1b[2 @") << QList<QSize>{} << QStringLiteral("----\ncdef");
    QTest::newRow("SR moves the row right")
        << 8 << 1 << QByteArray("abcdef\x1b[2 A") << QList<QSize>{} << QStringLiteral("----\n  abcdef");
    // Only columns 2 to 5 of rows 2 and 3 move, so "bcde" becomes "cde" and a blank. The a and the
    // f outside the margins stay, as does row 1 outside the region.
    QTest::newRow("SL stays within the scroll region and the margins")
        << 6 << 3 << QByteArray("abcdef\r\nabcdef\r\nabcdef\x1b[2;3r\x1b[?69h\x1b[2;5s\x1b[ @") << QList<QSize>{}
        << QStringLiteral("----\nabcdef\nacde f\nacde f");
}

// Resizes are applied after the whole stream, one after another on the same terminal, so a row can
// check that a second resize undoes the first. QSize holds columns as its width, hence the swapped
// order in the call to resize.
void TerminalCoreTest::screenSnapshots()
{
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QSize>, resizes);
    QFETCH(QString, expected);

    TerminalCore core(rows, columns);
    feed(core, bytes);
    for (const QSize& size : resizes)
        core.resize(size.height(), size.width());
    QCOMPARE(snapshot(core), expected);
}

// ESC[3J has to work wherever a read happens to cut it. Six lines on two rows leave four in the
// scroll-back, so there is something to erase.
void TerminalCoreTest::eraseScrollbackAcrossChunks()
{
    TerminalCore core(2, 5);
    bool cleared = false;
    // The flag only ever goes from false to true, so later events cannot hide a ScrollbackCleared
    // that has been seen.
    core.setEventSink([&](const TerminalEvent& event) {
        cleared = cleared || std::holds_alternative<TerminalEvents::ScrollbackCleared>(event);
    });
    feed(core, numberedLines(1, 6));
    QCOMPARE(core.scrollback().size(), std::size_t(4));
    // The sequence comes in three parts. Nothing may happen before the final J, and the 7 that
    // follows it in the same chunk is ordinary text, written after the 6 to give "67".
    feed(core, "\x1b[");
    feed(core, "3");
    QVERIFY(!cleared);
    feed(core, "J7");
    QVERIFY(cleared);
    QCOMPARE(snapshot(core), QStringLiteral("----\n5\n67"));
    // Lines written after the erase in the same chunk stay.
    feed(core, "\x1b[3J\r\n8\r\n9");
    // The erase comes first in its chunk and two lines follow. They push 5 and 67 up, so those two
    // must be in the scroll-back: the erase takes effect at its place in the stream, not at the
    // end of the chunk.
    QCOMPARE(snapshot(core), QStringLiteral("5\n67\n----\n8\n9"));

    // Every split point of the sequence, after ordinary output.
    for (int split = 1; split < 4; ++split) {
        // Three new lines refill the scroll-back, as the check below needs something to clear. The
        // "abc" fed next makes "zabc", which fits into 5 columns and so scrolls nothing after the
        // erase.
        feed(core, "\r\nx\r\ny\r\nz");
        QVERIFY(!core.scrollback().empty());
        const QByteArray sequence("\x1b[3J");
        feed(core, "abc" + sequence.left(split));
        feed(core, sequence.mid(split));
        // The four bytes are cut after the first, second and third one. The cut is the message, so
        // a failure says which of them broke.
        QVERIFY2(core.scrollback().empty(), qPrintable(QString::number(split)));
    }
}

// The expected value is the window's distance from the bottom in lines, after the bytes in "then"
// have been fed. The screen has 3 rows, so 60 lines leave 57 in the scroll-back.
void TerminalCoreTest::readingPosition_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("linesBefore");
    QTest::addColumn<int>("scrolledUp");
    QTest::addColumn<QByteArray>("then");
    QTest::addColumn<int>("expected");

    // Holding the same lines in view means the distance has to grow by what was pushed: 20 + 5 =
    // 25.
    QTest::newRow("scrolled 20 up, 5 lines pushed: 25")
        << 5000 << 60 << 20 << ("\r\n" + numberedLines(1, 5)) << 25;
    QTest::newRow("at the bottom, output keeps it at the bottom")
        << 5000 << 60 << 0 << ("\r\n" + numberedLines(1, 5)) << 0;
    QTest::newRow("switching to the alternate screen: 0")
        << 5000 << 60 << 20 << QByteArray("\x1b[?1049h") << 0;
    QTest::newRow("clearing the scroll-back: 0")
        << 5000 << 60 << 20 << QByteArray("\x1b[H\x1b[2J\x1b[3J") << 0;
    // 5100 lines overfill the ring of 5000. Thirty more would ask for a distance of 4990 + 30 =
    // 5020, but the lines there are gone, so the window rests at the oldest one.
    QTest::newRow("a full ring clamps to its size")
        << 5000 << 5100 << 4990 << ("\r\n" + numberedLines(1, 30)) << 5000;
    // 30 lines on 3 rows leave 27 above the screen, and asking for 1000 must stop there. No output
    // follows, so this checks scrollBy alone.
    QTest::newRow("scrolling beyond the history stops at its start")
        << 5000 << 30 << 1000 << QByteArray() << 27;
}

// The window is made before the first output, so it has to follow the core through all of it. It
// is declared after the core and therefore destroyed before it.
void TerminalCoreTest::readingPosition()
{
    QFETCH(int, capacity);
    QFETCH(int, linesBefore);
    QFETCH(int, scrolledUp);
    QFETCH(QByteArray, then);
    QFETCH(int, expected);

    TerminalCore core(3, 10, static_cast<std::size_t>(capacity));
    TerminalWindow window(core);
    feed(core, numberedLines(1, linesBefore));
    window.scrollBy(scrolledUp);
    // Taken after scrolling and before the next output. It is a line number, not a row, so it
    // still names the same line once the screen has moved on: counted from the first line, 57 - 20
    // = 37 before and 62 - 25 = 37 after five more lines.
    const std::int64_t topBefore = window.visibleLine(0);
    feed(core, then);
    QCOMPARE(window.linesAboveBottom(), expected);
    // At distance 0 the window follows the output, so its top line changes. At the ring's full
    // size the line read before has been evicted. In both cases there is no earlier line to
    // compare with.
    if (expected > 0 && expected < capacity)
        QCOMPARE(window.visibleLine(0), topBefore); // the reader sees the same lines
}

// Copy on select copies only what a gesture changed: the text selected when
// it ends against what was selected when it began (for a double click, which
// comes in place of its second press, at its first press, before that
// cleared the selection). A press soon after a double click is the third
// click of a line selection.
void TerminalCoreTest::selectionGestures()
{
    // In this text "alpha" covers columns 0 to 4 and "beta" columns 6 to 9, so column 7 below is
    // inside "beta".
    TerminalCore core(3, 20);
    TerminalWindow window(core);
    feed(core, "alpha beta gamma");
    const std::int64_t line = core.screenTop();
    // Both ends are on the one line, and the head column belongs to the selection: 0 to 4 gives
    // the five letters of "alpha". In word and line mode a single column is enough, as the
    // selection grows from it.
    auto select = [&](int column, SelectionMode mode, int head) {
        window.setSelection(TerminalSelection{{line, column}, {line, head}, mode});
    };
    // In the same unit as the times given to pressed and doubleClicked, which are plain numbers,
    // so the test does not depend on a clock.
    constexpr int kInterval = 400;

    // A drag over "alpha".
    QVERIFY(!window.pressed(1000, kInterval));
    // Clearing comes after the press on purpose: the press must still find the old selection,
    // since that is what the end of the gesture is compared with.
    window.clearSelection();
    select(0, SelectionMode::Character, 4);
    QCOMPARE(window.gestureEnded(), std::optional<QString>(QStringLiteral("alpha")));
    // The same stretch again: nothing new.
    QVERIFY(!window.pressed(2000, kInterval));
    window.clearSelection();
    select(0, SelectionMode::Character, 4);
    QCOMPARE(window.gestureEnded(), std::nullopt);

    // A double click on "beta", then a third click: the line.
    QVERIFY(!window.pressed(3000, kInterval));
    // "alpha" was selected at this press, so "beta" counts as new when the gesture ends.
    window.clearSelection();
    window.doubleClicked(3100);
    select(7, SelectionMode::Word, 7);
    QCOMPARE(window.gestureEnded(), std::optional<QString>(QStringLiteral("beta")));
    // 3300 is 200 after the double click at 3100, within the interval of 400, so the press is
    // reported as a third click. The selection is not cleared this time, and the line differs from
    // "beta", so it is copied.
    QVERIFY(window.pressed(3300, kInterval));
    select(7, SelectionMode::Line, 7);
    QCOMPARE(window.gestureEnded(), std::optional<QString>(QStringLiteral("alpha beta gamma")));

    // A double click on the word that is selected already: nothing new.
    select(7, SelectionMode::Word, 7);
    // 5000 is far more than 400 after the last double click, so a new gesture starts. It starts
    // with "beta" selected and ends with "beta", which is why nothing is to be copied.
    QVERIFY(!window.pressed(5000, kInterval));
    window.clearSelection();
    window.doubleClicked(5100);
    select(7, SelectionMode::Word, 7);
    QCOMPARE(window.gestureEnded(), std::nullopt);

    // Too late for a third click; a gesture that ends with nothing selected
    // copies nothing.
    QVERIFY(!window.pressed(5100 + kInterval + 1, kInterval));
    // The press before came 401 after the double click, one more than the interval allows. It is
    // an ordinary press, and with the selection cleared and no new one made, the gesture has no
    // text to give.
    window.clearSelection();
    QCOMPARE(window.gestureEnded(), std::nullopt);
}

// Line numbers in these rows count from the oldest line held at the moment of selecting, not from
// the top of the screen. The terminal has 6 rows, 30 columns and a ring of 8 lines.
void TerminalCoreTest::selection_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<qint64>("anchorLine");
    QTest::addColumn<int>("anchorColumn");
    QTest::addColumn<qint64>("headLine");
    QTest::addColumn<int>("headColumn");
    // Cast straight to SelectionMode, so the rows depend on the enumerators' values: 0 selects by
    // character, 1 by word and 2 by line.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("expected"); // "<none>": the selection is gone

    const QByteArray text("hello world\r\nsecond line");
    QTest::newRow("output below the selection keeps it")
        << text << qint64(0) << 0 << qint64(0) << 4 << 0 << QByteArray("\r\nmore\r\nlines") << QStringLiteral("hello");
    // Twelve lines on six rows put six into the scroll-back, which the ring of 8 still holds. The
    // selection from the w of "world" to the d of "second" must survive the move.
    QTest::newRow("output that scrolls it into the scroll-back keeps it")
        << text << qint64(0) << 6 << qint64(1) << 5 << 0 << ("\r\n" + numberedLines(1, 10))
        << QStringLiteral("world\nsecond");
    // Column 3 in the sequence counts from 1, so X lands on column 2 of the selected 0 to 4. In
    // the next row column 8 becomes 7, which is outside.
    QTest::newRow("a write into the selected cells clears it")
        << text << qint64(0) << 0 << qint64(0) << 4 << 0 << QByteArray("\x1b[1;3HX") << QStringLiteral("<none>");
    QTest::newRow("a write beside the selection keeps it")
        << text << qint64(0) << 0 << qint64(0) << 4 << 0 << QByteArray("\x1b[1;8HX") << QStringLiteral("hello");
    // After 20 lines the ring holds 7 to 14 and the screen 15 to 20, so the selection runs from 9
    // to 19. Five more lines leave 12 as the oldest, and the start moves there while the end
    // stays.
    QTest::newRow("eviction clips the selection to the oldest line")
        << numberedLines(1, 20) << qint64(2) << 0 << qint64(12) << 1 << 0 << ("\r\n" + numberedLines(21, 25))
        << QStringLiteral("12\n13\n14\n15\n16\n17\n18\n19");
    QTest::newRow("eviction of every selected line clears it")
        << numberedLines(1, 20) << qint64(2) << 0 << qint64(3) << 1 << 0 << ("\r\n" + numberedLines(21, 40))
        << QStringLiteral("<none>");
    // Column 9 is the slash after "src". The word must run on over slashes, dots and the hyphen in
    // both directions and stop at the blanks.
    QTest::newRow("word selection takes a path-like word")
        << QByteArray("run ./src/main-file.cpp now") << qint64(0) << 9 << qint64(0) << 9 << 1 << QByteArray()
        << QStringLiteral("./src/main-file.cpp");
    QTest::newRow("line selection takes whole lines")
        << text << qint64(0) << 3 << qint64(1) << 2 << 2 << QByteArray() << QStringLiteral("hello world\nsecond line");
    // The head column 10 lies well past the single c on its row, which must neither fail nor add
    // blanks. The three blanks written after "ab" are cut off, and the empty row between gives an
    // empty line.
    QTest::newRow("trailing blanks are trimmed and blank lines stay empty")
        << QByteArray("ab   \r\n\r\nc") << qint64(0) << 0 << qint64(2) << 10 << 0 << QByteArray()
        << QStringLiteral("ab\n\nc");
    // The two wide characters cover columns 1 to 2 and 3 to 4. The selection starts on the right
    // half of the first and ends on the left half of the second, and both must come out whole.
    QTest::newRow("a wide character is copied once, also from its right half")
        << QByteArray("a\xe4\xb8\xad\xe6\x96\x87z") << qint64(0) << 2 << qint64(0) << 3 << 0 << QByteArray()
        << QStringLiteral("中文");
    QTest::newRow("switching to the alternate screen clears it")
        << text << qint64(0) << 0 << qint64(0) << 4 << 0 << QByteArray("\x1b[?1049h") << QStringLiteral("<none>");
}

// Selects between two feeds, then looks at what the second one left of the selection.
void TerminalCoreTest::selection()
{
    QFETCH(QByteArray, before);
    QFETCH(qint64, anchorLine);
    QFETCH(int, anchorColumn);
    QFETCH(qint64, headLine);
    QFETCH(int, headColumn);
    QFETCH(int, mode);
    QFETCH(QByteArray, after);
    QFETCH(QString, expected);

    // A small ring (8 lines) so eviction is quick to reach.
    TerminalCore core(6, 30, 8);
    TerminalWindow window(core);
    feed(core, before);
    // Read before the second feed, because evictions move the first line. The selection is placed
    // by absolute line numbers, which must go on naming the same text.
    const std::int64_t first = core.firstLine();
    window.setSelection(TerminalSelection{{first + anchorLine, anchorColumn}, {first + headLine, headColumn},
                                        static_cast<SelectionMode>(mode)});
    feed(core, after);
    // A marker is used rather than an empty string, so that a row states outright that the
    // selection object itself is gone and not just its text.
    if (expected == QLatin1String("<none>")) {
        QVERIFY(!window.selection());
        QCOMPARE(window.selectedText(), QString());
    } else {
        QVERIFY(window.selection());
        QCOMPARE(window.selectedText(), expected);
    }
}

// The expected list gives the line of each match in turn, and its last entries show the search
// going round to where it began. An empty list means the query must not be found.
void TerminalCoreTest::search_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("backward");
    QTest::addColumn<QList<int>>("expectedLines"); // successive matches from the start

    // Lines 0..5: three with the word, across the scroll-back and the screen.
    QTest::newRow("forward through scroll-back and screen, wrapping")
        << QStringLiteral("zażółć") << false << QList<int>{0, 3, 5, 0};
    QTest::newRow("backward from the newest output, wrapping")
        << QStringLiteral("zażółć") << true << QList<int>{5, 3, 0, 5};
    QTest::newRow("upper-case Polish query finds lower-case text")
        << QStringLiteral("GĘŚLĄ") << false << QList<int>{0, 5, 0};
    QTest::newRow("two matches on one line are found one by one")
        << QStringLiteral("ab") << false << QList<int>{1, 1, 1};
    QTest::newRow("a missing word finds nothing")
        << QStringLiteral("nieobecne") << false << QList<int>{};
}

void TerminalCoreTest::search()
{
    QFETCH(QString, query);
    QFETCH(bool, backward);
    QFETCH(QList<int>, expectedLines);

    TerminalCore core(3, 30);
    feed(core, QStringLiteral("Zażółć gęślą jaźń\r\nab ab\r\nnic\r\nZAŻÓŁĆ\r\ninne\r\nzażółć GĘŚLĄ").toUtf8());
    QCOMPARE(core.scrollback().size(), std::size_t(3));
    // No value means that no match has been found yet: the search then starts at the oldest or the
    // newest line, depending on the direction.
    std::optional<TerminalPoint> from;
    if (expectedLines.isEmpty()) {
        QVERIFY(!core.find(query, from, backward));
        return;
    }
    std::optional<SearchMatch> previous;
    for (int expectedLine : expectedLines) {
        const auto match = core.find(query, from, backward);
        QVERIFY(match);
        QCOMPARE(match->line - core.firstLine(), qint64(expectedLine));
        QCOMPARE(match->length, static_cast<int>(query.size()));
        // The line alone cannot tell two matches on it apart, so a search that stuck to one match
        // would pass without this. It applies to the "ab" row, where successive matches share a
        // line.
        if (previous && previous->line == match->line && expectedLines.size() == 3 && query == QLatin1String("ab"))
            QVERIFY(previous->column != match->column);
        previous = match;
        // The next search gets the match's own start and has to go on beyond it instead of finding
        // the same match again.
        from = TerminalPoint{match->line, match->column};
    }
}

// One terminal goes through all the steps, so modes set in one step are still set in the next
// unless reset. The reply buffer has to be emptied between the checks.
void TerminalCoreTest::modesAndReplies()
{
    TerminalCore core(5, 20);
    std::string written;
    // Appends rather than replaces, as one feed may cause several replies and their order matters.
    core.setSink([&](const char* bytes, std::size_t length) { written.append(bytes, length); });

    feed(core, "\x1b[c");
    QCOMPARE(written, std::string("\x1b[?65;6;21;22;28c"));
    written.clear();
    // The report counts rows and columns from 1, as the move does, so the same numbers come back.
    feed(core, "\x1b[2;5H\x1b[6n");
    QCOMPARE(written, std::string("\x1b[2;5R"));
    written.clear();

    QVERIFY(!core.bracketedPaste());
    feed(core, "\x1b[?2004h");
    QVERIFY(core.bracketedPaste());
    QVERIFY(!core.applicationCursor());
    feed(core, "\x1b[?1h");
    QVERIFY(core.applicationCursor());
    QVERIFY(written.empty()); // the probes never reach the program

    QCOMPARE(core.mouseMode(), MouseMode::None);
    feed(core, "\x1b[?1000h");
    QCOMPARE(core.mouseMode(), MouseMode::Click);
    feed(core, "\x1b[?1002h");
    QCOMPARE(core.mouseMode(), MouseMode::Drag);
    feed(core, "\x1b[?1003h");
    QCOMPARE(core.mouseMode(), MouseMode::Move);
    // The three modes are switched on one after another, with the latest one in force. After all
    // three are off, no kind of mouse reporting may be left.
    feed(core, "\x1b[?1003l\x1b[?1002l\x1b[?1000l");
    QCOMPARE(core.mouseMode(), MouseMode::None);

    feed(core, "\x1b]2;Tytuł okna\x07");
    QCOMPARE(core.title(), QStringLiteral("Tytuł okna"));
    // Sequences nobody answers are consumed without output or damage to the text.
    feed(core, "\x1b[>0q\x1b[?u\x1b]8;;https://example.com\x1b\\link\x1b]8;;\x1b\\");
    // The row holds the link's text but none of the sequences around it. The text is compared by
    // its end because the cursor had been moved to column 5 earlier, which leaves blanks in front.
    QVERIFY(core.lineText(core.cursor().line).endsWith(QLatin1String("link")));
    // Synchronized output is supported: the probe gets one answer, ours.
    written.clear();
    feed(core, "\x1b[?2026$p");
    QCOMPARE(written, std::string("\x1b[?2026;2$y"));
    written.clear();
    // While output is synchronized, questions must still be answered at once and in order, or a
    // program waiting for a reply would hang. In the mode report 1 means set and 2 reset.
    feed(core, "\x1b[?2026h\x1b[c\x1b[?2026$p");
    QVERIFY(core.synchronizedOutput());
    QCOMPARE(written, std::string("\x1b[?65;6;21;22;28c\x1b[?2026;1$y"));
    feed(core, "\x1b[?2026l");
    QVERIFY(!core.synchronizedOutput());
}

// Expected bytes are everything the terminal writes back, joined in order. A question that is to
// stay unanswered therefore shows as a gap between its neighbours' answers.
void TerminalCoreTest::replies_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("DA1 in both forms: level 5 with selective erase, horizontal scrolling, colour, rectangles")
        << QByteArray("\x1b[c\x1b[0c") << QByteArray("\x1b[?65;6;21;22;28c\x1b[?65;6;21;22;28c");
    QTest::newRow("DA2: a VT520 at xterm's patch level") << QByteArray("\x1b[>c") << QByteArray("\x1b[>64;379;0c");
    QTest::newRow("CPR") << QByteArray("\x1b[2;5H\x1b[6n") << QByteArray("\x1b[2;5R");
    // With origin mode on, row 2 of the region is row 6 of the screen, and the report says 2. The
    // second form of the question gets a page number as well, the last 1.
    QTest::newRow("CPR in origin mode counts from the region")
        << QByteArray("\x1b[5;20r\x1b[?6h\x1b[2;3H\x1b[6n\x1b[?6n") << QByteArray("\x1b[2;3R\x1b[?2;3;1R");
    QTest::newRow("CPR after origin mode is reset")
        << QByteArray("\x1b[5;20r\x1b[?6h\x1b[2;3H\x1b[?6l\x1b[3;4H\x1b[6n") << QByteArray("\x1b[3;4R");
    // The save at 15;7 is made on the alternate screen and must not replace the one at 9;7, which
    // DECRC finds again on the normal screen.
    QTest::newRow("each screen has its own saved cursor")
        << QByteArray("\x1b[9;7H\x1b" "7\x1b[?1047h\x1b[15;7H\x1b" "7\x1b[?1047l\x1b" "8\x1b[6n")
        << QByteArray("\x1b[9;7R");
    // The save belongs to the alternate screen, so on the normal one there is none. The cursor
    // goes to 1;1 and does not stay at 3;3.
    QTest::newRow("nothing saved on this screen: DECRC homes")
        << QByteArray("\x1b[?1047h\x1b[15;7H\x1b" "7\x1b[?1047l\x1b[3;3H\x1b" "8\x1b[6n") << QByteArray("\x1b[1;1R");
    QTest::newRow("mode 1047 leaves the cursor where it is")
        << QByteArray("\x1b[9;7H\x1b[?1047h\x1b[15;7H\x1b[?1047l\x1b[6n") << QByteArray("\x1b[15;7R");
    QTest::newRow("mode 1049 restores the normal screen's cursor despite a save on the other")
        << QByteArray("\x1b[9;7H\x1b[?1049h\x1b[15;7H\x1b" "7\x1b[?1049l\x1b[6n") << QByteArray("\x1b[9;7R");
    // The first report says 3 and not 7, the screen row, because DECRC brought origin mode back
    // along with the position. Switching the mode off then homes the cursor, hence 1;1.
    QTest::newRow("DECRC in origin mode lands where DECSC was")
        << QByteArray("\x1b[5;20r\x1b[?6h\x1b[3;4H\x1b" "7\x1b[?6l\x1b[1;1H\x1b" "8\x1b[6n\x1b[?6l\x1b[6n")
        << QByteArray("\x1b[3;4R\x1b[1;1R");
    QTest::newRow("DECCOLM homes the cursor") << QByteArray("\x1b[5;7H\x1b[?40h\x1b[?3l\x1b[6n") << QByteArray("\x1b[1;1R");
    QTest::newRow("DECID answers as DA1") << QByteArray("\x1bZ") << QByteArray("\x1b[?65;6;21;22;28c");
    // The same questions with the one-byte introducers in the answers. The region starts at row 5,
    // yet the first report is 1;1, since origin mode is on and homes the cursor into the region.
    // The literals are split because a hex escape would take the digit after it as its own.
    QTest::newRow("8-bit controls: each query answered once, in 8-bit form")
        << QByteArray("\x1b G\x1b[5;20r\x1b[?6h\x1b[6n\x1b[c\x1b[?2026$p\x1b[?6l\x1b[2;3H\x1b[6n\x1b[>c\x1bP$qr\x1b\\")
        << QByteArray("\x9b" "1;1R\x9b?65;6;21;22;28c\x9b?2026;2$y\x9b" "2;3R\x9b>64;379;0c\x90" "1$r5;20r\x9c");
    // Two ways back to the 7-bit form, one after the other: the level sequence with a second
    // parameter of 1, then, after 8-bit was chosen again, a full reset.
    QTest::newRow("DECSCL with 7-bit controls and RIS go back to 7-bit")
        << QByteArray("\x1b G\x1b[65;1\"p\x1b[6n\x1b G\x1b" "c\x1b[c") << QByteArray("\x1b[1;1R\x1b[?65;6;21;22;28c");
    QTest::newRow("no DEC locator, by either name")
        << QByteArray("\x1b[?55n\x1b[?56n\x1b[?53n") << QByteArray("\x1b[?50n\x1b[?57;0n\x1b[?50n");
    // Three questions but two answers: with the parameter left out or 0 the terminal replies, with
    // 1 it stays silent.
    QTest::newRow("XTVERSION: the program's name and version")
        << QByteArray("\x1b[>q\x1b[>0q\x1b[>1q") << QByteArray("\x1bP>|Talvomat(0.1.0)\x1b\\\x1bP>|Talvomat(0.1.0)\x1b\\");
    QTest::newRow("the underline's colour in DECRQSS, indexed")
        << QByteArray("\x1b[4;58;5;100m\x1bP$qm\x1b\\\x1b[58:5:1m\x1bP$qm\x1b\\")
        << QByteArray("\x1bP1$r0;4;58:5:100m\x1b\\\x1bP1$r0;4;58:5:1m\x1b\\");
    // A curly underline is reported as a plain 4. Then 59 removes the colour and 21 puts a double
    // underline in place of the first, so the second report has 21 and neither 4 nor 58.
    QTest::newRow("the underline's colour in DECRQSS, direct, and gone with 59")
        << QByteArray("\x1b[4:3;1;58:2::1:2:3m\x1bP$qm\x1b\\\x1b[59;21m\x1bP$qm\x1b\\")
        << QByteArray("\x1bP1$r0;1;4;58:2::1:2:3m\x1b\\\x1bP1$r0;1;21m\x1b\\");
    // The second assignment has an intensity above 1 and must change nothing, so both questions
    // get the same answer.
    QTest::newRow("rgbi: intensities through X's screen, beyond 1 refused")
        << QByteArray("\x1b]4;1;rgbi:0.5/0/1\x07\x1b]4;1;?\x07\x1b]4;1;rgbi:1.5/0/0\x07\x1b]4;1;?\x07")
        << QByteArray("\x1b]4;1;rgb:c1c1/0000/ffff\x07\x1b]4;1;rgb:c1c1/0000/ffff\x07");
    // The status question at the end is answered, which shows that the terminal was listening and
    // that the silence before it is meant.
    QTest::newRow("the title and the clipboard are never reported")
        << QByteArray("\x1b]2;secret\x07\x1b[20t\x1b[21t\x1b]52;c;?\x07\x1b[5n") << QByteArray("\x1b[0n");
    // Modes 1 and 45 are saved while set, then reset, then restored, so both report 1. Mode 2004
    // was set by the same list and not touched since. Mode 3 was never set and reports 2.
    QTest::newRow("modes in one list all take effect, XTSAVE and XTRESTORE")
        << QByteArray("\x1b[?1;2004;45h\x1b[?1;45s\x1b[?1;45l\x1b[?1;45r\x1b[?1$p\x1b[?2004$p\x1b[?45$p\x1b[?3$p")
        << QByteArray("\x1b[?1;1$y\x1b[?2004;1$y\x1b[?45;1$y\x1b[?3;2$y");
    // The region starts at row 3, so 5;5 in origin mode is row 7 of the screen. After the soft
    // reset origin mode is off, and the unmoved cursor reports 7;5. Modes 2004 and 20 stay set,
    // while insert and origin modes are cleared and autowrap and the cursor are on again.
    QTest::newRow("DECSTR resets what xterm resets, the cursor stays")
        << QByteArray("\x1b[4h\x1b[?6h\x1b[3;9r\x1b[5;5H\x1b[?7l\x1b[?25l\x1b[?2004h\x1b[20h\x1b[!p\x1b[6n\x1b[4$p\x1b[?6$p"
                      "\x1b[?7$p\x1b[?25$p\x1b[?2004$p\x1b[20$p")
        << QByteArray("\x1b[7;5R\x1b[4;2$y\x1b[?6;2$y\x1b[?7;1$y\x1b[?25;1$y\x1b[?2004;1$y\x1b[20;1$y");
}

// A new terminal for each way of feeding, because the modes and the region left by the first pass
// would change the answers of the second.
void TerminalCoreTest::replies()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    // Whole and byte by byte: the scan follows sequences across chunks.
    for (const bool split : {false, true}) {
        TerminalCore core(24, 80);
        QCOMPARE(answersTo(core, bytes, split), expected);
    }
}

void TerminalCoreTest::restoredCursorKeepsItsPen()
{
    TerminalCore core(3, 20);
    // The pen is saved with bold, underline, dim and two colours. After abc is written in another
    // pen, DECRC returns to column 0 and x replaces a in the saved pen; y then replaces b in the
    // plain one.
    feed(core, "\x1b[1;4;31;48;5;200m\x1b[2m\x1b" "7\x1b[0;38;2;1;2;3mabc\x1b" "8x\x1b[0my");
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    core.lineCells(core.screenTop(), cells, combining);
    QCOMPARE(cells[0].codePoint, U'x');
    QCOMPARE(cells[0].foreground, TerminalCellCodes::indexed(1));
    QCOMPARE(cells[0].background, TerminalCellCodes::indexed(200));
    // Bold and dim are separate bits and may be on together, so the dim that came in a sequence of
    // its own must be there beside the bold.
    QCOMPARE(cells[0].attributes, std::uint16_t(TerminalCellCodes::Bold | TerminalCellCodes::Underline | TerminalCellCodes::Dim));
    QCOMPARE(cells[1].codePoint, U'y');
    QCOMPARE(cells[1].attributes, std::uint16_t(0));
    QCOMPARE(cells[1].foreground, TerminalCellCodes::kDefaultColor);
    // The c was not overwritten and keeps the colour it was written with: restoring the pen
    // affects what is written next, not the cells already there.
    QCOMPARE(cells[2].foreground, TerminalCellCodes::rgb(1, 2, 3));
}

void TerminalCoreTest::claudeGlyphsKeepTheirColumns()
{
    // Claude Code draws with these; Unicode's width data gives each one
    // cell, as Claude Code expects. A change here shifts its whole layout.
    TerminalCore core(3, 40);
    const QString glyphs = QStringLiteral("⏺ ✻ ⎿ ❯ ✔ │ ╭ ╮ ╰ ╯");
    feed(core, glyphs.toUtf8());
    QCOMPARE(core.lineText(core.screenTop()), glyphs);
    // Ten glyphs of one cell and nine blanks between them: 19. A glyph taken as two cells wide
    // would show here even if the text came out right.
    QCOMPARE(core.cursor().column, 19);
    // Older emoji are two cells wide.
    feed(core, "\r\n\xf0\x9f\x98\x80x");
    // Two cells for the emoji and one for the x.
    QCOMPARE(core.cursor().column, 3);
}

void TerminalCoreTest::scrollbackStaysCompact()
{
    // 5000 lines of 200 columns, with a 24-bit colour change in every cell,
    // then every tenth cell.
    for (const int every : {1, 10}) {
        TerminalCore core(10, 200);
        QByteArray line;
        for (int column = 0; column < 200; ++column) {
            if (column % every == 0)
                line += "\x1b[38;2;" + QByteArray::number(column) + ";" + QByteArray::number(255 - column) + ";7m";
            line += char('a' + column % 26);
        }
        line += "\x1b[0m\r\n";
        // More lines than the ring of 5000 and the 10 rows can hold together, so the ring is full
        // and has been evicting. A line fills its 200 columns exactly and is ended by CR LF, so it
        // takes one row and not two.
        for (int i = 0; i < 5200; ++i)
            feed(core, line);
        QCOMPARE(core.scrollback().size(), std::size_t(5000));
        // The full ring holds 5000 × 200 = 1,000,000 cells. The limits thus allow about 12.6 bytes
        // a cell when the colour changes in every one, and about 7.3 when it changes in every
        // tenth.
        const std::size_t limit = (every == 1 ? 12u : 7u) * 1024 * 1024;
        QVERIFY2(core.scrollback().heapBytes() < limit, qPrintable(QString::number(core.scrollback().heapBytes())));
        std::vector<TerminalCell> cells;
        std::vector<char32_t> combining;
        core.lineCells(core.firstLine(), cells, combining);
        // Being compact must not cost the contents. The last cell has the colour set at column
        // 199, or at column 190 when every tenth cell sets one: 255 - 199 = 56 and 255 - 190 = 65.
        QCOMPARE(cells[199].foreground, TerminalCellCodes::rgb(every == 1 ? 199 : 190, every == 1 ? 56 : 65, 7));
    }
}

// Four lines that are costly to keep for different reasons: their length, their changes of colour
// and weight, their combining marks and their links.
void TerminalCoreTest::scrollbackForgetsEvictedLines_data()
{
    QTest::addColumn<QByteArray>("wide");
    QByteArray text;
    QByteArray colours;
    QByteArray marks;
    QByteArray links;
    for (int column = 0; column < 200; ++column) {
        text += char('a' + column % 26);
        // The red part is the column number, so no two neighbouring cells look alike and no run of
        // equal cells can form. The weight alternates between bold and normal too.
        colours += "\x1b[38;2;" + QByteArray::number(column) + ";9;" + QByteArray::number(column % 7) + "m"
                   + "\x1b[" + QByteArray::number(column % 2 ? 1 : 22) + "m" + char('a' + column % 26);
        marks += "e\xcc\x81";
        // A linked x and an unlinked blank per step, so links never join into one stretch. That
        // makes 400 cells, two rows of the 200-column screen, over three different targets.
        links += "\x1b]8;;https://example.com/" + QByteArray::number(column % 3) + "\x1b\\x\x1b]8;;\x1b\\ ";
    }
    QTest::newRow("long text") << text;
    QTest::newRow("a colour and weight per cell") << colours;
    QTest::newRow("a combining mark per cell") << marks;
    QTest::newRow("a link per other cell") << links;
}

void TerminalCoreTest::scrollbackForgetsEvictedLines()
{
    // A slot of the ring reused for a short line must not keep what the
    // long line evicted from it held: else, over a day of output, every slot
    // ends up as large as the largest line that ever passed through it.
    QFETCH(QByteArray, wide);
    const QByteArray shortLine = "ab \x1b[31mc\x1b[0m\r\n";
    TerminalCore recycled(5, 200, 100);
    for (int i = 0; i < 100; ++i)
        feed(recycled, wide + "\x1b[0m\r\n");
    const std::size_t full = recycled.scrollback().heapBytes();
    // Of the short lines, four and the cursor's empty row stay on the 5-row screen, so 106 enter
    // the ring of 100. That is enough to replace every long line in it.
    for (int i = 0; i < 110; ++i)
        feed(recycled, shortLine);
    TerminalCore fresh(5, 200, 100);
    for (int i = 0; i < 110; ++i)
        feed(fresh, shortLine);
    // Both rings are full of the same short lines by now, so their sizes in bytes can be compared.
    QCOMPARE(recycled.scrollback().size(), std::size_t(100));
    QCOMPARE(recycled.lineText(recycled.firstLine()), QStringLiteral("ab c"));
    // The fresh ring's own count, with room for the ring's growth steps.
    QVERIFY2(recycled.scrollback().heapBytes() <= fresh.scrollback().heapBytes() * 2,
             qPrintable(QStringLiteral("%1 bytes after short lines (%2 when full of long ones), %3 in a fresh ring")
                            .arg(recycled.scrollback().heapBytes())
                            .arg(full)
                            .arg(fresh.scrollback().heapBytes())));
}

void TerminalCoreTest::linksKeepWorkingOverADay()
{
    // A long session shows many more links than the table holds: the ids of
    // links gone from the scroll-back are given to new ones, while the links
    // still in the scroll-back or on the screen keep their targets.
    TerminalCore core(4, 60, 50);
    auto link = [](int n) { return "https://example.com/plik" + std::to_string(n); };
    auto line = [&link](int n, const QByteArray& text) {
        // The link is closed before the line end, so the next line starts without one and each
        // line carries its own target only.
        return QByteArray("\x1b]8;;") + link(n).c_str() + "\x1b\\" + text + "\x1b]8;;\x1b\\\r\n";
    };
    feed(core, line(0, "kept"));
    // Where the very first line stands, to prove further down that it has been evicted.
    const std::int64_t first = core.screenTop();
    for (int n = 1; n <= 10000; ++n) {
        feed(core, line(n, "plik" + QByteArray::number(n)));
        // One target that comes again and again, with many others between.
        if (n % 100 == 0)
            feed(core, line(0, "kept"));
    }
    // This last link is left open and its line unfinished, so the cells under the cursor's line
    // must find their target while the link is still being written.
    feed(core, "\x1b]8;;" + QByteArray(link(-1).c_str()) + "\x1b\\ab");
    const std::int64_t last = core.cursor().line;
    // Confirms that the ring of 50 has really dropped lines; without that no id would have to be
    // given to another link.
    QVERIFY(core.firstLine() > first);
    QCOMPARE(core.linkAt(last, 1).value_or(""), link(-1));
    for (std::int64_t at = core.firstLine(); at < last; ++at) {
        const QString text = core.lineText(at);
        // The text of a line tells which target it must have: "plik123" has 123 after its first
        // four letters. A link that took over another's id would show as a mismatch between text
        // and target.
        const std::string expected = text == QStringLiteral("kept") ? link(0) : link(text.mid(4).toInt());
        QCOMPARE(core.linkAt(at, 0).value_or(""), expected);
        // First and last cell are checked, so a link has to cover the whole of its text.
        QCOMPARE(core.linkAt(at, static_cast<int>(text.size()) - 1).value_or(""), expected);
    }
}

void TerminalCoreTest::wideCharacterColoursBothHalves()
{
    TerminalCore core(3, 10);
    // CJK, an emoji and an ideographic space on a red background, then in reverse video.
    feed(core, "\x1b[41m\xe4\xb8\x80\xf0\x9f\x98\x80\xe3\x80\x80\x1b[0m\r\n\x1b[7m\xe4\xb8\x80\x1b[0m\r\n");
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    for (int pass = 0; pass < 2; ++pass) {
        // First on the screen, then in the scroll-back.
        if (pass == 1)
            feed(core, "\r\n\r\n\r\n");
        const std::int64_t line = core.firstLine();
        // Makes sure that the two passes look at what they claim: in the first the line is the top
        // of the screen, in the second it has left the screen for the scroll-back.
        QCOMPARE(pass == 0, line == core.screenTop());
        core.lineCells(line, cells, combining);
        for (int column = 0; column < 6; ++column) {
            QCOMPARE(cells[column].background, TerminalCellCodes::indexed(1));
            // The left half carries the width 2 and the right half 0. Both must have the
            // background, or half of the character would be drawn on another colour.
            QCOMPARE(cells[column].width, std::uint8_t(column % 2 == 0 ? 2 : 0));
        }
        // The pen was reset after the third character, so the colour must not run on into the next
        // cell.
        QCOMPARE(cells[6].background, TerminalCellCodes::kDefaultColor);
        core.lineCells(line + 1, cells, combining);
        QVERIFY(cells[0].attributes & TerminalCellCodes::Reverse);
        QVERIFY(cells[1].attributes & TerminalCellCodes::Reverse);
        // Reverse video ends with the second half of the character.
        QVERIFY(!(cells[2].attributes & TerminalCellCodes::Reverse));
    }
}

void TerminalCoreTest::wrappedLinesJoin()
{
    TerminalCore core(4, 20);
    TerminalWindow window(core);
    const QString url = QStringLiteral("https://example.com/a/very/long/path?with=query");
    // "see " and the address are 51 characters, which take three rows of 20, 20 and 11. That
    // leaves the fourth row for "next" and nothing scrolls yet.
    feed(core, ("see " + url + "\r\nnext").toUtf8());
    const std::int64_t first = core.screenTop();
    QVERIFY(core.lineWraps(first));
    QVERIFY(core.lineWraps(first + 1));
    QVERIFY(!core.lineWraps(first + 2));
    // Asked at the last of the three rows and, below, at the middle one: either must find the
    // whole line. The pair names the first and the last row, both included.
    QCOMPARE(core.logicalText(first + 2), QString("see " + url));
    QCOMPARE(core.logicalLine(first + 1), std::make_pair(first, first + 2));
    window.selectAll();
    // Rows joined by a wrap get no LF between them, rows ended by the program do.
    QCOMPARE(window.selectedText(), QString("see " + url + "\nnext"));
    QCOMPARE(core.allText(), QString("see " + url + "\nnext"));
    // A line ended by the program right at the last column is not a wrap.
    feed(core, "\r\n12345678901234567890\r\nx");
    // The 20 digits fill the row exactly, but the next character comes after a CR LF, so the row
    // must not be joined with the one below.
    QVERIFY(!core.lineWraps(core.cursor().line - 1));
    // Search finds a word across the wrap.
    const auto match = core.find(QStringLiteral("very/long"), std::nullopt, false);
    QVERIFY(match);
    // The query starts at character 26 of the line, which is column 6 of its second row. The line
    // number still holds although two more lines have scrolled the screen since.
    QCOMPARE(match->line, first + 1);
}

// Narrows the terminal and widens it again, then compares the text line by line. Even at three
// rows for each of the 30 lines the text fits into 10 rows and a ring of 100, so nothing is lost
// to eviction.
void TerminalCoreTest::reflowRoundTrip()
{
    TerminalCore core(10, 80, 100);
    QStringList lines;
    QByteArray bytes;
    for (int i = 0; i < 30; ++i) {
        QString line = QStringLiteral("%1: ").arg(i);
        line += QString(i * 7 % 75, QChar(u'a' + i % 26));
        if (i % 5 == 0)
            line += QStringLiteral("zażółć 一二三");
        lines << line;
        bytes += line.toUtf8() + "\r\n";
    }
    feed(core, bytes);
    core.resize(10, 40);
    // At 80 columns about 20 lines stand above the screen. More than 21 at 40 columns shows that
    // the narrower width has split some lines.
    QVERIFY(core.scrollback().size() > 21);
    core.resize(10, 80);
    QStringList got;
    // Steps from the last row of one line to the first row of the next, so a wrapped line is
    // counted once.
    for (std::int64_t line = core.firstLine(); line < core.endLine(); line = core.logicalLine(line).second + 1)
        got << core.logicalText(line);
    // The rows after the text, from the cursor's on, are left out.
    QCOMPARE(got.mid(0, 30), lines);
    // The text ended with CR LF, so the cursor stood at the start of an empty line after the last
    // one and must be there again.
    QCOMPARE(core.cursor().column, 0);
    QCOMPARE(core.logicalText(core.cursor().line), QString());
    QCOMPARE(core.logicalText(core.cursor().line - 1), lines.last());
}

void TerminalCoreTest::reflowKeepsReadingPosition()
{
    TerminalCore core(5, 20, 100);
    TerminalWindow window(core);
    // 40 lines on 5 rows leave 35 above the screen, and ten lines up the window's top shows 26.
    // The numbers are short enough not to wrap at 10 columns, so the same text can be expected
    // after both resizes.
    feed(core, numberedLines(1, 40));
    window.scrollBy(10);
    const QString top = core.lineText(window.visibleLine(0));
    core.resize(5, 10);
    QCOMPARE(core.lineText(window.visibleLine(0)), top);
    core.resize(7, 30);
    // Two more rows, unlike the first resize, also move the top of the screen up. The window's top
    // must not move with it.
    QCOMPARE(core.lineText(window.visibleLine(0)), top);
}

void TerminalCoreTest::reflowOfAFullScrollback_data()
{
    QTest::addColumn<QList<int>>("widths"); // in order, from 24 columns

    // The longest line has 14 cells, such as 107 with its eight x-es. It fits at 24 and 40 columns
    // but needs two rows at 12 and at 7.
    QTest::newRow("narrower: every line takes two rows, the oldest leave") << QList<int>{12};
    QTest::newRow("wider: lines shorter than the ring") << QList<int>{40};
    QTest::newRow("narrower, then back") << QList<int>{12, 24};
    QTest::newRow("back and forth") << QList<int>{12, 40, 7, 24};
}

// A rewrap of a full ring reuses the old lines' buffers for the new ones:
// every line still has its own text, colour and mark, the oldest leave when
// the rows no longer fit, and the lines stay in order up to the screen.
void TerminalCoreTest::reflowOfAFullScrollback()
{
    QFETCH(QList<int>, widths);
    constexpr int kCapacity = 40;
    TerminalCore core(6, 24, kCapacity);
    QByteArray bytes;
    for (int i = 1; i <= 120; ++i) {
        // Lines of different lengths and runs, so a reused buffer of one
        // line would show in the next: "N:" in colour N % 200, then a
        // combining acute on an e, then i % 9 x-es in reverse.
        bytes += "\x1b[38;5;" + QByteArray::number(i % 200) + "m" + QByteArray::number(i) + ":\x1b[0m e\xcc\x81"
            + "\x1b[7m" + QByteArray(i % 9, 'x') + "\x1b[0m\r\n";
    }
    feed(core, bytes);
    // 120 lines and the cursor's empty row are far more than 6 rows and 40 lines of ring, so the
    // ring is full before the first resize.
    QCOMPARE(core.scrollback().size(), std::size_t(kCapacity));
    for (int width : widths)
        core.resize(6, width);

    // A negative value means that no line has been read yet: which number survives as the oldest
    // depends on the widths, so the first one is taken as it comes and the following must count up
    // from it.
    int expected = -1;
    int seen = 0;
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    // The oldest line may have lost its first rows with the ring's oldest.
    std::int64_t first = core.logicalLine(core.firstLine()).second + 1;
    for (std::int64_t line = first; line < core.endLine(); line = core.logicalLine(line).second + 1) {
        const QString text = core.logicalText(line);
        // The cursor's row and blank rows after it carry no number.
        if (text.isEmpty())
            continue;
        // The digits before the colon tell what the rest of the line must look like, so text left
        // over from another line cannot pass unnoticed.
        const int number = text.section(QLatin1Char(':'), 0, 0).toInt();
        if (expected >= 0)
            QCOMPARE(number, expected);
        expected = number + 1;
        ++seen;
        const QString tail = QStringLiteral(": e\u0301") + QString(number % 9, QLatin1Char('x'));
        QVERIFY2(text.endsWith(tail) && text.size() == QString::number(number).size() + tail.size(), qPrintable(text));
        core.lineCells(line, cells, combining);
        QCOMPARE(cells[0].foreground, TerminalCellCodes::indexed(static_cast<std::uint8_t>(number % 200)));
        // Most lines end in reverse video, so a first cell in reverse would come from the
        // attributes of some other line.
        QVERIFY(!(cells[0].attributes & TerminalCellCodes::Reverse));
    }
    // The newest line, 120, must still be there after all the resizes; what had to go went from
    // the old end.
    QCOMPARE(expected, 121);
    QVERIFY(seen >= 10);
    QVERIFY(core.scrollback().size() <= std::size_t(kCapacity));
}

void TerminalCoreTest::streamSequencesAcrossChunks()
{
    TerminalCore core(3, 30);
    // An OSC 8 link split over three writes.
    feed(core, "go \x1b]8;;https://exa");
    // The cuts fall inside the address and between the two bytes of the terminator, the ESC and
    // the backslash.
    feed(core, "mple.com/x\x1b");
    feed(core, "\\here\x1b]8;;\x1b\\ end");
    const std::int64_t line = core.screenTop();
    QCOMPARE(core.lineText(line), QStringLiteral("go here end"));
    // "here" covers columns 3 to 6, so both its ends are checked, and then one cell on each side
    // of it, which must have no link.
    QCOMPARE(core.linkAt(line, 3).value_or(""), std::string("https://example.com/x"));
    QCOMPARE(core.linkAt(line, 6).value_or(""), std::string("https://example.com/x"));
    QVERIFY(!core.linkAt(line, 8));
    QVERIFY(!core.linkAt(line, 1));

    // Dim, and colour parameters that only look like it.
    feed(core, "\r\n\x1b[2ma\x1b[38;5;2mb\x1b[22mc\x1b[2;1md\x1b[0me\x1b[38:2:2:2:2mf\x1b");
    feed(core, "[2mg");
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    core.lineCells(line + 1, cells, combining);
    // One entry for each letter from a to g. The b stays dim, since 38;5;2 chooses a colour, and c
    // ends it with 22; d is dim and bold together, e is plain. In f the 2s belong to the colour,
    // and for g the sequence is cut after its ESC.
    const QList<bool> dim{true, true, false, true, false, false, true};
    for (int column = 0; column < dim.size(); ++column)
        QCOMPARE(bool(cells[column].attributes & TerminalCellCodes::Dim), dim[column]);
}

// Starts a main function without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(TerminalCoreTest)
// Long runs of plain ASCII take a shorter way to the screen than the rest;
// they must leave every cell, wrap and the cursor exactly as the general
// path (a character at a time) does.
void TerminalCoreTest::textRunsLandAsTheGeneralPath_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Fed whole, and again in pieces of 7 bytes that cut sequences and
    // characters anywhere, as reads do (not where broken UTF-8 is the point,
    // or a wide character fills the last column at a cut: see the README).
    QTest::addColumn<bool>("inPieces");
    // 43 characters against a screen of 30 columns and 6 rows, so one copy always wraps and a few
    // copies scroll.
    const QByteArray text("The quick brown fox jumps over the lazy dog");
    QTest::newRow("lines that wrap and scroll") << (text + text + "\r\n" + text + "\r\n").repeated(6) << true;
    QTest::newRow("coloured runs") << QByteArray("\x1b[1;31;44m" + text + "\x1b[0m plain " + text + "\x1b[7m" + text) << true;
    QTest::newRow("line drawing set, shifted in and out")
        << QByteArray("\x1b(0lqqqqqqqqqqqk\x1b(B after\r\n\x0eqqqqqqqqqqqq\x0f qqqqqqqqqq\x1b)0\x0eqqqqqqqqq\x0f") << true;
    // The line drawing set is put in the third slot. The single shift takes it for the next
    // character only, so one line and then plain q's, while the locking shift keeps it until the
    // shift back.
    QTest::newRow("single shift and locking shifts")
        << QByteArray("\x1b*0\x1bNqqqqqqqqqqq\x1bnqqqqqqqqqq\x1b(B\x0f" "abcdefghijk") << true;
    // Saves are made with either set in force and restored with the other, so a run of q's must
    // come out as letters or as lines according to the save and not to the latest choice.
    QTest::newRow("set saved and restored with the cursor")
        << QByteArray("\x1b" "7\x1b(0\x1b" "8qqqqqqqqqqq\x1b(0\x1b" "7\x1b(B\x1b" "8qqqqqqqqqqqq\x1b[sx\x1b(B\x1b[uqqqqqqqqqq") << true;
    // Thirteen characters go in before the twenty already there: 33 cells on a row of 30, so the
    // end of the old text is pushed off the row.
    QTest::newRow("insert mode") << QByteArray("0123456789abcdefghij\r\x1b[4hINSERTED TEXT\x1b[4l plain text again") << true;
    // After the CR the cursor moves one column right, onto the second half of the first wide
    // character. The run that follows must blank the first half and clear the marks it writes
    // over.
    QTest::newRow("overwriting wide characters and marks")
        << QByteArray("日本語のテキスト e\xcc\x81" "e\xcc\x81\r\x1b[1Cabcdefghijklmnopqrst") << true;
    QTest::newRow("a combining mark after a run") << QByteArray("abcdefghijklmne\xcc\x81 done and more") << true;
    QTest::newRow("a UTF-8 sequence cut by text")
        << QByteArray("ab\xc5" "abcdefghijklmn\xc5\x82" "abcdefghijkl ż\xc5\x1e\xcc\x81\r\x1b[1Cabcdefghijklmnopqrst"
                      "\r\n\xbf" "abcdefghijklmnop \xe6\x97\xa5\xe6\x97" "abcdefghijklmnop\x7f" "abcdefghijklmnop") << false;
    // 86 characters go to a single row, where those past column 30 replace one another in the last
    // cell.
    QTest::newRow("autowrap off") << QByteArray("\x1b[?7l") + text + text + QByteArray("\x1b[?7h\r\n") + text << true;
    // Rows are 16 cells wide between columns 5 and 20, so the run must wrap at the margin, long
    // before the edge of the screen.
    QTest::newRow("left and right margins")
        << QByteArray("\x1b[?69h\x1b[5;20s\x1b[1;5H") + text + QByteArray("\x1b[?69l\r\n") + text << true;
    QTest::newRow("double-width line") << QByteArray("\x1b#6") + text + QByteArray("\r\n") + text << true;
    QTest::newRow("origin mode in a region")
        << QByteArray("\x1b[3;5r\x1b[?6h\x1b[2;4H") + text + text + QByteArray("\x1b[?6l\x1b[r") + text << true;
    QTest::newRow("Polish, punctuation, box drawing, CJK, kana, Hangul and fullwidth forms")
        << QByteArray("Zażółć gęślą jaźń — „źdźbło” … ĄąŁł©«»±·×÷ ÀÿĀſƀɏʯ˿ Жж ‐–—‘’“”•…‧ ─│┌┐└┘├┤┬┴┼═║╔▀▄█░▒▓▔▕▖▟ "
                      "、。「」〃〩 ぁゖ゠ァヺー・ヿ 一丁龥鿿 ！～｠ 가힣 日本語のテキストと中文字符混合，終端機の幅広い文字を試験する。 "
                      "\x1b[41m日本語のテキスト\x1b[0m 日本語のテキストと中文字符混合\r\n").repeated(3) << false;
    // With 28 letters before it the first wide character fills the last two columns exactly. With
    // 27, one column is left after it, too little for the next, which has to go to the following
    // row.
    QTest::newRow("wide characters at the last columns")
        << QByteArray("abcdefghijklmnopqrstuvwxyzab日本語\r\nabcdefghijklmnopqrstuvwxyza日本語のテキスト") << true;
    // The reset comes while the line drawing set and insert mode are on. The text after it must be
    // plain and overwrite, so whatever the short way remembers of either has to be forgotten as
    // well.
    QTest::newRow("full reset") << QByteArray("\x1b(0\x1b[4hqqqqqqqqqq\x1b" "c") + text << true;
    // Frames drawn with cursor moves, erasing and colours, as Claude Code
    // draws its prompt box and spinner (the whole frame at once, and only
    // the changed cells), and what must not take the short way in them.
    QByteArray frames;
    for (int frame = 0; frame < 3; ++frame) {
        const QByteArray n = QByteArray::number(frame);
        // One corner, 27 lines and another corner: 29 columns, one short of the screen's edge, so
        // drawing the frame leaves no wrap waiting.
        frames += "\x1b[?2026h\x1b[H\x1b[1;1H\x1b[2K\x1b[38;5;174m╭" + QByteArray("─").repeated(27) + "╮\x1b[0m";
        for (int row = 2; row < 5; ++row)
            frames += "\x1b[" + QByteArray::number(row) + ";1H\x1b[2K\x1b[38;5;174m│\x1b[0m \x1b[1m⏺\x1b[0m \x1b[2mline " + n
                + "\x1b[0m \x1b[48;5;237m zażółć 日本 \x1b[0m\x1b[" + QByteArray::number(row) + ";29H\x1b[38;5;174m│\x1b[0m";
        frames += "\x1b[6;1H\x1b[38;5;174m✻ Pracuję… (" + n + "s)\x1b[0m\x1b[?2026l\x1b]0;◐ Claude Code\x07";
        // The redraw of single cells: short words between relative moves, jumps to a column,
        // colour changes and erasing, with no full row written.
        frames += "\x1b[H\r\x1b[2C\x1b[1Bword\x1b[9Gother\x1b[38;2;215;119;87m✢\x1b[3Gtext\x1b[39m\x1b[K\r\x1b[1B\x1b[3C"
                  "more\x1b[1K\x1b[2A\x1b[5Dback\x1b[38;2;153;153;153m(" + n + "s · ↓ 12 tokens)\x1b[39m\x1b[6;1H\x1b[4;3H";
    }
    QTest::newRow("frames redrawn in place") << frames << true;
    QTest::newRow("frames on the alternate screen") << QByteArray("\x1b[?1049h") + frames + QByteArray("\x1b[?1049l") << true;
    // Counts of 99 have to stop at the edge or at the region's, and counts or positions of 0 act
    // as 1.
    QTest::newRow("cursor moves clamped at the edges and in a scroll region")
        << QByteArray("\x1b[2;4r\x1b[H\x1b[99Babc\x1b[99Cx\x1b[99Ddef\x1b[99A\x1b[0;0Hghi\x1b[5;99fjkl\x1b[0Gmno\x1b[r"
                      "\x1b[3;3Hpq\x1b[Ar\x1b[Bs\x1b[Ct\x1b[Du\x1b[0Av\x1b[K") << true;
    // From column 25 six letters fit and four go to the next row, in the middle of a frame that
    // places its other texts by position. In row 4 the second wide character does not fit any more
    // and wraps in the same way.
    QTest::newRow("text reaching the last column in a frame")
        << QByteArray("\x1b[1;25Habcdefghij\x1b[3;1Hxyz\x1b[K\x1b[4;28H日本\x1b[5;1Hq\x1b[K\x1b[5;29Hé\x1b[6;1Hr\x1b[K") << true;
    // A character in the last column leaves the cursor waiting to wrap. An erase and then more
    // text follow, so the waiting state must be carried into the short way and out of it alike.
    QTest::newRow("a wrap waiting when a frame begins")
        << QByteArray("\x1b[1;29H日\x1b[Kxy\x1b[2;1Hz\x1b[2;30Hq\x1b[Kab\x1b[5;1Hc\x1b[K") << true;
    // Among the valid settings are some that are cut short or out of range, such as 38;5;300 and
    // 38;2;1;2. Both paths must end up with the same pen after them.
    QTest::newRow("colours and attributes of every kind in frames")
        << QByteArray("\x1b[1;1H\x1b[1;2;3;4;5;7;9mA\x1b[21;22;23mB\x1b[24;25;27;28;29mC\x1b[31;42mD\x1b[38;5;200;48;2;1;2;3mE"
                      "\x1b[39;49;91;102mF\x1b[0mG\x1b[2mH\x1b[mI\x1b[38;5;300mJ\x1b[38:5:1mK\x1b[6mL\x1b[2;8mM\x1b[0mN\x1b[2;1H"
                      "\x1b[2mO\x1b[1mP\x1b[22mQ\x1b[2;3mR\x1b[0;2mS\x1b[;1mT\x1b[38;2;1;2mU\x1b[48;5mV\x1b[0m\x1b[3;1HW\x1b[4;1H") << true;
    QTest::newRow("a frame too small to draw our way, dim inside")
        << QByteArray("ab\x1b[2mcd\r\nef\x1b[22m\x1b[1;1Hgh\r\nij\x1b[2mkl\x1b[0m\r\n") << true;
    // The marks follow a cursor move, so the character they join is not the last one written but
    // the one the cursor now stands beside.
    QTest::newRow("a combining mark after a frame")
        << QByteArray("\x1b[1;1Habcd\x1b[1;10Hxe\x1b[1;3H\xcc\x81 after\x1b[2;1Hxy\x1b[2;5Hz\x1b[2;3H\xcc\x81\x1b[3;1Hq") << true;
    // Marks among a run's characters: on letters, two and more on one (past
    // the most a cell keeps), on a blank (dropped, and REP then repeats
    // nothing), before REP, and at the last columns, where a wrap waits.
    QTest::newRow("combining marks among text")
        << QByteArray("e\xcc\x81o\xcc\x88u\xcc\xa3 a\xcc\x8a\xcc\x81 q\xcc\x81\xcc\x82\xcc\x83\xcc\x84\xcc\x85\xcc\x86\xcc\x87"
                      " नमस्ते \xcc\x81 b\xcc\x81\x1b[3b \xcc\x81\x1b[2b\r\n").repeated(4)
            + QByteArray("abcdefghijklmnopqrstuvwxyz\xcc\x81" "a\xcc\x81" "b\xcc\x81" "c\xcc\x81" "d\xcc\x81\xcc\x82" "e\xcc\x81 日\xcc\x81本") << true;
    // Runs that wrap at the last column (the screen is 30 wide): over
    // several rows and scrolling into the scroll-back at the bottom, wide
    // characters that fill or do not fit at the row's end, marks on the last
    // column's character, REP after a wrap waits, and a scroll region.
    const QByteArray alphabet("abcdefghijklmnopqrstuvwxyz0123");
    // The alphabet is exactly one row of 30, so a run made of it ends with a wrap waiting. The
    // capitals with their digits are 35, one row and five cells more.
    QTest::newRow("runs wrapping over rows and scrolling")
        << (alphabet + alphabet + "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678" + "\r\n" + alphabet + "\r\n" + alphabet + "x").repeated(4) << true;
    QTest::newRow("wide characters at the wrap")
        << QByteArray("abcdefghijklmnopqrstuvwxyzab日本語のテキストと中文字符混合，終端機の幅広い文字を試験する。\r\n"
                      "abcdefghijklmnopqrstuvwxyza日本語のテキスト\r\n日本語のテキストと中文字符混合，終端機の幅広い文字を試験する。") << true;
    // The e is the 30th character. Its marks arrive while the wrap is waiting and must join the e
    // in the last column, not start the next row. In the last part x and 29 repeats fill the row
    // in the same way.
    QTest::newRow("marks on the last column before and after a wrap")
        << QByteArray("abcdefghijklmnopqrstuvwxyzabce\xcc\x81\xcc\x82" "fgh\r\nabcdefghijklmnopqrstuvwxyzab日\xcc\x81本"
                      "\r\nabcdefghijklmnopqrstuvwxyzabc\xcc\x81" "d\xcc\x81\r\nx\x1b[29b\xcc\x81\r\nyz") << true;
    // The repeats begin while a wrap waits, so the first copy opens a new row. The 200 at the end
    // are more than six rows of 30 and scroll the whole screen.
    QTest::newRow("REP after a run that wrapped")
        << alphabet + QByteArray("\x1b[5bq\r\nabcdefghijklmnopqrstuvwxyzab日\x1b[3b\r\n") + alphabet + QByteArray("e\xcc\x81\x1b[40b")
            + alphabet + QByteArray("\x1b[200b") << true;
    // Five full rows run through a region of three, so lines leave it at its top. Later the cursor
    // stands on row 6 below a region that ends at row 5, where a wrap must not scroll the region.
    QTest::newRow("runs wrapping in a scroll region")
        << QByteArray("\x1b[2;4r\x1b[3;1H") + alphabet.repeated(5) + QByteArray("abc\x1b[r\x1b[6;1H") + alphabet.repeated(3)
            + QByteArray("\x1b[2;5r\x1b[6;1H") + alphabet.repeated(2) + "xyz" << true;
    // Characters past the blocks measured inline go into the run by the
    // width table: emoji and symbols (wide and narrow, at the row's end
    // too), scripts with marks of their own, zero-width characters, and
    // marks of a run that land left of marks an earlier write left.
    QTest::newRow("emoji, symbols and Devanagari in runs")
        << QByteArray("ok \xf0\x9f\x98\x80 go \xf0\x9f\x9a\x80 \xe2\x9c\x85 \xe2\x8f\xba \xe2\x9c\xbb x \xe2\x9d\xaf "
                      "\xe0\xa4\xa8\xe0\xa4\xae\xe0\xa4\xb8\xe0\xa5\x8d\xe0\xa4\xa4\xe0\xa5\x87 a\xe2\x80\x8b" "b\xe2\x80\x8d"
                      "\xf0\x9f\x91\x8d\xf0\x9f\x8e\x89\r\n").repeated(5)
            + QByteArray("abcdefghijklmnopqrstuvwxyzab\xf0\x9f\x98\x80\xf0\x9f\x98\x80\r\nabcdefghijklmnopqrstuvwxyza"
                         "\xf0\x9f\x98\x80\xe2\x9c\x85\x1b[2b\r\n\xf0\x9f\x98\x80\xcc\x81\x1b[3b")
        << true;
    // Later marks go to columns left of those that already have some, so the row's list of marks
    // has to take entries in the middle and still belong to the right cells.
    QTest::newRow("marks of a run left of marks already in the row")
        << QByteArray("\x1b[1;20Hq\xcc\x81\xcc\x82 r\xcc\x83\x1b[1;1Habc\xcc\x81" "d\xcc\x82\xcc\x83 e\xcc\x84\x1b[1;22H"
                      "\xcc\x85\x1b[2;25Hz\xcc\x81\x1b[2;1Hx\xcc\x81\xcc\x82\xcc\x83\xcc\x84\xcc\x85\xcc\x86 \xcc\x81y\xcc\x81")
        << true;
    QTest::newRow("symbols measured one at a time in frames")
        << QByteArray("\x1b[1;1H⏺ ✻ ❯ ◐ ⎿ 😀 x\x1b[2;1H\x1b[1m▐▛███▜▌\x1b[0m \x1b[2;20H✢\x1b[3;1H\xe2\x80\x8b\x1b[3;5Hé\x1b[K") << true;
}

// Compares a terminal on the general path with one free to take the short way, over every line
// from the oldest in the scroll-back to the end of the screen.
void TerminalCoreTest::textRunsLandAsTheGeneralPath()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, inPieces);
    TerminalCore single(6, 30);
    // With direct text off, this terminal takes the general path and sets the expected result. It
    // is fed the stream whole, also for the comparison with the pieces.
    single.setDirectText(false);
    feed(single, bytes);
    // The first pass feeds everything at once, the second 7 bytes at a time. A row not meant for
    // pieces gives the full size twice and simply runs the same feed again.
    for (const qsizetype piece : {bytes.size(), inPieces ? qsizetype(7) : bytes.size()}) {
        TerminalCore whole(6, 30);
        for (qsizetype at = 0; at < bytes.size(); at += piece)
            feed(whole, bytes.mid(at, piece));
        // Equal first lines mean that equally many lines have been evicted, so the same line
        // number means the same line on both sides below.
        QCOMPARE(whole.firstLine(), single.firstLine());
        QCOMPARE(whole.cursor().line, single.cursor().line);
        QCOMPARE(whole.cursor().column, single.cursor().column);
        std::vector<TerminalCell> cells, expectedCells;
        std::vector<char32_t> marks, expectedMarks;
        for (std::int64_t line = single.firstLine(); line < single.endLine(); ++line) {
            whole.lineCells(line, cells, marks);
            single.lineCells(line, expectedCells, expectedMarks);
            QVERIFY2(cells == expectedCells && marks == expectedMarks,
                     qPrintable(QStringLiteral("pieces of %1, line %2: \"%3\", expected \"%4\"")
                                    .arg(piece).arg(line).arg(whole.lineText(line), single.lineText(line))));
            // The wrap mark is not visible in the cells, but joined text and reflow depend on it.
            QCOMPARE(whole.lineWraps(line), single.lineWraps(line));
        }
    }
}


namespace {

// A stream of the pieces full-screen programs write, drawn from a seed: text
// of every width, cursor moves in and out of range, erasing, colours and
// attributes, margins, modes, character sets, saved cursors, screens and
// synchronized output, mixed so that runs taking the short way meet every
// state the emulation may be in.
QByteArray randomStream(quint32 seed)
{
    // The same seed gives the same stream on every run, so the seed in a failure message is enough
    // to repeat it.
    std::mt19937 random(seed);
    // Gives 0 to count - 1, while number below includes its upper limit. The slight unevenness of
    // the remainder does not matter here, but count must not be 0.
    const auto pick = [&random](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
    const auto number = [&](int upTo) { return QByteArray::number(pick(upTo + 1)); };
    static const char* const texts[] = {"The quick brown fox", "ab", "x", "Zażółć gęślą", "日本語のテキスト", "e\xcc\x81",
                                        "─│┌┐└┘", "⏺ ✻ ❯ ◐ ⎿", "😀", "\xe2\x80\x8b", "qqqq", "abcdefghijklmnopqrstuvwxyz0123"};
    // The empty entry makes a sequence without parameters, which resets the pen as 0 does. Some
    // entries are incomplete or out of range on purpose.
    static const char* const sgrs[] = {"0", "", "1", "2", "3", "4", "5", "7", "8", "9", "21", "22", "23", "24", "27", "28",
                                       "31", "42", "39", "49", "91", "102", "38;5;174", "48;5;237", "38;2;215;119;87",
                                       "48;2;1;2;3", "1;31;44", "2;3", "38:5:1", "38;5;300", "38;2;1;2", "0;2", ";1"};
    static const char* const others[] = {"\r", "\n", "\r\n", "\b", "\t", "\x1b[4h", "\x1b[4l", "\x1b[?7l", "\x1b[?7h",
                                         "\x1b[?6h", "\x1b[?6l", "\x1b(0", "\x1b(B", "\x0e", "\x0f", "\x1b)0", "\x1b" "7",
                                         "\x1b" "8", "\x1b[s", "\x1b[u", "\x1b[?1049h", "\x1b[?1049l", "\x1b[?2026h",
                                         "\x1b[?2026l", "\x1b[r", "\x1b]0;◐ Claude Code\x07", "\x1bM", "\x1b" "D",
                                         "\x1b[?69h", "\x1b[?69l", "\x1b[2J", "\x1b[J", "\x1b[1J", "\x1b[3@", "\x1b[2P",
                                         "\x1b[L", "\x1b[M", "\x1b[2X", "\x1b#6", "\x1b#5", "\x1b[2;3;4;28;4$r",
                                         "\x1b[1;1;6;30;7$t"};
    QByteArray bytes;
    for (int step = 0; step < 300; ++step) {
        // The cases set the mix: of ten steps about three write text, two change the pen, and one
        // each moves to a position, moves relatively, erases in the row, sets margins or takes
        // something from the list of others.
        switch (pick(10)) {
        case 0:
        case 1:
        case 2:
            bytes += texts[pick(std::size(texts))];
            break;
        case 3:
            // Rows go from 0 to 8 and columns from 0 to 33 on a screen of 6 by 30, so positions
            // beyond both ends come up as well.
            bytes += "\x1b[" + number(8) + ";" + number(33) + (pick(2) ? "H" : "f");
            break;
        case 4:
            // One time in three the count is left out, and otherwise it may be 0 or more than the
            // screen holds, which must be read the same way on both paths.
            bytes += "\x1b[" + (pick(3) ? number(40) : QByteArray()) + "ABCDGd"[pick(6)];
            break;
        case 5:
            bytes += "\x1b[" + (pick(4) ? number(2) : QByteArray()) + "K";
            break;
        case 6:
        case 7:
            bytes += QByteArray("\x1b[") + sgrs[pick(std::size(sgrs))] + "m";
            break;
        case 8:
            // The two numbers are independent, so the first is often not less than the second, and
            // such margins must be refused alike. The form with s depends on the left and right
            // margin mode, which the other sequences switch on and off.
            bytes += "\x1b[" + number(7) + ";" + number(7) + (pick(3) ? "r" : "s");
            break;
        default:
            bytes += others[pick(std::size(others))];
            break;
        }
    }
    return bytes;
}

// Feeds the stream in pieces cut where the seed says, through both paths.
void feedInPieces(TerminalCore& core, const QByteArray& bytes, quint32 seed)
{
    // The seed is changed so that the cuts do not follow the same numbers as the stream itself.
    // Two terminals given the same seed are cut at the same places.
    std::mt19937 random(seed ^ 0x9e3779b9u);
    for (qsizetype at = 0; at < bytes.size();) {
        // Pieces have 1 to 64 bytes, never 0, so the loop always ends. A cut may fall inside a
        // sequence or a character of several bytes; the last piece is shortened by mid.
        const qsizetype piece = 1 + static_cast<qsizetype>(random() % 64);
        feed(core, bytes.mid(at, piece));
        at += piece;
    }
}

} // namespace

void TerminalCoreTest::randomStreamsLandAsTheGeneralPath()
{
    for (quint32 seed = 1; seed <= 300; ++seed) {
        const QByteArray bytes = randomStream(seed);
        for (const bool inPieces : {false, true}) {
            TerminalCore direct(6, 30);
            TerminalCore single(6, 30);
            single.setDirectText(false);
            // Both terminals get the same cuts, unlike in the test above, where the general path
            // is fed the stream whole. A difference therefore comes from the path taken and not
            // from the cuts.
            if (inPieces) {
                feedInPieces(direct, bytes, seed);
                feedInPieces(single, bytes, seed);
            } else {
                feed(direct, bytes);
                feed(single, bytes);
            }
            // What comes after must land the same too: the pen and cursor
            // the short way left are the ones the general path goes on with.
            feed(direct, "\x1b[4hZ\x1b[4lY日");
            feed(single, "\x1b[4hZ\x1b[4lY日");
            // Names the seed and the way of feeding, which is all that is needed to run a failing
            // stream again.
            const QString where = QStringLiteral("seed %1%2").arg(seed).arg(inPieces ? QStringLiteral(", in pieces") : QString());
            // Checked before the cells, because the loop below takes its line numbers from one
            // terminal and uses them on the other.
            QVERIFY2(direct.firstLine() == single.firstLine() && direct.endLine() == single.endLine(), qPrintable(where));
            QVERIFY2(direct.cursor().line == single.cursor().line && direct.cursor().column == single.cursor().column,
                     qPrintable(where));
            // Erasing and scrolling skip the cells a row's blank tail says
            // are empty: they must be.
            for (const TerminalCore* core : {&direct, &single})
                for (int row = 0; row < core->rows(); ++row) {
                    // From the column blankTail gives to the row's end, cells must equal a default
                    // one, colours included. A tail that begins too early would make an erase
                    // leave old cells behind.
                    const TerminalScreen::Row& screenRow = core->screen().rowAt(row);
                    for (int column = screenRow.blankTail(); column < core->columns(); ++column)
                        QVERIFY2(screenRow.cells[static_cast<std::size_t>(column)] == TerminalCell{},
                                 qPrintable(QStringLiteral("%1, row %2, column %3 in the blank tail").arg(where).arg(row).arg(column)));
                }
            std::vector<TerminalCell> cells, expectedCells;
            std::vector<char32_t> marks, expectedMarks;
            for (std::int64_t line = single.firstLine(); line < single.endLine(); ++line) {
                direct.lineCells(line, cells, marks);
                single.lineCells(line, expectedCells, expectedMarks);
                // A wrap is inferred from the glyphs the emulation writes, and
                // a read that ends at the last column can still change what
                // is inferred (known, not yet matched), so wraps are compared
                // for whole streams.
                QVERIFY2(cells == expectedCells && marks == expectedMarks
                             && (inPieces || direct.lineWraps(line) == single.lineWraps(line)),
                         qPrintable(QStringLiteral("%1, line %2: \"%3\", expected \"%4\"")
                                        .arg(where)
                                        .arg(line)
                                        .arg(direct.lineText(line), single.lineText(line))));
            }
        }
    }
}

namespace {

// What xterm 379 (80×25, -ti 525, window operations allowed, 6×13 cells,
// its default colours) answered to each input after a full reset: the
// cursor's place after each family's moves (CPR), the reports, and the
// checksums that read the screen back. Where the terminal answers otherwise
// on purpose it is not here but in replies_data (DA1, DECID, DECSCL's
// level, the locator, mode 35).
struct XtermAnswer {
    // Raw bytes, fed to a fresh terminal for each row, so rows do not build on one another and
    // their order does not matter.
    QByteArray input;
    // All the bytes written back, joined when the input asks several questions.
    QByteArray answer;
};
// The answers ending in a checksum can be worked out by hand: codes and attribute weights are
// added and the sum is taken from 0x10000. A is 0x41, giving FFBF; bold adds 0x80, giving FF3F; A
// and B are 0x83, giving FF7D; a blank is 0x20, giving FFE0. Sizes follow the same way from the
// cell: 25 × 13 = 325 and 80 × 6 = 480.
const XtermAnswer kXtermAnswers[] = {
        {QByteArray("\x1b[18t"), QByteArray("\x1b[8;25;80t")},
        {QByteArray("\x1b[14t"), QByteArray("\x1b[4;325;480t")},
        {QByteArray("\x1b[16t"), QByteArray("\x1b[6;13;6t")},
        {QByteArray("\x1b[2$p"), QByteArray("\x1b[2;2$y")},
        {QByteArray("\x1b[4$p"), QByteArray("\x1b[4;2$y")},
        {QByteArray("\x1b[12$p"), QByteArray("\x1b[12;1$y")},
        {QByteArray("\x1b[20$p"), QByteArray("\x1b[20;2$y")},
        {QByteArray("\x1b[1$p"), QByteArray("\x1b[1;4$y")},
        {QByteArray("\x1b[3$p"), QByteArray("\x1b[3;2$y")},
        {QByteArray("\x1b[99$p"), QByteArray("\x1b[99;0$y")},
        {QByteArray("\x1b[4h\x1b[4$p"), QByteArray("\x1b[4;1$y")},
        {QByteArray("\x1b[?1049$p"), QByteArray("\x1b[?1049;2$y")},
        {QByteArray("\x1b[?3$p"), QByteArray("\x1b[?3;2$y")},
        {QByteArray("\x1b[?4$p"), QByteArray("\x1b[?4;2$y")},
        {QByteArray("\x1b[?18$p"), QByteArray("\x1b[?18;2$y")},
        {QByteArray("\x1b[?19$p"), QByteArray("\x1b[?19;2$y")},
        {QByteArray("\x1b[?42$p"), QByteArray("\x1b[?42;2$y")},
        {QByteArray("\x1b[?66$p"), QByteArray("\x1b[?66;2$y")},
        {QByteArray("\x1b[?67$p"), QByteArray("\x1b[?67;2$y")},
        {QByteArray("\x1b[?95$p"), QByteArray("\x1b[?95;2$y")},
        {QByteArray("\x1b[?45$p"), QByteArray("\x1b[?45;2$y")},
        {QByteArray("\x1b[?2004$p"), QByteArray("\x1b[?2004;2$y")},
        {QByteArray("\x1b[?9999$p"), QByteArray("\x1b[?9999;0$y")},
        {QByteArray("\x1b[?7$p"), QByteArray("\x1b[?7;1$y")},
        {QByteArray("\x1b[?1$p"), QByteArray("\x1b[?1;2$y")},
        {QByteArray("\x1b[?1047$p"), QByteArray("\x1b[?1047;2$y")},
        {QByteArray("\x1b[?1048$p"), QByteArray("\x1b[?1048;1$y")},
        {QByteArray("\x1b[?47$p"), QByteArray("\x1b[?47;2$y")},
        {QByteArray("\x1b[?69$p"), QByteArray("\x1b[?69;2$y")},
        {QByteArray("\x1b[?2$p"), QByteArray("\x1b[?2;1$y")},
        {QByteArray("\x1b[?40$p"), QByteArray("\x1b[?40;2$y")},
        {QByteArray("\x1b[?12$p"), QByteArray("\x1b[?12;2$y")},
        {QByteArray("\x1b[?1006$p"), QByteArray("\x1b[?1006;2$y")},
        {QByteArray("\x1b[?1000$p"), QByteArray("\x1b[?1000;2$y")},
        {QByteArray("\x1b[?1004$p"), QByteArray("\x1b[?1004;2$y")},
        {QByteArray("\x1b[?15n"), QByteArray("\x1b[?13n")},
        {QByteArray("\x1b[?25n"), QByteArray("\x1b[?20n")},
        {QByteArray("\x1b[?26n"), QByteArray("\x1b[?27;1;0;0n")},
        {QByteArray("\x1b[?56n"), QByteArray("\x1b[?57;0n")},
        {QByteArray("\x1b[?62n"), QByteArray("\x1b[0000*{")},
        {QByteArray("\x1b[?63;1n"), QByteArray("\x1bP1!~0000\x1b\\")},
        {QByteArray("\x1b[?75n"), QByteArray("\x1b[?70n")},
        {QByteArray("\x1b[?85n"), QByteArray("\x1b[?83n")},
        {QByteArray("\x1b[5n"), QByteArray("\x1b[0n")},
        {QByteArray("\x1b[?5n"), QByteArray("\x1b[?0n")},
        {QByteArray("\x1b[?6n"), QByteArray("\x1b[?1;1;1R")},
        {QByteArray("\x1b]4;1;?\x1b\\"), QByteArray("\x1b]4;1;rgb:cdcd/0000/0000\x1b\\")},
        {QByteArray("\x1b]4;1;?\x07"), QByteArray("\x1b]4;1;rgb:cdcd/0000/0000\x07")},
        {QByteArray("\x1b]10;?\x1b\\"), QByteArray("\x1b]10;rgb:0000/0000/0000\x1b\\")},
        {QByteArray("\x1b]11;?\x1b\\"), QByteArray("\x1b]11;rgb:ffff/ffff/ffff\x1b\\")},
        {QByteArray("\x1b]10;?;?\x1b\\"), QByteArray("\x1b]10;rgb:0000/0000/0000\x1b\\\x1b]11;rgb:ffff/ffff/ffff\x1b\\")},
        {QByteArray("\x1b]4;1;?;2;?\x1b\\"), QByteArray("\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1b]4;2;rgb:0000/cdcd/0000\x1b\\")},
        {QByteArray("\x1b]4;200;?\x07"), QByteArray("\x1b]4;200;rgb:ffff/0000/d7d7\x07")},
        {QByteArray("\x1b]4;1;#102030\x07\x1b]4;1;?\x07\x1b]104;1\x07\x1b]4;1;?\x07"), QByteArray("\x1b]4;1;rgb:1010/2020/3030\x07\x1b]4;1;rgb:cdcd/0000/0000\x07")},
        {QByteArray("\x1b]10;#102030\x07\x1b]10;?\x07\x1b]110\x07\x1b]10;?\x07"), QByteArray("\x1b]10;rgb:1010/2020/3030\x07\x1b]10;rgb:0000/0000/0000\x07")},
        {QByteArray("\x1bP$qm\x1b\\"), QByteArray("\x1bP1$r0m\x1b\\")},
        {QByteArray("\x1b[21;38;5;100;48;2;1;2;3m\x1bP$qm\x1b\\"), QByteArray("\x1bP1$r0;21;38:5:100;48:2::1:2:3m\x1b\\")},
        {QByteArray("\x1b[91;101m\x1bP$qm\x1b\\"), QByteArray("\x1bP1$r0;91;101m\x1b\\")},
        {QByteArray("\x1bP$qr\x1b\\"), QByteArray("\x1bP1$r1;25r\x1b\\")},
        {QByteArray("\x1bP$qx\x1b\\"), QByteArray("\x1bP0$r\x1b\\")},
        {QByteArray("\x1bP$qs\x1b\\"), QByteArray("\x1bP1$r1;80s\x1b\\")},
        {QByteArray("\x1b G\x1b[6n"), QByteArray("\x9b" "1;1R")},
        {QByteArray("\x1b G\x1bP$qm\x1b\\"), QByteArray("\x90" "1$r0m\x9c")},
        {QByteArray("\x1b G\x1b[?6h\x1b[6n"), QByteArray("\x9b" "1;1R")},
        {QByteArray("\x1b G\x1b[!p\x1b[6n"), QByteArray("\x9b" "1;1R")},
        {QByteArray("\x1b G\x1b]10;?\x07"), QByteArray("\x9d" "10;rgb:0000/0000/0000\x07")},
        {QByteArray("\x1b[2;4r\x1b[3;1H\x1b[99B\x1b[6n"), QByteArray("\x1b[4;1R")},
        {QByteArray("\x1b[2;4r\x1b[3;1H\x1b[99A\x1b[6n"), QByteArray("\x1b[2;1R")},
        {QByteArray("\x1b[2;4r\x1b[3;5H\x1b[99E\x1b[6n"), QByteArray("\x1b[4;1R")},
        {QByteArray("\x1b[2;4r\x1b[3;5H\x1b[99F\x1b[6n"), QByteArray("\x1b[2;1R")},
        {QByteArray("\x1b[2;4r\x1b[6;1H\x1b[99A\x1b[6n"), QByteArray("\x1b[2;1R")},
        {QByteArray("\x1b[2;4r\x1b[1;1H\x1b[99B\x1b[6n"), QByteArray("\x1b[4;1R")},
        {QByteArray("\x1b[2;4r\x1b[3;1H\x1b[99e\x1b[6n"), QByteArray("\x1b[25;1R")},
        {QByteArray("\x1b[2;4r\x1b[4;1H\x1b[B\x1b[6n"), QByteArray("\x1b[4;1R")},
        {QByteArray("\x1b[2;4r\x1b[10;1H\x1b[99B\x1b[6n"), QByteArray("\x1b[25;1R")},
        {QByteArray("\x1b[?69h\x1b[5;10s\x1b[1;7H\x0d\x1b[6n"), QByteArray("\x1b[1;5R")},
        {QByteArray("\x1b[?69h\x1b[5;10s\x1b[1;7H\x1b[99C\x1b[6n"), QByteArray("\x1b[1;10R")},
        {QByteArray("\x1b[?69h\x1b[5;10s\x1b[1;7H\x1b[99D\x1b[6n"), QByteArray("\x1b[1;5R")},
        {QByteArray("\x1b[?69h\x1b[5;10s\x1b[1;2H\x0d\x1b[6n"), QByteArray("\x1b[1;1R")},
        {QByteArray("\x1b[?69h\x1b[5;10s\x1b[1;12H\x1b[99D\x1b[6n"), QByteArray("\x1b[1;5R")},
        {QByteArray("\x1b[?69h\x1b[5;10s\x1b[1;12H\x0d\x1b[6n"), QByteArray("\x1b[1;5R")},
        {QByteArray("\x1b[6;11r\x1b[?69h\x1b[5;10s\x1b[?6h\x1b[2`\x1b[6n"), QByteArray("\x1b[1;2R")},
        {QByteArray("\x1b[?69h\x1b[5;10s\x1b[1;5H\x08\x1b[6n"), QByteArray("\x1b[1;5R")},
        {QByteArray("\x1b[?69h\x1b[5;10s\x1b[1;7H\x09\x09\x1b[6n"), QByteArray("\x1b[1;10R")},
        {QByteArray("\x1b[?69h\x1b[5;10s\x1b[1;2H\x09\x1b[6n"), QByteArray("\x1b[1;9R")},
        {QByteArray("\x1b[?69h\x1b[5;10s\x1b[1;7Habcdefgh\x1b[6n"), QByteArray("\x1b[2;9R")},
        {QByteArray("\x1b[?7l\x1b[?69h\x1b[5;10s\x1b[1;7Habcdefgh\x1b[6n"), QByteArray("\x1b[1;10R")},
        {QByteArray("\x1b[?69h\x1b[5;10s\x1b[2;7H\x1b" "E\x1b[6n"), QByteArray("\x1b[3;5R")},
        {QByteArray("\x1b[?69h\x1b[5;10s\x1b[2;7H\x1b" "6\x1b[6n"), QByteArray("\x1b[2;6R")},
        {QByteArray("\x1b[?69h\x1b[5;10s\x1b[2;5H\x1b" "6\x1b[6n"), QByteArray("\x1b[2;5R")},
        {QByteArray("\x1b[?69h\x1b[5;10s\x1b[2;10H\x1b" "9\x1b[6n"), QByteArray("\x1b[2;10R")},
        {QByteArray("\x1b[?69h\x1b[5;10s\x1b[2;8H\x1b" "9\x1b[6n"), QByteArray("\x1b[2;9R")},
        {QByteArray("\x1b[?69h\x1b[5;10s\x1b[?6h\x1b[2;3H\x1b" "7\x1b[?6l\x1b[1;1H\x1b" "8\x1b[6n"), QByteArray("\x1b[2;3R")},
        {QByteArray("\x1b[?69h\x1b[5;10s\x1b[1;10Habcd\x1b[6n"), QByteArray("\x1b[2;8R")},
        {QByteArray("\x1b[?69h\x1b[5;10s\x1b[1;10Ha\x1b[6n"), QByteArray("\x1b[1;10R")},
        {QByteArray("\x1b[?69h\x1b[5;10s\x1b[3;7H\x1b[E\x1b[6n"), QByteArray("\x1b[4;5R")},
        {QByteArray("\x1b[?69h\x1b[5;10s\x1b[4;4r\x1b[6n"), QByteArray("\x1b[1;1R")},
        {QByteArray("\x1b[?69h\x1b[10;5s\x1b[1;7H\x0d\x1b[6n"), QByteArray("\x1b[1;1R")},
        {QByteArray("\x1b[?69h\x1b[5;6s\x1b[1;7H\x0d\x1b[6n"), QByteArray("\x1b[1;5R")},
        {QByteArray("\x1b[?69h\x1b[5;10s\x1b[?69l\x1b[?69h\x1b[1;7H\x0d\x1b[6n"), QByteArray("\x1b[1;1R")},
        {QByteArray("\x1b[3;4r\x1b[!p\x1b[4;1H\x0d\x0a\x1b[6n"), QByteArray("\x1b[5;1R")},
        {QByteArray("\x1b[5;7H\x1b#8\x1b[6n"), QByteArray("\x1b[1;1R")},
        {QByteArray("\x1b[3;4r\x1b[5;7H\x1b#8\x1b[4;1H\x0d\x0a\x1b[6n"), QByteArray("\x1b[5;1R")},
        {QByteArray("\x1b[5;7H\x1b[s\x1b[1;1H\x1b[u\x1b[6n"), QByteArray("\x1b[5;7R")},
        {QByteArray("\x1b[?6h\x1b[3;10r\x1b[2;2H\x1b[s\x1b[?6l\x1b[1;1H\x1b[u\x1b[6n"), QByteArray("\x1b[2;2R")},
        {QByteArray("\x1b[?7l\x1b[?7s\x1b[?7h\x1b[?7r\x1b[?7$p"), QByteArray("\x1b[?7;2$y")},
        {QByteArray("\x1b[?1;7;2004s\x1b[?1h\x1b[?7l\x1b[?2004h\x1b[?1;7;2004r\x1b[?1$p\x1b[?7$p\x1b[?2004$p"), QByteArray("\x1b[?1;2$y\x1b[?7;1$y\x1b[?2004;2$y")},
        {QByteArray("\x1b[?6h\x1b[3;10r\x1b[!p\x1b[?6$p\x1b[6n"), QByteArray("\x1b[?6;2$y\x1b[3;1R")},
        {QByteArray("\x1b[?7l\x1b[!p\x1b[?7$p"), QByteArray("\x1b[?7;1$y")},
        {QByteArray("\x1b[?25l\x1b[!p\x1b[?25$p"), QByteArray("\x1b[?25;1$y")},
        {QByteArray("\x1b[4h\x1b[!p\x1b[4$p"), QByteArray("\x1b[4;2$y")},
        {QByteArray("\x1b[?1h\x1b[!p\x1b[?1$p"), QByteArray("\x1b[?1;2$y")},
        {QByteArray("\x1b[20h\x1b[!p\x1b[20$p"), QByteArray("\x1b[20;1$y")},
        {QByteArray("\x1b[?69h\x1b[5;10s\x1b[!p\x1b[?69$p\x1b[1;7H\x0d\x1b[6n"), QByteArray("\x1b[?69;2$y\x1b[1;1R")},
        {QByteArray("\x1b[5;7H\x1b" "7\x1b[!p\x1b[1;1H\x1b" "8\x1b[6n"), QByteArray("\x1b[1;1R")},
        {QByteArray("\x1b[?2004h\x1b[!p\x1b[?2004$p"), QByteArray("\x1b[?2004;1$y")},
        {QByteArray("\x1b[?1000h\x1b[!p\x1b[?1000$p"), QByteArray("\x1b[?1000;1$y")},
        {QByteArray("\x1b[5;5H\x1b[!p\x1b[6n"), QByteArray("\x1b[5;5R")},
        {QByteArray("\x1b[?7h\x1b[?45h\x1b[3;1H\x08\x1b[6n"), QByteArray("\x1b[2;80R")},
        {QByteArray("\x1b[?7h\x1b[?45h\x1b[1;1H\x08\x1b[6n"), QByteArray("\x1b[25;80R")},
        {QByteArray("\x1b[?7l\x1b[?45h\x1b[3;1H\x08\x1b[6n"), QByteArray("\x1b[3;1R")},
        {QByteArray("\x1b[?7h\x1b[?45h\x1b[3;1H\x1b[2D\x1b[6n"), QByteArray("\x1b[2;79R")},
        {QByteArray("\x1b[?7h\x1b[?45h\x1b[2;4r\x1b[2;1H\x08\x1b[6n"), QByteArray("\x1b[4;80R")},
        {QByteArray("\x1b[?7h\x1b[?45h\x1b[3;1H\x08\x08\x1b[6n"), QByteArray("\x1b[2;79R")},
        {QByteArray("\x1b[?7h\x1b[?45h\x1b[?69h\x1b[5;10s\x1b[3;5H\x08\x1b[6n"), QByteArray("\x1b[2;10R")},
        {QByteArray("\x1b[?7h\x1b[?45h\x1b[1;80Hx\x08\x1b[6n"), QByteArray("\x1b[1;80R")},
        {QByteArray("\x1b[?7h\x1b[?45h\x1b[1;80Hx\x08\x08\x1b[6n"), QByteArray("\x1b[1;79R")},
        {QByteArray("\x1b[?45h\x1b[!p\x1b[?45$p"), QByteArray("\x1b[?45;2$y")},
        {QByteArray("\x1b[?7h\x1b[?45h\x1b[3;1H\x1b[5D\x1b[6n"), QByteArray("\x1b[2;76R")},
        {QByteArray("A\x1b[1;1;1;1;1;1*y"), QByteArray("\x1bP1!~FFBF\x1b\\")},
        {QByteArray("AB\x1b[1;1;1;1;1;2*y"), QByteArray("\x1bP1!~FF7D\x1b\\")},
        {QByteArray("\x1b[1mA\x1b[1;1;1;1;1;1*y"), QByteArray("\x1bP1!~FF3F\x1b\\")},
        {QByteArray("\x1b[4mA\x1b[1;1;1;1;1;1*y"), QByteArray("\x1bP1!~FFAF\x1b\\")},
        {QByteArray("\x1b[7mA\x1b[1;1;1;1;1;1*y"), QByteArray("\x1bP1!~FF9F\x1b\\")},
        {QByteArray("\x1b[5mA\x1b[1;1;1;1;1;1*y"), QByteArray("\x1bP1!~FF7F\x1b\\")},
        {QByteArray("\x1b[31mA\x1b[1;1;1;1;1;1*y"), QByteArray("\x1bP1!~FFBF\x1b\\")},
        {QByteArray("\x1b[41mA\x1b[1;1;1;1;1;1*y"), QByteArray("\x1bP1!~FFBF\x1b\\")},
        {QByteArray("\x1b[2mA\x1b[1;1;1;1;1;1*y"), QByteArray("\x1bP1!~FFBF\x1b\\")},
        {QByteArray("\x1b[8mA\x1b[1;1;1;1;1;1*y"), QByteArray("\x1bP1!~FFE0\x1b\\")},
        {QByteArray("\x1b[9mA\x1b[1;1;1;1;1;1*y"), QByteArray("\x1bP1!~FFBF\x1b\\")},
        {QByteArray("\x1b[3mA\x1b[1;1;1;1;1;1*y"), QByteArray("\x1bP1!~FFBF\x1b\\")},
        {QByteArray("\xc3\xa9\x1b[1;1;1;1;1;1*y"), QByteArray("\x1bP1!~FF17\x1b\\")},
        {QByteArray("\xe4\xb8\x80\x1b[1;1;1;1;1;2*y"), QByteArray("\x1bP1!~FF01\x1b\\")},
        {QByteArray("\x1b[?6h\x1b[3;4rX\x1b[1;1;1;1;1;1*y"), QByteArray("\x1bP1!~FFA8\x1b\\")},
        {QByteArray("\x1b[1;31;42mA\x1b[1;1;1;1;1;1*y"), QByteArray("\x1bP1!~FF3F\x1b\\")},
        {QByteArray("\x1b[1;1;2;2;1;1*y"), QByteArray("\x1bP1!~0000\x1b\\")},
        {QByteArray("A\x08 \x1b[1;1;1;1;1;1*y"), QByteArray("\x1bP1!~FFE0\x1b\\")},        // DECSC and DECRC (and CSI s, CSI u) keep a wrap waiting at the last column.
        {QByteArray("\x1b[5;1H" "0000000000000000000000000000000000000000000000000000000000000000000000000000000" "A\x1b" "7\x1b[H\x1b" "8B\x1b[6n"), QByteArray("\x1b[6;2R")},
        {QByteArray("\x1b[5;1H" "0000000000000000000000000000000000000000000000000000000000000000000000000000000" "A\x1b[s\x1b[H\x1b[uB\x1b[6n"), QByteArray("\x1b[6;2R")},
        {QByteArray("\x1b[5;1H" "0000000000000000000000000000000000000000000000000000000000000000000000000000000" "A\x1b" "7\x1b[H\x1b" "8\x1b[6n"), QByteArray("\x1b[5;80R")},
        {QByteArray("\x1b[5;1H" "0000000000000000000000000000000000000000000000000000000000000000000000000000000" "A\x1b" "7\x1b[2;5HC\x1b" "8B\x1b[6n"), QByteArray("\x1b[6;2R")},
        // Mode 47 keeps the alternate screen's contents, 1047 clears them on
        // the way out, 1049 on the way in; RIS keeps them.
        {QByteArray("\x1b[?47hALT\x1b[?47l\x1b[?47h\x1b[1;1;1;1;1;3*y"), QByteArray("\x1bP1!~FF1F\x1b\\")},
        {QByteArray("\x1b[?47hALT\x1b[?47l\x1b[?1047h\x1b[1;1;1;1;1;3*y"), QByteArray("\x1bP1!~FF1F\x1b\\")},
        {QByteArray("\x1b[?1049hALT\x1b[?1049l\x1b[?47h\x1b[1;1;1;1;1;3*y"), QByteArray("\x1bP1!~FF1F\x1b\\")},
        {QByteArray("\x1b[?47hALT\x1b[?1047l\x1b[?47h\x1b[1;1;1;1;1;3*y"), QByteArray("\x1bP1!~FFE0\x1b\\")},
        {QByteArray("\x1b[?47hALT\x1b[?47l\x1b[?1049h\x1b[1;1;1;1;1;3*y"), QByteArray("\x1bP1!~FFE0\x1b\\")},
        {QByteArray("\x1b[?47hALT\x1b[?47l\x1b" "c\x1b[?47h\x1b[1;1;1;1;1;3*y"), QByteArray("\x1bP1!~FF1F\x1b\\")},
        {QByteArray("\x1b[?47hALT\x1b" "c\x1b[?47$p\x1b[?47h\x1b[1;1;1;1;1;3*y"), QByteArray("\x1b[?47;2$y\x1bP1!~FF1F\x1b\\")},
        // A rectangle with no character in it counts as one blank; blanks
        // beside characters add nothing.
        {QByteArray("\x1b[1;1;1;1;1;1*y"), QByteArray("\x1bP1!~FFE0\x1b\\")},
        {QByteArray("\x1b[1;1;1;2;2;2*y"), QByteArray("\x1bP1!~FFE0\x1b\\")},
        {QByteArray("\x1b[1;1;1;1;25;80*y"), QByteArray("\x1bP1!~FFE0\x1b\\")},
        {QByteArray("  \x1b[1;1;1;1;1;2*y"), QByteArray("\x1bP1!~FFC0\x1b\\")},
        {QByteArray("A \x1b[1;1;1;1;1;3*y"), QByteArray("\x1bP1!~FF9F\x1b\\")},
        {QByteArray("A\x1b[1;3HB\x1b[1;1;1;1;1;3*y"), QByteArray("\x1bP1!~FF7D\x1b\\")},
        {QByteArray("\x1b[1mA\x1b[2K\x1b[1;1;1;1;1;1*y"), QByteArray("\x1bP1!~FFE0\x1b\\")},
        {QByteArray("\x1b[7m\x1b[2K\x1b[1;1;1;1;1;1*y"), QByteArray("\x1bP1!~FFE0\x1b\\")},
        // DECRQM of modes kept only to be reported: what the program last set.
        {QByteArray("\x1b[2$p\x1b[12$p\x1b[?4$p\x1b[?18$p\x1b[?19$p\x1b[?42$p\x1b[?67$p"),
         QByteArray("\x1b[2;2$y\x1b[12;1$y\x1b[?4;2$y\x1b[?18;2$y\x1b[?19;2$y\x1b[?42;2$y\x1b[?67;2$y")},
        {QByteArray("\x1b[2;12h\x1b[?4;18;19;35;42;67h\x1b[2$p\x1b[12$p\x1b[?4$p\x1b[?18$p\x1b[?19$p\x1b[?35$p\x1b[?42$p\x1b[?67$p"),
         QByteArray("\x1b[2;1$y\x1b[12;1$y\x1b[?4;1$y\x1b[?18;1$y\x1b[?19;1$y\x1b[?35;1$y\x1b[?42;1$y\x1b[?67;1$y")},
        {QByteArray("\x1b[2h\x1b[12l\x1b[?4;18;19;42;67h\x1b[!p\x1b[2$p\x1b[12$p\x1b[?4$p"),
         QByteArray("\x1b[2;2$y\x1b[12;2$y\x1b[?4;1$y")},
        {QByteArray("\x1b[2h\x1b[12l\x1b[?4;18;19;42;67h\x1b" "c\x1b[2$p\x1b[12$p\x1b[?4$p\x1b[?18$p\x1b[?19$p\x1b[?42$p\x1b[?67$p"),
         QByteArray("\x1b[2;2$y\x1b[12;1$y\x1b[?4;2$y\x1b[?18;1$y\x1b[?19;1$y\x1b[?42;2$y\x1b[?67;2$y")},
        {QByteArray("\x1b[?4;18;42h\x1b[?4;18;42s\x1b[?4;18;42l\x1b[?4;18;42r\x1b[?4$p\x1b[?18$p\x1b[?42$p"),
         QByteArray("\x1b[?4;1$y\x1b[?18;1$y\x1b[?42;1$y")},
        // Window reports (the title never), DA3, the cursor's colour.
        {QByteArray("\x1b[11t"), QByteArray("\x1b[1t")},
        {QByteArray("\x1b[13t"), QByteArray("\x1b[3;0;0t")},
        {QByteArray("\x1b[13;2t"), QByteArray("\x1b[3;2;2t")},
        {QByteArray("\x1b[14t"), QByteArray("\x1b[4;325;480t")},
        {QByteArray("\x1b[14;2t"), QByteArray("\x1b[4;329;484t")},
        {QByteArray("\x1b[15t"), QByteArray("\x1b[5;1000;1600t")},
        {QByteArray("\x1b[16t"), QByteArray("\x1b[6;13;6t")},
        {QByteArray("\x1b[18t"), QByteArray("\x1b[8;25;80t")},
        {QByteArray("\x1b[19t"), QByteArray("\x1b[9;76;266t")},
        {QByteArray("\x1b[=c\x1b[=0c\x1b[=1c"), QByteArray("\x1bP!|00000000\x1b\\\x1bP!|00000000\x1b\\")},
        {QByteArray("\x1b]12;?\x07"), QByteArray("\x1b]12;rgb:0000/0000/0000\x07")},
        {QByteArray("\x1b]12;?\x1b\\"), QByteArray("\x1b]12;rgb:0000/0000/0000\x1b\\")},
        {QByteArray("\x1b]12;#102030\x07\x1b]12;?\x07\x1b]112\x07\x1b]12;?\x07"),
         QByteArray("\x1b]12;rgb:1010/2020/3030\x07\x1b]12;rgb:0000/0000/0000\x07")},
        {QByteArray("\x1b]10;#111;#222;#333\x07\x1b]12;?\x07"), QByteArray("\x1b]12;rgb:3030/3030/3030\x07")},
        // Colours written in the forms X reads.
        {QByteArray("\x1b]4;1;#fff\x07\x1b]4;1;?\x07"), QByteArray("\x1b]4;1;rgb:f0f0/f0f0/f0f0\x07")},
        {QByteArray("\x1b]4;1;#FfF\x07\x1b]4;1;?\x07"), QByteArray("\x1b]4;1;rgb:f0f0/f0f0/f0f0\x07")},
        {QByteArray("\x1b]4;1;#123456789\x07\x1b]4;1;?\x07"), QByteArray("\x1b]4;1;rgb:1212/4545/7878\x07")},
        {QByteArray("\x1b]4;1;#123456789abc\x07\x1b]4;1;?\x07"), QByteArray("\x1b]4;1;rgb:1212/5656/9a9a\x07")},
        {QByteArray("\x1b]4;1;rgb:1/2/3\x07\x1b]4;1;?\x07"), QByteArray("\x1b]4;1;rgb:1111/2222/3333\x07")},
        {QByteArray("\x1b]4;1;RGB:1/2/3\x07\x1b]4;1;?\x07"), QByteArray("\x1b]4;1;rgb:1111/2222/3333\x07")},
        {QByteArray("\x1b]4;1;rgb:123/456/789\x07\x1b]4;1;?\x07"), QByteArray("\x1b]4;1;rgb:1212/4545/7878\x07")},
        {QByteArray("\x1b]4;1;rgbi:1/0/0\x07\x1b]4;1;?\x07"), QByteArray("\x1b]4;1;rgb:ffff/0000/0000\x07")},
        {QByteArray("\x1b]4;1;rgbi:0.5/0.5\x07\x1b]4;1;?\x07"), QByteArray("\x1b]4;1;rgb:cdcd/0000/0000\x07")},
        {QByteArray("\x1b]4;1;rgb:1/2\x07\x1b]4;1;?\x07"), QByteArray("\x1b]4;1;rgb:cdcd/0000/0000\x07")},        // An empty first corner counts as a space.
        {QByteArray("\x1b[1;2HA\x1b[1;1;1;1;1;3*y"), QByteArray("\x1bP1!~FF9F\x1b\\")},
        {QByteArray("\x1b[1;3HA\x1b[1;1;1;1;1;5*y"), QByteArray("\x1bP1!~FF9F\x1b\\")},
        {QByteArray("\x1b[1;2HA\x1b[2;2HB\x1b[1;1;1;1;2;2*y"), QByteArray("\x1bP1!~FF5D\x1b\\")},
        {QByteArray("A\x1b[1;1;1;2;1;3*y"), QByteArray("\x1bP1!~FFE0\x1b\\")},
        // DECFRA: in the pen, cut to the margins in origin mode, not otherwise.
        {QByteArray("\x1b[65;2;2;3;4$x\x1b[1;1;1;1;25;80*y\x1b[1;1;2;2;2;2*y\x1b[6n"),
         QByteArray("\x1bP1!~FE5A\x1b\\\x1bP1!~FFBF\x1b\\\x1b[1;1R")},
        {QByteArray("\x1b[1m\x1b[65;1;1;1;1$x\x1b[0m\x1b[1;1;1;1;1;1*y"), QByteArray("\x1bP1!~FF3F\x1b\\")},
        {QByteArray("\x1b[3;5r\x1b[?6h\x1b[65;1;1;10;10$x\x1b[?6l\x1b[1;1;1;1;25;80*y\x1b[1;1;3;1;3;1*y"),
         QByteArray("\x1bP1!~F842\x1b\\\x1bP1!~FFBF\x1b\\")},
        {QByteArray("\x1b[?69h\x1b[5;10s\x1b[?6h\x1b[65;1;1;2;20$x\x1b[?6l\x1b[1;1;1;1;25;80*y\x1b[1;1;1;5;1;5*y"),
         QByteArray("\x1bP1!~FCD4\x1b\\\x1bP1!~FFBF\x1b\\")},
        {QByteArray("\x1b[3;5r\x1b[65;1;1;10;2$x\x1b[1;1;1;1;25;80*y"), QByteArray("\x1bP1!~FAEC\x1b\\")},
        {QByteArray("\x1b[;;;;65$x\x1b[1;1;1;1;1;1*y"), QByteArray("\x1bP1!~FFE0\x1b\\")},
        // DECERA and DECSERA leave spaces; DECSERA spares protected cells.
        {QByteArray("\x1b[65;1;1;3;3$x\x1b[2;2;2;2$z\x1b[1;1;1;1;3;3*y"), QByteArray("\x1bP1!~FDD8\x1b\\")},
        {QByteArray("\x1b[1\"qA\x1b[0\"qB\x1b[1;1;1;2${\x1b[1;1;1;1;1;2*y"), QByteArray("\x1bP1!~FF9F\x1b\\")},
        {QByteArray("\x1b[1\"qA\x1b[0\"qB\x1b[1;1;1;2$z\x1b[1;1;1;1;1;2*y"), QByteArray("\x1bP1!~FFC0\x1b\\")},
        {QByteArray("\x1b[65;1;1;1;1$x\x1b[1;3HB\x1b[1;2;1;1$z\x1b[1;1;1;1;1;3*y"), QByteArray("\x1bP1!~FF7D\x1b\\")},
        // DECCRA: attributes go along, overlaps copy as if through a buffer,
        // the destination is cut at the screen's edge, origin mode counts
        // from the margins.
        {QByteArray("AB\x1b[1;1;1;2;1;3;5;1$v\x1b[1;1;3;5;3;6*y\x1b[1;1;1;1;25;80*y"),
         QByteArray("\x1bP1!~FF7D\x1b\\\x1bP1!~FEFA\x1b\\")},
        {QByteArray("AB\x1b[1;1;1;2;1;25;80$v\x1b[1;1;25;80;25;80*y\x1b[1;1;1;1;25;80*y"),
         QByteArray("\x1bP1!~FFBF\x1b\\\x1bP1!~FF3C\x1b\\")},
        {QByteArray("ABCD\x1b[1;1;1;3;1;1;2$v\x1b[1;1;1;1;1;4*y"), QByteArray("\x1bP1!~FEF9\x1b\\")},
        {QByteArray("\x1b[1mAB\x1b[0m\x1b[1;1;1;2;1;2;1$v\x1b[1;1;2;1;2;2*y"), QByteArray("\x1bP1!~FE7D\x1b\\")},
        {QByteArray("\x1b[3;5r\x1b[?6hAB\x1b[1;1;1;2;1;2;3$v\x1b[?6l\x1b[1;1;4;3;4;4*y\x1b[1;1;1;1;25;80*y"),
         QByteArray("\x1bP1!~FF7D\x1b\\\x1bP1!~FEDA\x1b\\")},
        // DECCARA and DECRARA, over the stream (DECSACE 1) or the rectangle (2).
        {QByteArray("ABC\x1b[1;1;1;2;1$r\x1b[1;1;1;1;1;3*y"), QByteArray("\x1bP1!~FE3A\x1b\\")},
        {QByteArray("ABC\x1b[1;1;1;2;1;4;5;7$r\x1b[1;1;1;1;1;3*y"), QByteArray("\x1bP1!~FD5A\x1b\\")},
        {QByteArray("\x1b[1;4;5;7mABC\x1b[0m\x1b[1;1;1;2;0$r\x1b[1;1;1;1;1;3*y"), QByteArray("\x1bP1!~FE4A\x1b\\")},
        {QByteArray("\x1b[1;4;5;7mABC\x1b[0m\x1b[1;1;1;3;22;24;25;27$r\x1b[1;1;1;1;1;3*y"), QByteArray("\x1bP1!~FF3A\x1b\\")},
        {QByteArray("ABC\x1b[1;1;1;3;8$r\x1b[1;1;1;3;21$r\x1b[1;1;1;1;1;3*y"), QByteArray("\x1bP1!~FF3A\x1b\\")},
        {QByteArray("ABC\x1b[1;1;1;3;1;31$r\x1b[1;1;1;1;1;3*y"), QByteArray("\x1bP1!~FDBA\x1b\\")},
        {QByteArray("\x1b[1;4mABC\x1b[0m\x1b[1;1;1;2;1;4$t\x1b[1;1;1;1;1;3*y"), QByteArray("\x1bP1!~FEAA\x1b\\")},
        {QByteArray("\x1b[1;4mABC\x1b[0m\x1b[1;1;1;3;0$t\x1b[1;1;1;3;8$t\x1b[1;1;1;1;1;3*y"), QByteArray("\x1bP1!~FD8A\x1b\\")},
        {QByteArray("ABC\r\nDEF\r\nGHI\x1b[1*x\x1b[1;2;3;1;1$r\x1b[1;1;1;1;3;3*y"), QByteArray("\x1bP1!~FD93\x1b\\")},
        {QByteArray("ABC\r\nDEF\r\nGHI\x1b[2*x\x1b[1;2;3;2;1$r\x1b[1;1;1;1;3;3*y"), QByteArray("\x1bP1!~FC13\x1b\\")},
        {QByteArray("ABC\r\nDEF\r\nGHI\x1b[1*x\x1b[1;2;3;2;1$r\x1b[1;1;1;1;3;3*y"), QByteArray("\x1bP1!~FA13\x1b\\")},
        {QByteArray("\x1b[2*x\x1b" "cABC\r\nDEF\x1b[1;2;2;2;1$r\x1b[1;1;1;1;2;3*y"), QByteArray("\x1bP1!~FC6B\x1b\\")},
        {QByteArray("\x1b[2*x\x1b[!pABC\r\nDEF\x1b[1;2;2;2;1$r\x1b[1;1;1;1;2;3*y"), QByteArray("\x1bP1!~FD6B\x1b\\")},
};

} // namespace

void TerminalCoreTest::answersAsXterm_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");
    // The input itself names the row, percent-encoded so that ESC and other control bytes can be
    // read in the log, with common punctuation left as it is. The name goes through "%s" because
    // the encoded text is full of percent signs, which would be taken as format codes.
    for (const XtermAnswer& row : kXtermAnswers)
        QTest::addRow("%s", row.input.toPercentEncoding("[];?$!*#'\" ").constData()) << row.input << row.answer;
}

void TerminalCoreTest::answersAsXterm()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    for (const bool split : {false, true}) {
        // 25 rows and 80 columns belong to the recorded answers: sizes, the default region 1;25
        // and moves stopped at the edge all contain them.
        TerminalCore core(25, 80);
        // xtermLike sets the terminal up to answer with the values of the recording before any
        // input is fed.
        QCOMPARE(answersTo(xtermLike(core), bytes, split), expected);
    }
}

// The screen after moves within the scroll region and the margins, reverse
// wraparound, DECALN and the saves, as xterm 379 at 10×4 left it (read back
// cell by cell with DECRQCRA).
void TerminalCoreTest::screenAsXterm_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected"); // the first rows, trailing blanks trimmed

    QTest::newRow("text wraps from the right margin to the left one")
        << QByteArray("\x1b[?69h\x1b[3;8s\x1b[1;3Habcdefghij") << QStringLiteral("  abcdef\n  ghij\n");
    // The letters g to j are all written to column 8, the right margin, one over the other, so j
    // is what remains there.
    QTest::newRow("without autowrap the last column is overwritten")
        << QByteArray("\x1b[?7l\x1b[?69h\x1b[3;8s\x1b[1;3Habcdefghij") << QStringLiteral("  abcdej\n\n");
    // "abcd" fills columns 3 to 6 of row 2, and x needs a new row at the region's bottom. Only
    // these columns move up, so the digits outside them stay in both rows.
    QTest::newRow("a wrap at the region's bottom scrolls within the margins")
        << QByteArray("0123456789\r\n0123456789\x1b[1;2r\x1b[?69h\x1b[3;6s\x1b[2;3Habcdxy")
        << QStringLiteral("01abcd6789\n01xy  6789\n");
    // A goes to column 3, B to 8 and C to 3 again over the A. BS then steps back to 3 and D
    // replaces C. The next tab stop would be column 9, but HT stops at the margin, so E replaces B
    // in column 8.
    QTest::newRow("CR, CUF, CUB, BS and HT stop at the margins")
        << QByteArray("\x1b[?69h\x1b[3;8s\x1b[1;5H\rA\x1b[99CB\x1b[99DC\bD\tE")
        << QStringLiteral("  D    E\n\n");
    // A is written on row 3, below the two rows that are compared. The cursor then goes up no
    // further than row 2, where B lands in column 2.
    QTest::newRow("CUU and CUD stop at the region's margins")
        << QByteArray("\x1b[2;3r\x1b[2;1H\x1b[99BA\x1b[99AB\x1b[r") << QStringLiteral("\n B\n");
    // At the left margin the first sequence pushes columns 2 to 7 right, which loses g. At the
    // right margin the second one pulls them left twice, which removes the new blank and then b.
    // The a and h outside stay.
    QTest::newRow("DECBI and DECFI at the margins move the contents")
        << QByteArray("abcdefgh\x1b[?69h\x1b[2;7s\x1b[1;2H\x1b" "6\x1b[1;7H\x1b" "9\x1b" "9")
        << QStringLiteral("acdef  h\n\n");
    QTest::newRow("reverse wraparound goes to the end of the row above")
        << QByteArray("\x1b[?45h\x1b[2;1H\bX") << QStringLiteral("         X\n\n");
    // The x lands in the first cell although a region was set and the cursor was on row 3.
    QTest::newRow("DECALN fills the screen with E and homes the cursor")
        << QByteArray("\x1b[2;3r\x1b[3;5H\x1b#8x") << QStringLiteral("xEEEEEEEEE\nEEEEEEEEEE\n");
    QTest::newRow("CSI s and CSI u save and restore the cursor")
        << QByteArray("\x1b[2;4Hab\x1b[s\x1b[1;1Hx\x1b[uc") << QStringLiteral("x\n   abc\n");
    // The ten digits fill row 1 and leave a wrap waiting. It is saved with the cursor, so Y goes
    // to the start of row 2 instead of over the 9.
    QTest::newRow("DECRC restores a wrap waiting at the last column")
        << QByteArray("\x1b[1;1H0123456789\x1b" "7\x1b[2;5Hx\x1b" "8Y") << QStringLiteral("0123456789\nY   x\n");
    QTest::newRow("mode 47 shows the alternate screen as it was left")
        << QByteArray("\x1b[?47hALT\x1b[?47lnormal\x1b[?47h") << QStringLiteral("ALT\n\n");
    QTest::newRow("DECFRA fills a rectangle")
        << QByteArray("\x1b[35;1;2;2;4$x") << QStringLiteral(" ###\n ###\n");
    // The rectangle is counted from the margins, so its column 1 is column 3 of the screen, and
    // its column 9 is cut at the right margin, column 5. Three columns remain.
    QTest::newRow("DECFRA in origin mode stays within the margins")
        << QByteArray("\x1b[?69h\x1b[3;5s\x1b[?6h\x1b[42;1;1;2;9$x") << QStringLiteral("  ***\n  ***\n");
    // The copy goes to row 2, column 3, and the source stays as it was.
    QTest::newRow("DECCRA copies a rectangle")
        << QByteArray("ab\x1b[1;1;1;2;1;2;3$v") << QStringLiteral("ab\n  ab\n");
    QTest::newRow("DECERA erases a rectangle")
        << QByteArray("abcdef\x1b[1;2;1;3$z") << QStringLiteral("a  def\n\n");
    // The first two letters are written as protected, the next two not. The erase covers all four
    // columns and may clear only c and d.
    QTest::newRow("DECSERA spares protected cells")
        << QByteArray("\x1b[1\"qab\x1b[0\"qcd\x1b[1;1;1;4${") << QStringLiteral("ab\n\n");
}

// Looks at the first two of the four rows. The LF added at the end matches the form of the
// expected texts, where both rows end in one.
void TerminalCoreTest::screenAsXterm()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    for (const bool split : {false, true}) {
        TerminalCore core(4, 10);
        // The replies are ignored here; the call serves to feed the bytes whole or split.
        answersTo(core, bytes, split);
        QStringList rows;
        for (std::int64_t line = core.screenTop(); line < core.screenTop() + 2; ++line)
            rows << core.lineText(line);
        QCOMPARE(rows.join(QLatin1Char('\n')) + QLatin1Char('\n'), expected);
    }
}

// Colours the program sets are reported back, handed to the view, and
// reset to the theme's.
void TerminalCoreTest::colorsSetAndReset()
{
    TerminalCore core(5, 20);
    // Gives the terminal known theme colours, so the values reported after a reset below are
    // fixed.
    xtermLike(core);
    std::string written;
    core.setSink([&](const char* data, std::size_t length) { written.append(data, length); });
    int changes = 0;
    core.setEventSink([&](const TerminalEvent& event) {
        changes += std::holds_alternative<TerminalEvents::ColorsChanged>(event) ? 1 : 0;
    });
    // One sequence sets two palette colours and another the background, then all three are asked
    // for. Colours are kept with 8 bits a part: 8000 becomes 80 and is reported as 8080, while in
    // #abc a digit gives the upper half, so a becomes a0.
    feed(core, "\x1b]4;1;rgb:10/20/30;200;#abc\x07\x1b]11;rgb:ffff/8000/0\x1b\\\x1b]4;1;?;200;?\x07\x1b]11;?\x07");
    QCOMPARE(written, std::string("\x1b]4;1;rgb:1010/2020/3030\x07\x1b]4;200;rgb:a0a0/b0b0/c0c0\x07\x1b]11;rgb:ffff/8080/0000\x07"));
    QCOMPARE(core.paletteOverrides().size(), std::size_t(2));
    QCOMPARE(core.backgroundOverride().value_or(0), std::uint32_t(0xff8000));
    // One event for each sequence that sets colours, not for each colour, and none for the
    // questions.
    QCOMPARE(changes, 2);
    written.clear();
    // A colour that cannot be read changes nothing.
    feed(core, "\x1b]4;2;no such colour\x07\x1b]10;rgb:1/2\x07\x1b]4;2;?\x07");
    QCOMPARE(written, std::string("\x1b]4;2;rgb:0000/cdcd/0000\x07"));
    written.clear();
    // Resets colour 1 and the background by name. Colour 200 was not named and must still report
    // what the program set.
    feed(core, "\x1b]104;1\x07\x1b]111\x07\x1b]4;1;?;200;?\x07\x1b]11;?\x07");
    QCOMPARE(written, std::string("\x1b]4;1;rgb:cdcd/0000/0000\x07\x1b]4;200;rgb:a0a0/b0b0/c0c0\x07\x1b]11;rgb:ffff/ffff/ffff\x07"));
    QVERIFY(!core.backgroundOverride());
    // Without a number the reset takes the whole palette, so the override of 200 goes too.
    feed(core, "\x1b]104\x07");
    QVERIFY(core.paletteOverrides().empty());
}

// What mode 47 keeps on the alternate screen is cut or padded with the
// screen while the normal one is shown, so it fits when shown again.
void TerminalCoreTest::keptAlternateScreenFollowsAResize()
{
    TerminalCore core(4, 10);
    // XY ends in the last two columns of the last row, so the smaller screen that follows cuts it
    // away both in height and in width.
    feed(core, "\x1b[?47hALT\x1b[4;9HXY\x1b[?47lnormal");
    core.resize(3, 6);
    feed(core, "\x1b[?47h");
    QCOMPARE(core.lineText(core.screenTop()), QStringLiteral("ALT"));
    // The last row is blank: the lower rows were cut off, not pushed up, and the alternate
    // screen's text stayed at its top left.
    QCOMPARE(core.lineText(core.screenTop() + 2), QString());
    feed(core, "\x1b[?47l");
    core.resize(5, 12);
    // Z goes to the last cell of the larger screen, which exists only if the kept rows were padded
    // in both directions.
    feed(core, "\x1b[?47h\x1b[5;12HZ");
    QCOMPARE(snapshot(core), QStringLiteral("----\nALT\n\n\n\n           Z"));
    feed(core, "\x1b[?1047l\x1b[?47h");
    // Leaving by mode 1047 clears the alternate screen, so showing it again with mode 47 gives
    // five blank rows.
    QCOMPARE(snapshot(core), QStringLiteral("----\n\n\n\n\n"));
}

// The rows need sizes where the reflow really moves the prompt. The command line has 11
// characters: it wraps at 10, 6 and 4 columns and fits on one row at 12.
void TerminalCoreTest::resizeOnTheAlternateScreenMovesTheSavedCursor_data()
{
    QTest::addColumn<QSize>("size"); // columns × rows
    QTest::addColumn<QSize>("resized");

    QTest::newRow("taller: lines come back from the scroll-back") << QSize(10, 4) << QSize(10, 8);
    QTest::newRow("shorter") << QSize(10, 6) << QSize(10, 3);
    QTest::newRow("narrower: the prompt line wraps") << QSize(10, 4) << QSize(4, 4);
    QTest::newRow("wider and taller") << QSize(6, 4) << QSize(12, 9);
}

// A program on the alternate screen (less, vim) while the window changes
// size: leaving it must put the prompt where a resize on the normal screen
// would have, not at the old row among the lines the reflow moved.
void TerminalCoreTest::resizeOnTheAlternateScreenMovesTheSavedCursor()
{
    QFETCH(QSize, size);
    QFETCH(QSize, resized);
    // Twelve lines, the command that started the program and a line end, so the cursor waits at
    // the start of an empty row. That is the position the alternate screen saves.
    const QByteArray shell = numberedLines(1, 12) + "\r\n$ less long\r\n";

    // The terminal that never leaves the normal screen sets the result to be matched, so no
    // expected text has to be worked out for each size.
    TerminalCore atTheShell(size.height(), size.width());
    feed(atTheShell, shell);
    atTheShell.resize(resized.height(), resized.width());

    TerminalCore inLess(size.height(), size.width());
    // The program moves the cursor to a place of its own, so a prompt put there by mistake would
    // differ from the saved one.
    feed(inLess, shell + "\x1b[?1049h\x1b[Hpage\x1b[5;3H");
    // The resize comes while the alternate screen is shown, so the saved cursor has to be moved
    // along with the lines of the hidden normal screen.
    inLess.resize(resized.height(), resized.width());
    feed(inLess, "\x1b[?1049l");

    QCOMPARE(snapshot(inLess), snapshot(atTheShell));
    QCOMPARE(inLess.cursor().line, atTheShell.cursor().line);
    QCOMPARE(inLess.cursor().column, atTheShell.cursor().column);
    feed(inLess, "$ x");
    // The row must hold the new prompt alone. On a row with older text, parts of that would still
    // stand after it.
    QCOMPARE(inLess.lineText(inLess.cursor().line), QStringLiteral("$ x"));
}

#include "TerminalCoreTest.moc"
