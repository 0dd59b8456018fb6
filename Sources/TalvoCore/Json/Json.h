#pragma once

// JSON rules shared by every format of the program.
//
// Reading comes in two flavours. The program's own formats (bridge message,
// workspace file, themes, search index) are decoded strictly: a missing or
// ill-typed required value throws DecodeError and rejects the whole record.
// JSON from outside (Claude Code's hook input, transcripts, settings) is read
// tolerantly: a missing, null or ill-typed value simply reads as absent.
//
// An integral float such as 1.0 is not an integer for the strict readers:
// nothing the program writes produces one.
//
// Writing never fails on invalid UTF-8 (Linux file names are bytes): bad
// sequences are replaced by U+FFFD. Objects come out with their keys sorted
// bytewise, because nlohmann's objects are ordered maps.

#include "TalvoCore/Support/UserError.h"
#include "TalvoCore/Support/Uuid.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace TalvoCore::Json {

using Value = nlohmann::json;

/// Thrown by the strict readers; what() is a short Polish sentence naming the key.
class DecodeError : public Support::UserError {
public:
    explicit DecodeError(const std::string& message) : Support::UserError(message) {}
};

/// The errors the strict readers throw, for readers of nested records that
/// name a member by its path ("ui.card", "terminal.ansi[3]").
DecodeError missingFieldError(std::string_view path);
DecodeError wrongTypeError(std::string_view path, std::string_view expected);

/// Parses a whole document; nullopt when the bytes are not JSON.
std::optional<Value> parse(std::string_view bytes);
/// Parses a whole document that must be an object; nullopt otherwise.
std::optional<Value> parseObject(std::string_view bytes);
/// JavaScript strings may hold lone UTF-16 surrogates, which JSON.stringify
/// writes as escapes such as "\ud83d", and parse rejects a whole document
/// for one. This gives the bytes with every such escape inside a string
/// replaced by "\uFFFD" (what an encoder to UTF-8 makes of one), or nullopt
/// when there is none. For JSON written by JavaScript programs (Claude Code).
std::optional<std::string> replacingLoneSurrogates(std::string_view bytes);
/// Like parse, but throws DecodeError with a Polish description of the fault.
Value parseOrThrow(std::string_view bytes);

/// Runs a strict reader, turning any exception of the JSON library that
/// escapes it into a DecodeError, so that callers need catch only that.
template <class Reader>
auto decoding(Reader&& reader) -> decltype(reader())
{
    try {
        return reader();
    } catch (const nlohmann::json::exception&) {
        throw DecodeError("Niepoprawny JSON.");
    }
}

// Strict readers: the key must be present with the right type.
std::string requireString(const Value& object, std::string_view key);
bool requireBool(const Value& object, std::string_view key);
std::int64_t requireInt(const Value& object, std::string_view key);
double requireNumber(const Value& object, std::string_view key);
const Value& requireObject(const Value& object, std::string_view key);
const Value& requireArray(const Value& object, std::string_view key);
/// A UUID text (8-4-4-4-12, hex digits in either case).
Support::Uuid requireUuid(const Value& object, std::string_view key);

// Strict optional readers: missing or null is absent, any other wrong type throws.
std::optional<std::string> optionalString(const Value& object, std::string_view key);
std::optional<bool> optionalBool(const Value& object, std::string_view key);
std::optional<std::int64_t> optionalInt(const Value& object, std::string_view key);
std::optional<double> optionalNumber(const Value& object, std::string_view key);

/// Throws DecodeError unless value is an object.
void requireObjectValue(const Value& value, std::string_view what);

// Tolerant readers: anything but the right type reads as absent. They accept
// a non-object `object` too, and then return absent.
std::optional<std::string> string(const Value& object, std::string_view key);
std::optional<bool> boolean(const Value& object, std::string_view key);
std::optional<double> number(const Value& object, std::string_view key);
/// An integer, or a finite float in range truncated toward zero.
std::optional<std::int64_t> integer(const Value& object, std::string_view key);
/// The member when it is an object, else nullptr.
const Value* object(const Value& object, std::string_view key);
/// The member when it is an array, else nullptr.
const Value* array(const Value& object, std::string_view key);

/// A JSON number as int64 without undefined behaviour: nullopt for non-numbers,
/// NaN, infinities and values outside the int64 range; floats truncate toward zero.
std::optional<std::int64_t> toInt64(const Value& value);

/// Compact form, no line feed.
std::string compact(const Value& value);
/// Pretty form (two-space indent, sorted keys), ending with a line feed.
std::string pretty(const Value& value);
/// The pretty form of a value as pretty() writes it nested `indent` spaces
/// deep inside another value (every line after the first shifted by that
/// much), without a line feed at its end.
std::string prettyNested(const Value& value, std::size_t indent);

} // namespace TalvoCore::Json
