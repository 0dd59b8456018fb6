// Input the terminal model must survive and read right: sequences with more
// parameters than the parser keeps, colours in their colon forms and the
// underline colour, control characters inside strings. Every case is fed
// whole and byte by byte.

#include "TalvoTerminalModel/TerminalCore.h"

#include <QTest>

#include <chrono>
#include <optional>
#include <string>

namespace {

using namespace TerminalCellCodes;

// Split feeding cuts each escape sequence, UTF-8 character and string at every possible place, so
// a parser that lost its state between two feed() calls would give a different result from the
// whole feed.
void feedIn(TerminalCore& core, const QByteArray& bytes, bool split)
{
    if (!split) {
        // Passes the length explicitly, so a NUL among the bytes would not end the input early.
        core.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        return;
    }
    // The view covers the loop's own copy of one byte and is good only during the call. The rows
    // with 200,000 parameters make over a million calls here.
    for (const char byte : bytes)
        core.feed(std::string_view(&byte, 1));
}

// Turns a packed colour into the short text the tables use. The tag bits tell which kind it is, so
// they are compared under the mask before the value bits are read.
QString colorName(std::uint32_t packed)
{
    // A palette colour keeps its number in the low byte: 100 becomes "i100".
    if ((packed & kTagMask) == kIndexedTag)
        return QStringLiteral("i%1").arg(packed & 0xFF);
    // Red is in bits 16 to 23, green in 8 to 15 and blue in the low byte, so value bits of
    // 0x010203 read "1,2,3".
    if ((packed & kTagMask) == kRgbTag)
        return QStringLiteral("%1,%2,%3").arg((packed >> 16) & 0xFF).arg((packed >> 8) & 0xFF).arg(packed & 0xFF);
    // What carries neither tag, such as a cell with no colour set, becomes a dash.
    return QStringLiteral("-");
}

// The first cell on the screen holding `character`: its colours, its
// underline colour and its attributes, e.g. "fg=1,2,3 bg=- ul=i5 bold italic".
QString describe(const TerminalCore& core, char32_t character)
{
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    // Lines are numbered absolutely: screenTop() is the first one on the screen and endLine() is
    // one past the last, so scrolled-off lines are not searched. The two vectors are refilled for
    // each line.
    for (std::int64_t line = core.screenTop(); line < core.endLine(); ++line) {
        core.lineCells(line, cells, combining);
        for (const TerminalCell& cell : cells) {
            if (cell.codePoint != character)
                continue;
            // The cell's underline colour is not a packed colour itself; the core has to translate
            // it before colorName() can read it.
            QString text = QStringLiteral("fg=%1 bg=%2 ul=%3")
                               .arg(colorName(cell.foreground), colorName(cell.background),
                                    colorName(core.underlineColor(cell.underlineColor)));
            // The order of this list is the order of the words in the expected text, so a row must
            // write "bold underline" and not the reverse.
            const std::pair<std::uint16_t, const char*> names[] = {
                {Bold, "bold"}, {Italic, "italic"}, {Underline, "underline"}, {DoubleUnderline, "double"},
                {Blink, "blink"}, {Reverse, "reverse"}, {Strike, "strike"}, {Dim, "dim"}, {Conceal, "conceal"}};
            for (const auto& [bit, name] : names)
                if (cell.attributes & bit)
                    text += QLatin1Char(' ') + QLatin1String(name);
            return text;
        }
    }
    // Returned as text and not asserted, so the comparison in pens() fails with both the expected
    // pen and this reason in its message.
    return QStringLiteral("not on the screen");
}

// The first row's cells that hold something, each as its column, its code
// point, "w" for a wide one and its marks: "0 x+323+307, 1 X".
QString clusterCells(const TerminalCore& core)
{
    // Reads the top row only. A character that wrapped to the next row is therefore missing from
    // the result, which one of the rows relies on.
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    core.lineCells(core.screenTop(), cells, combining);
    QStringList described;
    // The marks of the whole row lie in one flat list, and a cell stores only how many are its
    // own. This is the index of the current cell's first mark.
    std::size_t mark = 0;
    for (std::size_t column = 0; column < cells.size(); ++column) {
        const TerminalCell& cell = cells[column];
        // The second half of a wide character holds kContinuation and is skipped, so a fullwidth
        // letter in column 0 is followed by "2 X" with no entry for column 1.
        if (!isBlank(cell.codePoint) && cell.codePoint != kContinuation) {
            // ASCII is shown as itself and the rest in hex, which keeps lookalikes such as a
            // fullwidth A apart: that one reads ff21.
            QString text = QStringLiteral("%1 %2").arg(column).arg(
                cell.codePoint < 0x80 ? QString(QChar(cell.codePoint)) : QString::number(cell.codePoint, 16));
            if (cell.width == 2)
                text += QLatin1Char('w');
            for (std::size_t i = 0; i < cell.combining; ++i)
                text += QLatin1Char('+') + QString::number(combining[mark + i], 16);
            described << text;
        }
        // Done for skipped cells too. If only described cells moved the index on, marks on a
        // skipped cell would be credited to a later one.
        mark += cell.combining;
    }
    return described.join(QStringLiteral(", "));
}

// Gives the screen as the rows joined by newlines. Empty rows above text stay as bare newlines, so
// "\n  X" means row 2, column 3.
QString screenText(const TerminalCore& core)
{
    QStringList lines;
    for (std::int64_t line = core.screenTop(); line < core.endLine(); ++line)
        lines << core.lineText(line);
    // Only empty rows at the bottom go, so that the expected texts need not spell out the full
    // height. A blank screen becomes an empty string.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines.join(QLatin1Char('\n'));
}

// At namespace scope because the core is handed the address of a plain function, which can carry
// no state of its own. A test that uses it must set it first, as the value stays from one test to
// the next.
std::chrono::steady_clock::time_point fakeNow;
std::chrono::steady_clock::time_point fakeClock() { return fakeNow; }

// Builds the very long sequences. The space is reserved up front, since some rows append 200,000
// times.
QByteArray repeated(const QByteArray& part, int times)
{
    QByteArray bytes;
    bytes.reserve(part.size() * times);
    for (int i = 0; i < times; ++i)
        bytes += part;
    return bytes;
}

} // namespace

