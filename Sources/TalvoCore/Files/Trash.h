#pragma once

// The freedesktop.org trash: a file is renamed into "files/" of a trash
// folder on its own file system, next to an "info/<name>.trashinfo" record of
// where it came from and when, so a file manager can put it back. A file is
// never copied and never deleted here, and a symbolic link is moved as the
// link itself.

#include <string>

namespace TalvoCore::Files {

/// Moves `path` into the trash. Throws FileError (the system's description)
/// when no trash on the file's own file system can take it.
void moveToTrash(const std::string& path);

/// The home trash: $XDG_DATA_HOME/Trash when that is absolute, else
/// $HOME/.local/share/Trash ($HOME falling back to the passwd entry).
std::string homeTrashFolder();

} // namespace TalvoCore::Files
