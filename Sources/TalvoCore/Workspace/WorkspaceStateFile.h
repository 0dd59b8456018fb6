#pragma once

// The workspace file ("state.json" in the support folder): pretty JSON with
// sorted keys, replaced atomically, read strictly.
//
// A file that cannot be decoded is never lost: loading moves it aside under
// a time-stamped name (with a counter when that name is taken), and saving
// refuses to replace a file it cannot read back as a workspace, so a damaged
// file that could not be moved aside stays for the user to inspect.

#include "TalvoCore/Support/UserError.h"
#include "TalvoCore/Workspace/WorkspaceSnapshot.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace TalvoCore::Workspace {

/// A save refused to replace an existing file it cannot decode.
class WorkspaceFileError : public Support::UserError {
public:
    explicit WorkspaceFileError(const std::string& message) : Support::UserError(message) {}
};

namespace WorkspaceStateFile {

/// Files larger than this are not the program's own.
inline constexpr std::uint64_t kMaxFileSize = 64u << 20;

/// The snapshot in the file; nullopt when the file cannot be read (left
/// alone) or cannot be decoded (moved aside, see brokenFileName). Never throws.
std::optional<WorkspaceSnapshot> load(const std::string& path, double now);

/// Creates the folder (0700) when needed and replaces the file atomically: a
/// crash at any moment leaves the old file or the new one. Throws
/// Files::FileError, or WorkspaceFileError when the existing file is not a
/// readable workspace file.
void save(const WorkspaceSnapshot& snapshot, const std::string& path);

/// The pretty JSON that save writes.
std::string encoded(const WorkspaceSnapshot& snapshot);

/// "state.broken-yyyy-MM-dd-HHmmss.json" for `now` in the process's time
/// zone; attempt 2 and later add "-2", "-3", … before ".json".
std::string brokenFileName(double now, int attempt = 1);

} // namespace WorkspaceStateFile

} // namespace TalvoCore::Workspace
