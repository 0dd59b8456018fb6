#pragma once

#include <optional>
#include <string>

namespace TalvoCore::Support {

/// The home folder the operating system reports for this user (the passwd
/// entry, not $HOME): a repository there is never listed or copied.
std::string homeFolder();

/// The home folder the user's login shell, git and Claude Code go by: $HOME
/// when it is set and absolute, else homeFolder(). Where the two differ, the
/// first session opens here and Claude Code keeps its files under this one;
/// the program's own files stay under homeFolder(). A folder given to
/// setHomeFolder() answers here too.
std::string userHomeFolder();

/// Replaces the answer of homeFolder(); nullopt goes back to the system's.
void setHomeFolder(std::optional<std::string> folder);

} // namespace TalvoCore::Support