// Each case builds its own TerminalCore, so no test depends on another or on their order. The last
// three slots have no _data partner and run once each.
class TerminalInputTest : public QObject {
    Q_OBJECT

private slots:
    void pens_data();
    void pens();
    void screens_data();
    void screens();
    void replies_data();
    void replies();
    void mouseModes_data();
    void mouseModes();
    void clusters_data();
    void clusters();
    void modes_data();
    void modes();
    void synchronizedFramesBackToBackAreShown();
    void marginsBeyondASmallerScreen();
    void aRegionWithSubParametersIsIgnored();
};

void TerminalInputTest::pens_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // In the form describe() writes it: "-" for a colour not set, then the attributes in that
    // function's order.
    QTest::addColumn<QString>("expected"); // the cell of the X

    // Shared by four rows that spell the same pen differently, so a difference between the
    // spellings shows as a failure of one of them.
    const QString colourLine = QStringLiteral("fg=1,2,3 bg=4,5,6 ul=7,8,9 bold italic");
    // Sixteen separators make seventeen parameters: three colours of five each, then bold as the
    // 16th and italic as the 17th. Keeping just 16 would lose the italic.
    QTest::newRow("16 separators: foreground, background, underline colour, bold, italic")
        << QByteArray("\x1b[38;2;1;2;3;48;2;4;5;6;58;2;7;8;9;1;3mX") << colourLine;
    // The empty place between the two colons is the colour space. It must be skipped, or the three
    // numbers would each move by one component.
    QTest::newRow("the same in the colon form with an empty colour space")
        << QByteArray("\x1b[38:2::1:2:3;48:2::4:5:6;58:2::7:8:9;1;3mX") << colourLine;
    QTest::newRow("the same in the colon form with a colour space")
        << QByteArray("\x1b[38:2:0:1:2:3;48:2:0:4:5:6;58:2:0:7:8:9;1;3mX") << colourLine;
    // With only three numbers after the 2 there is no colour space to skip, so the parser has to
    // tell the forms apart by how many numbers follow.
    QTest::newRow("the same in the colon form without a colour space")
        << QByteArray("\x1b[38:2:1:2:3;48:2:4:5:6;58:2:7:8:9;1;3mX") << colourLine;
    // 51 parameters in all. The resets come first, so they cannot undo what follows, and what is
    // tested is that the ones at the end still arrive.
    QTest::newRow("40 resets, then attributes and a colour at the end: every one applies")
        << (repeated("0;", 40) + "1;3;9;38;5;100;48;2;10;20;30mX")
        << QStringLiteral("fg=i100 bg=10,20,30 ul=- bold italic strike");
    // After 13 times bold, the 38 is the 14th parameter and the colour's last number the 18th, so
    // it lies across the 16th. Cut there, the remaining 100 and 50 would be read as attributes of
    // their own.
    QTest::newRow("a colour straddling where a split would fall stays whole")
        << (repeated("1;", 13) + "38;2;200;100;50;4mX") << QStringLiteral("fg=200,100,50 bg=- ul=- bold underline");
    // Taking the empty place for red would give 0,0,200 and not 0,200,255.
    QTest::newRow("colon form, colour space empty: not read as red")
        << QByteArray("\x1b[38:2::0:200:255mX") << QStringLiteral("fg=0,200,255 bg=- ul=-");
    QTest::newRow("colon form, colour space 1") << QByteArray("\x1b[38:2:1:0:200:255mX")
                                                << QStringLiteral("fg=0,200,255 bg=- ul=-");
    QTest::newRow("colon form background") << QByteArray("\x1b[48:2::0:200:255mX") << QStringLiteral("fg=- bg=0,200,255 ul=-");
    QTest::newRow("colon form, indexed") << QByteArray("\x1b[38:5:100;48:5:7mX") << QStringLiteral("fg=i100 bg=i7 ul=-");
    // Read one by one, the numbers 2, 7, 8 and 9 would turn on dim, reverse, conceal and strike.
    QTest::newRow("underline colour is kept, its numbers are not attributes")
        << QByteArray("\x1b[58;2;7;8;9mX") << QStringLiteral("fg=- bg=- ul=7,8,9");
    QTest::newRow("indexed underline colour with underline") << QByteArray("\x1b[58:5:3;4mX")
                                                              << QStringLiteral("fg=- bg=- ul=i3 underline");
    // Only the colour goes; the underline set by the 4 stays.
    QTest::newRow("SGR 59 drops the underline colour") << QByteArray("\x1b[4;58;5;3m\x1b[59mX")
                                                       << QStringLiteral("fg=- bg=- ul=- underline");
    // The A is printed while the colour is active, so the colour has really been in use on a cell
    // before the reset.
    QTest::newRow("SGR 0 drops the underline colour") << QByteArray("\x1b[58;5;3mA\x1b[0mX") << QStringLiteral("fg=- bg=- ul=-");
    QTest::newRow("an empty SGR drops it as well") << QByteArray("\x1b[58;5;3mA\x1b[mX") << QStringLiteral("fg=- bg=- ul=-");
    // The colour is set only after the X is on the screen, so it must belong to the cells written
    // from then on and not to those already there.
    QTest::newRow("text before the underline colour keeps its own")
        << QByteArray("\x1b[4mX\x1b[58;5;3mY") << QStringLiteral("fg=- bg=- ul=- underline");
    // ESC 7 saves the pen, SGR 0 clears it and ESC 8 restores it. The literals are split because 7
    // and 8 are hex digits and would be drawn into the escape before them.
    QTest::newRow("DECRC brings the underline colour back")
        << QByteArray("\x1b[58;2;1;1;1m\x1b" "7\x1b[0mA\x1b" "8X") << QStringLiteral("fg=- bg=- ul=1,1,1");
    QTest::newRow("RIS drops it") << QByteArray("\x1b[58;2;1;1;1m\x1b" "cX") << QStringLiteral("fg=- bg=- ul=-");
}

