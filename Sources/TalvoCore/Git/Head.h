#pragma once

// The current branch read from the repository's HEAD file, without running
// git: a label that follows every checkout must not start a process (and
// with it the repository's own programs) for each change.

#include <optional>
#include <string>
#include <string_view>

namespace TalvoCore::Git {

struct HeadLocation {
    /// The working folder's top: where ".git" lies.
    std::string top;
    /// Its HEAD file.
    std::string file;
    bool operator==(const HeadLocation&) const = default;
};

/// The HEAD file of the repository or worktree copy holding `folder`: the
/// nearest ".git" at or above it, a folder (HEAD inside) or a file that names
/// the copy's own folder ("gitdir: …", relative to where the file lies).
/// nullopt when none is found.
std::optional<HeadLocation> headFile(const std::string& folder);

/// The branch a HEAD file's contents name ("ref: refs/heads/<name>");
/// nullopt when HEAD is detached (a commit id) or unreadable.
std::optional<std::string> branchInHead(std::string_view contents);

} // namespace TalvoCore::Git
