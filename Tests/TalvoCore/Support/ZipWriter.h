#pragma once

// Archives written by libarchive itself, so hostile entries reach the reader
// exactly as an attacker would store them.

#include <string>
#include <vector>

namespace TalvoTest {

struct ZipEntry {
    std::string path;
    std::string contents; ///< a file's bytes, or a link's target
    enum Kind { File, Folder, Link } kind = File;
    unsigned mode = 0644;
};

enum class ArchiveFormat { Zip, TarGz, Gzip };

/// Writes the entries as an archive; throws std::runtime_error on failure.
void writeArchive(const std::string& path, const std::vector<ZipEntry>& entries, ArchiveFormat format = ArchiveFormat::Zip);

} // namespace TalvoTest
