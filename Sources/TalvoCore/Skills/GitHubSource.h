#pragma once

// A skill repository on GitHub, from an address the user typed or pasted:
// a repository link (with a "tree" or "blob" part naming a branch and a
// folder) or the short form owner/repository. Downloading is a shallow git
// clone into a folder the caller chose.

#include <optional>
#include <string>
#include <string_view>

namespace TalvoCore::Skills {

struct GitHubSource {
    std::string cloneURL;               ///< https://<host>/<owner>/<repo>.git
    std::optional<std::string> branch;  ///< from a "tree" or "blob" link
    std::optional<std::string> subpath; ///< the folder the link names, pieces joined with "/"

    bool operator==(const GitHubSource&) const = default;

    /// GitHub's web host, a build setting ("github.com" unless configured).
    static std::string defaultHost();

    /// The source an address names, or nullopt when it is not a GitHub
    /// repository address for `host` (case matters in the host). A folder
    /// named by "." or ".." in the link is refused, since it would lead out of
    /// the clone.
    static std::optional<GitHubSource> parse(std::string_view text, std::string_view host = defaultHost());

    /// Clones the repository (depth 1, the branch when given) into
    /// `destination`, a folder that does not exist yet, and returns the
    /// folder to search for skills (the destination, or its subpath, which
    /// is not checked). git may not ask for a password: a private repository
    /// fails with git's own message. Blocks without a time limit. Throws
    /// SkillError::Failed "Nie udało się pobrać repozytorium: " + git's error.
    std::string fetch(const std::string& destination) const;
};

} // namespace TalvoCore::Skills
