#pragma once

// One folder's direct entries with the two attributes transcripts are judged
// by, asked for in the same pass (readdir + fstatat on the open folder).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TalvoCore::Transcripts {

struct DirectoryEntry {
    std::string name;
    std::optional<double> modified;     ///< seconds since 1970; nullopt when stat fails
    std::optional<std::uint64_t> size;  ///< bytes; nullopt when stat fails
    bool isDirectory = false;

    bool operator==(const DirectoryEntry&) const = default;
};

/// Entries in the file system's order, hidden ones included, "." and ".."
/// left out; links are followed for the attributes. nullopt when the folder
/// cannot be listed (missing, not a folder, no permission).
std::optional<std::vector<DirectoryEntry>> listDirectory(const std::string& path);

/// True when `name` has the extension "jsonl" exactly (case-sensitive) and
/// something before it.
bool hasTranscriptExtension(std::string_view name);

/// The name without its last extension.
std::string_view stem(std::string_view name);

} // namespace TalvoCore::Transcripts
