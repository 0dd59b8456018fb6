/*
 * Splits UTF-16 text into coloured ranges by walking it once from left to right. At each position
 * the scanner tries comment, string, number and identifier in that order; a match moves the
 * position to its end, a miss moves it one code point on. Identifiers are consumed whether or not
 * they are keywords, but only keywords yield a range. The scanner remembers where failed quotes
 * gave up, which relies on positions never going back, so one scanner serves one run.
 */
#include "TalvoCore/Highlight/SyntaxHighlight.h"

#include "TalvoCore/Text/Unicode.h"

#include <array>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/utf16.h>

// The walk below reproduces the ICU regular expression of `pattern` match for
// match. What ICU means by its operators, as far as this pattern uses them:
// - "\b" holds where a word character meets a non-word one; a combining mark
//   or format character never stands at a boundary, and looking back skips
//   over them;
// - "\d" is any Unicode decimal digit (General_Category Nd);
// - "." stops at LF, VT, FF, CR, NEL, LS and PS;
// - "$" matches at the end, or before a line break (CR LF counting as one)
//   that ends the text.
// After a failed attempt the search moves on by one code point; after a
// match it continues where the match ended.

namespace TalvoCore::Highlight::SyntaxHighlight {

namespace {

bool isLineTerminator(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool isAsciiWordStart(char16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool isAsciiWord(char16_t c) { return isAsciiWordStart(c) || (c >= '0' && c <= '9'); }

bool isDecimalDigit(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; }

bool isTransparentToBoundary(char32_t c)
{
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND)
        || u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR;
}

// ICU's "\w": letters (Alphabetic), marks, decimal digits, connector
// punctuation and the two joiners.
const icu::UnicodeSet& wordSet()
{
    // Built on first use and never deleted, so it stays valid until the process ends. Freezing
    // makes the set immutable, which lets several threads read it at once.
    static const icu::UnicodeSet* set = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto* words = new icu::UnicodeSet(
            icu::UnicodeString(u"[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\u200c\\u200d]"), status);
        words->freeze();
        return words;
    }();
    return *set;
}

enum class Kind { Comment, String, Number, Identifier };

// The end is the index just past the match, in UTF-16 code units.
struct Match {
    std::size_t end;
    Kind kind;
};

// Keeps a view of the text and a reference to the language, so both must outlive the scanner.
// Markers are converted up front because the text is compared in UTF-16 units.
class Scanner {
public:
    Scanner(std::u16string_view text, const Language& language) : m_text(text), m_language(language)
    {
        if (language.blockComment) {
            m_blockOpen = toUtf16(language.blockComment->first);
            m_blockClose = toUtf16(language.blockComment->second);
        }
        for (const std::string& marker : language.lineComment)
            m_lineMarkers.push_back(toUtf16(marker));
    }

    // Every match is at least one unit long, so the position grows on each pass and the loop ends.
    // Ranges are pushed in walking order, which makes them ascending and free of overlap.
    std::vector<TokenRange> run()
    {
        std::vector<TokenRange> result;
        std::string word;
        std::size_t position = 0;
        while (position < m_text.size()) {
            std::optional<Match> match = matchAt(position);
            if (!match) {
                position = nextIndex(position);
                continue;
            }
            const std::size_t length = match->end - position;
            switch (match->kind) {
            case Kind::Comment:
                result.push_back({position, length, Token::Comment});
                break;
            case Kind::String:
                result.push_back({position, length, Token::String});
                break;
            case Kind::Number:
                result.push_back({position, length, Token::Number});
                break;
            case Kind::Identifier:
                // Narrowing each unit to a char loses nothing here, because identifier() accepts
                // ASCII characters alone.
                word.assign(m_text.begin() + position, m_text.begin() + match->end);
                if (m_language.keywords.contains(word))
                    result.push_back({position, length, Token::Keyword});
                break;
            }
            position = match->end;
        }
        return result;
    }

private:
    static std::u16string toUtf16(std::string_view marker)
    {
        const icu::UnicodeString unicode = Text::toUnicode(marker);
        return std::u16string(unicode.getBuffer(), static_cast<std::size_t>(unicode.length()));
    }

