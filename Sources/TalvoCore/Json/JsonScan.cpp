#include "TalvoCore/Json/JsonScan.h"

#include "TalvoCore/Support/HexDigit.h"
#include "TalvoCore/Text/Unicode.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace TalvoCore::Json {

namespace {

using Byte = unsigned char;

// The first byte at or after p that needs a look inside a string: '"', '\\',
// a control character or a non-ASCII byte.
const Byte* findSpecial(const Byte* p, const Byte* end)
{
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    // Signed comparison: bytes 0x80-0xFF are negative, so one test catches
    // both control characters and non-ASCII bytes.
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                    _mm_cmplt_epi8(x, space));
        int mask = _mm_movemask_epi8(hits);
        if (mask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end) {
        Byte c = *p;
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
            return p;
        ++p;
    }
    return end;
}

bool hex4(const Byte* p, const Byte* end, unsigned& value)
{
    if (end - p < 4)
        return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = Support::hexDigit(static_cast<char>(p[i]));
        if (digit < 0)
            return false;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return true;
}

enum class Step { Next, End, Invalid };

// Handles the first byte at or after p that matters inside a string. On Next
// and End, p is after what was handled (after the closing quote on End).
Step scalarStep(const Byte*& p, const Byte* end, bool& escaped)
{
    p = findSpecial(p, end);
    if (p == end)
        return Step::Invalid;
    Byte c = *p;
    if (c == '"') {
        ++p;
        return Step::End;
    }
    if (c == '\\') {
        escaped = true;
        if (end - p < 2)
            return Step::Invalid;
        switch (p[1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            p += 2;
            return Step::Next;
        case 'u': {
            unsigned unit = 0;
            if (!hex4(p + 2, end, unit))
                return Step::Invalid;
            p += 6;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                unsigned low = 0;
                if (end - p < 6 || p[0] != '\\' || p[1] != 'u' || !hex4(p + 2, end, low) || low < 0xDC00
                    || low > 0xDFFF)
                    return Step::Invalid;
                p += 6;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return Step::Invalid;
            }
            return Step::Next;
        }
        default:
            return Step::Invalid;
        }
    }
    if (c < 0x20)
        return Step::Invalid;
    int length = Text::utf8SequenceLength(p, end);
    if (length == 0)
        return Step::Invalid;
    p += length;
    return Step::Next;
}

#ifdef __SSE2__
bool isSimpleEscape(Byte c)
{
    return c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't';
}

// 64 bytes of ASCII string content at once (the content of tool inputs is
// long and full of escapes): the escaped characters come from the runs of
// backslashes (a character is escaped when an odd-length run ends right
// before it), the end is the first quote not escaped. Falls back (Slow)
// for non-ASCII bytes, \u escapes and a run of backslashes reaching the
// block's end; p always starts outside an escape.
enum class Block { Advanced, End, Invalid, Slow };

Block scanBlock(const Byte*& p, const Byte* end, bool& escaped)
{
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    std::uint64_t quotes = 0, backslashes = 0, lowOrHigh = 0, high = 0;
    for (int k = 0; k < 4; ++k) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        int shift = 16 * k;
        quotes |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, quote)))) << shift;
        backslashes |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, backslash)))) << shift;
        lowOrHigh |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(x, space)))) << shift;
        high |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(x))) << shift;
    }
    // A run of backslashes touching the end escapes a byte of the next block:
    // stop before it.
    // A block of backslashes only (clzll of zero is undefined) goes the slow way.
    if (~backslashes == 0)
        return Block::Slow;
    int limit = 64;
    if (backslashes >> 63)
        limit = 64 - __builtin_clzll(~backslashes);
    const std::uint64_t inBlock = limit == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << limit) - 1;
    backslashes &= inBlock;

    const std::uint64_t even = 0x5555555555555555ULL;
    const std::uint64_t odd = ~even;
    std::uint64_t runStarts = backslashes & ~(backslashes << 1);
    std::uint64_t evenStarts = runStarts & even;
    std::uint64_t oddStarts = runStarts & odd;
    std::uint64_t evenCarries = backslashes + evenStarts;
    std::uint64_t oddCarries = backslashes + oddStarts;
    std::uint64_t evenCarryEnds = evenCarries & ~backslashes;
    std::uint64_t oddCarryEnds = oddCarries & ~backslashes;
    std::uint64_t escapedChars = ((evenCarryEnds & odd) | (oddCarryEnds & even)) & inBlock;

    std::uint64_t ends = quotes & ~escapedChars & inBlock;
    std::uint64_t range = ends ? (ends & (~ends + 1)) - 1 : inBlock;
    if (lowOrHigh & ~high & range)
        return Block::Invalid; // a control character
    if (backslashes & range)
        escaped = true;
    for (std::uint64_t e = escapedChars & range; e != 0; e &= e - 1) {
        Byte c = p[__builtin_ctzll(e)];
        if (!isSimpleEscape(c))
            return c == 'u' ? Block::Slow : Block::Invalid;
    }
    int advance = ends ? __builtin_ctzll(ends) + 1 : limit;
    for (std::uint64_t h = high & range; h != 0;) {
        int at = __builtin_ctzll(h);
        int length = Text::utf8SequenceLength(p + at, end);
        if (length == 0)
            return Block::Invalid;
        if (at + length >= 64)
            h = 0;
        else
            h &= ~(((std::uint64_t{1} << length) - 1) << at);
        // A sequence running past the block: go on after it.
        advance = std::max(advance, at + length);
    }
    p += advance;
    return ends ? Block::End : Block::Advanced;
}
#endif

} // namespace

