#pragma once

#include "TalvoCore/Json/Json.h"

#include <cstddef>
#include <optional>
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

// parseObject for lines that may hold megabytes of text in one string: every
// string (value or key) longer than `longest` bytes as written is validated
// whole but kept only up to a character boundary at or before `longest`, so
// the document costs a few times `longest` however long the line is.
std::optional<Value> parseObjectWithStringsCut(std::string_view bytes, std::size_t longest);

} // namespace TalvoCore::Json