void TerminalInputTest::pens()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    // Rows built with repeated() start with bare parameters, and the CSI is put in front here. It
    // is done once, before the loop, so that both ways of feeding get the same bytes.
    if (!bytes.startsWith('\x1b'))
        bytes.prepend("\x1b[");
    // A new core for each way of feeding; otherwise the second pass would find the X of the first
    // one still on the screen.
    for (const bool split : {false, true}) {
        TerminalCore core(4, 20);
        feedIn(core, bytes, split);
        QCOMPARE(describe(core, U'X'), expected);
    }
}

void TerminalInputTest::screens_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected"); // the screen's rows, trailing empty rows dropped

    // The cursor stands after "cd" on row 2, and empty parameters count as 1;1, so the X has to
    // replace the a.
    QTest::newRow("16 separators in a cursor move: home") << QByteArray("ab\r\ncd\x1b[;;;;;;;;;;;;;;;;HX")
                                                          << QStringLiteral("Xb\ncd");
    // 32 parameters, of which CUP uses the first two: row 2, column 3. The sevens must not push
    // those out.
    QTest::newRow("the first 16 parameters of a long sequence are kept")
        << (QByteArray("\x1b[2;3") + repeated(";7", 30) + "HX") << QStringLiteral("\n  X");
    // The alternate screen is on, so MAIN is not seen. The cursor keeps its column across the
    // switch, which is where the four blanks before ALT come from.
    QTest::newRow("200,000 parameters of a mode: set, the rest dropped")
        << (QByteArray("MAIN\x1b[?") + repeated("1049;", 200000) + "1049hALT") << QStringLiteral("    ALT");
    // The second question mark follows a parameter, which makes the sequence invalid. It is
    // swallowed up to the h, so the mode is not set and MAIN is written on the normal screen.
    QTest::newRow("?1049; 200,000 times: a private marker inside, ignored")
        << (QByteArray("\x1b[") + repeated("?1049;", 200000) + "hMAIN") << QStringLiteral("MAIN");
    // The number has to be capped and not wrap round. On 20 columns the cursor then stops at the
    // last one, with 19 blanks before the X.
    QTest::newRow("a number too long for a parameter moves to the edge")
        << QByteArray("\x1b[99999999999999999999999CX") << QStringLiteral("                   X");
    QTest::newRow("a control inside a sequence runs, the sequence goes on")
        << QByteArray("\x1b[2\n;3HX") << QStringLiteral("\n  X");
    // The final H is swallowed along with the rest. Ending the sequence earlier would print "3H"
    // on the screen.
    QTest::newRow("a private marker after a parameter: ignored to its final byte")
        << QByteArray("\x1b[2;?3HX") << QStringLiteral("X");
    QTest::newRow("a parameter after an intermediate: ignored to its final byte")
        << QByteArray("\x1b[1 2HX") << QStringLiteral("X");
    QTest::newRow("newlines in a title do nothing") << QByteArray("\x1b]2;ab\n\n\ncd\x07X") << QStringLiteral("X");
    QTest::newRow("newlines and tabs in a DCS do nothing") << QByteArray("\x1bP1$r\n\t\r\n\x1b\\X") << QStringLiteral("X");
    QTest::newRow("a tmux passthrough with newlines does nothing")
        << QByteArray("\x1bPtmux;ab\r\ncd\x1b\\X") << QStringLiteral("X");
    // BEL ends an OSC but not a DCS. If it did, "cd" would be printed before the X.
    QTest::newRow("BEL does not end a DCS") << QByteArray("\x1bPab\x07" "cd\x1b\\X") << QStringLiteral("X");
    QTest::newRow("an APC's text is not shown") << QByteArray("\x1b_Gab\ncd\x1b\\X") << QStringLiteral("X");
    QTest::newRow("PM and SOS neither") << QByteArray("\x1b^ab\x1b\\\x1bXcd\x1b\\X") << QStringLiteral("X");
    // The ESC ends the title unfinished, and the cursor move it begins must still run, which puts
    // the X on row 2, column 2.
    QTest::newRow("a string left by a new sequence ends there")
        << QByteArray("\x1b]2;ab\x1b[2;2HX") << QStringLiteral("\n X");
    QTest::newRow("REP before any character") << QByteArray("\x1b[b\x1b[3bX") << QStringLiteral("X");
    // REP as xterm does it: wrapping, its count capped at 65535, and only
    // right after a character.
    const QString fullRow(20, QLatin1Char('b'));
    // 22 b's in all, the typed one and 21 repeats: 19 fill the first row after the a, and 3 go to
    // the next.
    QTest::newRow("REP wraps at the end of the row") << QByteArray("ab\x1b[21b|")
                                                     << (QStringLiteral("a") + QString(19, QLatin1Char('b')) + QStringLiteral("\nbbb|"));
    // The cap makes it 2 + 65535 = 65537 characters. 65537 is 3276 rows of 20 and 17 more, so the
    // last row has 17 b's and the X follows them.
    QTest::newRow("REP a billion times: the screen full, the cursor where 65535 leave it")
        << QByteArray("ab\x1b[999999999bX") << (QStringList(3, fullRow).join(QLatin1Char('\n')) + QLatin1Char('\n') + QString(17, QLatin1Char('b')) + QLatin1Char('X'));
    // Without autowrap the cursor stays in the last column, so the repeats overwrite that one cell
    // and the X then replaces the last b: 1 + 18 + 1 = 20.
    QTest::newRow("REP a billion times without autowrap fills the row")
        << QByteArray("\x1b[?7lab\x1b[999999999bX") << (QStringLiteral("a") + QString(18, QLatin1Char('b')) + QStringLiteral("X"));
    // Rows 2 and 3 scroll between themselves, and "top" must stay. The count from the region's
    // first column is the same 65537, so again 17 b's are left on the last row.
    QTest::newRow("REP a billion times in a scroll region fills the region")
        << QByteArray("top\x1b[2;3r\x1b[2;1Hab\x1b[999999999b") << (QStringLiteral("top\n") + fullRow + QLatin1Char('\n') + QString(17, QLatin1Char('b')));
    QTest::newRow("REP repeats the letter, not its mark") << QByteArray("x\xcc\x81\x1b[3b|") << QStringLiteral("x\u0301xxx|");
    QTest::newRow("REP repeats a wide character") << QByteArray("\xe4\xb8\xad\x1b[2b|") << QStringLiteral("中中中|");
    // The second REP comes right after the first and still counts as following a character: one f
    // typed, two repeated, then one more.
    QTest::newRow("REP after a plain run, twice") << QByteArray("abcdef\x1b[2b\x1b[b|") << QStringLiteral("abcdeffff|");
    QTest::newRow("REP in a frame drawn with cursor moves")
        << QByteArray("\x1b[H\r\x1b[2;3H\x1b[1m-\x1b[9b|\x1b[3;1H") << QStringLiteral("\n  ----------|");
    QTest::newRow("REP in a colour repeats in it") << QByteArray("\x1b[31mc\x1b[2b|") << QStringLiteral("ccc|");
    QTest::newRow("REP after a lone mark repeats nothing") << QByteArray("\xcc\x81\x1b[3b|") << QStringLiteral("|");
    QTest::newRow("REP after a line feed repeats nothing") << QByteArray("a\r\n\x1b[3b|") << QStringLiteral("a\n|");
    // The colour change comes between the letter and the REP, so there is nothing left to repeat.
    // A colour set before the letter, as three rows above, does no harm.
    QTest::newRow("REP after another sequence repeats nothing") << QByteArray("c\x1b[31m\x1b[2b|") << QStringLiteral("c|");
    QTest::newRow("CAN ends a string") << QByteArray("\x1b]2;ab\x18X") << QStringLiteral("X");
    QTest::newRow("DECSEL leaves text protected by DECSCA")
        << QByteArray("ab\x1b[1\"qPROTECTED\x1b[0\"q plain\x1b[?2K") << QStringLiteral("  PROTECTED");
    // Both the parameter 2 and an empty one end the protection, so y and "ef" are erased while P
    // and "cd" keep their places.
    QTest::newRow("DECSED leaves it on every row")
        << QByteArray("x\x1b[1\"qP\x1b[2\"qy\r\nab\x1b[1\"qcd\x1b[\"qef\x1b[?2J") << QStringLiteral(" P\n  cd");
    QTest::newRow("ED erases protected text too") << QByteArray("\x1b[1\"qPROTECTED\x1b[2J") << QString();
    // The soft reset ends protection for what is written next. The "ab" already on the screen
    // stays protected, so DECSEL leaves it.
    QTest::newRow("DECSTR ends the protection") << QByteArray("\x1b[1\"qab\x1b[!pcd\x1b[?2K") << QStringLiteral("ab");
    // Character sets, shifts and DEC Special Graphics.
    QTest::newRow("G1 shifted in and out") << QByteArray("\x1b)0a\x0eqx\x0fq") << QStringLiteral("a─│q");
    // ESC n and ESC o switch to G2 and G3 until something else is chosen. G3 holds the British set
    // here, where # is the pound sign.
    QTest::newRow("G2 and G3 by LS2 and LS3, back by SI")
        << QByteArray("\x1b*0\x1b+A\x1bnq\x1bo#\x0fq") << QStringLiteral("─£q");
    // Each shift covers a single character, so the second q and the second # come out plain.
    QTest::newRow("SS2 and SS3 shift one character") << QByteArray("\x1b*0\x1b+A\x1bNqq\x1bO##")
                                                     << QStringLiteral("─q£#");
    QTest::newRow("RIS brings ASCII back") << QByteArray("\x1b(0q\x1b" "cq") << QStringLiteral("q");
    // Tab stops.
    QTest::newRow("default stops every eight columns") << QByteArray("a\tb\tc") << QStringLiteral("a       b       c");
    // The stop set at column 4 catches the A. Once it is cleared, the tab runs on to the default
    // stop at column 9 for the B, and with no stops left it goes to the last column for the C.
    QTest::newRow("HTS sets a stop, TBC 0 clears it, TBC 3 all")
        << QByteArray("\x1b[4G\x1bH\r\tA\r\t\x1b[g\r\tB\x1b[3g\r\tC")
        << QStringLiteral("   A    B          C");
    // Two stops forward put the X in column 17 and the cursor in 18. Going back, column 17 is the
    // first stop and 9 the second, so the Y lands there.
    QTest::newRow("CHT and CBT move by stops") << QByteArray("\x1b[2IX\x1b[2ZY") << QStringLiteral("        Y       X");
    QTest::newRow("a tab stops at the last column") << QByteArray("\x1b[9I|") << QStringLiteral("                   |");
    // Editing.
    QTest::newRow("ICH pushes the row right, DCH pulls it left, ECH blanks")
        << QByteArray("abcdef\x1b[1;2H\x1b[2@XY\x1b[1;8H\x1b[P\x1b[1;1H\x1b[2X")
        << QStringLiteral("  Ybcde");
    QTest::newRow("EL 1 erases up to the cursor, ED 1 above it")
        << QByteArray("abcd\r\nefgh\r\nijkl\x1b[2;2H\x1b[1K\x1b[3;2H\x1b[1J")
        << QStringLiteral("\n\n  kl");
    // From column 19 the a fits and b, c and d all go to column 20, each over the one before.
    QTest::newRow("autowrap off overwrites the last column") << QByteArray("\x1b[?7l\x1b[19Gabcd")
                                                             << QStringLiteral("                  ad");
    // Row 1 of the region is row 2 of the screen, and row 9 is held at the region's bottom, row 3.
    QTest::newRow("origin mode counts CUP from the region") << QByteArray("\x1b[2;3r\x1b[?6h\x1b[1;1HX\x1b[9;1HY")
                                                            << QStringLiteral("\nX\nY");
    QTest::newRow("IL and DL outside the region do nothing")
        << QByteArray("a\r\nb\r\nc\x1b[2;3r\x1b[1;1H\x1b[L\x1b[M") << QStringLiteral("a\nb\nc");
    // Scrolling up by one drops the b and leaves c and a blank row; scrolling down by two pushes
    // the c out as well. The a and d lie outside the region and stay.
    QTest::newRow("SU and SD scroll the region") << QByteArray("a\r\nb\r\nc\r\nd\x1b[2;3r\x1b[S\x1b[2T")
                                                 << QStringLiteral("a\n\n\nd");
    // The cursor is already on the region's top row, so nothing can move up: the b goes down one
    // row and the c falls out at the bottom.
    QTest::newRow("RI at the top of the region scrolls it down")
        << QByteArray("a\r\nb\r\nc\x1b[2;3r\x1b[2;1H\x1bMX") << QStringLiteral("a\nX\nb");
    QTest::newRow("DECALN fills every cell") << QByteArray("\x1b#8") << QStringLiteral("EEEEEEEEEEEEEEEEEEEE\nEEEEEEEEEEEEEEEEEEEE\n"
                                                                                         "EEEEEEEEEEEEEEEEEEEE\nEEEEEEEEEEEEEEEEEEEE");
    // C1 controls written in UTF-8: no cell, no move.
    QTest::newRow("C1 controls in UTF-8 take no cell") << QByteArray("a\xc2\x85\xc2\x9b" "2Jb\xc2\x9c" "c")
                                                       << QStringLiteral("a2Jbc");
    // Counting the three controls as cells would put the first stop off the row's start. All stops
    // are then cleared and one set at column 5, where the tab must bring the X.
    QTest::newRow("a tab stop after C1 controls lands in the row")
        << QByteArray("\xc2\x9c\xc2\x9c\xc2\x9c\x1bH\x1b[3g\x1b[5G\x1bH\r\tX") << QStringLiteral("    X");
    // A lone 0x9b is not valid UTF-8. It must not act as CSI, or "2J" would erase the screen
    // instead of being printed.
    QTest::newRow("raw 8-bit bytes show as replacement characters")
        << QByteArray("a\x9b" "2Jb") << QStringLiteral("a\ufffd2Jb");
}

