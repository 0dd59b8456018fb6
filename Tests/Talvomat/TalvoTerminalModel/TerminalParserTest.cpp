// The parser's actions for byte strings, written as a log: fed whole, split
// in two at every byte, and a byte at a time, each must give the same log.

#include "TalvoTerminalModel/TerminalParser.h"

#include <QTest>

#include <string>

namespace {

// Prints are merged: where a run is cut depends on the feeds.
class Log : public TerminalParserActions {
public:
    // Entries are separated by one space, and an empty string means nothing has been logged yet.
    // Parser actions that never reach this class leave no trace here, which is how the rows show
    // that input was dropped.
    std::string text;

    // Only the first call of a run writes "P:"; later ones append to it. "ab" printed in one call
    // or as "a" then "b" thus reads "P:ab" both ways.
    void print(const char32_t* characters, std::size_t count) override
    {
        if (!m_printing)
            text += text.empty() ? "P:" : " P:";
        m_printing = true;
        for (std::size_t i = 0; i < count; ++i) {
            const char32_t c = characters[i];
            // Anything beyond ASCII is written as its code point in hex, so U+017C reads <17c> and
            // a replacement character shows up as <fffd>.
            if (c < 0x80)
                text += static_cast<char>(c);
            else
                text += "<" + QString::number(static_cast<uint>(c), 16).toStdString() + ">";
        }
    }
    void execute(unsigned char control) override { add("X:" + QString::number(control, 16).toStdString()); }
    void escape(const TerminalSequence& sequence) override { add("E:" + describe(sequence)); }
    void csi(const TerminalSequence& sequence) override { add("C:" + describe(sequence)); }
    void osc(std::string_view body, bool bel, bool cut) override
    {
        // The suffixes keep this order, so a string with both flags ends in "|bel|cut";
        // boundsHold() matches that text.
        add("O:" + std::string(body) + (bel ? "|bel" : "") + (cut ? "|cut" : ""));
    }
    void dcs(const TerminalSequence& header, std::string_view body, bool cut) override
    {
        add("D:" + describe(header) + "|" + std::string(body) + (cut ? "|cut" : ""));
    }
    void string(char kind, std::string_view body, bool cut) override
    {
        add(std::string("S") + kind + ":" + std::string(body) + (cut ? "|cut" : ""));
    }

private:
    // Every entry other than a print comes through here and ends the current run, so the next
    // print opens a new "P:".
    void add(const std::string& entry)
    {
        m_printing = false;
        text += (text.empty() ? "" : " ") + entry;
    }
    // marker, parameters (":" before a sub-parameter), intermediates, final
    static std::string describe(const TerminalSequence& sequence)
    {
        std::string out;
        // Zero stands for no marker and must be skipped, or a NUL character would land in the log.
        if (sequence.marker)
            out += sequence.marker;
        for (int i = 0; i < sequence.count; ++i) {
            // The separator belongs to the value after it, so the first value has none. "38:2::1"
            // is logged as 38:2:0:1, the empty place showing as 0.
            if (i > 0)
                out += sequence.isSubParameter(i) ? ':' : ';';
            out += std::to_string(sequence.values[static_cast<std::size_t>(i)]);
        }
        for (int i = 0; i < sequence.intermediateCount; ++i)
            out += sequence.intermediates[static_cast<std::size_t>(i)];
        out += sequence.final;
        return out;
    }
    bool m_printing = false;
};

// One parser and one log live through all the feeds, so state has to carry over each cut. The cuts
// must ascend and stay within the bytes: a smaller one after a larger would make the length
// negative, and the cast would turn it into a huge size.
std::string logOf(const QByteArray& bytes, const QList<int>& cuts)
{
    TerminalParser parser;
    Log log;
    int from = 0;
    for (const int cut : cuts) {
        parser.feed(std::string_view(bytes.constData() + from, static_cast<std::size_t>(cut - from)), log);
        from = cut;
    }
    // Feeds what is left after the last cut, which is the whole input when there are no cuts.
    parser.feed(std::string_view(bytes.constData() + from, static_cast<std::size_t>(bytes.size() - from)), log);
    return log.text;
}

} // namespace

class TerminalParserTest : public QObject {
    Q_OBJECT

private slots:
    void actions_data();
    void actions();
    void boundsHold();
};

