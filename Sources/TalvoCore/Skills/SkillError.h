#pragma once

// The skill store's own errors. what() is the finished Polish sentence shown
// to the user; reason() tells the cases apart.

#include "TalvoCore/Support/UserError.h"

#include <compare>
#include <string>
#include <variant>

namespace TalvoCore::Skills {

class SkillError : public Support::UserError {
public:
    /// A name that breaks the skill-name rule.
    struct BadName {
        std::string name;
        auto operator<=>(const BadName&) const = default;
    };
    /// A finished sentence of its own.
    struct Failed {
        std::string text;
        auto operator<=>(const Failed&) const = default;
    };
    /// A source that holds no skill (raised by the callers of the store).
    struct NoSkill {
        auto operator<=>(const NoSkill&) const = default;
    };
    using Reason = std::variant<BadName, Failed, NoSkill>;

    explicit SkillError(Reason reason);

    static SkillError badName(std::string name) { return SkillError(BadName {std::move(name)}); }
    static SkillError failed(std::string text) { return SkillError(Failed {std::move(text)}); }
    static SkillError noSkill() { return SkillError(NoSkill {}); }

    const Reason& reason() const { return m_reason; }

    /// The sentence for a reason, as what() gives it.
    static std::string describe(const Reason& reason);

    bool operator==(const SkillError& other) const { return m_reason == other.m_reason; }

private:
    Reason m_reason;
};

} // namespace TalvoCore::Skills
