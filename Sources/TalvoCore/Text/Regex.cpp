/*
 * Compiles and applies ICU patterns, converting UTF-8 to ICU's UTF-16 and back. ICU reports errors
 * through a status code, which becomes a null pattern or the unchanged text here.
 */
#include "TalvoCore/Text/Regex.h"

#include "TalvoCore/Text/Unicode.h"

namespace TalvoCore::Text {

std::unique_ptr<icu::RegexPattern> compileRegex(std::string_view pattern, uint32_t flags)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(toUnicode(pattern), flags, parseError, status));
    if (U_FAILURE(status))
        return nullptr;
    return compiled;
}

Replacement replaceAll(const icu::RegexPattern* pattern, std::string_view text, std::string_view replacement)
{
    if (!pattern)
        return {std::string(text), 0};
    UErrorCode status = U_ZERO_ERROR;
    // The matcher keeps a reference to this string rather than a copy, so it must be a named local
    // that outlives the matcher.
    const icu::UnicodeString input = toUnicode(text);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status))
        return {std::string(text), 0};
    const icu::UnicodeString templ = toUnicode(replacement);
    icu::UnicodeString output;
    int count = 0;
    while (matcher->find(status) && U_SUCCESS(status)) {
        // Appends the text since the previous match, then the filled-in template. A template
        // naming a group the pattern lacks fails here, and the partial output is dropped.
        matcher->appendReplacement(output, templ, status);
        if (U_FAILURE(status))
            return {std::string(text), 0};
        ++count;
    }
    if (U_FAILURE(status))
        return {std::string(text), 0};
    // Returning the original bytes skips the trip through UTF-16, which would turn invalid UTF-8
    // into U+FFFD.
    if (count == 0)
        return {std::string(text), 0};
    matcher->appendTail(output);
    return {toUtf8(output), count};
}

} // namespace TalvoCore::Text
