#pragma once

#include <optional>
#include <string>

namespace TalvoCore::Support {

/// The home folder the operating system reports for this user (the passwd
/// entry, not $HOME): a repository there is never listed or copied.
std::string homeFolder();

/// Replaces the answer of homeFolder(); nullopt goes back to the system's.
void setHomeFolder(std::optional<std::string> folder);

} // namespace TalvoCore::Support
