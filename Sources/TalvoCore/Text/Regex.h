#pragma once

// ICU regular expressions over UTF-8 text: "\d" is any Unicode decimal digit,
// "\b" a Unicode word boundary, "." stops at line breaks, and replacement
// templates name groups as "$1".
//
// Compile patterns once, in a function-local static (never in a static
// initialiser); a compiled pattern may be shared between threads.

#include <memory>
#include <string>
#include <string_view>
#include <unicode/regex.h>

namespace TalvoCore::Text {

/// The compiled pattern, or nullptr when it does not compile.
std::unique_ptr<icu::RegexPattern> compileRegex(std::string_view pattern, uint32_t flags = 0);

struct Replacement {
    std::string text;
    int count = 0; ///< matches replaced
};

/// Replaces every match, left to right, by `replacement` (a "$1" template).
/// A null pattern, or a failure while matching, leaves the text unchanged with
/// a count of 0.
Replacement replaceAll(const icu::RegexPattern* pattern, std::string_view text, std::string_view replacement);

} // namespace TalvoCore::Text
