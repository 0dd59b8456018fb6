/*
 * Forwards to the Text helpers; the rule added here is that invalid UTF-8 counts as holding a
 * control character, tested first so that only valid bytes are decoded.
 */
#include "TalvoCore/Skills/SkillSafety.h"

#include "TalvoCore/Text/Unicode.h"
#include "TalvoCore/Text/VisibleText.h"

namespace TalvoCore::Skills {

bool isControlCharacter(char32_t c)
{
    return Text::isControlCharacter(c);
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
    return Text::visibleText(text);
}

} // namespace TalvoCore::Skills
