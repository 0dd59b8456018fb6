/*
 * Parses, reads and writes JSON for the rest of the library on top of nlohmann. The field readers
 * come in two families: the strict ones (require..., optional...) throw DecodeError with a Polish
 * message naming the field, while the lenient ones return nothing on any mismatch. Both look
 * fields up through the same helper and differ in how they treat a failure. Readers of objects and
 * arrays hand back references or pointers into the caller's value, so that value must outlive them
 * and stay unmodified.
 */
#include "TalvoCore/Json/Json.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace TalvoCore::Json {

namespace {

std::string keyText(std::string_view key) { return std::string(key); }

[[noreturn]] void missing(std::string_view key) { throw missingFieldError(key); }

[[noreturn]] void wrongType(std::string_view key, const char* expected)
{
    throw wrongTypeError(key, expected);
}

// A value that is not an object simply has no members, which is what lets the lenient readers
// chain without checks.
const Value* member(const Value& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// An explicit null is reported as a missing field, not as a wrong type.
const Value& required(const Value& object, std::string_view key)
{
    if (!object.is_object())
        throw DecodeError("Oczekiwano obiektu JSON.");
    const Value* value = member(object, key);
    if (!value || value->is_null())
        missing(key);
    return *value;
}

// Present and not null, for the optional strict readers.
const Value* presentMember(const Value& object, std::string_view key)
{
    if (!object.is_object())
        throw DecodeError("Oczekiwano obiektu JSON.");
    const Value* value = member(object, key);
    if (!value || value->is_null())
        return nullptr;
    return value;
}

// Takes integers alone: 3.0 is refused here, although toInt64() accepts it.
std::int64_t integerOf(const Value& value, std::string_view key)
{
    // Must come before the is_number_integer() test, which is true for unsigned values as well.
    // Without the range check, 9223372036854775808 would turn negative in the cast.
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            wrongType(key, "liczba całkowita");
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    wrongType(key, "liczba całkowita");
}

} // namespace

DecodeError missingFieldError(std::string_view path)
{
    return DecodeError("Brak wymaganego pola „" + std::string(path) + "”.");
}

DecodeError wrongTypeError(std::string_view path, std::string_view expected)
{
    return DecodeError("Pole „" + std::string(path) + "” ma zły typ (oczekiwano: " + std::string(expected) + ").");
}

namespace {

// The UTF-16 code unit of a "\uXXXX" escape starting at `i`.
std::optional<unsigned> escapedUnit(std::string_view text, std::size_t i)
{
    // All six characters must be present, so an escape cut off by the end of the text is not read.
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u')
        return std::nullopt;
    unsigned unit = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        char c = text[k];
        unsigned digit = c >= '0' && c <= '9' ? unsigned(c - '0')
            : c >= 'a' && c <= 'f'            ? unsigned(c - 'a' + 10)
            : c >= 'A' && c <= 'F'            ? unsigned(c - 'A' + 10)
                                              : 16u;
        if (digit == 16)
            return std::nullopt;
        unit = unit * 16 + digit;
    }
    return unit;
}

} // namespace

std::optional<std::string> replacingLoneSurrogates(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    bool inString = false;
    bool changed = false;
    std::size_t i = 0;
    while (i < bytes.size()) {
        char c = bytes[i];
        // A quote seen here is never an escaped one, because the branches below consume a
        // backslash together with what follows it. So it can safely toggle the string state.
        if (c == '"' || !inString || c != '\\') {
            if (c == '"')
                inString = !inString;
            out += c;
            ++i;
            continue;
        }
        auto unit = escapedUnit(bytes, i);
        if (!unit) {
            out.append(bytes.substr(i, 2));
            i += 2;
            continue;
        }
        bool high = *unit >= 0xD800 && *unit <= 0xDBFF;
        bool low = *unit >= 0xDC00 && *unit <= 0xDFFF;
        if (high) {
            auto next = escapedUnit(bytes, i + 6);
            if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
                out.append(bytes.substr(i, 12));
                i += 12;
                continue;
            }
        }
        if (high || low) {
            out += "\\uFFFD";
            changed = true;
        } else {
            out.append(bytes.substr(i, 6));
        }
        i += 6;
    }
    if (!changed)
        return std::nullopt;
    return out;
}

