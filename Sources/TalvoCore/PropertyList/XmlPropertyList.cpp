/*
 * Parses an XML property list into a Value with one forward cursor over the text. document() skips
 * the prologue, unwraps an optional plist element and asks readValue() for one value, which
 * recurses for dict and array. The reading methods share m_position and leave it just past what
 * they took, so the order of calls follows the grammar. Leaf elements go through elementText()
 * and, where needed, a converter for integer, real, data or date. The first error throws through
 * fail(), so no partial tree is returned.
 */
#include "TalvoCore/PropertyList/PropertyListReaders.h"

#include "TalvoCore/Text/Unicode.h"

#include <charconv>
#include <cmath>

// The XML form: a prologue (<?xml …?>, a DOCTYPE, comments), then one value,
// optionally wrapped in <plist …>. Element text may hold the five named
// entities, numeric character references and CDATA sections.

namespace TalvoCore::PropertyList::Readers {

namespace {

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct Tag {
    std::string name;
    bool closing = false;
    bool empty = false; ///< <name/>
};

class XmlReader {
public:
    // Keeps only a view, so the caller's text must outlive the reader.
    explicit XmlReader(std::string_view text) : m_text(text) {}

    Value document()
    {
        skipMisc();
        Tag tag = readTag();
        Value value;
        // Any other first tag is taken as the value itself. A stray </plist> also goes that way,
        // and readValue() refuses it.
        if (tag.name == "plist" && !tag.closing) {
            if (tag.empty)
                fail("pusty element <plist/>");
            skipMisc();
            value = readValue(readTag(), 1);
            skipMisc();
            // The wrapper holds exactly one value: a second element before </plist> fails the
            // check below.
            Tag end = readTag();
            if (!end.closing || end.name != "plist")
                fail("oczekiwano </plist>, jest <" + end.name + ">");
        } else {
            value = readValue(tag, 1);
        }
        skipMisc();
        if (m_position != m_text.size())
            fail("nadmiarowa treść po wartości");
        return value;
    }

private:
    // substr() throws for a start past the end, so the methods must keep m_position no greater
    // than m_text.size().
    bool startsWith(std::string_view prefix) const { return m_text.substr(m_position).starts_with(prefix); }

    void skipPast(std::string_view terminator, const char* what)
    {
        std::size_t end = m_text.find(terminator, m_position);
        if (end == std::string_view::npos)
            fail(std::string("niezamknięty ") + what);
        m_position = end + terminator.size();
    }

    void skipSpaces()
    {
        while (m_position < m_text.size() && isXmlSpace(m_text[m_position]))
            ++m_position;
    }

    // A DOCTYPE may hold an internal subset in brackets, with ">" inside it.
    void skipDoctype()
    {
        // In <!DOCTYPE plist [<!ELEMENT a (b)>]> the first ">" is met with one bracket open and
        // passed over; the second one ends the declaration.
        int brackets = 0;
        for (; m_position < m_text.size(); ++m_position) {
            const char c = m_text[m_position];
            if (c == '[')
                ++brackets;
            else if (c == ']')
                --brackets;
            else if (c == '>' && brackets <= 0) {
                ++m_position;
                return;
            }
        }
        fail("niezamknięta deklaracja DOCTYPE");
    }

    void skipMisc()
    {
        // Loops because these pieces may come in any number and order. It also returns at the end
        // of the text, which the caller has to handle; readTag() does so with an error.
        for (;;) {
            skipSpaces();
            if (startsWith("<?"))
                skipPast("?>", "nagłówek <?…?>");
            else if (startsWith("<!--"))
                skipPast("-->", "komentarz");
            else if (startsWith("<!DOCTYPE"))
                skipDoctype();
            else
                return;
        }
    }

    // Reads one whole tag, from "<" to ">". Callers that allow white space or comments before it
    // run skipMisc() first, because any other character here is an error.
    Tag readTag()
    {
        if (m_position >= m_text.size())
            fail("nieoczekiwany koniec pliku");
        if (m_text[m_position] != '<')
            fail("oczekiwano znacznika, jest tekst");
        ++m_position;
        Tag tag;
        if (m_position < m_text.size() && m_text[m_position] == '/') {
            tag.closing = true;
            ++m_position;
        }
        const std::size_t nameStart = m_position;
        // Stops at "/" too, so <true/> yields the name "true" and leaves the slash for the loop
        // below.
        while (m_position < m_text.size() && !isXmlSpace(m_text[m_position]) && m_text[m_position] != '>'
               && m_text[m_position] != '/')
            ++m_position;
        tag.name = std::string(m_text.substr(nameStart, m_position - nameStart));
        if (tag.name.empty())
            fail("znacznik bez nazwy");
        // Attributes (version="1.0") are skipped; a quoted value may hold ">".
        char quote = 0;
        for (; m_position < m_text.size(); ++m_position) {
            const char c = m_text[m_position];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                // The character before ">" decides: "/" in <true/>, a quote in <plist
                // version="1.0">. The "<" has been consumed, so there is always a character
                // before.
                tag.empty = m_text[m_position - 1] == '/';
                ++m_position;
                if (tag.closing && tag.empty)
                    fail("błędny znacznik </" + tag.name + "/>");
                return tag;
            }
        }
        fail("niezamknięty znacznik <" + tag.name + ">");
    }

