/*
 * Converts paths between the system's bytes and QString without losing bytes that are not UTF-8,
 * and derives URLs, clipboard text and display text from them. decode maps such a byte to a single
 * unit in U+DC80 to U+DCFF, which valid UTF-8 can never produce, and encodeStd maps it back: 0xE9
 * becomes U+DCE9 and then 0xE9 again. The same units also occur as the second half of real
 * surrogate pairs, so code that looks for kept bytes has to rule out a pair first. The output of
 * shown is for drawing only and does not lead back to the file.
 */
#include "TalvoServices/NativePath.h"

#include "TalvoCore/Terminal/TerminalText.h"
#include "TalvoCore/Text/Unicode.h"

namespace NativePath {

namespace {

constexpr char16_t kKeptPathByte = 0xDC00;

bool isKeptPathByte(char16_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }

// Control characters break a row into lines or erase what follows; the
// direction marks turn the rest of a name around.
bool drawnAsPathEscape(char32_t point)
{
    return point < 0x20 || (point >= 0x7F && point <= 0x9F) || point == 0x061C || point == 0x200E || point == 0x200F
           || (point >= 0x2028 && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

QString pathEscape(char32_t point)
{
    switch (point) {
    case '\n':
        return QStringLiteral("\\n");
    case '\r':
        return QStringLiteral("\\r");
    case '\t':
        return QStringLiteral("\\t");
    default:
        break;
    }
    if (point < 0x100)
        return QStringLiteral("\\x%1").arg(static_cast<uint>(point), 2, 16, QLatin1Char('0'));
    // Four digits are enough, since the highest point drawnAsPathEscape accepts is U+2069.
    return QStringLiteral("\\u%1").arg(static_cast<uint>(point), 4, 16, QLatin1Char('0'));
}

} // namespace

QString decode(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    QString out;
    out.reserve(size);
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            out.append(QChar(lead));
            ++i;
            continue;
        }
        // Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
        const int length = TalvoCore::Text::utf8SequenceLength(data + i, data + size);
        if (length == 0) {
            // Only this one byte is consumed, so decoding resumes at the next and a broken
            // sequence cannot swallow valid text after it. ASCII was handled above, so lead is at
            // least 0x80 and the sum stays in the range isKeptPathByte tests.
            out.append(QChar(static_cast<char16_t>(kKeptPathByte + lead)));
            ++i;
            continue;
        }
        // The mask strips the length bits from the lead byte, and each following byte adds six
        // bits: 0xC5 0x82 gives 0x05, then 0x142, "ł".
        char32_t point = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (int k = 1; k < length; ++k)
            point = (point << 6) | (data[i + k] & 0x3F);
        if (point >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(point)));
            out.append(QChar(QChar::lowSurrogate(point)));
        } else {
            out.append(QChar(static_cast<char16_t>(point)));
        }
        i += length;
    }
    return out;
}

QString decode(const std::string& bytes)
{
    return decode(QByteArray::fromStdString(bytes));
}

std::string encodeStd(const QString& path)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(path.size()));
    const qsizetype size = path.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = path.at(i).unicode();
        // Pairs are taken before the kept-byte test: U+1F480 is 0xD83D 0xDC80, and its second half
        // alone would pass for the kept byte 0x80.
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(path.at(i + 1).unicode())) {
            TalvoCore::Text::appendUtf8(out, QChar::surrogateToUcs4(unit, path.at(i + 1).unicode()));
            ++i;
        } else if (isKeptPathByte(unit)) {
            out.push_back(static_cast<char>(unit - kKeptPathByte));
        } else {
            // A lone surrogate no listing made (typed or pasted text) becomes U+FFFD.
            TalvoCore::Text::appendUtf8(out, unit);
        }
    }
    return out;
}

QByteArray encode(const QString& path)
{
    return QByteArray::fromStdString(encodeStd(path));
}

QUrl url(const QString& path)
{
    // The slash stays as the separator; "?", "#" and "%" in a name are encoded, so they cannot
    // start a query or fragment or be read as an escape.
    return QUrl::fromEncoded("file://" + encode(path).toPercentEncoding("/"), QUrl::StrictMode);
}

QByteArray bytesOf(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    // The path is taken still encoded, hence pure ASCII, and decoded straight to bytes; going
    // through decoded text would lose a byte such as %E9.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

QString copiedText(const QString& path)
{
    const std::string bytes = encodeStd(path);
    if (TalvoCore::Text::isValidUtf8(bytes))
        return path;
    return QString::fromStdString(TalvoCore::Terminal::TerminalText::shellQuoted({bytes}));
}

QString shown(const QString& path)
{
    QString out;
    const qsizetype size = path.size();
    qsizetype copied = 0;  // path[copied, i) is still to be copied as it is
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = path.at(i).unicode();
        // A low surrogate right after a high one is half of a real character, not a kept byte, and
        // is copied along with it.
        const bool kept = isKeptPathByte(unit) && !(i > 0 && QChar::isHighSurrogate(path.at(i - 1).unicode()));
        if (!kept && !drawnAsPathEscape(unit))
            continue;
        out += QStringView(path).mid(copied, i - copied);
        out += kept ? QString(QChar(QChar::ReplacementCharacter)) : pathEscape(unit);
        copied = i + 1;
    }
    // Each replacement sets copied to at least 1, so 0 means there was nothing to replace.
    if (copied == 0)
        return path;
    out += QStringView(path).mid(copied);
    return out;
}

} // namespace NativePath