void TerminalInputTest::screens()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    for (const bool split : {false, true}) {
        TerminalCore core(4, 20);
        feedIn(core, bytes, split);
        QCOMPARE(screenText(core), expected);
    }
}

void TerminalInputTest::replies_data()
{
    // What the terminal sends back is compared here, mostly the cursor position report, which is
    // row and column counted from one.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("CPR after a sequence of 16 separators")
        << QByteArray("\x1b[;;;;;;;;;;;;;;;;;;;;;;;;H\x1b[3;4H\x1b[6n") << QByteArray("\x1b[3;4R");
    QTest::newRow("CPR after the colour line")
        << QByteArray("\x1b[38:2::1:2:3;48:2::4:5:6;58:2::7:8:9;1;3mX\x1b[6n") << QByteArray("\x1b[1;2R");
    QTest::newRow("a title with newlines leaves the cursor")
        << QByteArray("\x1b[5;5H\x1b]2;ab\n\n\ncd\x07\x1b[6n") << QByteArray("\x1b[5;5R");
    QTest::newRow("a DCS with newlines leaves the cursor")
        << QByteArray("\x1b[5;5H\x1bP1$r\n\n\n\x1b\\\x1b[6n") << QByteArray("\x1b[5;5R");
    // Had the sequence set a region of rows 2 to 4, moving down 99 rows from row 3 would stop at
    // row 4. Row 24 shows that no region is in force.
    QTest::newRow("sub-parameters outside SGR: the sequence is ignored")
        << QByteArray("\x1b[2;4:1r\x1b[3;1H\x1b[99B\x1b[6n") << QByteArray("\x1b[24;1R");
    QTest::newRow("DEL in an OSC, then ST cut between writes")
        << QByteArray("\x1b]6\x7f\x1b\\\x1b]2;t\x07\x1b[2;3H\x1b[6n") << QByteArray("\x1b[2;3R");
    QTest::newRow("a saved DEC mode that is no number, however long")
        << QByteArray("\x1b[?1:99999999999999999999s\x1b[2;3H\x1b[6n") << QByteArray("\x1b[2;3R");
    QTest::newRow("an APC leaves the cursor") << QByteArray("\x1b[5;5H\x1b_abc\n\x1b\\\x1b[6n") << QByteArray("\x1b[5;5R");
    // U+0085 would move to a new line if it were obeyed, and the report would then not say row 3,
    // column 5.
    QTest::newRow("C1 controls in UTF-8 do not move the cursor")
        << QByteArray("\x1b[3;5H\xc2\x85\xc2\x9c\xc2\x9c\xc2\x9c\x1bH\x1b[6n") << QByteArray("\x1b[3;5R");
    // The first "6n" is plain text and takes two cells. Only the real sequence is answered, so
    // there is a single report, with column 3.
    QTest::newRow("U+009B starts no sequence") << QByteArray("\xc2\x9b" "6n\x1b[6n") << QByteArray("\x1b[1;3R");
    // Asks twice, before and after the protection is turned on, so the reply must follow the
    // current state.
    QTest::newRow("DECSCA is reported by DECRQSS, 0 when off as xterm's")
        << QByteArray("\x1bP$q\"q\x1b\\\x1b[1\"q\x1bP$q\"q\x1b\\")
        << QByteArray("\x1bP1$r0\"q\x1b\\\x1bP1$r1\"q\x1b\\");
    // 160 steps are two rows of 80 columns, which lead from the start of row 3 to the start of row
    // 1.
    QTest::newRow("reverse wraparound over two whole rows")
        << QByteArray("\x1b[?45h\x1b[3;1H\x1b[160D\x1b[6n") << QByteArray("\x1b[1;1R");
    // The screen has 1920 cells, and 65535 steps are 34 times round and 255 more. From cell 160
    // that leads to 160 - 255 + 1920 = 1825, which is 22 rows of 80 and 65 cells: row 23, column
    // 66.
    QTest::newRow("reverse wraparound 65535 steps back, around the screen")
        << QByteArray("\x1b[?45h\x1b[3;1H\x1b[65535D\x1b[6n") << QByteArray("\x1b[23;66R");
    QTest::newRow("DSR: the terminal is ready") << QByteArray("\x1b[5n") << QByteArray("\x1b[0n");
    // Only one column is left, so the character goes to row 2 as a whole and takes columns 1 and 2
    // there.
    QTest::newRow("a wide character that does not fit wraps whole")
        << QByteArray("\x1b[80G\xe4\xb8\x80\x1b[6n") << QByteArray("\x1b[2;3R");
}

