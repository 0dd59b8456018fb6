/*
 * Converts between JSON bytes and the flat, slash-separated key map that QSettings works on.
 * Reading is one forward pass by a recursive descent parser whose methods share a cursor; their
 * outcome tells the caller whether the cursor stands behind the value, so that reading can go on,
 * or whether the text is lost from there. Entries go straight into the map, which is why those
 * read before a break survive it. Writing rebuilds the tree from the keys and then prints it
 * recursively. The two directions must agree on the name escape and on Raw, or a file would change
 * shape when written back.
 */
#include "TalvoSettings/SettingsJson.h"

#include "TalvoCore/Support/HexDigit.h"
#include "TalvoCore/Text/Unicode.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>

namespace SettingsJson {
namespace {

// In map keys "/" separates groups, so a member name holding "/" (or empty,
// which QSettings would drop) is escaped with a character no preference key
// of ours contains: U+001F then "s" for "/", "e" for the empty name, and
// itself twice for itself.
constexpr char16_t kEscape = u'\x1f';

// Turns one member name into one key segment. "a/b" becomes "a", U+001F, "sb", and the empty name
// becomes U+001F, "e". Doubling the escape character keeps the mapping unambiguous: a name that
// really is U+001F, "e" comes out with three characters and cannot be taken for the empty one.
QString encodeName(const QString& name)
{
    if (name.isEmpty())
        return QString(QChar(kEscape)) + QLatin1Char('e');
    if (!name.contains(QLatin1Char('/')) && !name.contains(QChar(kEscape)))
        return name;
    QString result;
    result.reserve(name.size() + 4);
    for (const QChar c : name) {
        if (c == QLatin1Char('/'))
            result += QString(QChar(kEscape)) + QLatin1Char('s');
        else if (c == QChar(kEscape))
            result += QString(2, QChar(kEscape));
        else
            result += c;
    }
    return result;
}

// Reverses encodeName() for a single segment, so a key must be split at "/" before it gets here; a
// slash restored earlier would count as a separator. An escape character at the very end, which
// encodeName() never produces alone, is kept as it stands.
QString decodeName(const QString& segment)
{
    if (!segment.contains(QChar(kEscape)))
        return segment;
    if (segment.size() == 2 && segment[0] == QChar(kEscape) && segment[1] == QLatin1Char('e'))
        return {};
    QString result;
    for (qsizetype i = 0; i < segment.size(); ++i) {
        if (segment[i] == QChar(kEscape) && i + 1 < segment.size()) {
            ++i;
            result += segment[i] == QLatin1Char('s') ? QChar(u'/') : segment[i];
        } else {
            result += segment[i];
        }
    }
    return result;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// Ok: read. Bad: this value cannot be used, reading goes on after it.
/// Broken: the text ends or stops being JSON here; nothing after it is read.
enum class Outcome { Ok, Bad, Broken };

// Reads one document and is then used up, since the cursor is not set back. It only points into
// the caller's bytes, which must stay alive while it reads; the resulting map holds copies.
class Reader {
public:
    explicit Reader(QByteArrayView bytes)
        : m_at(bytes.data())
        , m_end(bytes.data() + bytes.size())
    {
    }

    ReadResult document()
    {
        ReadResult result;
        // A UTF-8 byte order mark is no JSON whitespace, so it has to go before the first
        // skipSpace().
        if (m_end - m_at >= 3 && std::memcmp(m_at, "\xEF\xBB\xBF", 3) == 0)
            m_at += 3;
        skipSpace();
        // An empty file, or one with only whitespace, gives an empty map and does not count as
        // damaged.
        if (m_at == m_end)
            return result;
        // The outermost object is depth 1 and has no prefix, so its members get keys without a
        // leading slash.
        const bool read = consume('{') && members(QString(), 1, result.map) == Outcome::Ok;
        skipSpace();
        // Anything but whitespace after the closing brace counts as damage too, though the members
        // read before it stay in the map.
        result.damaged = m_damaged || !read || m_at != m_end;
        return result;
    }

private:
    void skipSpace()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    // On a mismatch only whitespace has been passed and the character itself is still there, so a
    // caller can try "," first and the closing bracket next.
    bool consume(char c)
    {
        skipSpace();
        if (m_at == m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }

    /// After "{": the members, each into `map` under `prefix` and its name.
    Outcome members(const QString& prefix, int depth, QSettings::SettingsMap& map)
    {
        // "}" is accepted here only directly after "{". After a comma the loop insists on a quote,
        // so {"a":1,} keeps "a" and then ends as Broken.
        if (consume('}'))
            return Outcome::Ok;
        for (;;) {
            skipSpace();
            if (m_at == m_end || *m_at != '"')
                return Outcome::Broken;
            QString name;
            const Outcome named = string(&name, nullptr);
            if (named == Outcome::Broken || !consume(':'))
                return Outcome::Broken;
            Outcome value = Outcome::Bad;
            if (named == Outcome::Ok) {
                value = member(prefix + encodeName(name), depth, map);
            } else {
                // The name is unusable, but its value must still be passed over to reach the next
                // member. `value` stays Bad, so the loss is recorded below.
                QByteArray ignored;
                if (raw(ignored, depth) == Outcome::Broken)
                    return Outcome::Broken;
            }
            if (value == Outcome::Broken)
                return Outcome::Broken;
            // Damage is noted here and not passed up: an object with one bad member is still Ok
            // for its parent, and the other members remain.
            if (value == Outcome::Bad)
                m_damaged = true;
            if (consume(','))
                continue;
            return consume('}') ? Outcome::Ok : Outcome::Broken;
        }
    }

    /// One member's value into `map`: objects as groups, the rest as values.
    /// Of a name given twice the last wins, whole.
    Outcome member(const QString& key, int depth, QSettings::SettingsMap& map)
    {
        // The earlier value goes before the new one is read, so a repeated name whose last value
        // is Bad ends up with no entry at all. With {"a":{"b":1},"a":2} the key "a/b" is erased
        // and only "a" = 2 remains.
        map.remove(key);
        const QString group = key + QLatin1Char('/');
        // The map is sorted, so all keys of the group lie together from "a/" on. Starting at "a"
        // would not do: "a-b" sorts between "a" and "a/b" and would stop the loop too early.
        for (auto it = map.lowerBound(group); it != map.end() && it.key().startsWith(group);)
            it = map.erase(it);
        skipSpace();
        if (m_at == m_end)
            return Outcome::Broken;
        // At the depth limit an object is not entered as a group; it falls through to raw(), which
        // skips it and reports Bad.
        if (*m_at == '{' && depth < kLargestDepth) {
            ++m_at;
            if (consume('}')) {
                // A group without members would leave no key behind, and the empty object would
                // vanish at the next write.
                map.insert(key, QVariant::fromValue(Raw{"{}"}));
                return Outcome::Ok;
            }
            return members(key + QLatin1Char('/'), depth + 1, map);
        }
        if (*m_at == '"') {
            QString text;
            const Outcome outcome = string(&text, nullptr);
            if (outcome == Outcome::Ok)
                map.insert(key, text);
            return outcome;
        }
        if (*m_at == 't' || *m_at == 'f') {
            const bool value = *m_at == 't';
            const Outcome outcome = literal(value ? "true" : "false", nullptr);
            if (outcome == Outcome::Ok)
                map.insert(key, value);
            return outcome;
        }
        if (*m_at == '-' || isDigit(*m_at)) {
            QVariant value;
            const Outcome outcome = number(&value, nullptr);
            if (outcome == Outcome::Ok)
                map.insert(key, value);
            return outcome;
        }
        QByteArray text;
        // Lists, null and objects that are too deep arrive here, as does any character that starts
        // no value, which number() then reports as Broken. Unlike a group, a list that breaks off
        // is lost whole, because half of its text would not be valid JSON.
        const Outcome outcome = raw(text, depth);
        if (outcome == Outcome::Ok)
            map.insert(key, QVariant::fromValue(Raw{text}));
        return outcome;
    }

    /// Any value, appended to `text` as compact JSON.
    Outcome raw(QByteArray& text, int depth)
    {
        skipSpace();
        if (m_at == m_end)
            return Outcome::Broken;
        const char open = *m_at;
        if (open == '"')
            return string(nullptr, &text);
        if (open == 't')
            return literal("true", &text);
        if (open == 'f')
            return literal("false", &text);
        if (open == 'n')
            return literal("null", &text);
        if (open != '[' && open != '{')
            return number(nullptr, &text);
        // With a limit of 16, a container inside 15 others is still read and one inside 16 is not.
        // The bracket is left unread because skipContainer() counts it itself.
        if (depth >= kLargestDepth)
            return skipContainer();
        const char close = open == '[' ? ']' : '}';
        ++m_at;
        text += open;
        if (consume(close)) {
            text += close;
            return Outcome::Ok;
        }
        // One bad item spoils the whole container, yet the loop runs on to the closing bracket so
        // that the caller can continue behind it. The text gathered by then has gaps and must be
        // dropped unless the outcome is Ok.
        Outcome result = Outcome::Ok;
        for (;;) {
            if (open == '{') {
                skipSpace();
                if (m_at == m_end || *m_at != '"')
                    return Outcome::Broken;
                const Outcome named = string(nullptr, &text);
                if (named == Outcome::Broken || !consume(':'))
                    return Outcome::Broken;
                if (named == Outcome::Bad)
                    result = Outcome::Bad;
                text += ':';
            }
            const Outcome item = raw(text, depth + 1);
            if (item == Outcome::Broken)
                return Outcome::Broken;
            if (item == Outcome::Bad)
                result = Outcome::Bad;
            if (consume(',')) {
                text += ',';
                continue;
            }
            if (!consume(close))
                return Outcome::Broken;
            text += close;
            return result;
        }
    }

    /// A container too deep to read, passed over without recursion.
    Outcome skipContainer()
    {
        // Starts at the opening bracket, so the count is 1 after the first step and the container
        // ends when it is back at 0.
        qsizetype open = 0;
        while (m_at < m_end) {
            const char c = *m_at;
            if (c == '"') {
                // Strings are read as such so that brackets inside quotes are not counted: in
                // [[1],"]"] the quoted one is ignored. A Bad string makes no difference, as the
                // container is Bad anyway.
                if (string(nullptr, nullptr) == Outcome::Broken)
                    return Outcome::Broken;
                continue;
            }
            ++m_at;
            if (c == '[' || c == '{')
                ++open;
            else if ((c == ']' || c == '}') && --open == 0)
                return Outcome::Bad;
        }
        return Outcome::Broken;
    }

    /// At a quote: the string, decoded into `decoded` and/or copied to `text`
    /// as written. A string with invalid UTF-8, a raw control character or a
    /// wrong escape is Bad once its closing quote is found.
    Outcome string(QString* decoded, QByteArray* text)
    {
        // `start` includes the opening quote, because `text` receives the string with its quotes
        // and escapes untouched. `run` marks the first plain byte not yet decoded.
        const char* start = m_at++;
        bool valid = true;
        const char* run = m_at;
        // Plain bytes are decoded in whole runs between escapes. Once the string is invalid this
        // stops, and whatever `decoded` already holds must not be used.
        auto flush = [&] {
            if (decoded && valid)
                decoded->append(QString::fromUtf8(run, m_at - run));
        };
        while (m_at < m_end) {
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                flush();
                // The closing quote is passed even when the string is Bad; otherwise the caller
                // would take it for the start of another string.
                ++m_at;
                if (!valid)
                    return Outcome::Bad;
                if (text)
                    text->append(start, m_at - start);
                return Outcome::Ok;
            }
            if (c == '\\') {
                flush();
                if (m_end - m_at < 2)
                    return Outcome::Broken;
                const char escape = m_at[1];
                m_at += 2;
                static constexpr std::string_view kSimple = "\"\\/bfnrt";
                static constexpr std::string_view kMeaning = "\"\\/\b\f\n\r\t";
                // The two tables run in parallel: the position of the escape letter in the first
                // is the position of its character in the second, so they must be changed
                // together.
                if (const auto index = kSimple.find(escape); index != std::string_view::npos) {
                    if (decoded)
                        decoded->append(QLatin1Char(kMeaning[index]));
                } else if (escape == 'u' && m_end - m_at >= 4) {
                    char16_t unit = 0;
                    int digits = 0;
                    for (; digits < 4 && TalvoCore::Support::hexDigit(m_at[digits]) >= 0; ++digits)
                        unit = static_cast<char16_t>(unit * 16 + TalvoCore::Support::hexDigit(m_at[digits]));
                    // Not past a quote that ends the string early.
                    m_at += digits;
                    valid = valid && digits == 4;
                    // A lone surrogate is kept as the code unit it names; the
                    // writer escapes it again.
                    if (decoded)
                        decoded->append(QChar(unit));
                } else if (escape == 'u') {
                    return Outcome::Broken;
                } else {
                    valid = false;
                }
                run = m_at;
                continue;
            }
            if (c < 0x20) {
                valid = false;
                ++m_at;
                continue;
            }
            if (c < 0x80) {
                ++m_at;
                continue;
            }
            const int length = TalvoCore::Text::utf8SequenceLength(reinterpret_cast<const unsigned char*>(m_at),
                                                                   reinterpret_cast<const unsigned char*>(m_end));
            if (length == 0)
                valid = false;
            // An invalid sequence moves the cursor by one byte, so the loop always advances and
            // cannot jump over the closing quote.
            m_at += std::max(length, 1);
        }
        return Outcome::Broken;
    }

    Outcome literal(std::string_view word, QByteArray* text)
    {
        // The length is compared first so that memcmp() stays inside the buffer. What follows the
        // word is not looked at: after "truex" the caller finds neither a comma nor a closing
        // bracket and breaks off.
        if (static_cast<std::size_t>(m_end - m_at) < word.size() || std::memcmp(m_at, word.data(), word.size()) != 0)
            return Outcome::Broken;
        m_at += word.size();
        if (text)
            text->append(word.data(), static_cast<qsizetype>(word.size()));
        return Outcome::Ok;
    }

    /// A number as JSON writes it. Integers that fit 64 bits read as
    /// integers, others as doubles; what neither holds exactly (too large,
    /// too small) stays the text it was.
    Outcome number(QVariant* value, QByteArray* text)
    {
        const char* start = m_at;
        if (m_at < m_end && *m_at == '-')
            ++m_at;
        if (m_at == m_end || !isDigit(*m_at))
            return Outcome::Broken;
        // A leading zero stands alone, as JSON demands. Of "01" only the 0 is taken, and the
        // caller then stumbles over the 1.
        if (*m_at == '0')
            ++m_at;
        else
            while (m_at < m_end && isDigit(*m_at))
                ++m_at;
        bool integral = true;
        if (m_at < m_end && *m_at == '.') {
            integral = false;
            if (++m_at == m_end || !isDigit(*m_at))
                return Outcome::Broken;
            while (m_at < m_end && isDigit(*m_at))
                ++m_at;
        }
        if (m_at < m_end && (*m_at == 'e' || *m_at == 'E')) {
            integral = false;
            if (++m_at < m_end && (*m_at == '+' || *m_at == '-'))
                ++m_at;
            if (m_at == m_end || !isDigit(*m_at))
                return Outcome::Broken;
            while (m_at < m_end && isDigit(*m_at))
                ++m_at;
        }
        // A number the file ends in may have lost digits: no document ends
        // in one.
        if (m_at == m_end)
            return Outcome::Broken;
        // raw() wants the spelling and not the value, so 1.50 inside a list keeps its last zero.
        if (text)
            text->append(start, m_at - start);
        if (!value)
            return Outcome::Ok;
        if (integral) {
            // Signed is tried first, so the unsigned type appears only above 9223372036854775807.
            // From 18446744073709551616 on both attempts fail, as they do below the signed
            // minimum, where the unsigned one rejects the minus sign; the digits are then kept as
            // Raw.
            std::int64_t signedNumber = 0;
            if (const auto parsed = std::from_chars(start, m_at, signedNumber); parsed.ec == std::errc()) {
                *value = QVariant(static_cast<qlonglong>(signedNumber));
                return Outcome::Ok;
            }
            std::uint64_t unsignedNumber = 0;
            if (const auto parsed = std::from_chars(start, m_at, unsignedNumber); parsed.ec == std::errc()) {
                *value = QVariant(static_cast<qulonglong>(unsignedNumber));
                return Outcome::Ok;
            }
        } else {
            double number = 0;
            // Both 1e400 and 1e-400 are reported as out of range, so they are kept as text instead
            // of turning into infinity or zero.
            if (const auto parsed = std::from_chars(start, m_at, number); parsed.ec == std::errc()) {
                *value = QVariant(number);
                return Outcome::Ok;
            }
        }
        *value = QVariant::fromValue(Raw{QByteArray(start, m_at - start)});
        return Outcome::Ok;
    }

    // Never beyond m_end. The bytes need not end in a zero, so the cursor has to be compared with
    // m_end before it is read.
    const char* m_at;
    const char* m_end;
    // Set by members() for a value left out and never cleared. A break is not noted here but
    // travels up as Broken to document().
    bool m_damaged = false;
};

void writeString(const QString& text, QByteArray& out)
{
    out += '"';
    qsizetype run = 0;
    // Copies the characters from `run` up to `end` as UTF-8. Callers must move `run` past the
    // character they escape, or it would be written twice.
    auto flush = [&](qsizetype end) {
        if (end > run)
            out += QStringView(text).mid(run, end - run).toUtf8();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A complete pair stays in the run so that toUtf8() sees both halves together. A lone half
        // has no UTF-8 form and is escaped below, which string() reads back as the same unit.
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        if (pair) {
            ++i;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\' && !QChar::isSurrogate(c))
            continue;
        flush(i);
        run = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Other control characters and surrogates without their pair.
            out += "\\u" + QByteArray::number(c, 16).rightJustified(4, '0');
        }
    }
    flush(text.size());
    out += '"';
}

void writeValue(const QVariant& value, QByteArray& out)
{
    // Compared before the switch because the type id of Raw is given out at run time and cannot be
    // a case label.
    if (value.metaType() == QMetaType::fromType<Raw>()) {
        out += value.value<Raw>().text;
        return;
    }
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        out += value.toBool() ? "true" : "false";
        return;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        out += QByteArray::number(value.toLongLong());
        return;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
        out += QByteArray::number(value.toULongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        // JSON has no infinity or NaN. The null written instead comes back as Raw, no longer as a
        // number.
        if (!std::isfinite(number)) {
            out += "null";
            return;
        }
        char buffer[32];
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, number);
        const std::string_view digits(buffer, static_cast<std::size_t>(written.ptr - buffer));
        // to_chars() gives the shortest digits that read back as the same double, at most 24
        // characters, so the buffer suffices. 3.0 comes out as "3" and gets its ".0" below;
        // without it number() would return an integer.
        out.append(digits.data(), static_cast<qsizetype>(digits.size()));
        // Written with a point, a whole number reads back as a double.
        if (digits.find_first_of(".e") == std::string_view::npos)
            out += ".0";
        return;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        out += '[';
        // toList() also turns a string list into variants, so one loop serves both types. Read
        // again, either comes back as Raw text and not as a list.
        const QVariantList items = value.toList();
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (i > 0)
                out += ", ";
            writeValue(items[i], out);
        }
        out += ']';
        return;
    }
    default:
        writeString(value.toString(), out);
    }
}

