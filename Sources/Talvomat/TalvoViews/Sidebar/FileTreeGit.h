#pragma once

// The file tree's own reading of git: the repository's status of the tree's
// root as path → letter, keyed by the tree's own spelling of the root so the
// keys match the listed entries also when the root was reached through a
// symbolic link. No Qt; blocking; runs on a pool thread.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace FileTreeGit {

struct Status {
    /// Absolute path → "U", "A", "D" or "M".
    std::map<std::string, std::string> files;
    std::optional<std::string> branch;

    bool operator==(const Status&) const = default;
};

/// Runs one git command in `dir`; the output on exit status 0, else nullopt.
using Runner = std::function<std::optional<std::string>(const std::vector<std::string>& arguments,
                                                        const std::string& dir)>;

/// The real runner: git through the core's runner, with the repository's
/// file-system monitor hook switched off (a status read must never run a
/// program named by the repository's own configuration).
std::optional<std::string> runGit(const std::vector<std::string>& arguments, const std::string& dir);

/// Output of `status --porcelain=v1 -z` → keys and letters. `prefix` is the
/// root's path inside the repository with its trailing "/" ("" at the top).
std::map<std::string, std::string> parseStatus(std::string_view output, const std::string& dir,
                                               const std::string& top, const std::string& prefix);

/// Every folder between a changed path and `root`, the root included.
std::set<std::string> dirtyFolders(const std::map<std::string, std::string>& files, const std::string& root);

/// The four git commands for `dir`. A repository whose top folder is `home`
/// (both compared in canonical form) gives nothing.
Status read(const std::string& dir, const std::string& home, const Runner& runner = runGit);

} // namespace FileTreeGit
