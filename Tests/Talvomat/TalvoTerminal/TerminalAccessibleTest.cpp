// What a screen reader gets of a terminal: the screen as text with the
// cursor, the changes between two screens, and the announcements of new
// output, one batch per interval however much arrives.

#include "Support/AccessibleEvents.h"
#include "TalvoTerminal/TalvoTerminalView.h"
#include "TalvoTerminal/TerminalAccessible.h"
#include "TalvoTerminalModel/TerminalScreenText.h"

#include <QAccessible>
#include <QTest>

#include <memory>
#include <vector>

namespace {

TerminalScreenText screen(std::int64_t top, QStringList lines, int cursor = -1)
{
    TerminalScreenText text;
    text.topLine = top;
    text.lines = std::move(lines);
    text.cursorOffset = cursor;
    return text;
}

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
    void claudeScreenIsReadWithoutItsTicks();
};

void TerminalAccessibleTest::changes_data()
{
    QTest::addColumn<TerminalScreenText>("before");
    QTest::addColumn<TerminalScreenText>("after");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("whole"); // applied, the changes give the new text
    QTest::newRow("equal screens say nothing") << screen(0, {"a", "b"}) << screen(0, {"a", "b"}) << "" << true;
    QTest::newRow("a new line below is an insertion")
        << screen(0, {"$ ls"}) << screen(0, {"$ ls", "plik.txt"}) << "4:-''+'\nplik.txt'" << true;
    QTest::newRow("typing into a line inserts where it types")
        << screen(0, {"$ ec"}) << screen(0, {"$ echo"}) << "4:-''+'ho'" << true;
    QTest::newRow("a backspace removes")
        << screen(0, {"$ echo"}) << screen(0, {"$ ech"}) << "5:-'o'+''" << true;
    QTest::newRow("a scroll removes the rows that left, then inserts the new one")
        << screen(10, {"one", "two", "three"}) << screen(11, {"two", "three", "four"})
        << "0:-'one\n'+'' 9:-''+'\nfour'" << true;
    QTest::newRow("a scroll of the whole screen is a new screen")
        << screen(10, {"one", "two"}) << screen(14, {"five", "six"}) << "0:-'one\ntwo'+'five\nsix'" << true;
    QTest::newRow("a surrogate pair is not cut in half")
        << screen(0, {QStringLiteral("a\U0001F600")}) << screen(0, {QStringLiteral("a\U0001F601")})
        << QStringLiteral("1:-'\U0001F600'+'\U0001F601'") << true;
    // Claude Code's screen: the reply grows above the input box and the
    // status line, the spinner ticks, and the rows that stayed are not sent again.
    QTest::newRow("a row pushed down by a new one above it stays")
        << screen(0, {"> ", "? for shortcuts"}) << screen(0, {"Gotowe.", "> ", "? for shortcuts"})
        << "0:-''+'Gotowe.\n'" << true;
    QTest::newRow("two changed rows far apart: only those two")
        << screen(0, {"a", "x", "b", "y", "c"}) << screen(0, {"a", "X", "b", "Y", "c"}) << "2:-'x'+'X' 6:-'y'+'Y'"
        << true;
    QTest::newRow("a row gone from the middle")
        << screen(0, {"a", "b", "c"}) << screen(0, {"a", "c"}) << "1:-'\nb'+''" << true;
    QTest::newRow("a row gone from the top, not scrolled")
        << screen(0, {"a", "b"}) << screen(0, {"b"}) << "0:-'a\n'+''" << true;
    QTest::newRow("rows gone from the end") << screen(0, {"a", "b", "c"}) << screen(0, {"a"}) << "1:-'\nb\nc'+''"
                                           << true;
    QTest::newRow("rows into an empty screen") << screen(0, {}) << screen(0, {"a", "b"}) << "0:-''+'a\nb'" << true;
    QTest::newRow("the spinner ticks: nothing")
        << screen(0, {QStringLiteral("\u2722 Pondering\u2026 (59s \u00B7 esc to interrupt)"), "> "})
        << screen(0, {QStringLiteral("\u2733 Pondering\u2026 (1m 0s \u00B7 esc to interrupt)"), "> "}) << "" << false;
    QTest::newRow("the spinner ticks while a key is typed: only the key")
        << screen(0, {QStringLiteral("\u273B Brewing\u2026 (3s \u00B7 esc to interrupt)"), "", "> hel"})
        << screen(0, {QStringLiteral("\u273D Brewing\u2026 (4s \u00B7 esc to interrupt)"), "", "> hell"})
        << QStringLiteral("%1:-''+'l'").arg(QStringLiteral("\u273D Brewing\u2026 (4s \u00B7 esc to interrupt)").size() + 7)
        << false;
    QTest::newRow("the spinner's line ends: its new words")
        << screen(0, {QStringLiteral("\u273B Brewing\u2026 (1s \u00B7 esc to interrupt)"), "> "})
        << screen(0, {QStringLiteral("\u273B Brewed for 1s"), "> "})
        << QStringLiteral("6:-'ing\u2026 (1s \u00B7 esc to interrupt)'+'ed for 1s'") << true;
}

