// What a screen reader gets of a terminal: the screen as text with the
// cursor, the changes between two screens, and the announcements of new
// output, one batch per interval however much arrives.

#include "Support/AccessibleEvents.h"
#include "Terminal/TalvoTerminalView.h"
#include "Terminal/TerminalAccessible.h"
#include "Terminal/TerminalScreenText.h"

#include <QAccessible>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// Checks terminal accessibility at three levels, each resting on the one before. Pure functions
// come first: a core's screen becomes text with a cursor offset, and two such texts become a list
// of changes. Then a real view is read through Qt's accessible text interface. Last, recorded
// events show when the view announces output: after an interface has been asked for and the event
// loop has run, not while output is still arriving.
TerminalScreenText screen(std::int64_t top, QStringList lines, int cursor = -1)
{
    TerminalScreenText text;
    text.topLine = top;
    text.lines = std::move(lines);
    text.cursorOffset = cursor;
    return text;
}

// Renders each change as offset:-'removed'+'inserted', joined by blanks, so an empty list gives
// "". Both texts go into one arg call, so a "%3" inside the removed text is not taken for a
// placeholder.
QString changesText(const std::vector<TerminalTextChange>& changes)
{
    QStringList parts;
    for (const auto& change : changes)
        parts << QStringLiteral("%1:-'%2'+'%3'").arg(change.offset).arg(change.removed, change.inserted);
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TerminalAccessibleTest : public QObject {
    Q_OBJECT

private slots:
    void changes_data();
    void changes();
    void screenTextHasTheCursor_data();
    void screenTextHasTheCursor();
    void interfaceReadsTheScreen();
    void floodIsAnnouncedOncePerInterval();
    void silentUntilAScreenReaderAsks();
};

// The column names here must match the QFETCH names in changes(), which runs once per row.
void TerminalAccessibleTest::changes_data()
{
    QTest::addColumn<TerminalScreenText>("before");
    QTest::addColumn<TerminalScreenText>("after");
    QTest::addColumn<QString>("expected");
    QTest::newRow("equal screens say nothing") << screen(0, {"a", "b"}) << screen(0, {"a", "b"}) << "";
    // Offset 4 is the end of "$ ls"; the newline that joins the rows belongs to the insertion.
    QTest::newRow("a new line below is an insertion")
        << screen(0, {"$ ls"}) << screen(0, {"$ ls", "plik.txt"}) << "4:-''+'\nplik.txt'";
    QTest::newRow("typing into a line inserts where it types")
        << screen(0, {"$ ec"}) << screen(0, {"$ echo"}) << "4:-''+'ho'";
    QTest::newRow("a backspace removes")
        << screen(0, {"$ echo"}) << screen(0, {"$ ech"}) << "5:-'o'+''";
    // The top moves from 10 to 11, so one row left. The second offset counts in the text after the
    // first change: "two\nthree" is 3 + 1 + 5 = 9 long.
    QTest::newRow("a scroll removes the rows that left, then inserts the new one")
        << screen(10, {"one", "two", "three"}) << screen(11, {"two", "three", "four"})
        << "0:-'one\n'+'' 9:-''+'\nfour'";
    // Rows 10 and 11 against 14 and 15 have none in common, so a single change replaces
    // everything.
    QTest::newRow("a scroll of the whole screen is a new screen")
        << screen(10, {"one", "two"}) << screen(14, {"five", "six"}) << "0:-'one\ntwo'+'five\nsix'";
    // The two emoji share their first UTF-16 unit and differ in the second. Comparing unit by unit
    // would put the change at 2, inside the pair; it must start at 1.
    QTest::newRow("a surrogate pair is not cut in half")
        << screen(0, {QStringLiteral("a\U0001F600")}) << screen(0, {QStringLiteral("a\U0001F601")})
        << QStringLiteral("1:-'\U0001F600'+'\U0001F601'");
}

void TerminalAccessibleTest::changes()
{
    QFETCH(TerminalScreenText, before);
    QFETCH(TerminalScreenText, after);
    QFETCH(QString, expected);
    QCOMPARE(changesText(terminalTextChanges(before, after)), expected);
    // Applied in order, the changes turn one text into the other.
    QString text = before.text();
    for (const auto& change : terminalTextChanges(before, after)) {
        // The replace below uses only the size of the removed text, so wrong content would go
        // unnoticed without this check.
        QCOMPARE(text.mid(change.offset, change.removed.size()), change.removed);
        text.replace(change.offset, change.removed.size(), change.inserted);
    }
    QCOMPARE(text, after.text());
}

void TerminalAccessibleTest::screenTextHasTheCursor_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("cursor");
    // Even an empty screen has one line, an empty one, so the cursor has a place.
    QTest::newRow("empty screen: the cursor at 0") << QByteArray() << QStringList{""} << 0;
    QTest::newRow("after a prompt's blank") << QByteArray("$ ") << QStringList{"$ "} << 2;
    // The newline between rows counts: 2 + 1 + 2 = 5.
    QTest::newRow("on the second line") << QByteArray("ab\r\ncd") << QStringList{"ab", "cd"} << 5;
    QTest::newRow("moved back into the text") << QByteArray("abcd\x1b[2D") << QStringList{"abcd"} << 2;
    // The escape puts the cursor at row 2, column 1, just after "x\n", hence 2. The two unused
    // rows under "y" are dropped.
    QTest::newRow("blank rows above the cursor stay, below go")
        << QByteArray("x\r\n\r\n\r\ny\x1b[2;1H") << QStringList{"x", "", "", "y"} << 2;
    // The character takes three bytes and two columns but one UTF-16 unit, so the offset is
    // neither a byte count nor a column.
    QTest::newRow("a wide character is one character")
        << QByteArray("\xe4\xb8\x80z") << QStringList{QStringLiteral("\u4E00z")} << 2;
    QTest::newRow("hidden cursor has no place") << QByteArray("ab\x1b[?25l") << QStringList{"ab"} << -1;
}