// One level of the file. `value` counts only while `members` is empty; the map's order makes the
// output sorted by decoded name, whatever order the file had before.
struct Node {
    QVariant value;
    std::map<QString, std::unique_ptr<Node>> members;
};

void writeNode(const Node& node, int indent, QByteArray& out)
{
    // A key that is both a value and a group ("a" and "a/b" written by the
    // program) keeps the group, as QSettings' own files do.
    if (node.members.empty()) {
        writeValue(node.value, out);
        return;
    }
    out += "{\n";
    bool first = true;
    for (const auto& [name, member] : node.members) {
        if (!first)
            out += ",\n";
        first = false;
        // `indent` belongs to the line the object opens on: members stand two spaces further in,
        // and the closing brace returns to it.
        out += QByteArray(indent + 2, ' ');
        writeString(name, out);
        out += ": ";
        writeNode(*member, indent + 2, out);
    }
    out += '\n' + QByteArray(indent, ' ') + '}';
}

} // namespace

ReadResult read(QByteArrayView bytes)
{
    return Reader(bytes).document();
}

QByteArray write(const QSettings::SettingsMap& map)
{
    Node root;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // Empty parts are dropped, so "a//b" lands on the same node as "a/b" and a key of slashes
        // alone is skipped. Names that were empty in the file survive because they arrive here
        // escaped.
        const QStringList path = it.key().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (path.isEmpty())
            continue;
        Node* node = &root;
        for (const QString& segment : path) {
            // The lookup creates an empty pointer for a new name, which is filled at once; keys
            // with a common prefix thus share their group's node.
            auto& member = node->members[decodeName(segment)];
            if (!member)
                member = std::make_unique<Node>();
            node = member.get();
        }
        node->value = it.value();
    }
    QByteArray out;
    // writeNode() takes a node without members for a plain value and would write an empty string
    // here, which document() would report as damaged.
    if (root.members.empty())
        out = "{}";
    else
        writeNode(root, 0, out);
    out += '\n';
    return out;
}

} // namespace SettingsJson
