// Paths carried as text keep the bytes the system gave, and are drawn on one
// line whatever their names hold.

#include "TalvoServices/NativePath.h"

#include <QTest>

// Checks that NativePath turns a path's bytes into text and back without losing one, and how that
// text is shown and copied. A byte that is not valid UTF-8 travels as a lone low surrogate, which
// valid UTF-8 never decodes to, so the two cannot be confused. The shown form replaces such bytes
// and escapes control characters; it is for the eye only and does not lead back to the path. Each
// _data method fills the rows that the test of the same name fetches.
class NativePathTest : public QObject {
    Q_OBJECT

private slots:
    void bytesComeBackExactly_data();
    void bytesComeBackExactly();
    void shownOnOneLine_data();
    void shownOnOneLine();
    void copiedText();
};

namespace {

// A byte that is not part of valid UTF-8, as the text keeps it.
QChar keptByte(uchar byte)
{
    // 0xFF becomes U+DCFF and 0x80 becomes U+DC80. Bytes below 0x80 are valid ASCII by themselves
    // and need no such place.
    return QChar(static_cast<char16_t>(0xDC00 + byte));
}

} // namespace

void NativePathTest::bytesComeBackExactly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("ASCII") << QByteArray("/tmp/a b.txt") << QStringLiteral("/tmp/a b.txt");
    QTest::newRow("Polish") << QByteArray("/tmp/zażółć") << QStringLiteral("/tmp/zażółć");
    // In the text this is the surrogate pair D83D DE00. Its low half follows a high one and so is
    // no kept byte.
    QTest::newRow("emoji") << QByteArray("/tmp/\xF0\x9F\x98\x80") << QStringLiteral("/tmp/\U0001F600");
    QTest::newRow("two stray bytes") << QByteArray("bad\xFF\xFEutf8.txt") << QStringLiteral("bad") + keptByte(0xFF) + keptByte(0xFE) + QStringLiteral("utf8.txt");
    // 0xC5 opens a sequence of two bytes, and the second is missing.
    QTest::newRow("a sequence cut short") << QByteArray("a\xC5") << QStringLiteral("a") + keptByte(0xC5);
    // The three bytes would spell U+D800, which UTF-8 does not allow, so each is kept by itself.
    QTest::newRow("an encoded surrogate") << QByteArray("\xED\xA0\x80") << QString(keptByte(0xED)) + keptByte(0xA0) + keptByte(0x80);
    // Read leniently, C0 AF would be "/" and go back as the single byte 2F: another name, with a
    // separator in it.
    QTest::newRow("an overlong slash") << QByteArray("\xC0\xAF") << QString(keptByte(0xC0)) + keptByte(0xAF);
    // The text ends in DE00 DC80, two low surrogates in a row: encode() has to take the first as
    // half of the emoji and the second as the byte 0x80.
    QTest::newRow("a stray byte after an emoji")
        << QByteArray("\xF0\x9F\x98\x80\x80") << QStringLiteral("\U0001F600") + keptByte(0x80);
    QTest::newRow("a line feed") << QByteArray("a\nb") << QStringLiteral("a\nb");
}

void NativePathTest::bytesComeBackExactly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(NativePath::decode(bytes), text);
    QCOMPARE(NativePath::encode(text), bytes);
    // The same round trip by way of a URL. The prefix makes an absolute path of every row, also of
    // those without a slash such as "a\nb".
    QCOMPARE(NativePath::bytesOf(NativePath::url(QStringLiteral("/d/") + text)), QByteArray("/d/") + bytes);
}

void NativePathTest::shownOnOneLine_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QStringLiteral("żółw.txt") << QStringLiteral("żółw.txt");
    QTest::newRow("line feed and tab") << QStringLiteral("dwie\nlinie\t.txt") << QStringLiteral("dwie\\nlinie\\t.txt");
    QTest::newRow("escape and carriage return") << QStringLiteral("a\x1b[2J\r") << QStringLiteral("a\\x1b[2J\\r");
    QTest::newRow("C1 and DEL") << QStringLiteral("a\x85\x7f") << QStringLiteral("a\\x85\\x7f");
    QTest::newRow("right-to-left override") << QStringLiteral("gpj.\u202Eexe") << QStringLiteral("gpj.\\u202eexe");
    QTest::newRow("line separator") << QStringLiteral("a\u2028b") << QStringLiteral("a\\u2028b");
    QTest::newRow("kept bytes") << NativePath::decode(QByteArray("bad\xFF\xFE.txt"))
                                << QStringLiteral("bad\uFFFD\uFFFD.txt");
    QTest::newRow("an emoji is not a kept byte") << QStringLiteral("\U0001F600") << QStringLiteral("\U0001F600");
}

void NativePathTest::shownOnOneLine()
{
    QFETCH(QString, path);
    QFETCH(QString, shown);
    QCOMPARE(NativePath::shown(path), shown);
}

void NativePathTest::copiedText()
{
    // Valid text is copied as it is, without quotes, even with a space in it.
    QCOMPARE(NativePath::copiedText(QStringLiteral("/tmp/a b.txt")), QStringLiteral("/tmp/a b.txt"));
    // Text cannot hold the bytes: the shell's own escapes for them.
    QCOMPARE(NativePath::copiedText(NativePath::decode(QByteArray("/tmp/bad\xFF\xFEutf8.txt"))),
             QStringLiteral("$'/tmp/bad\\xff\\xfeutf8.txt'"));
}

QTEST_MAIN(NativePathTest)
#include "NativePathTest.moc"
