#include "Skills/SkillSafety.h"

#include "Text/Unicode.h"

namespace TalvoCore::Skills {

bool isControlCharacter(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F
        || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool holdsControlCharacters(std::string_view text)
{
    if (!Text::isValidUtf8(text))
        return true;
    for (char32_t c : Text::toCodePoints(text))
        if (isControlCharacter(c))
            return true;
    return false;
}

std::string visibleText(std::string_view text)
{
    std::string out;
    for (char32_t c : Text::toCodePoints(Text::decodeUtf8Lossy(text)))
        Text::appendUtf8(out, isControlCharacter(c) ? U'?' : c);
    return out;
}

} // namespace TalvoCore::Skills