bool readHex4(const Byte* p, const Byte* end, unsigned& value) { return hex4(p, end, value); }

// p is at the opening quote. Returns the position after the closing quote, or
// nullptr when the string is not valid JSON.
const Byte* scanString(const Byte* p, const Byte* end, bool& escaped)
{
    escaped = false;
    ++p;
    for (;;) {
#ifdef __SSE2__
        bool slow = false;
        while (!slow && end - p >= 64) {
            switch (scanBlock(p, end, escaped)) {
            case Block::Advanced:
                break;
            case Block::End:
                return p;
            case Block::Invalid:
                return nullptr;
            case Block::Slow:
                slow = true;
                break;
            }
        }
#endif
        // One special byte at a time for the next 64 bytes (or to the end).
        const Byte* until = end - p > 64 ? p + 64 : end;
        while (p < until) {
            switch (scalarStep(p, end, escaped)) {
            case Step::Next:
                break;
            case Step::End:
                return p;
            case Step::Invalid:
                return nullptr;
            }
        }
        if (p >= end)
            return nullptr;
    }
}


// Bytes of the string content at p (after its opening quote) that make whole
// characters and whole escapes, at most `longest`; a surrogate pair written
// as two escapes stays whole. The content was checked by scanString.
std::size_t cutLength(const Byte* p, std::size_t longest)
{
    std::size_t at = 0;
    for (;;) {
        std::size_t step = 1;
        Byte c = p[at];
        if (c == '\\') {
            step = 2;
            if (p[at + 1] == 'u') {
                unsigned unit = 0;
                hex4(p + at + 2, p + at + 6, unit);
                step = unit >= 0xD800 && unit <= 0xDBFF ? 12 : 6;
            }
        } else if (c >= 0xF0) {
            step = 4;
        } else if (c >= 0xE0) {
            step = 3;
        } else if (c >= 0xC0) {
            step = 2;
        }
        if (at + step > longest)
            return at;
        at += step;
    }
}

std::optional<Value> parseObjectWithStringsCut(std::string_view bytes, std::size_t longest)
{
    if (bytes.find('\0') != std::string_view::npos)
        return std::nullopt;
    const Byte* p = reinterpret_cast<const Byte*>(bytes.data());
    const Byte* end = p + bytes.size();
    std::string shortened;
    const Byte* copied = p;
    for (;;) {
        const Byte* quote = static_cast<const Byte*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
        if (!quote)
            break;
        bool escaped = false;
        const Byte* after = scanString(quote, end, escaped);
        if (!after)
            return std::nullopt;
        const std::size_t length = static_cast<std::size_t>(after - quote) - 2;
        if (length > longest) {
            if (shortened.empty())
                shortened.reserve(std::min(bytes.size(), 4 * longest));
            shortened.append(reinterpret_cast<const char*>(copied), static_cast<std::size_t>(quote + 1 - copied));
            shortened.append(reinterpret_cast<const char*>(quote + 1), cutLength(quote + 1, longest));
            shortened.push_back('"');
            copied = after;
        }
        p = after;
    }
    if (copied == reinterpret_cast<const Byte*>(bytes.data()))
        return parseObject(bytes);
    shortened.append(reinterpret_cast<const char*>(copied), static_cast<std::size_t>(end - copied));
    return parseObject(shortened);
}


