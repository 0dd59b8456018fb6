#pragma once

// Where the links of a folder tree lead, judged as the system resolves them.

#include <optional>
#include <string>

namespace TalvoCore::Files {

/// The first symbolic link below `folder` (in sorted walk order, links never
/// entered) that does not lead to a place inside it, as a path relative to
/// the folder; nullopt when every link stays inside. A link is resolved as the
/// system resolves it, piece by piece, following the other links of the tree
/// on the way, whether or not its final target exists; an absolute target, a
/// step above the folder or a loop counts as leading out.
std::optional<std::string> linkLeavingFolder(const std::string& folder);

} // namespace TalvoCore::Files