void TerminalInputTest::replies()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    for (const bool split : {false, true}) {
        // The size matters to the expected reports: the bottom row 24 and the wraparound counts
        // are worked out for 24 by 80.
        TerminalCore core(24, 80);
        std::string written;
        // The sink receives what the terminal would send to the program. Replies are gathered in
        // order, so a second or unwanted one fails the comparison as well.
        core.setSink([&](const char* data, std::size_t length) { written.append(data, length); });
        feedIn(core, bytes, split);
        QCOMPARE(QByteArray::fromStdString(written), expected);
    }
}

// Combining marks without a precomposed form stay on their base character's
// cell, and the next character takes the cell after it.
void TerminalInputTest::clusters_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two marks, below and above") << QByteArray("x\xcc\xa3\xcc\x87X") << QStringLiteral("0 x+323+307, 1 X");
    QTest::newRow("an overlaid stroke") << QByteArray("Z\xcc\xb5X") << QStringLiteral("0 Z+335, 1 X");
    // The letter takes columns 0 and 1 and the mark none, so the X is in column 2.
    QTest::newRow("a fullwidth letter with an acute")
        << QByteArray("\xef\xbc\xa1\xcc\x81X") << QStringLiteral("0 ff21w+301, 2 X");
    QTest::newRow("after a run of plain text") << QByteArray("abcdx\xcc\xa3\xcc\x87X")
                                              << QStringLiteral("0 a, 1 b, 2 c, 3 d, 4 x+323+307, 5 X");
    QTest::newRow("in a colour") << QByteArray("\x1b[31mx\xcc\xa3\x1b[0mX") << QStringLiteral("0 x+323, 1 X");
    // With the row full the cursor only waits to wrap. The mark has to go to the Z and must not
    // trigger the wrap.
    QTest::newRow("on the last column, the cursor waiting to wrap")
        << QByteArray("\x1b[20GZ\xcc\xb5") << QStringLiteral("19 Z+335");
    // The same text as in the row before, because the Q has gone to the second row, which
    // clusterCells() does not read.
    QTest::newRow("on the last column, then the next character wraps")
        << QByteArray("\x1b[20GZ\xcc\xb5Q") << QStringLiteral("19 Z+335");
    QTest::newRow("a wide letter on the last two columns")
        << QByteArray("\x1b[19G\xef\xbc\xa1\xcc\x81") << QStringLiteral("18 ff21w+301");
}