void TerminalAccessibleTest::changes()
{
    QFETCH(TerminalScreenText, before);
    QFETCH(TerminalScreenText, after);
    QFETCH(QString, expected);
    QFETCH(bool, whole);
    QCOMPARE(changesText(terminalTextChanges(before, after)), expected);
    // Applied in order, each change finds what it removes where it says, and
    // together they turn one text into the other (but for a ticking spinner).
    QString text = before.text();
    for (const auto& change : terminalTextChanges(before, after)) {
        QCOMPARE(text.mid(change.offset, change.removed.size()), change.removed);
        text.replace(change.offset, change.removed.size(), change.inserted);
    }
    if (whole)
        QCOMPARE(text, after.text());
}

void TerminalAccessibleTest::screenTextHasTheCursor_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("cursor");
    QTest::newRow("empty screen: the cursor at 0") << QByteArray() << QStringList{""} << 0;
    QTest::newRow("after a prompt's blank") << QByteArray("$ ") << QStringList{"$ "} << 2;
    QTest::newRow("on the second line") << QByteArray("ab\r\ncd") << QStringList{"ab", "cd"} << 5;
    QTest::newRow("moved back into the text") << QByteArray("abcd\x1b[2D") << QStringList{"abcd"} << 2;
    QTest::newRow("blank rows above the cursor stay, below go")
        << QByteArray("x\r\n\r\n\r\ny\x1b[2;1H") << QStringList{"x", "", "", "y"} << 2;
    QTest::newRow("a wide character is one character")
        << QByteArray("\xe4\xb8\x80z") << QStringList{QStringLiteral("\u4E00z")} << 2;
    // Claude Code hides the cursor and draws its own: the caret stays where the cursor is.
    QTest::newRow("a hidden cursor keeps its place") << QByteArray("ab\x1b[?25l") << QStringList{"ab"} << 2;
    QTest::newRow("a hidden cursor inside the text")
        << QByteArray("abcd\x1b[2D\x1b[?25l") << QStringList{"abcd"} << 2;
    QTest::newRow("a hidden cursor after a prompt's blank: the row's end")
        << QByteArray("$ \x1b[?25l") << QStringList{"$"} << 1;
    QTest::newRow("a hidden cursor below the text: the text's end")
        << QByteArray("ab\r\ncd\r\n\r\n\x1b[?25l") << QStringList{"ab", "cd"} << 5;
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
    QCOMPARE(text->cursorPosition(), 16);
    int start = -1;
    int end = -1;
    QCOMPARE(text->textAtOffset(6, QAccessible::LineBoundary, &start, &end), QStringLiteral("plik.txt\n"));
    QCOMPARE(text->textAtOffset(6, QAccessible::WordBoundary, &start, &end), QStringLiteral("plik"));
    QCOMPARE(text->text(-5, 500), text->text(0, text->characterCount())); // clamped, never past the end
}

