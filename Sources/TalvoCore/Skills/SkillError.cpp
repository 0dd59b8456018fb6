/*
 * Turns the reason an error carries into its Polish sentence once, at construction, so the text
 * handed to the base class and the stored reason come from the same value.
 */
#include "TalvoCore/Skills/SkillError.h"

#include "TalvoCore/Skills/SkillSafety.h"

namespace TalvoCore::Skills {

// The base is built before the member, so describe() reads the reason while it is still whole and
// the move comes after.
SkillError::SkillError(Reason reason) : Support::UserError(describe(reason)), m_reason(std::move(reason)) {}

std::string SkillError::describe(const Reason& reason)
{
    struct Sentence {
        std::string operator()(const BadName& bad) const
        {
            // Shown as it stands, a control character would reorder or cut
            // the sentence around it.
            if (holdsControlCharacters(bad.name))
                return "Nazwa skilla zawiera znaki sterujące: „" + visibleText(bad.name) + "”.";
            return "Nieprawidłowa nazwa skilla: „" + bad.name + "”.";
        }
        std::string operator()(const Failed& failed) const { return failed.text; }
        std::string operator()(const NoSkill&) const
        {
            return "Nie ma tu żadnego skilla — skill to folder z plikiem SKILL.md.";
        }
    };
    return std::visit(Sentence {}, reason);
}

} // namespace TalvoCore::Skills