void TerminalInputTest::clusters()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    for (const bool split : {false, true}) {
        TerminalCore core(4, 20);
        feedIn(core, bytes, split);
        QCOMPARE(clusterCells(core), expected);
    }
}

void TerminalInputTest::mouseModes_data()
{
    QTest::addColumn<QByteArray>("modes");
    QTest::addColumn<QByteArray>("expected");

    // A move to row 5, column 10, a press and release of the left button
    // there, and a wheel notch up.
    const QByteArray sgr("\x1b[<0;10;5M\x1b[<0;10;5m\x1b[<64;10;5M");
    // Mode 1003 also reports the opening move made with no button held: 3 for no button and 32 for
    // motion make 35.
    const QByteArray sgrMotion = "\x1b[<35;10;5M" + sgr;
    const QByteArray x10("\x1b[M *%\x1b[M#*%\x1b[M`*%");
    QTest::newRow("1000 and 1006 in one sequence") << QByteArray("\x1b[?1000;1006h") << sgr;
    QTest::newRow("1006 and 1000 in one sequence") << QByteArray("\x1b[?1006;1000h") << sgr;
    QTest::newRow("1000, then 1006") << QByteArray("\x1b[?1000h\x1b[?1006h") << sgr;
    QTest::newRow("1006, then 1000") << QByteArray("\x1b[?1006h\x1b[?1000h") << sgr;
    // Mode 1002 reports motion only while a button is held, and the one move comes before the
    // press, so the result is the same as with 1000.
    QTest::newRow("1006, then 1002") << QByteArray("\x1b[?1006h\x1b[?1002h") << sgr;
    QTest::newRow("1002 and 1006 in one sequence") << QByteArray("\x1b[?1002;1006h") << sgr;
    QTest::newRow("1006, then 1003: motion too") << QByteArray("\x1b[?1006h\x1b[?1003h") << sgrMotion;
    QTest::newRow("1003 and 1006 in one sequence") << QByteArray("\x1b[?1003;1006h") << sgrMotion;
    // Switching to the alternate screen in the same list must not stop the parameters after it
    // from being applied, nor undo them.
    QTest::newRow("1049, 1000 and 1006 in one sequence") << QByteArray("\x1b[?1049;1000;1006h") << sgr;
    QTest::newRow("1049, 1006 and 1002 in one sequence") << QByteArray("\x1b[?1049;1006;1002h") << sgr;
    QTest::newRow("1049, then 1000 and 1006") << QByteArray("\x1b[?1049h\x1b[?1000;1006h") << sgr;
    QTest::newRow("1006 first, then 1049 with 1000") << QByteArray("\x1b[?1006h\x1b[?1049;1000h") << sgr;
    QTest::newRow("1000 alone: the X10 form") << QByteArray("\x1b[?1000h") << x10;
    QTest::newRow("1049 and 1000: the X10 form") << QByteArray("\x1b[?1049;1000h") << x10;
    // Resetting the encoding leaves the mouse mode on, so the same events are still reported, only
    // in the other form.
    QTest::newRow("1006 reset again: the X10 form") << QByteArray("\x1b[?1000;1006h\x1b[?1006l") << x10;
    QTest::newRow("1006 alone: no reports") << QByteArray("\x1b[?1006h") << QByteArray();
    QTest::newRow("both reset in one sequence: no reports") << QByteArray("\x1b[?1000;1006h\x1b[?1006;1000l") << QByteArray();
}

