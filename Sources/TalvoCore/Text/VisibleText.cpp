/*
 * Makes text displayable by replacing control characters and invalid UTF-8, after a first pass
 * that looks for anything to replace.
 */
#include "TalvoCore/Text/VisibleText.h"

#include "TalvoCore/Text/Unicode.h"

namespace TalvoCore::Text {

// Tab and line feed count too, so visibleText turns "a\nb" into "a?b" and its result stays on one
// line.
bool isControlCharacter(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F
        || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string visibleText(std::string_view text)
{
    // Most texts hold nothing to replace: returned as they are.
    bool clean = isValidUtf8(text);
    if (clean)
        for (char32_t c : toCodePoints(text))
            if (isControlCharacter(c)) {
                clean = false;
                break;
            }
    if (clean)
        return std::string(text);
    std::string out;
    for (char32_t c : toCodePoints(decodeUtf8Lossy(text)))
        appendUtf8(out, isControlCharacter(c) ? U'?' : c);
    return out;
}

} // namespace TalvoCore::Text