// Some literals are split in two because a hex escape takes every hex digit that follows: "\x9b5n"
// would read 9b5 as one number. A NUL byte can't be given this way, since QByteArray stops at it.
void TerminalParserTest::actions_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    QTest::newRow("text and controls") << QByteArray("ab\r\ncd\x07") << QStringLiteral("P:ab X:d X:a P:cd X:7");
    QTest::newRow("UTF-8 of every length") << QByteArray("\xc5\xbc\xe4\xb8\x80\xf0\x9f\x98\x80")
                                           << QStringLiteral("P:<17c><4e00><1f600>");
    // Each malformed character here gives one replacement character, not one per byte; F0 8F BF BF
    // would be U+FFFF in four bytes, and F4 90 80 80 would be U+110000.
    QTest::newRow("four bytes: the planes' first and last, an overlong form, past U+10FFFF, a cut one")
        << QByteArray("\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\xf0\x8f\xbf\xbf\xf4\x90\x80\x80\xf0\x9f\x98" "a")
        << QStringLiteral("P:<10000><10ffff><fffd><fffd><fffd>a");
    // C2 9B is U+009B, yet the "c" after it prints as text, and the run stays whole because
    // nothing is logged in between.
    QTest::newRow("C1 controls written in UTF-8 are dropped")
        << QByteArray("a\xc2\x85" "b\xc2\x9b" "c\xc2\x9c\x1bH") << QStringLiteral("P:abc E:H");
    QTest::newRow("a raw C1 byte is not a control: a replacement character")
        << QByteArray("a\x9b" "5n") << QStringLiteral("P:a<fffd>5n");
    QTest::newRow("a cut character, then ASCII") << QByteArray("\xe4\xb8" "a") << QStringLiteral("P:<fffd>a");
    QTest::newRow("overlong forms and surrogates") << QByteArray("\xc0\xaf\xe0\x80\xaf\xed\xa0\x80")
                                                   << QStringLiteral("P:<fffd><fffd><fffd><fffd>");
    QTest::newRow("a broken character inside a sequence does not print")
        << QByteArray("\x1b[1\xe4;2H") << QStringLiteral("C:1;2H");
    QTest::newRow("CSI with a private marker and an intermediate")
        << QByteArray("\x1b[?1049h\x1b[2 q\x1b[>c") << QStringLiteral("C:?1049h C:2 q C:>c");
    QTest::newRow("empty parameters are 0") << QByteArray("\x1b[;5;H") << QStringLiteral("C:0;5;0H");
    QTest::newRow("sub-parameters after colons") << QByteArray("\x1b[38:2::1:2:3;4m")
                                                 << QStringLiteral("C:38:2:0:1:2:3;4m");
    // Twenty nines don't fit in 64 bits either, so the value has to stop at the cap while digits
    // keep coming.
    QTest::newRow("a number beyond the bound is capped") << QByteArray("\x1b[99999999999999999999C")
                                                         << QStringLiteral("C:65535C");
    // The line feed is logged first because it runs at once, while the sequence is reported only
    // at its final byte.
    QTest::newRow("a control inside a sequence runs, the sequence goes on")
        << QByteArray("\x1b[2\n;3H") << QStringLiteral("X:a C:2;3H");
    QTest::newRow("a marker after a parameter: ignored to the final byte")
        << QByteArray("\x1b[2;?3Hx") << QStringLiteral("P:x");
    QTest::newRow("a parameter after an intermediate: ignored") << QByteArray("\x1b[1 2Hx") << QStringLiteral("P:x");
    // Neither sequence logs anything, so the two x's merge into one run.
    QTest::newRow("three intermediates: ignored") << QByteArray("\x1b[1 !\"px\x1b ! (Bx") << QStringLiteral("P:xx");
    // In the last entry the space before G is the intermediate, not the log's separator.
    QTest::newRow("ESC with intermediates") << QByteArray("\x1b(0\x1b#8\x1b G") << QStringLiteral("E:(0 E:#8 E: G");
    QTest::newRow("ESC ESC starts again") << QByteArray("\x1b\x1b" "7") << QStringLiteral("E:7");
    QTest::newRow("CAN and SUB abandon a sequence") << QByteArray("\x1b[1\x18m\x1b[2\x1am")
                                                     << QStringLiteral("P:mm");
    QTest::newRow("DEL is ignored everywhere") << QByteArray("a\x7f\x1b[\x7f" "1m") << QStringLiteral("P:a C:1m");
    // The ESC of ST already ends the string, and the backslash then completes an escape of its
    // own, hence the "E:\" after it. BEL leaves no such entry.
    QTest::newRow("OSC ended by BEL and by ST") << QByteArray("\x1b]2;t\xc5\xbc\x07\x1b]8;;u\x1b\\")
                                                << QStringLiteral("O:2;tż|bel O:8;;u E:\\");
    QTest::newRow("controls and DEL inside an OSC do nothing")
        << QByteArray("\x1b]2;a\n\r\x7f" "b\x07") << QStringLiteral("O:2;ab|bel");
    QTest::newRow("an OSC left by a new sequence ends there")
        << QByteArray("\x1b]2;ab\x1b[H") << QStringLiteral("O:2;ab C:H");
    QTest::newRow("CAN drops an OSC") << QByteArray("\x1b]2;ab\x18x") << QStringLiteral("P:x");
    QTest::newRow("DCS with parameters and intermediates; BEL does not end it")
        << QByteArray("\x1bP1$qab\x07\n" "c\x1b\\") << QStringLiteral("D:1$q|abc E:\\");
    // The body is swallowed along with the bad header; only the ST's escape and the text after it
    // remain.
    QTest::newRow("DCS with a marker after a parameter: ignored")
        << QByteArray("\x1bP1;?2qab\x1b\\x") << QStringLiteral("E:\\ P:x");
    // Printable ASCII is read in blocks of sixteen: what ends a stretch
    // (a control, DEL, a space's neighbours 0x1f and 0x7f, a byte of UTF-8
    // or a raw high byte) at every place in a block and across blocks.
    QTest::newRow("long stretches of ASCII ended by every kind of byte")
        << QByteArray("0123456789abcdef0123456789abcde\x1f" "0123456789abcdef\x7f" "0123456789ab\r\n"
                      "0123456789abcdef01234\xc5\xbc" "0123456789abcdefghijklmnopqrstuvwxyz~ !\x80" "0123456789abcdef"
                      "\xff" "0123456789abcdefg\x1b[1mxyz")
        << QStringLiteral("P:0123456789abcdef0123456789abcde X:1f P:0123456789abcdef0123456789ab X:d X:a "
                          "P:0123456789abcdef01234<17c>0123456789abcdefghijklmnopqrstuvwxyz~ !<fffd>0123456789abcdef"
                          "<fffd>0123456789abcdefg C:1m P:xyz");
    QTest::newRow("APC, PM and SOS are strings, never text")
        << QByteArray("\x1b_Ga\n\x1b\\\x1b^p\x1b\\\x1bXs\x1b\\x")
        << QStringLiteral("S_:Ga E:\\ S^:p E:\\ SX:s E:\\ P:x");
}

