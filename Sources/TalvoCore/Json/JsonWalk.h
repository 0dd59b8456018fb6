#pragma once

// One validating pass over a JSON object for readers that keep a few fields
// of long lines: no document is built. Its verdict equals a full parse's (the
// same grammar, the same string checks, a number whose value overflows a
// double rejects the text, a byte-order mark at the start is skipped), and a
// visitor told about every value in order sees a key written twice as a
// document keeps it: the last value replaces the earlier one.

#include "TalvoCore/Json/JsonScan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TalvoCore::Json {

enum class Kind : std::uint8_t { Object, Array, String, Number, Literal };

/// Walks `text`, whose top level must be an object; false when it is not
/// valid JSON or not an object. The visitor names what it looks at:
///
///     Context, Field                  its own enums
///     kTop, kOther, kNone             the top level's context, the context of
///                                     what it ignores (its keys are not read),
///                                     the field of what it ignores
///     Field key(Context, std::string_view name)
///     Field element(Context)          the field of an array's element
///     bool wantsText(Field), bool wantsNumber(Field)
///     Context open(Field, Kind)       an object or array starts in that field
///     void value(Field, Kind, std::optional<std::string> text, std::optional<std::int64_t> number)
///     void close(Context)             the container of that context ends
///
/// Strings longer than `longest` bytes as written (keys too) are validated
/// whole and handed over up to a character boundary at or before it.
template <typename Visitor>
bool walkObject(std::string_view text, Visitor& visitor, std::size_t longest = SIZE_MAX)
{
    using Context = typename Visitor::Context;
    using Field = typename Visitor::Field;
    using Byte = unsigned char;
    struct Frame {
        bool isObject;
        Context context;
    };
    auto content = [longest](const Byte* quote, const Byte* after, bool escaped) {
        const Byte* begin = quote + 1;
        const Byte* end = after - 1;
        if (static_cast<std::size_t>(end - begin) > longest)
            end = begin + cutLength(begin, longest);
        return escaped ? decodeString(begin, end)
                       : std::string(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin));
    };

    const Byte* p = reinterpret_cast<const Byte*>(text.data());
    const Byte* end = p + text.size();
    if (end - p >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        p += 3;
    p = skipWhitespace(p, end);
    if (p == end || *p != '{')
        return false;
    ++p;

    std::vector<Frame> stack;
    stack.reserve(16);
    stack.push_back({true, Visitor::kTop});
    bool first = true; // just after '{' or '['
    for (;;) {
        p = skipWhitespace(p, end);
        if (p == end)
            return false;
        bool closes = first && *p == (stack.back().isObject ? '}' : ']');
        if (!closes) {
            const Frame& frame = stack.back();
            Field field = Visitor::kNone;
            if (frame.isObject) {
                if (*p != '"')
                    return false;
                bool escaped = false;
                const Byte* keyEnd = scanString(p, end, escaped);
                if (!keyEnd)
                    return false;
                if (frame.context != Visitor::kOther) {
                    if (escaped || static_cast<std::size_t>(keyEnd - p - 2) > longest)
                        field = visitor.key(frame.context, content(p, keyEnd, escaped));
                    else
                        field = visitor.key(frame.context,
                                            std::string_view(reinterpret_cast<const char*>(p + 1),
                                                             static_cast<std::size_t>(keyEnd - p - 2)));
                }
                p = skipWhitespace(keyEnd, end);
                if (p == end || *p != ':')
                    return false;
                p = skipWhitespace(p + 1, end);
                if (p == end)
                    return false;
            } else if (frame.context != Visitor::kOther) {
                field = visitor.element(frame.context);
            }
            const Byte c = *p;
            if (c == '{' || c == '[') {
                const Context inside = visitor.open(field, c == '{' ? Kind::Object : Kind::Array);
                stack.push_back({c == '{', inside});
                ++p;
                first = true;
                continue;
            }
            if (c == '"') {
                bool escaped = false;
                const Byte* stringEnd = scanString(p, end, escaped);
                if (!stringEnd)
                    return false;
                std::optional<std::string> value;
                if (visitor.wantsText(field))
                    value = content(p, stringEnd, escaped);
                visitor.value(field, Kind::String, std::move(value), std::nullopt);
                p = stringEnd;
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                std::optional<std::int64_t> number;
                p = scanNumber(p, end, visitor.wantsNumber(field), number);
                if (!p)
                    return false;
                visitor.value(field, Kind::Number, std::nullopt, number);
            } else {
                p = scanLiteral(p, end);
                if (!p)
                    return false;
                visitor.value(field, Kind::Literal, std::nullopt, std::nullopt);
            }
        }
        first = false;
        // After a value: a comma, or the end of one or more containers.
        for (;;) {
            p = skipWhitespace(p, end);
            if (p == end)
                return false;
            if (closes || *p == (stack.back().isObject ? '}' : ']')) {
                closes = false;
                ++p;
                const Context ended = stack.back().context;
                stack.pop_back();
                visitor.close(ended);
                if (stack.empty())
                    return skipWhitespace(p, end) == end;
                continue;
            }
            if (*p != ',')
                return false;
            ++p;
            break;
        }
    }
}

} // namespace TalvoCore::Json