    // On entry m_position is at the "&"; on return it is just past the ";".
    void appendEntity(std::string& out)
    {
        const std::size_t end = m_text.find(';', m_position);
        // Allows up to 11 characters between "&" and ";", so a lone "&" does not take in text up
        // to some distant semicolon.
        if (end == std::string_view::npos || end - m_position > 12)
            fail("niezakończona encja");
        const std::string_view name = m_text.substr(m_position + 1, end - m_position - 1);
        m_position = end + 1;
        if (name == "amp")
            out += '&';
        else if (name == "lt")
            out += '<';
        else if (name == "gt")
            out += '>';
        else if (name == "quot")
            out += '"';
        else if (name == "apos")
            out += '\'';
        else if (name.starts_with('#')) {
            std::string_view digits = name.substr(1);
            int base = 10;
            // from_chars() accepts no "x" prefix, so it is cut off here: &#x41; and &#65; both
            // give code 65, the letter A.
            if (digits.starts_with('x') || digits.starts_with('X')) {
                digits.remove_prefix(1);
                base = 16;
            }
            std::uint32_t code = 0;
            auto [ptr, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, base);
            // ptr short of the end means trailing junk, as in "12z", and error covers a number too
            // large for 32 bits. Zero, surrogates and codes above 0x10FFFF are not characters XML
            // allows.
            if (digits.empty() || error != std::errc() || ptr != digits.data() + digits.size() || code == 0
                || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                fail("błędne odwołanie znakowe „&" + std::string(name) + ";”");
            Text::appendUtf8(out, code);
        } else {
            fail("nieznana encja „&" + std::string(name) + ";”");
        }
    }

    // Character content up to </name>; the closing tag is consumed.
    std::string readText(const std::string& name)
    {
        std::string out;
        for (;;) {
            if (m_position >= m_text.size())
                fail("nieoczekiwany koniec pliku w <" + name + ">");
            const char c = m_text[m_position];
            if (c == '&') {
                appendEntity(out);
            } else if (startsWith("<![CDATA[")) {
                // Skips the nine characters of the opening mark. The section is copied as it
                // stands, so "&amp;" inside it stays five characters.
                m_position += 9;
                const std::size_t end = m_text.find("]]>", m_position);
                if (end == std::string_view::npos)
                    fail("niezamknięta sekcja CDATA");
                out.append(m_text.substr(m_position, end - m_position));
                m_position = end + 3;
            } else if (startsWith("<!--")) {
                // The comment is dropped and the text around it joined: a<!--x-->b reads as "ab".
                skipPast("-->", "komentarz");
            } else if (c == '<') {
                // Tested after CDATA and comments, which also begin with "<" and would be misread
                // as tags here.
                Tag end = readTag();
                if (!end.closing || end.name != name)
                    fail("oczekiwano </" + name + ">, jest <" + end.name + ">");
                return out;
            } else {
                out.push_back(c);
                ++m_position;
            }
        }
    }

    // <string/> has no closing tag to look for, so it must not reach readText(); it gives the same
    // empty text as <string></string>.
    std::string elementText(const Tag& tag) { return tag.empty ? std::string() : readText(tag.name); }

    static std::string_view trimmed(std::string_view text)
    {
        while (!text.empty() && isXmlSpace(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && isXmlSpace(text.back()))
            text.remove_suffix(1);
        return text;
    }

    static std::int64_t integerOf(std::string_view raw)
    {
        std::string_view text = trimmed(raw);
        if (text.starts_with('+'))
            text.remove_prefix(1);
        int base = 10;
        bool negative = false;
        if (text.starts_with('-')) {
            negative = true;
            text.remove_prefix(1);
        }
        // Looked for after the sign, so "-0x10" gives -16.
        if (text.starts_with("0x") || text.starts_with("0X")) {
            base = 16;
            text.remove_prefix(2);
        }
        // Read without a sign because the lowest 64-bit integer has the magnitude 2^63, one more
        // than the largest positive value. The limit below differs by that one.
        std::uint64_t magnitude = 0;
        auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
        const std::uint64_t limit = negative ? std::uint64_t(1) << 63 : (std::uint64_t(1) << 63) - 1;
        if (text.empty() || error != std::errc() || ptr != text.data() + text.size() || magnitude > limit)
            fail("niepoprawna liczba całkowita „" + std::string(trimmed(raw)) + "”");
        // Unsigned subtraction wraps in a defined way: magnitude 5 becomes 2^64 - 5, which
        // converts to -5. Negating a signed value would overflow for 2^63.
        return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    }

    static double realOf(std::string_view raw)
    {
        std::string_view text = trimmed(raw);
        // from_chars() takes a minus sign but no plus. It also ignores the locale, so the decimal
        // separator is a point on any system.
        if (text.starts_with('+'))
            text.remove_prefix(1);
        double value = 0;
        auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || error != std::errc() || ptr != text.data() + text.size())
            fail("niepoprawna liczba „" + std::string(trimmed(raw)) + "”");
        return value;
    }

    // Each character adds 6 bits, and a byte is written as soon as 8 are there. For "TW" the
    // values 19 and 22 make 1238; shifted right by the 4 spare bits that is 77, the letter M.
    static std::string base64Of(std::string_view text)
    {
        std::string out;
        std::uint32_t buffer = 0;
        int bits = 0;
        bool padding = false;
        for (char c : text) {
            int value;
            if (c >= 'A' && c <= 'Z')
                value = c - 'A';
            else if (c >= 'a' && c <= 'z')
                value = c - 'a' + 26;
            else if (c >= '0' && c <= '9')
                value = c - '0' + 52;
            else if (c == '+')
                value = 62;
            else if (c == '/')
                value = 63;
            else if (c == '=') {
                // After the first "=" only more "=" and white space may follow; a further data
                // character is refused below.
                padding = true;
                continue;
            } else if (isXmlSpace(c))
                continue;
            else
                fail("niepoprawne dane base64");
            if (padding)
                fail("niepoprawne dane base64");
            // Bits already written stay in the buffer and drift out at the top; the 0xFF mask
            // below keeps them out of the next byte.
            buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
            }
        }
        return out;
    }

