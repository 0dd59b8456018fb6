#pragma once

#include <compare>
#include <string>

namespace TalvoCore::Git {

/// One worktree copy of a repository.
struct WorktreeInfo {
    /// The copy's folder: "<repo>-sesje/<slug>" beside the repository.
    std::string path;
    /// "talvo/<slug>".
    std::string branch;
    /// The main folder's branch when the copy was made, or HEAD's commit id
    /// when it had none.
    std::string base;
    /// The main repository's top-level folder.
    std::string repo;

    auto operator<=>(const WorktreeInfo&) const = default;
};

} // namespace TalvoCore::Git