// The modes the view and the encoders read, set and reset by the program:
// "cursor" visible or hidden, blinking, its shape; the reverse screen; the
// mouse mode and encoding; focus reports, bracketed paste, cursor keys,
// keypad and newline modes; the bell rung and the title.
void TerminalInputTest::modes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    // The layout each expected text follows: cursor, screen, mouse mode and encoding as enum
    // numbers, then the five flags with a dash for off.
    QTest::newRow("at the start") << QByteArray() << QStringLiteral("visible steady block | normal | mouse 0/0 | - - - - -");
    QTest::newRow("cursor hidden, blinking bar (DECSCUSR 5)")
        << QByteArray("\x1b[?25l\x1b[5 q") << QStringLiteral("hidden blinking bar | normal | mouse 0/0 | - - - - -");
    // Mode 12 changes the blinking alone and keeps the shape chosen just before it.
    QTest::newRow("steady underline, then blinking by mode 12")
        << QByteArray("\x1b[4 q\x1b[?12h") << QStringLiteral("visible blinking underline | normal | mouse 0/0 | - - - - -");
    // Starts from a steady bar, so both the shape and the blinking have to change.
    QTest::newRow("DECSCUSR 0 is a blinking block") << QByteArray("\x1b[6 q\x1b[0 q")
                                                    << QStringLiteral("visible blinking block | normal | mouse 0/0 | - - - - -");
    QTest::newRow("reverse screen") << QByteArray("\x1b[?5h") << QStringLiteral("visible steady block | reverse | mouse 0/0 | - - - - -");
    // The numbers are the values of the enums, not those of the sequence: 9 reads as mode 4 and
    // 1015 as encoding 3. Reordering either enum would break these texts.
    QTest::newRow("mode 9, then 1015") << QByteArray("\x1b[?9;1015h") << QStringLiteral("visible steady block | normal | mouse 4/3 | - - - - -");
    QTest::newRow("1003 with 1005") << QByteArray("\x1b[?1003h\x1b[?1005h") << QStringLiteral("visible steady block | normal | mouse 3/1 | - - - - -");
    QTest::newRow("focus, paste, cursor keys, keypad, newline")
        << QByteArray("\x1b[?1004;2004;1h\x1b=\x1b[20h") << QStringLiteral("visible steady block | normal | mouse 0/0 | focus paste cursor keypad newline");
    // Both sequences act on one flag, so ESC > undoes what mode 66 has set.
    QTest::newRow("keypad by mode 66, reset by ESC >") << QByteArray("\x1b[?66h\x1b>") << QStringLiteral("visible steady block | normal | mouse 0/0 | - - - - -");
    // The hidden cursor becomes visible again as well, while mouse mode, focus reports and
    // bracketed paste survive the soft reset.
    QTest::newRow("DECSTR resets cursor keys and keypad, keeps the rest")
        << QByteArray("\x1b[?1004;2004;1;1000h\x1b=\x1b[?25l\x1b[!p") << QStringLiteral("visible steady block | normal | mouse 1/0 | focus paste - - -");
    QTest::newRow("RIS resets every mode")
        << QByteArray("\x1b[?1004;2004;1;1002;1006;5h\x1b=\x1b[20h\x1b[?25l\x1b[3 q\x1b" "c")
        << QStringLiteral("visible steady block | normal | mouse 0/0 | - - - - -");
    // The second title replaces the first, so only "dwa" is left.
    QTest::newRow("BEL rings, OSC 0 and 2 set the title")
        << QByteArray("\x07\x1b]0;jeden\x07\x1b]2;dwa\x1b\\") << QStringLiteral("visible steady block | normal | mouse 0/0 | - - - - - | bell dwa");
}

void TerminalInputTest::modes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    for (const bool split : {false, true}) {
        TerminalCore core(4, 20);
        bool bell = false;
        // Latches: once a bell has been seen the flag stays set, and other events do not clear it.
        core.setEventSink([&](const TerminalEvent& event) { bell = bell || std::holds_alternative<TerminalEvents::Bell>(event); });
        feedIn(core, bytes, split);
        const TerminalInput::Modes& modes = core.inputModes();
        // Indexed by the value of the cursor shape's enum, so the order must match it.
        const char* const shapes[] = {"block", "underline", "bar"};
        // Each arg() call fills the lowest-numbered places still open, so the calls have to stay
        // in this order.
        QString state = QStringLiteral("%1 %2 %3 | %4 | mouse %5/%6 | %7 %8 %9 %10 %11")
                            .arg(core.cursorVisible() ? "visible" : "hidden", core.cursorBlink() ? "blinking" : "steady",
                                 shapes[static_cast<int>(core.cursorShape())], core.reverseScreen() ? "reverse" : "normal")
                            .arg(static_cast<int>(modes.mouse))
                            .arg(static_cast<int>(modes.mouseEncoding))
                            .arg(modes.focusReports ? "focus" : "-", modes.bracketedPaste ? "paste" : "-",
                                 modes.applicationCursor ? "cursor" : "-", modes.applicationKeypad ? "keypad" : "-",
                                 modes.newline ? "newline" : "-");
        // Appended only when there is something to tell, which is why the other rows can leave out
        // the bell and the title.
        if (bell || !core.title().isEmpty())
            state += QStringLiteral(" | %1 %2").arg(bell ? "bell" : "-", core.title());
        QCOMPARE(state, expected);
    }
}

// Mouse reports follow the modes in any order, in one sequence or several,
// with the alternate screen or without, as xterm's do.
void TerminalInputTest::mouseModes()
{
    QFETCH(QByteArray, modes);
    QFETCH(QByteArray, expected);
    for (const bool split : {false, true}) {
        TerminalCore core(24, 80);
        std::string written;
        core.setSink([&](const char* data, std::size_t length) { written.append(data, length); });
        feedIn(core, modes, split);
        // Takes the expected state from the row's own bytes. That works because no row resets
        // 1049; one that did would need a column for it.
        QCOMPARE(core.altScreen(), modes.contains("1049"));
        // The cell is counted from zero, so this is row 5, column 10. The move has to come first,
        // since the button calls carry no position.
        core.mouseMove(4, 9, TerminalInput::NoModifier);
        core.mouseButton(1, true, TerminalInput::NoModifier);
        core.mouseButton(1, false, TerminalInput::NoModifier);
        // Button 4 is the wheel turned up. It has no release to send.
        core.mouseButton(4, true, TerminalInput::NoModifier);
        QCOMPARE(QByteArray::fromStdString(written), expected);
    }
}