    // The date form property lists write: 2024-05-01T12:30:00Z.
    static double dateOf(std::string_view raw)
    {
        const std::string_view text = trimmed(raw);
        // Reads a fixed-width number and requires that every character of it is used. It does no
        // bounds check, so it may only be called after the length test below.
        auto field = [&](std::size_t at, std::size_t length) {
            int value = 0;
            auto [ptr, error] = std::from_chars(text.data() + at, text.data() + at + length, value);
            if (error != std::errc() || ptr != text.data() + at + length)
                fail("niepoprawna data „" + std::string(text) + "”");
            return value;
        };
        if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':'
            || text[16] != ':' || text[19] != 'Z')
            fail("niepoprawna data „" + std::string(text) + "”");
        // "2001-01-01T00:01:30Z" gives 90.
        return secondsSince2001(field(0, 4), field(5, 2), field(8, 2), field(11, 2), field(14, 2), field(17, 2));
    }

    // The opening tag has already been read by the caller. On return the closing tag is consumed
    // as well, so the cursor stands after the whole element.
    Value readValue(const Tag& tag, int depth)
    {
        // Bounds the recursion, and with it the call stack, for input that only opens elements.
        if (depth > kMaxDepth)
            fail("zbyt głębokie zagnieżdżenie");
        if (tag.closing)
            fail("nieoczekiwany znacznik </" + tag.name + ">");
        Value value;
        const std::string& name = tag.name;
        if (name == "dict" || name == "array") {
            value.type = name == "dict" ? Value::Type::Dictionary : Value::Type::Array;
            if (tag.empty)
                return value;
            for (;;) {
                skipMisc();
                Tag next = readTag();
                if (next.closing) {
                    if (next.name != name)
                        fail("oczekiwano </" + name + ">, jest </" + next.name + ">");
                    return value;
                }
                // A key and its value are taken in the same round, so keys and items have equal
                // length when the dictionary is returned.
                if (value.type == Value::Type::Dictionary) {
                    if (next.name != "key")
                        fail("oczekiwano <key>, jest <" + next.name + ">");
                    value.keys.push_back(elementText(next));
                    skipMisc();
                    // Checked here so that the message can name the key; readValue() would only
                    // report an unexpected closing tag.
                    if (startsWith("</"))
                        fail("brak wartości dla klucza „" + value.keys.back() + "”");
                    // `next` now holds the value's tag, and from here a dictionary entry is read
                    // like an array element.
                    next = readTag();
                }
                value.items.push_back(readValue(next, depth + 1));
            }
        }
        if (name == "string") {
            value.type = Value::Type::String;
            value.text = elementText(tag);
        } else if (name == "integer") {
            value.type = Value::Type::Integer;
            value.integer = integerOf(elementText(tag));
        } else if (name == "real") {
            value.type = Value::Type::Real;
            value.real = realOf(elementText(tag));
        } else if (name == "true" || name == "false") {
            value.type = Value::Type::Boolean;
            value.boolean = name == "true";
            // The text has to be read although the name settles the value, because that consumes
            // the closing tag of <true></true>.
            if (!trimmed(elementText(tag)).empty())
                fail("treść w <" + name + ">");
        } else if (name == "data") {
            value.type = Value::Type::Data;
            value.text = base64Of(elementText(tag));
        } else if (name == "date") {
            value.type = Value::Type::Date;
            value.real = dateOf(elementText(tag));
        } else {
            fail("nieznany znacznik <" + name + ">");
        }
        return value;
    }

    std::string_view m_text;
    std::size_t m_position = 0;
};

} // namespace

Value parseXml(std::string_view bytes) { return XmlReader(bytes).document(); }

} // namespace TalvoCore::PropertyList::Readers
