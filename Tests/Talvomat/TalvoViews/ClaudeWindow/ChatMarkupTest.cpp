/*
 * Checks how a chat reply is split into prose and code segments, how prose becomes HTML, and how
 * long text is cut into pieces. QtTest runs each slot once per row of its "_data" partner, and the
 * row's columns come back through QFETCH. Rendered prose is judged twice, by fragments of the raw
 * HTML and by the plain text a QTextDocument makes of it, so both the markup and what the reader
 * sees are pinned down.
 */
#include "TalvoViews/ClaudeWindow/ChatMarkup.h"

#include <QTextDocument>
#include <QtTest>

using ChatMarkup::Segment;
using Segments = std::vector<Segment>;
// Test columns are stored as QVariant, so addColumn and QFETCH need the vector type registered
// before the class uses it.
Q_DECLARE_METATYPE(Segments)

class ChatMarkupTest : public QObject {
    Q_OBJECT

private slots:
    void segments_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Segments>("expected");
        // The language word goes with the opening fence, and the line breaks touching a fence
        // belong to neither segment.
        QTest::newRow("prose, code, prose") << "Zobacz:\n```python\nprint(1)\n```\nGotowe."
                                            << Segments{{"Zobacz:", false}, {"print(1)", true}, {"Gotowe.", false}};
        // A fence still open at the end, as in a half-finished reply, makes the rest code; the
        // last line break is dropped.
        QTest::newRow("unclosed fence") << "Tekst\n```js\na();\nb();\n"
                                        << Segments{{"Tekst", false}, {"a();\nb();", true}};
        QTest::newRow("empty fenced block") << "```\n```\npo bloku" << Segments{{"po bloku", false}};
        // Only line breaks are trimmed beside a fence, so the two spaces survive. With no line
        // break after the backticks, "kod" is code and not a language name.
        QTest::newRow("fence mid-line") << "zdanie  ```kod``` dalej"
                                        << Segments{{"zdanie  ", false}, {"kod", true}, {" dalej", false}};
        // The language line is recognised by a bare LF only, so "py" stays in the code, while the
        // CR LF before the closing fence is still trimmed.
        QTest::newRow("CR LF keeps the language line") << "```py\r\nx = 1\r\n```"
                                                       << Segments{{"py\r\nx = 1", true}};
        // The first three backticks open the block and the fourth is dropped as if it were a
        // language line. Three of the last four close it, which leaves one backtick as prose.
        QTest::newRow("four backticks") << "````\nkod\n````" << Segments{{"kod", true}, {"`", false}};
        QTest::newRow("only line breaks") << "\n\r\n\n" << Segments{};
        QTest::newRow("no fence") << "\n  zwykły tekst  \n" << Segments{{"  zwykły tekst  ", false}};
    }

    void segments()
    {
        QFETCH(QString, text);
        QFETCH(Segments, expected);
        const auto got = ChatMarkup::segments(text);
        // A wrong count ends the test here, before the loop could index past the end of expected.
        QCOMPARE(int(got.size()), int(expected.size()));
        for (std::size_t i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].text, expected[i].text);
            QCOMPARE(got[i].code, expected[i].code);
        }
    }

    void inlineRendering_data()
    {
        QTest::addColumn<QString>("prose");
        QTest::addColumn<QString>("plain");      // what the reader sees
        QTest::addColumn<QStringList>("present"); // pieces the HTML must hold
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("HTML is text") << "<b>nie</b> & <img src=x>" << "<b>nie</b> & <img src=x>"
                                      << QStringList{"&lt;b&gt;", "&amp;", "&lt;img"} << QStringList{"<b>nie", "<img"};
        QTest::newRow("bold and italic") << "**gruby** i *pochyły* i __też__" << "gruby i pochyły i też"
                                         << QStringList{"<b>gruby</b>", "<i>pochyły</i>", "<b>też</b>"} << QStringList{};
        QTest::newRow("inline code is literal") << "`**nie** <x>`" << "**nie** <x>"
                                                << QStringList{"<code>**nie** &lt;x&gt;</code>"} << QStringList{"<b>"};
        // The ampersand in the address has to be escaped inside the attribute.
        QTest::newRow("http link") << "[strona](https://example.com/a?b=1&c=2)" << "strona"
                                   << QStringList{"<a href=\"https://example.com/a?b=1&amp;c=2\">strona</a>"} << QStringList{};
        QTest::newRow("mailto link") << "[pisz](mailto:a@b.pl)" << "pisz" << QStringList{"href=\"mailto:a@b.pl\""} << QStringList{};
        // A link with a scheme that is not accepted loses its anchor but keeps its label.
        QTest::newRow("forbidden scheme") << "[klik](javascript:alert(1))" << "klik"
                                          << QStringList{} << QStringList{"href", "<a"};
        // Brackets inside the address are counted, so the link ends at the second closing bracket
        // and not at the first.
        QTest::newRow("parentheses in the address") << "[kliknij](https://example.org/a_(b)) dalej" << "kliknij dalej"
                                                    << QStringList{"<a href=\"https://example.org/a_(b)\">kliknij</a> dalej"}
                                                    << QStringList{};
        QTest::newRow("unbalanced address stays text") << "[a](https://a.pl/(b) i [c](https://c.pl)"
                                                       << "[a](https://a.pl/(b) i c"
                                                       << QStringList{"<a href=\"https://c.pl\">c</a>"} << QStringList{"href=\"https://a.pl"};
        // Marks the renderer might use for a link while it works cannot be written by the reply.
        QTest::newRow("forged control-character mark") << QString("[a](https://a.pl) \x01" "0\x02 <0> &lt;0&gt;")
                                                       << QString("a \x01" "0\x02 <0> &lt;0&gt;")
                                                       << QStringList{"&lt;0&gt; &amp;lt;0&amp;gt;"} << QStringList{"</a> <a"};
        QTest::newRow("forged mark inside a label") << QString("[x \x01" "0\x02 <1>](https://b.pl) [y](https://a.pl)")
                                                    << QString("x \x01" "0\x02 <1> y")
                                                    << QStringList{"<a href=\"https://b.pl\">x \x01" "0\x02 &lt;1&gt;</a>"} << QStringList{};
        QTest::newRow("file scheme") << "[plik](file:///etc/passwd)" << "plik" << QStringList{} << QStringList{"href"};
        // A quote in the address costs the whole link, not just the quote: no href may appear at
        // all.
        QTest::newRow("attribute break-out") << "[x](https://a.pl/\"onmouseover=\"z)" << "x"
                                             << QStringList{} << QStringList{"\"onmouseover", "href"};
        QTest::newRow("block syntax stays") << "# Tytuł\n- punkt" << "# Tytuł\n- punkt" << QStringList{"<br>"} << QStringList{"<h1", "<li"};
        // HTML collapses runs of spaces unless the style says pre-wrap.
        QTest::newRow("spaces kept") << "a   b" << "a   b" << QStringList{"pre-wrap"} << QStringList{};
    }

    void inlineRendering()
    {
        QFETCH(QString, prose);
        QFETCH(QString, plain);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        const QString html = ChatMarkup::inlineHtml(prose);
        for (const auto& p : present) QVERIFY2(html.contains(p), qPrintable(html));
        for (const auto& a : absent) QVERIFY2(!html.contains(a), qPrintable(html));
        QTextDocument doc;
        doc.setHtml(html);
        // Qt documents separate paragraphs with U+2029 and lines with U+2028; both become a line
        // feed so that the expected text can use \n.
        QCOMPARE(doc.toPlainText().replace(QChar(0x2029), QLatin1Char('\n')).replace(QChar(0x2028), QLatin1Char('\n')), plain);
    }

    void pieces()
    {
        QString text;
        for (int i = 0; i < 1000; ++i) text += QStringLiteral("linia numer %1\n").arg(i);
        const QStringList parts = ChatMarkup::pieces(text, 4000);
        // The text has 10 * 14 + 90 * 15 + 900 * 16 = 15890 characters, so a limit of 4000 needs
        // at least four pieces.
        QVERIFY(parts.size() > 3);
        QCOMPARE(parts.join(QString()), text);
        for (const auto& p : parts) QVERIFY(p.endsWith(QLatin1Char('\n')));
        // One endless line is still cut, never inside a surrogate pair.
        const QString emoji = QString(2001, QLatin1Char('a')) + QStringLiteral("😀").repeated(3000);
        // After 2001 letters each emoji starts at an odd offset. If the first piece takes 2000
        // letters, a second full piece would end at 4000, between the halves of the pair at 3999
        // and 4000, so it has to be shorter.
        const QStringList cut = ChatMarkup::pieces(emoji, 2000);
        QCOMPARE(cut.join(QString()), emoji);
        for (const auto& p : cut) QVERIFY(!p.back().isHighSurrogate());
    }
};

// The class sits in a source file, so the moc output for its Q_OBJECT is included right after
// main().
QTEST_MAIN(ChatMarkupTest)
#include "ChatMarkupTest.moc"
