#pragma once

// Names in one folder, for the skill store's walks.

#include <optional>
#include <string>
#include <vector>

namespace TalvoCore::Skills {

/// The names of a folder's entries ("." and ".." left out), sorted by code
/// points so every walk is deterministic; nullopt when it cannot be read.
std::optional<std::vector<std::string>> folderEntries(const std::string& folder);

/// stat succeeds (links followed).
bool pathExists(const std::string& path);
/// The entry itself is a symbolic link.
bool isSymbolicLink(const std::string& path);
/// A folder, links followed.
bool isFolder(const std::string& path);

} // namespace TalvoCore::Skills
