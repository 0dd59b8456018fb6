#include "TalvoCore/Costs/UsageLine.h"

#include "TalvoCore/Json/JsonScan.h"
#include "TalvoCore/Text/Unicode.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

namespace TalvoCore::Costs {

namespace {

using Byte = unsigned char;
using Json::readHex4;
using Json::scanString;

enum class Context : std::uint8_t { Top, Message, Usage, CacheCreation, Other };

enum class Field : std::uint8_t {
    None,
    Type,
    RequestId,
    Message,
    MessageId,
    Model,
    Usage,
    InputTokens,
    OutputTokens,
    CacheReadInputTokens,
    CacheCreationInputTokens,
    CacheCreation,
    Ephemeral1hInputTokens,
};

enum class Kind : std::uint8_t { Object, Array, String, Number, Literal };

Field fieldFor(Context context, std::string_view key)
{
    switch (context) {
    case Context::Top:
        if (key == "type")
            return Field::Type;
        if (key == "requestId")
            return Field::RequestId;
        if (key == "message")
            return Field::Message;
        break;
    case Context::Message:
        if (key == "id")
            return Field::MessageId;
        if (key == "model")
            return Field::Model;
        if (key == "usage")
            return Field::Usage;
        break;
    case Context::Usage:
        if (key == "input_tokens")
            return Field::InputTokens;
        if (key == "output_tokens")
            return Field::OutputTokens;
        if (key == "cache_read_input_tokens")
            return Field::CacheReadInputTokens;
        if (key == "cache_creation_input_tokens")
            return Field::CacheCreationInputTokens;
        if (key == "cache_creation")
            return Field::CacheCreation;
        break;
    case Context::CacheCreation:
        if (key == "ephemeral_1h_input_tokens")
            return Field::Ephemeral1hInputTokens;
        break;
    case Context::Other:
        break;
    }
    return Field::None;
}

Context childContext(Field field)
{
    switch (field) {
    case Field::Message:
        return Context::Message;
    case Field::Usage:
        return Context::Usage;
    case Field::CacheCreation:
        return Context::CacheCreation;
    default:
        return Context::Other;
    }
}

bool isStringField(Field field)
{
    return field == Field::Type || field == Field::RequestId || field == Field::MessageId || field == Field::Model;
}

bool isCountField(Field field)
{
    return field == Field::InputTokens || field == Field::OutputTokens || field == Field::CacheReadInputTokens
        || field == Field::CacheCreationInputTokens || field == Field::Ephemeral1hInputTokens;
}

void resetCacheCreation(UsageLine& line, bool isObject)
{
    line.cacheCreationIsObject = isObject;
    line.ephemeral1hInputTokens.reset();
}

void resetUsage(UsageLine& line, bool isObject)
{
    line.usageIsObject = isObject;
    line.inputTokens.reset();
    line.outputTokens.reset();
    line.cacheReadInputTokens.reset();
    line.cacheCreationInputTokens.reset();
    resetCacheCreation(line, false);
}

// A key written again replaces the whole earlier value, as in a parsed document.
void assign(UsageLine& line, Field field, Kind kind, std::optional<std::string> text,
            std::optional<std::int64_t> number)
{
    if (kind != Kind::String)
        text.reset();
    if (kind != Kind::Number)
        number.reset();
    switch (field) {
    case Field::None:
        break;
    case Field::Type:
        line.type = std::move(text);
        break;
    case Field::RequestId:
        line.requestId = std::move(text);
        break;
    case Field::Message:
        line.messageIsObject = kind == Kind::Object;
        line.messageId.reset();
        line.model.reset();
        resetUsage(line, false);
        break;
    case Field::MessageId:
        line.messageId = std::move(text);
        break;
    case Field::Model:
        line.model = std::move(text);
        break;
    case Field::Usage:
        resetUsage(line, kind == Kind::Object);
        break;
    case Field::InputTokens:
        line.inputTokens = number;
        break;
    case Field::OutputTokens:
        line.outputTokens = number;
        break;
    case Field::CacheReadInputTokens:
        line.cacheReadInputTokens = number;
        break;
    case Field::CacheCreationInputTokens:
        line.cacheCreationInputTokens = number;
        break;
    case Field::CacheCreation:
        resetCacheCreation(line, kind == Kind::Object);
        break;
    case Field::Ephemeral1hInputTokens:
        line.ephemeral1hInputTokens = number;
        break;
    }
}

bool isDigit(Byte c) { return c >= '0' && c <= '9'; }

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

struct Frame {
    bool isObject;
    Context context;
};

} // namespace

std::optional<UsageLine> UsageLine::parse(std::string_view text)
{
    const Byte* p = reinterpret_cast<const Byte*>(text.data());
    const Byte* end = p + text.size();
    // nlohmann skips a byte-order mark at the start of its input.
    if (end - p >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        p += 3;
    p = skipWhitespace(p, end);
    if (p == end || *p != '{')
        return std::nullopt;
    ++p;

    UsageLine line;
    std::vector<Frame> stack;
    stack.reserve(16);
    stack.push_back({true, Context::Top});
    bool first = true; // just after '{' or '['
    for (;;) {
        p = skipWhitespace(p, end);
        if (p == end)
            return std::nullopt;
        bool closes = first && *p == (stack.back().isObject ? '}' : ']');
        if (!closes) {
            const Frame& frame = stack.back();
            Field field = Field::None;
            if (frame.isObject) {
                if (*p != '"')
                    return std::nullopt;
                bool escaped = false;
                const Byte* keyEnd = scanString(p, end, escaped);
                if (!keyEnd)
                    return std::nullopt;
                if (frame.context != Context::Other) {
                    if (escaped)
                        field = fieldFor(frame.context, decodeString(p + 1, keyEnd - 1));
                    else
                        field = fieldFor(frame.context,
                                         std::string_view(reinterpret_cast<const char*>(p + 1),
                                                          static_cast<std::size_t>(keyEnd - p - 2)));
                }
                p = skipWhitespace(keyEnd, end);
                if (p == end || *p != ':')
                    return std::nullopt;
                p = skipWhitespace(p + 1, end);
                if (p == end)
                    return std::nullopt;
            }
            Byte c = *p;
            if (c == '{' || c == '[') {
                assign(line, field, c == '{' ? Kind::Object : Kind::Array, std::nullopt, std::nullopt);
                stack.push_back({c == '{', c == '{' ? childContext(field) : Context::Other});
                ++p;
                first = true;
                continue;
            }
            if (c == '"') {
                bool escaped = false;
                const Byte* stringEnd = scanString(p, end, escaped);
                if (!stringEnd)
                    return std::nullopt;
                std::optional<std::string> value;
                if (isStringField(field))
                    value = escaped ? decodeString(p + 1, stringEnd - 1)
                                    : std::string(reinterpret_cast<const char*>(p + 1),
                                                  static_cast<std::size_t>(stringEnd - p - 2));
                assign(line, field, Kind::String, std::move(value), std::nullopt);
                p = stringEnd;
            } else if (c == '-' || isDigit(c)) {
                std::optional<std::int64_t> number;
                p = scanNumber(p, end, isCountField(field), number);
                if (!p)
                    return std::nullopt;
                assign(line, field, Kind::Number, std::nullopt, number);
            } else {
                p = scanLiteral(p, end);
                if (!p)
                    return std::nullopt;
                assign(line, field, Kind::Literal, std::nullopt, std::nullopt);
            }
        }
        first = false;
        // After a value: a comma, or the end of one or more containers.
        for (;;) {
            p = skipWhitespace(p, end);
            if (p == end)
                return std::nullopt;
            if (closes || *p == (stack.back().isObject ? '}' : ']')) {
                closes = false;
                ++p;
                stack.pop_back();
                if (stack.empty()) {
                    p = skipWhitespace(p, end);
                    if (p != end)
                        return std::nullopt;
                    return line;
                }
                continue;
            }
            if (*p != ',')
                return std::nullopt;
            ++p;
            break;
        }
    }
}

UsageLine UsageLine::fromDocument(const Json::Value& object)
{
    UsageLine line;
    line.type = Json::string(object, "type");
    line.requestId = Json::string(object, "requestId");
    if (const Json::Value* message = Json::object(object, "message")) {
        line.messageIsObject = true;
        line.messageId = Json::string(*message, "id");
        line.model = Json::string(*message, "model");
        if (const Json::Value* usage = Json::object(*message, "usage")) {
            line.usageIsObject = true;
            line.inputTokens = Json::integer(*usage, "input_tokens");
            line.outputTokens = Json::integer(*usage, "output_tokens");
            line.cacheReadInputTokens = Json::integer(*usage, "cache_read_input_tokens");
            line.cacheCreationInputTokens = Json::integer(*usage, "cache_creation_input_tokens");
            if (const Json::Value* creation = Json::object(*usage, "cache_creation")) {
                line.cacheCreationIsObject = true;
                line.ephemeral1hInputTokens = Json::integer(*creation, "ephemeral_1h_input_tokens");
            }
        }
    }
    return line;
}

} // namespace TalvoCore::Costs
