#pragma once

// A project's link to the git worktree copy made for it; the project's own
// path is then the copy's folder. Kept in the workspace file as its
// project's "worktree" (WorkspaceFileRecords::kWorktree).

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
};

} // namespace TalvoCore::Git
