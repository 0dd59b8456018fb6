#pragma once

#include "TalvoCore/Json/Json.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A validating scanner for JSON strings, for readers that look at a few fields
// of lines too long to copy: it agrees with the JSON library on what a valid
// string is (escapes, surrogate pairs, UTF-8, control characters).
namespace TalvoCore::Json {

// p is at the opening quote. Returns the position after the closing quote, or
// nullptr when the string is not valid JSON; `escaped` tells whether the
// content holds an escape.
const unsigned char* scanString(const unsigned char* p, const unsigned char* end, bool& escaped);

// Reads four hexadecimal digits at p.
bool readHex4(const unsigned char* p, const unsigned char* end, unsigned& value);

// Bytes of the string content at p (after its opening quote) that make whole
// characters and whole escapes, at most `longest`; a surrogate pair written
// as two escapes stays whole. The content was checked by scanString.
std::size_t cutLength(const unsigned char* p, std::size_t longest);

// The bytes after p that are JSON white space skipped.
const unsigned char* skipWhitespace(const unsigned char* p, const unsigned char* end);

// Content of a string already checked by scanString, with escapes undone.
std::string decodeString(const unsigned char* p, const unsigned char* end);

// Scans a number token at p. Returns its end, or nullptr when it is not valid
// JSON or overflows a double. `value` gets the int64 reading (truncated
// toward zero, when it fits) when `wanted`.
const unsigned char* scanNumber(const unsigned char* p, const unsigned char* end, bool wanted,
                                std::optional<std::int64_t>& value);

// Scans true, false or null at p; nullptr when none is there.
const unsigned char* scanLiteral(const unsigned char* p, const unsigned char* end);

// parseObject for lines that may hold megabytes of text in one string: every
// string (value or key) longer than `longest` bytes as written is validated
// whole but kept only up to a character boundary at or before `longest`, so
// the document costs a few times `longest` however long the line is.
std::optional<Value> parseObjectWithStringsCut(std::string_view bytes, std::size_t longest);

} // namespace TalvoCore::Json
