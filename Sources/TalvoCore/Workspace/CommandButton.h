#pragma once

// A per-project button: pressing it sends its text to the project's Claude
// session, or opens a new shell session and types the text there as a command.

#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Support/Uuid.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace TalvoCore::Workspace {

struct CommandButton {
    enum class Target {
        Claude, ///< "claude": sent to a live Claude session of the project and submitted
        Shell,  ///< "shell": typed as a command into a new shell session of the project
    };
    static constexpr std::array<Target, 2> kAllTargets = {Target::Claude, Target::Shell};

    Support::Uuid id;
    std::string name;
    std::string text;
    Target target = Target::Claude;

    bool operator==(const CommandButton&) const = default;

    /// Name and text are both non-empty once white space and line breaks are trimmed.
    bool isValid() const;

    /// {"id", "name", "text", "target"}; the id in upper case.
    Json::Value toJson() const;
    /// Strict: all four keys required, the target compared exactly; no trimming.
    /// Throws Json::DecodeError.
    static CommandButton fromJson(const Json::Value& value);

    /// "claude" / "shell".
    static std::string_view rawValue(Target target);
    static std::optional<Target> targetFromRawValue(std::string_view raw);
};

} // namespace TalvoCore::Workspace
