/*
 * Lists a folder through one open descriptor, which serves both the reading of names and the
 * lookup of each entry's attributes; two independent helpers test and cut file names by text
 * alone.
 */
#include "TalvoCore/Transcripts/DirectoryListing.h"

#include "TalvoCore/Support/FileDescriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TalvoCore::Transcripts {

std::optional<std::vector<DirectoryEntry>> listDirectory(const std::string& path)
{
    Support::FileDescriptor owned(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!owned)
        return std::nullopt;
    // Takes over the descriptor only on success, so on failure `owned` still closes it.
    DIR* dir = ::fdopendir(owned.get());
    if (!dir)
        return std::nullopt;
    // From here closedir closes it.
    const int fd = owned.release();
    std::vector<DirectoryEntry> entries;
    while (const dirent* item = ::readdir(dir)) {
        std::string_view name = item->d_name;
        if (name == "." || name == "..")
            continue;
        DirectoryEntry entry;
        entry.name = std::string(name);
        struct stat st {};
        // The name is resolved against the open folder, so no path is joined. A dangling link
        // fails here and is still listed, without time or size.
        if (::fstatat(fd, item->d_name, &st, 0) == 0) {
#ifdef __APPLE__
            entry.modified = static_cast<double>(st.st_mtimespec.tv_sec) + st.st_mtimespec.tv_nsec / 1e9;
#else
            entry.modified = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
#endif
            entry.size = static_cast<std::uint64_t>(st.st_size);
            entry.isDirectory = S_ISDIR(st.st_mode);
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return entries;
}

bool hasTranscriptExtension(std::string_view name)
{
    // ".jsonl" alone is 6 bytes and fails; "a.jsonl" passes.
    return name.size() > 6 && name.ends_with(".jsonl");
}

std::string_view stem(std::string_view name)
{
    std::size_t dot = name.rfind('.');
    // "a.b.jsonl" gives "a.b"; ".jsonl" stays whole. The result points into the caller's text.
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

} // namespace TalvoCore::Transcripts
