#include "Files/ZipArchive.h"

#include "Files/FileIO.h"
#include "Text/Split.h"

#include <archive.h>
#include <archive_entry.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace TalvoCore::Files {

namespace {

struct ReaderDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

std::vector<std::string_view> pieces(std::string_view path) { return Text::splitNonEmpty(path, '/'); }

// An entry path must stay relative and never climb; "." pieces are harmless.
bool isSafeEntryPath(std::string_view path)
{
    if (path.empty() || path.front() == '/')
        return false;
    for (std::string_view piece : pieces(path))
        if (piece == "..")
            return false;
    return true;
}

// A link target, resolved by its text from the link's own folder, must stay
// inside the destination.
bool linkStaysInside(std::string_view entryPath, std::string_view target)
{
    if (target.empty() || target.front() == '/')
        return false;
    std::vector<std::string_view> place = pieces(entryPath);
    if (!place.empty())
        place.pop_back();
    for (std::string_view piece : pieces(target)) {
        if (piece == ".")
            continue;
        if (piece == "..") {
            if (place.empty())
                return false;
            place.pop_back();
        } else {
            place.push_back(piece);
        }
    }
    return true;
}

bool isMacMetadata(std::string_view path)
{
    auto parts = pieces(path);
    if (parts.empty())
        return false;
    return parts.front() == "__MACOSX" || parts.back().starts_with("._");
}

// Links are checked by their text while unpacking; a chain of links inside
// the archive can still lead out when followed, so every link is resolved on
// disk at the end.
void checkLinksOnDisk(const std::string& root)
{
    std::error_code error;
    std::string prefix = root + "/";
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_symlink(error))
            continue;
        std::error_code resolving;
        std::string resolved = std::filesystem::weakly_canonical(it->path(), resolving).string();
        if (resolving || (resolved != root && !resolved.starts_with(prefix)))
            throw ZipError("link leaves the destination: " + it->path().string());
    }
    if (error)
        throw ZipError("cannot walk the destination: " + error.message());
}

} // namespace

void extractZip(const std::string& archivePath, const std::string& destination, const ZipLimits& limits)
{
    // Links in the destination's own path would trip the check against
    // writing through links, so it is resolved first.
    char* resolved = ::realpath(destination.c_str(), nullptr);
    if (!resolved)
        throw ZipError("destination missing: " + destination);
    std::string root = resolved;
    std::free(resolved);

    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    if (!reader || !writer)
        throw ZipError("out of memory");
    archive_read_support_format_zip(reader.get());
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT
                                                     | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), 1 << 16) != ARCHIVE_OK)
        throw ZipError(archive_error_string(reader.get()) ? archive_error_string(reader.get()) : "cannot open");

    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            throw ZipError(archive_error_string(reader.get()) ? archive_error_string(reader.get()) : "bad header");
        if (++entries > limits.maxEntries)
            throw ZipError("too many entries");

        const char* name = archive_entry_pathname(entry);
        std::string path = name ? name : "";
        if (!isSafeEntryPath(path))
            throw ZipError("unsafe path: " + path);
        if (isMacMetadata(path)) {
            archive_read_data_skip(reader.get());
            continue;
        }
        mode_t type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            throw ZipError("special file: " + path);
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !linkStaysInside(path, target))
                throw ZipError("link leaves the destination: " + path);
        }
        if (const char* hardlink = archive_entry_hardlink(entry)) {
            if (!isSafeEntryPath(hardlink))
                throw ZipError("unsafe hard link: " + path);
            archive_entry_set_hardlink(entry, (root + "/" + hardlink).c_str());
        }
        // The archive's permissions, without set-id and sticky bits, and
        // always usable by the owner.
        mode_t perm = archive_entry_perm(entry) & 0777;
        archive_entry_set_perm(entry, type == AE_IFDIR ? (perm | 0700) : type == AE_IFREG ? (perm | 0600) : perm);
        archive_entry_set_pathname(entry, (root + "/" + path).c_str());

        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
            throw ZipError(archive_error_string(writer.get()) ? archive_error_string(writer.get()) : "cannot write");
        if (type == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF)
                    break;
                if (read < ARCHIVE_WARN)
                    throw ZipError(archive_error_string(reader.get()) ? archive_error_string(reader.get()) : "bad data");
                bytes += size;
                if (bytes > limits.maxBytes)
                    throw ZipError("unpacks to too many bytes");
                if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
                    throw ZipError(archive_error_string(writer.get()) ? archive_error_string(writer.get())
                                                                       : "cannot write");
            }
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            throw ZipError(archive_error_string(writer.get()) ? archive_error_string(writer.get()) : "cannot finish");
    }
    if (archive_write_close(writer.get()) < ARCHIVE_WARN)
        throw ZipError("cannot finish the destination");
    checkLinksOnDisk(root);
}

} // namespace TalvoCore::Files