// A single synchronized frame is held until it ends (at most 100 ms after
// its output began); frames drawn back to back, each chunk ending inside a
// frame begun just now, do not push that moment on: what was drawn is shown
// at least every 100 ms. The clock is the test's: time moves only here.
void TerminalInputTest::synchronizedFramesBackToBackAreShown()
{
    using namespace std::chrono_literals;
    // Set to a known time before the core gets the clock, whatever an earlier test may have left
    // in it.
    fakeNow = std::chrono::steady_clock::time_point(1h);
    TerminalCore core(4, 20);
    core.setClock(&fakeClock);
    std::vector<char> rows;
    // Takes the damage of the new screen, so that from here on the test begins with everything
    // shown.
    core.takeDamage(rows);
    auto feed = [&](const char* bytes) { core.feed(bytes); };

    feed("\x1b[?2026hA");
    QCOMPARE(core.frameHold(), 100ms);
    // The hold counts from the start of the frame and not from the latest output: after 40 ms, 60
    // are left, whatever the B adds.
    fakeNow += 40ms;
    feed("B");
    QCOMPARE(core.frameHold(), 60ms);
    feed("C\x1b[?2026l");
    QCOMPARE(core.frameHold(), 0ms); // the frame is whole
    core.takeDamage(rows);

    fakeNow += 1s;
    // Empty while no hold is running. It remembers when the first unshown output must appear, so
    // that later chunks can be checked against that same moment.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    int shown = 0;
    for (int chunk = 0; chunk < 20; ++chunk) {
        fakeNow += 30ms;
        // Ends the open frame and begins the next one, so the core is inside a frame after every
        // chunk and output never stops at a whole one.
        feed("frame\x1b[?2026l\x1b[?2026hnext");
        QVERIFY(core.synchronizedOutput());
        if (!deadline) {
            // The first chunk after a showing starts a new hold, which must have its full 100 ms.
            deadline = fakeNow + core.frameHold();
            QCOMPARE(*deadline, fakeNow + 100ms);
        } else if (fakeNow < *deadline) {
            // Not re-armed by the frame that began with this chunk.
            QCOMPARE(fakeNow + core.frameHold(), *deadline);
        } else {
            // The deadline has passed, so nothing may be held back any more, even with a frame
            // open. Taking the damage acts as the view drawing it, and the next chunk starts
            // afresh.
            QCOMPARE(core.frameHold(), 0ms);
            core.takeDamage(rows);
            deadline.reset();
            ++shown;
        }
    }
    // A hold begun at 30 ms ends at 130. The chunks at 60, 90 and 120 fall before that, and the
    // one at 150 shows it. That is five chunks for each showing, so 20 chunks give 4.
    QCOMPARE(shown, 4);
}

// A scroll region and margins below and right of what a smaller screen
// holds: scrolled, they would reach past the screen. Dropped at the
// resize, the cursor kept; scrolling then works on the whole screen.
void TerminalInputTest::marginsBeyondASmallerScreen()
{
    // The first set has rows 4 to 8, below a screen of three rows. The second has columns 5 to 9,
    // right of a screen of two, with rows 2 to 3 that would still fit.
    for (const QByteArray& margins : {QByteArray("\x1b[4;8r"), QByteArray("\x1b[?69h\x1b[5;9s\x1b[2;3r")}) {
        TerminalCore core(10, 20);
        std::string written;
        core.setSink([&](const char* data, std::size_t length) { written.append(data, length); });
        // Setting a region moves the cursor home, so it is placed after the margins, on a row that
        // exists in both sizes.
        feedIn(core, margins + "\x1b[2;1H", false);
        core.resize(3, 2);
        // Four lines written from row 2 of three scroll the screen twice: the blank first row and
        // "ab" leave it, and "cd", "ef" and "gh" stay. The cursor waits in the last column, which
        // is reported as 3;2.
        feedIn(core, "ab\r\ncd\r\nef\r\ngh\x1b[6n", false);
        QCOMPARE(screenText(core), QStringLiteral("cd\nef\ngh"));
        QCOMPARE(QByteArray::fromStdString(written), QByteArray("\x1b[3;2R"));
    }
}

// A region given with sub-parameters is no region at all (xterm ignores the
// sequence); a region taken from its first numbers would outlive the next
// resize to a smaller screen.
void TerminalInputTest::aRegionWithSubParametersIsIgnored()
{
    // Returns the screen and the replies after the given prefix. Comparing it with a run without a
    // prefix shows that the sequence left no trace, with no need to work out the result by hand.
    const auto run = [](const QByteArray& before) {
        TerminalCore core(6, 20);
        std::string written;
        core.setSink([&](const char* data, std::size_t length) { written.append(data, length); });
        feedIn(core, before + "\x1b[2;1H", false);
        // One column, so each letter wraps and scrolls. A region left over from before would come
        // into play at once.
        core.resize(2, 1);
        feedIn(core, "ab\r\ncd\r\nef\x1b[6n", false);
        return std::make_pair(screenText(core), written);
    };
    // The colon stands in the third parameter, after two numbers that would make a region by
    // themselves, so the sequence must be judged as a whole before it is used.
    QCOMPARE(run("\x1b[4;7;31:;r"), run(QByteArray()));
    // So is a region of one row, which xterm ignores as empty.
    QCOMPARE(run("\x1b[4;4;r"), run(QByteArray()));
}

// A main function of its own, which makes these tests a separate program that runs without a
// display.
QTEST_GUILESS_MAIN(TerminalInputTest)
#include "TerminalInputTest.moc"