void TerminalAccessibleTest::floodIsAnnouncedOncePerInterval()
{
    AccessibleEvents recorded;
    QVERIFY(recorded.active());
    TalvoTerminalView view;
    {
        const auto core = view.lockCore();
        core->resize(3, 20);
    }
    view.dataReceived("$ ");
    QVERIFY(QAccessible::queryAccessibleInterface(&view)); // a screen reader looks
    // Many pieces of output in one turn of the event loop: nothing yet.
    for (int i = 0; i < 500; ++i)
        view.dataReceived(QStringLiteral("\r\nline %1").arg(i).toStdString());
    QVERIFY(recorded.ofType({"TextInserted"}).isEmpty());
    // Once the interval is up: the screen that then stands, in one batch.
    QTRY_VERIFY(!recorded.ofType({"TextCaretMoved"}).isEmpty());
    const auto textEvents = [&recorded] {
        return recorded.ofType({"TextRemoved", "TextInserted", "TextCaretMoved"});
    };
    QCOMPARE(textEvents(), (QStringList{"TextRemoved 0 '$ '", "TextInserted 0 'line 497\nline 498\nline 499'",
                                        "TextCaretMoved 26"}));
    const QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&view)->textInterface();
    QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("line 497\nline 498\nline 499"));

    // A keystroke's echo: only the new character.
    recorded.events.clear();
    view.dataReceived("!");
    QTRY_VERIFY(!recorded.ofType({"TextCaretMoved"}).isEmpty());
    QCOMPARE(textEvents(), (QStringList{"TextInserted 26 '!'", "TextCaretMoved 27"}));
}

void TerminalAccessibleTest::silentUntilAScreenReaderAsks()
{
    AccessibleEvents recorded;
    QVERIFY(recorded.active());
    TalvoTerminalView view;
    view.dataReceived("hello");
    // Nothing to announce with: no timer runs, no screen is read.
    QVERIFY(!view.findChild<TerminalAnnouncer*>());
    QVERIFY(recorded.ofType({"TextInserted"}).isEmpty());
}

// Claude Code as it draws: the cursor hidden in its input box, a spinner line
// that ticks several times a second, a reply that grows above the box. The
// caret stands in the box; a tick says nothing, a keystroke only its key, and
// the end of the reply only the new row.
void TerminalAccessibleTest::claudeScreenIsReadWithoutItsTicks()
{
    AccessibleEvents recorded;
    QVERIFY(recorded.active());
    TalvoTerminalView view;
    {
        const auto core = view.lockCore();
        core->resize(6, 50);
    }
    view.dataReceived("\x1b[?25l\xe2\x9c\xbb Brewing\xe2\x80\xa6 (1s \xc2\xb7 esc to interrupt)\r\n\r\n> hel\r\n"
                      "? for shortcuts\x1b[3;6H");
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&view)->textInterface();
    QVERIFY(text);
    const QString spinner = QStringLiteral("\u273B Brewing\u2026 (1s \u00B7 esc to interrupt)");
    QCOMPARE(text->text(0, text->characterCount()), spinner + QStringLiteral("\n\n> hel\n? for shortcuts"));
    const int box = static_cast<int>(spinner.size()) + 2;
    QCOMPARE(text->cursorPosition(), box + 5); // after "> hel", though the cursor is hidden
    const auto textEvents = [&recorded] { return recorded.ofType({"TextRemoved", "TextInserted", "TextCaretMoved"}); };

    // Ticks of the spinner, seconds and glyph: nothing is said.
    recorded.events.clear();
    view.dataReceived("\x1b[1;1H\xe2\x9c\xb6 Brewing\xe2\x80\xa6 (2s \xc2\xb7 esc to interrupt)\x1b[3;6H");
    view.announcer().announce();
    view.dataReceived("\x1b[1;1H\xe2\x9c\xbd Brewing\xe2\x80\xa6 (3s \xc2\xb7 esc to interrupt)\x1b[3;6H");
    view.announcer().announce();
    QCOMPARE(textEvents(), QStringList());

    // A key typed while it ticks: the key and the caret.
    view.dataReceived("\x1b[1;1H\xe2\x9c\xa2\x1b[3;6Hl");
    view.announcer().announce();
    QCOMPARE(textEvents(), (QStringList{QStringLiteral("TextInserted %1 'l'").arg(box + 5),
                                        QStringLiteral("TextCaretMoved %1").arg(box + 6)}));

    // The reply ends: its last line, not the screen again.
    recorded.events.clear();
    view.dataReceived("\x1b[1;1H\x1b[2K\xe2\x9c\xbb Brewed for 3s\x1b[3;7H");
    view.announcer().announce();
    QCOMPARE(textEvents(), (QStringList{QStringLiteral("TextRemoved 0 '\u2722 Brewing\u2026 (3s \u00B7 esc to interrupt)'"),
                                        QStringLiteral("TextInserted 0 '\u273B Brewed for 3s'"),
                                        QStringLiteral("TextCaretMoved %1").arg(QStringLiteral("\u273B Brewed for 3s").size() + 8)}));
}

QTEST_MAIN(TerminalAccessibleTest)
#include "TerminalAccessibleTest.moc"
