#pragma once

// Unpacking a skill archive the user picked or downloaded.

#include <string>

namespace TalvoCore::Skills::Unzip {

/// Creates `destination` (with missing parents) and unpacks the ZIP archive
/// into it, refusing hostile archives (see Files/ZipArchive.h). Throws
/// Files::FileError when the folder cannot be made, and SkillError::Failed
/// "Nie udało się rozpakować ZIP-a." for every archive it cannot unpack.
void extract(const std::string& archive, const std::string& destination);

} // namespace TalvoCore::Skills::Unzip