std::optional<Value> parse(std::string_view bytes)
{
    // nlohmann takes a NUL byte for the end of its input, so "{}\0junk" would
    // pass; JSON has no raw NUL anywhere.
    if (bytes.find('\0') != std::string_view::npos)
        return std::nullopt;
    Value value = Value::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    // With exceptions turned off, the parser reports a syntax error as a discarded value, which
    // must not reach callers.
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::optional<Value> parseObject(std::string_view bytes)
{
    auto value = parse(bytes);
    if (!value || !value->is_object())
        return std::nullopt;
    return value;
}

Value parseOrThrow(std::string_view bytes)
{
    // Positions in the messages count from 1, like the parser's own error.byte: a NUL right after
    // "{}" is reported as byte 3.
    if (auto nul = bytes.find('\0'); nul != std::string_view::npos)
        throw DecodeError("Niepoprawny JSON (bajt " + std::to_string(nul + 1) + ").");
    try {
        return Value::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::parse_error& error) {
        throw DecodeError("Niepoprawny JSON (bajt " + std::to_string(error.byte) + ").");
    } catch (const nlohmann::json::exception&) {
        // A number too large for a double ("1e400") is out_of_range, not a parse error.
        throw DecodeError("Niepoprawny JSON (liczba poza zakresem).");
    }
}

std::string requireString(const Value& object, std::string_view key)
{
    const Value& value = required(object, key);
    if (!value.is_string())
        wrongType(key, "tekst");
    return value.get<std::string>();
}

bool requireBool(const Value& object, std::string_view key)
{
    const Value& value = required(object, key);
    if (!value.is_boolean())
        wrongType(key, "wartość logiczna");
    return value.get<bool>();
}

std::int64_t requireInt(const Value& object, std::string_view key)
{
    return integerOf(required(object, key), key);
}

// Integers are accepted too and converted; beyond 2^53 the double may not hold the exact value.
double requireNumber(const Value& object, std::string_view key)
{
    const Value& value = required(object, key);
    if (!value.is_number())
        wrongType(key, "liczba");
    return value.get<double>();
}

const Value& requireObject(const Value& object, std::string_view key)
{
    const Value& value = required(object, key);
    if (!value.is_object())
        wrongType(key, "obiekt");
    return value;
}

const Value& requireArray(const Value& object, std::string_view key)
{
    const Value& value = required(object, key);
    if (!value.is_array())
        wrongType(key, "tablica");
    return value;
}

// A missing or non-text field throws from requireString(); the message here covers text that does
// not parse as a UUID.
Support::Uuid requireUuid(const Value& object, std::string_view key)
{
    auto uuid = Support::Uuid::parse(requireString(object, key));
    if (!uuid)
        throw DecodeError("Pole „" + keyText(key) + "” nie jest poprawnym identyfikatorem UUID.");
    return *uuid;
}

// Absent or null gives nullopt, but a value of another type throws. The lenient string() returns
// nullopt for that as well.
std::optional<std::string> optionalString(const Value& object, std::string_view key)
{
    const Value* value = presentMember(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongType(key, "tekst");
    return value->get<std::string>();
}

std::optional<bool> optionalBool(const Value& object, std::string_view key)
{
    const Value* value = presentMember(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        wrongType(key, "wartość logiczna");
    return value->get<bool>();
}

std::optional<std::int64_t> optionalInt(const Value& object, std::string_view key)
{
    const Value* value = presentMember(object, key);
    if (!value)
        return std::nullopt;
    return integerOf(*value, key);
}

std::optional<double> optionalNumber(const Value& object, std::string_view key)
{
    const Value* value = presentMember(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        wrongType(key, "liczba");
    return value->get<double>();
}

// Checks the value itself instead of one of its fields; the second argument only names it in the
// message.
void requireObjectValue(const Value& value, std::string_view what)
{
    if (!value.is_object())
        throw DecodeError("Oczekiwano obiektu JSON: " + keyText(what) + ".");
}

std::optional<std::string> string(const Value& object, std::string_view key)
{
    const Value* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<bool> boolean(const Value& object, std::string_view key)
{
    const Value* value = member(object, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<double> number(const Value& object, std::string_view key)
{
    const Value* value = member(object, key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

// Converts through toInt64(), so a fractional number is accepted and truncated, unlike in
// requireInt().
std::optional<std::int64_t> integer(const Value& object, std::string_view key)
{
    const Value* value = member(object, key);
    if (!value)
        return std::nullopt;
    return toInt64(*value);
}

const Value* object(const Value& parent, std::string_view key)
{
    const Value* value = member(parent, key);
    return value && value->is_object() ? value : nullptr;
}

const Value* array(const Value& parent, std::string_view key)
{
    const Value* value = member(parent, key);
    return value && value->is_array() ? value : nullptr;
}

// Fractions are cut toward zero: 2.9 gives 2 and -2.9 gives -2. Numbers outside the 64-bit range,
// and values that are not numbers, give nullopt.
std::optional<std::int64_t> toInt64(const Value& value)
{
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        double d = value.get<double>();
        // 2^63 is exactly representable; anything at or past it is out of range.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// Writes everything on one line. Letters outside ASCII stay as they are, and invalid UTF-8 becomes
// U+FFFD where the default handler would throw.
std::string compact(const Value& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string pretty(const Value& value)
{
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// The first line gets no indent, so the result can follow a key already written. With indent 4,
// {"a":1} becomes "{", then "a" six spaces in, then the closing brace four spaces in; no line feed
// is added at the end.
std::string prettyNested(const Value& value, std::size_t indent)
{
    // A text holds no line feed of its own (it is written escaped): each one
    // begins a line of the structure, which sits that much deeper.
    const std::string flat = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string nested;
    // One indent per line feed is exactly what the loop adds, so the string does not reallocate.
    nested.reserve(flat.size() + indent * static_cast<std::size_t>(std::count(flat.begin(), flat.end(), '\n')));
    for (const char c : flat) {
        nested.push_back(c);
        if (c == '\n')
            nested.append(indent, ' ');
    }
    return nested;
}

} // namespace TalvoCore::Json
