#pragma once

// A project's link to the git worktree copy made for it; the project's own
// path is then the copy's folder.

#include "TalvoCore/Json/Json.h"

#include <string>

namespace TalvoCore::Git {

struct WorktreeRef {
    /// Root folder of the main repository the copy was made from.
    std::string repo;
    /// The copy's own branch.
    std::string branch;
    /// The branch or commit the copy started from.
    std::string base;

    bool operator==(const WorktreeRef&) const = default;

    /// {"repo", "branch", "base"}.
    Json::Value toJson() const;
    /// Strict: all three texts required. Throws Json::DecodeError.
    static WorktreeRef fromJson(const Json::Value& value);
};

} // namespace TalvoCore::Git