namespace {

bool isDigit(Byte c) { return c >= '0' && c <= '9'; }

// True when a number token whose double conversion is out of range is too
// large (not too small): its decimal exponent is positive.
bool isOverflow(const Byte* p, const Byte* end)
{
    if (p < end && *p == '-')
        ++p;
    long long integerDigits = 0;
    bool seenNonZero = false;
    long long leadingFractionZeros = 0;
    while (p < end && isDigit(*p)) {
        if (*p != '0' || seenNonZero) {
            seenNonZero = true;
            ++integerDigits;
        }
        ++p;
    }
    if (p < end && *p == '.') {
        ++p;
        while (p < end && isDigit(*p)) {
            if (!seenNonZero && *p == '0')
                ++leadingFractionZeros;
            else
                seenNonZero = true;
            ++p;
        }
    }
    long long exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-'))
            negative = *p++ == '-';
        while (p < end && isDigit(*p)) {
            if (exponent < 1'000'000'000)
                exponent = exponent * 10 + (*p - '0');
            ++p;
        }
        if (negative)
            exponent = -exponent;
    }
    long long magnitude = integerDigits > 0 ? integerDigits - 1 + exponent : exponent - leadingFractionZeros - 1;
    return magnitude > 0;
}

std::optional<std::int64_t> truncated(double value)
{
    if (!(value < 9223372036854775808.0 && value >= -9223372036854775808.0))
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

} // namespace

const Byte* skipWhitespace(const Byte* p, const Byte* end)
{
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
        ++p;
    return p;
}

// Content of a string already checked by scanString, with escapes undone.
std::string decodeString(const Byte* p, const Byte* end)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(end - p));
    while (p < end) {
        if (*p != '\\') {
            out.push_back(static_cast<char>(*p++));
            continue;
        }
        Byte e = p[1];
        p += 2;
        switch (e) {
        case 'b':
            out.push_back('\b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'u': {
            unsigned unit = 0;
            readHex4(p, end, unit);
            p += 4;
            char32_t codePoint = unit;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                unsigned low = 0;
                readHex4(p + 2, end, low);
                p += 6;
                codePoint = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
            Text::appendUtf8(out, codePoint);
            break;
        }
        default: // '"', '\\', '/'
            out.push_back(static_cast<char>(e));
            break;
        }
    }
    return out;
}

// Scans a number token at p. Returns its end, or nullptr when it is not valid
// JSON or overflows a double. `value` gets the int64 reading when `wanted`.
const Byte* scanNumber(const Byte* p, const Byte* end, bool wanted, std::optional<std::int64_t>& value)
{
    const Byte* start = p;
    bool negative = *p == '-';
    if (negative)
        ++p;
    if (p == end)
        return nullptr;
    if (*p == '0') {
        ++p;
    } else if (*p >= '1' && *p <= '9') {
        while (p < end && isDigit(*p))
            ++p;
    } else {
        return nullptr;
    }
    bool isFloat = false;
    bool hasExponent = false;
    if (p < end && *p == '.') {
        isFloat = true;
        ++p;
        if (p == end || !isDigit(*p))
            return nullptr;
        while (p < end && isDigit(*p))
            ++p;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        isFloat = hasExponent = true;
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        if (p == end || !isDigit(*p))
            return nullptr;
        while (p < end && isDigit(*p))
            ++p;
    }
    // Only an exponent or more than 308 digits can overflow a double.
    bool mayOverflow = hasExponent || p - start > 300;
    if (!wanted && !mayOverflow)
        return p;
    const char* first = reinterpret_cast<const char*>(start);
    const char* last = reinterpret_cast<const char*>(p);
    if (!isFloat) {
        // An integer that fits 64 bits stays an integer; a larger one becomes a double.
        if (negative) {
            std::int64_t integer = 0;
            if (std::from_chars(first, last, integer).ec == std::errc{}) {
                value = integer;
                return p;
            }
        } else {
            std::uint64_t integer = 0;
            if (std::from_chars(first, last, integer).ec == std::errc{}) {
                if (integer <= static_cast<std::uint64_t>(INT64_MAX))
                    value = static_cast<std::int64_t>(integer);
                else
                    value.reset();
                return p;
            }
        }
    }
    double number = 0;
    std::from_chars_result result = std::from_chars(first, last, number);
    if (result.ec == std::errc::result_out_of_range) {
        if (isOverflow(start, p))
            return nullptr;
        number = 0; // too small: zero or a subnormal, which truncates to 0
    } else if (result.ec != std::errc{}) {
        return nullptr;
    }
    value = truncated(number);
    return p;
}

const Byte* scanLiteral(const Byte* p, const Byte* end)
{
    for (std::string_view word : {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
        if (static_cast<std::size_t>(end - p) >= word.size() && std::memcmp(p, word.data(), word.size()) == 0)
            return p + word.size();
    }
    return nullptr;
}

} // namespace TalvoCore::Json
