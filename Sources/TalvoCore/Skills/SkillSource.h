#pragma once

// What the user typed as the place to add skills from. Only an absolute path
// or one starting with "~" is local: "owner/repo" must not turn into a folder
// of whatever the current working folder happens to be.

#include "Skills/GitHubSource.h"

#include <string>
#include <string_view>
#include <variant>

namespace TalvoCore::Skills {

/// A ZIP file on disk, to unpack first.
struct ZipSource {
    std::string path;
    bool operator==(const ZipSource&) const = default;
};

/// A folder on disk, searched where it is.
struct FolderSource {
    std::string path;
    bool operator==(const FolderSource&) const = default;
};

using SkillSource = std::variant<ZipSource, FolderSource, GitHubSource>;

/// Classifies `source` (trimmed by the caller). "~" and "~/…" start at
/// `home`. A local path counts as one only when it exists (following links);
/// a ZIP is an existing path ending in ".zip" in any case. Anything else must
/// be a GitHub address. Reads the file system, nothing more. Throws
/// SkillError::Failed "To nie jest folder, ZIP ani link GitHub." otherwise.
SkillSource classifySource(std::string_view source, std::string_view home);

} // namespace TalvoCore::Skills