    std::size_t size() const { return m_text.size(); }

    // The index must be below the text's size. A surrogate pair is read as one code point; an
    // unpaired surrogate comes back as itself.
    char32_t codePointAt(std::size_t index) const
    {
        UChar32 c;
        U16_GET(m_text.data(), 0, index, m_text.size(), c);
        return static_cast<char32_t>(c);
    }

    // Moves two units over a surrogate pair and one otherwise, so the walk does not stop in the
    // middle of a pair.
    std::size_t nextIndex(std::size_t index) const
    {
        U16_FWD_1(m_text.data(), index, m_text.size());
        return index;
    }

    // An empty marker never matches. This is what switches block comments off for a language
    // without them, as m_blockOpen then stays empty.
    bool startsWith(std::size_t index, std::u16string_view marker) const
    {
        return !marker.empty() && m_text.substr(index).starts_with(marker);
    }

    // Compares the character at the index with the nearest one before it that is not transparent;
    // both ends of the text count as non-word. In "a1" there is no boundary at index 1, since both
    // sides are word characters, so the 1 is not taken for a number.
    bool isWordBoundary(std::size_t index) const
    {
        bool here = false;
        if (index < size()) {
            const char32_t c = codePointAt(index);
            if (isTransparentToBoundary(c))
                return false;
            here = wordSet().contains(static_cast<UChar32>(c));
        }
        bool before = false;
        std::size_t back = index;
        while (back > 0) {
            UChar32 c;
            U16_PREV(m_text.data(), 0, back, c);
            if (!isTransparentToBoundary(static_cast<char32_t>(c))) {
                before = wordSet().contains(c);
                break;
            }
        }
        return here != before;
    }

    // In "ab\r\n" this holds at index 2, before the pair, but not at index 3, between CR and LF.
    // It holds again at index 4, the end.
    bool isEndAnchor(std::size_t index) const
    {
        if (index >= size())
            return true;
        const char32_t c = codePointAt(index);
        const std::size_t after = nextIndex(index);
        if (after >= size())
            return isLineTerminator(c) && !(c == U'\n' && index > 0 && m_text[index - 1] == u'\r');
        return c == U'\r' && m_text[after] == u'\n' && after + 1 >= size();
    }

    std::optional<std::size_t> blockComment(std::size_t start) const
    {
        if (!startsWith(start, m_blockOpen))
            return std::nullopt;
        std::size_t index = start + m_blockOpen.size();
        while (true) {
            if (startsWith(index, m_blockClose))
                return index + m_blockClose.size();
            if (isEndAnchor(index))
                return index;
            index = nextIndex(index);
        }
    }

    std::optional<std::size_t> lineComment(std::size_t start) const
    {
        for (const std::u16string& marker : m_lineMarkers) {
            if (!startsWith(start, marker))
                continue;
            // The line feed stays outside the comment; a comment on the last line runs to the end
            // of the text.
            std::size_t end = m_text.find(u'\n', start + marker.size());
            return end == std::u16string_view::npos ? size() : end;
        }
        return std::nullopt;
    }