void TerminalAccessibleTest::screenTextHasTheCursor()
{
    QFETCH(QByteArray, output);
    QFETCH(QStringList, lines);
    QFETCH(int, cursor);
    TerminalCore core(6, 20);
    core.feed(std::string_view(output.constData(), static_cast<std::size_t>(output.size())));
    const TerminalScreenText text = terminalScreenText(core);
    QCOMPARE(text.lines, lines);
    QCOMPARE(text.cursorOffset, cursor);
}

void TerminalAccessibleTest::interfaceReadsTheScreen()
{
    TalvoTerminalView view;
    {
        // The inner block drops the handle to the core before the view is fed.
        const auto core = view.lockCore();
        core->resize(4, 20);
    }
    view.setAccessibleName(QStringLiteral("Naprawa logowania"));
    view.dataReceived("$ ls\r\nplik.txt\r\n$ ");
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&view);
    QVERIFY(face);
    QCOMPARE(face->role(), QAccessible::Terminal);
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Naprawa logowania"));
    QAccessibleTextInterface* text = face->textInterface();
    QVERIFY(text);
    QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("$ ls\nplik.txt\n$ "));
    // 5 for "$ ls\n", 9 for "plik.txt\n" and 2 for the prompt.
    QCOMPARE(text->cursorPosition(), 16);
    int start = -1;
    int end = -1;
    // Offset 6 is the "l" of "plik". A line includes its newline, while the word ends before the
    // dot.
    QCOMPARE(text->textAtOffset(6, QAccessible::LineBoundary, &start, &end), QStringLiteral("plik.txt\n"));
    QCOMPARE(text->textAtOffset(6, QAccessible::WordBoundary, &start, &end), QStringLiteral("plik"));
    QCOMPARE(text->text(-5, 500), text->text(0, text->characterCount())); // clamped, never past the end
}

void TerminalAccessibleTest::floodIsAnnouncedOncePerInterval()
{
    AccessibleEvents recorded;
    // With no recording, the check that nothing was announced would pass for the wrong reason.
    QVERIFY(recorded.active());
    TalvoTerminalView view;
    {
        const auto core = view.lockCore();
        core->resize(3, 20);
    }
    view.dataReceived("$ ");
    // Asking for the interface starts the announcing, with "$ " on screen; that is the text the
    // first batch removes.
    QVERIFY(QAccessible::queryAccessibleInterface(&view)); // a screen reader looks
    // Many pieces of output in one turn of the event loop: nothing yet.
    for (int i = 0; i < 500; ++i)
        view.dataReceived(QStringLiteral("\r\nline %1").arg(i).toStdString());
    // The loop never returned to the event loop, so no timer could have fired.
    QVERIFY(recorded.ofType({"TextInserted"}).isEmpty());
    // Once the interval is up: the screen that then stands, in one batch.
    QTRY_VERIFY(!recorded.ofType({"TextCaretMoved"}).isEmpty());
    const auto textEvents = [&recorded] {
        return recorded.ofType({"TextRemoved", "TextInserted", "TextCaretMoved"});
    };
    // Only the last three of the 500 lines fit the three rows, and the lines that scrolled past
    // are not announced. The caret is at 8 + 1 + 8 + 1 + 8 = 26.
    QCOMPARE(textEvents(), (QStringList{"TextRemoved 0 '$ '", "TextInserted 0 'line 497\nline 498\nline 499'",
                                        "TextCaretMoved 26"}));
    const QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&view)->textInterface();
    QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("line 497\nline 498\nline 499"));

    // A keystroke's echo: only the new character.
    recorded.events.clear();
    view.dataReceived("!");
    // Waiting for the caret works again only because the earlier events were cleared. It comes
    // last in a batch, so the text events are already recorded.
    QTRY_VERIFY(!recorded.ofType({"TextCaretMoved"}).isEmpty());
    QCOMPARE(textEvents(), (QStringList{"TextInserted 26 '!'", "TextCaretMoved 27"}));
}

void TerminalAccessibleTest::silentUntilAScreenReaderAsks()
{
    AccessibleEvents recorded;
    // Recording is on, yet no one has queried the view's interface: that query, not active
    // accessibility, is what creates the announcer.
    QVERIFY(recorded.active());
    TalvoTerminalView view;
    view.dataReceived("hello");
    // Nothing to announce with: no timer runs, no screen is read.
    QVERIFY(!view.findChild<TerminalAnnouncer*>());
    QVERIFY(recorded.ofType({"TextInserted"}).isEmpty());
}

QTEST_MAIN(TerminalAccessibleTest)
#include "TerminalAccessibleTest.moc"