void TerminalParserTest::actions()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    const std::string whole = logOf(bytes, {});
    QCOMPARE(QString::fromStdString(whole), expected);
    QList<int> everyByte;
    // Cuts run from 1 to size - 1, so neither part is empty. Collected together, they give every
    // byte its own feed.
    for (int cut = 1; cut < bytes.size(); ++cut) {
        QCOMPARE(logOf(bytes, {cut}), whole);
        everyByte << cut;
    }
    QCOMPARE(logOf(bytes, everyByte), whole);
}

// Long input stays within the bounds: parameters past the last kept one are
// dropped, a string past its limit is cut and says so.
void TerminalParserTest::boundsHold()
{
    QByteArray many("\x1b[");
    for (int i = 0; i < 100000; ++i)
        many += "7;";
    many += "1H";
    TerminalParser parser;
    struct Count : Log {
        // Starts at -1 so that a sequence that is never reported fails the comparison.
        int count = -1;
        void csi(const TerminalSequence& sequence) override { count = sequence.count; }
    } counted;
    parser.feed(std::string_view(many.constData(), static_cast<std::size_t>(many.size())), counted);
    QCOMPARE(counted.count, TerminalSequence::kMaximumParameters);

    // The x after the BEL shows that the parser is back to plain text once the overlong string
    // ends.
    const std::string osc = "\x1b]52;c;" + std::string(1 << 20, 'A') + "\x07x";
    Log log;
    parser.feed(osc, log);
    // The log adds 14 characters around the body, "O:" and "|bel|cut P:x", which the margin of 32
    // covers.
    QVERIFY(log.text.size() < TerminalParser::kMaximumString + 32);
    QVERIFY(QByteArray::fromStdString(log.text).endsWith("|bel|cut P:x"));
}

QTEST_GUILESS_MAIN(TerminalParserTest)
#include "TerminalParserTest.moc"