    // A quoted run. Every same quote inside a failed attempt was escaped, and
    // an attempt from it would retrace the same steps to the same dead end,
    // so a failure is remembered: this keeps the walk linear.
    std::optional<std::size_t> quoted(std::size_t start)
    {
        static constexpr std::array<char16_t, 3> kQuotes{u'"', u'\'', u'`'};
        const char16_t quote = m_text[start];
        std::size_t kind = 0;
        while (kind < kQuotes.size() && kQuotes[kind] != quote)
            ++kind;
        // A quote inside the stretch already scanned is refused at once. In the text "a\"b with no
        // closing quote, the attempt from index 0 stops at index 5, so the escaped quote at index
        // 3 is rejected without a second scan.
        if (kind == kQuotes.size() || start < m_failedUntil[kind])
            return std::nullopt;
        const bool spansLines = quote == u'`';
        std::size_t index = start + 1;
        while (index < size()) {
            const char16_t c = m_text[index];
            if (c == quote)
                return index + 1;
            if (c == u'\\') {
                const std::size_t escaped = index + 1;
                // A backslash at the end of the text or before a line terminator matches neither
                // branch of the pattern, since "." excludes terminators. The string fails there,
                // even between backquotes, which otherwise span lines.
                if (escaped >= size() || isLineTerminator(codePointAt(escaped)))
                    break;
                // Steps over the whole escaped code point, so an escaped quote does not close the
                // string and a surrogate pair is not split.
                index = nextIndex(escaped);
                continue;
            }
            if (c == u'\n' && !spansLines)
                break;
            index = nextIndex(index);
        }
        m_failedUntil[kind] = index;
        return std::nullopt;
    }

    // Tries the longest form first and falls back as the regular expression would. "3.14" matches
    // whole. In "1.5x" the fraction ends against a letter, so the match shrinks to "1", which has
    // a boundary before the point. "12a" gives nothing: no shorter run of digits ends at a
    // boundary either.
    std::optional<std::size_t> number(std::size_t start) const
    {
        if (!isDecimalDigit(codePointAt(start)) || !isWordBoundary(start))
            return std::nullopt;
        std::size_t end = start;
        while (end < size() && isDecimalDigit(codePointAt(end)))
            end = nextIndex(end);
        // The length test comes first because codePointAt() needs a valid index; in "7." the point
        // at the end is left out of the number.
        if (end + 1 < size() && m_text[end] == u'.' && isDecimalDigit(codePointAt(end + 1))) {
            std::size_t fraction = end + 1;
            while (fraction < size() && isDecimalDigit(codePointAt(fraction)))
                fraction = nextIndex(fraction);
            if (isWordBoundary(fraction))
                return fraction;
        }
        if (isWordBoundary(end))
            return end;
        return std::nullopt;
    }

    // Only ASCII characters are collected, yet the boundary test knows all scripts. In "naïve" the
    // run "na" stops against a word character, so the attempt fails and no part of the word can
    // pass for a keyword.
    std::optional<std::size_t> identifier(std::size_t start) const
    {
        if (!isAsciiWordStart(m_text[start]) || !isWordBoundary(start))
            return std::nullopt;
        std::size_t end = start + 1;
        while (end < size() && isAsciiWord(m_text[end]))
            ++end;
        if (isWordBoundary(end))
            return end;
        return std::nullopt;
    }

    // Comments come before strings so that a quote within a comment is swallowed with it. Not
    // const, because quoted() records its failures.
    std::optional<Match> matchAt(std::size_t start)
    {
        if (auto end = blockComment(start))
            return Match{*end, Kind::Comment};
        if (auto end = lineComment(start))
            return Match{*end, Kind::Comment};
        if (auto end = quoted(start))
            return Match{*end, Kind::String};
        if (auto end = number(start))
            return Match{*end, Kind::Number};
        if (auto end = identifier(start))
            return Match{*end, Kind::Identifier};
        return std::nullopt;
    }

    std::u16string_view m_text;
    const Language& m_language;
    std::u16string m_blockOpen;
    std::u16string m_blockClose;
    std::vector<std::u16string> m_lineMarkers;
    // For each quote kind, in the order of kQuotes, the index where its latest failed attempt
    // stopped; 0 means no failure so far.
    std::array<std::size_t, 3> m_failedUntil{};
};

} // namespace

std::vector<TokenRange> tokens(std::u16string_view text, const Language& language)
{
    return Scanner(text, language).run();
}

} // namespace TalvoCore::Highlight::SyntaxHighlight
