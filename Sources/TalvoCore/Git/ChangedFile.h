#pragma once

// One changed file of a repository and the changes of one folder, as the
// sidebar's changes list shows them.

#include <compare>
#include <optional>
#include <string>
#include <vector>

namespace TalvoCore::Git {

struct ChangedFile {
    /// Repository root + "/" + relative, joined as text.
    std::string path;
    /// As git reports it, relative to the root; for a rename the new path.
    std::string relative;
    /// "U" untracked, "R" renamed, "A" added, "D" deleted, "M" any other change.
    std::string status;
    std::optional<int> added;
    std::optional<int> removed;

    /// A file is identified by its absolute path.
    const std::string& id() const { return path; }

    auto operator<=>(const ChangedFile&) const = default;
};

struct GitSnapshot {
    /// The repository's top-level folder; absent when there is no usable repository.
    std::optional<std::string> root;
    /// Absent on a detached HEAD.
    std::optional<std::string> branch;
    /// Ascending by `relative` (byte order of UTF-8, which is code-point order).
    std::vector<ChangedFile> files;
    /// Why the changes could not be read (git missing, its status listing
    /// failed): a Polish sentence. Then `files` says nothing, not "clean".
    std::optional<std::string> failure;

    /// Sums of the known counts; unknown ones are left out.
    long long added() const;
    long long removed() const;

    /// No repository, no branch, no files: what views start from.
    static GitSnapshot none() { return {}; }

    auto operator<=>(const GitSnapshot&) const = default;
};

} // namespace TalvoCore::Git
