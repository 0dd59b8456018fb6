/*
 * Builds archives for tests with libarchive. The format picks container and compression, then each
 * entry is written as a header, followed by its contents if it is a file. A failed open or header
 * call throws with the library's message once the handle is freed.
 */
#include "ZipWriter.h"

#include <archive.h>
#include <archive_entry.h>
#include <stdexcept>

namespace TalvoTest {

void writeArchive(const std::string& path, const std::vector<ZipEntry>& entries, ArchiveFormat format)
{
    archive* a = archive_write_new();
    if (format == ArchiveFormat::Zip) {
        archive_write_set_format_zip(a);
    } else if (format == ArchiveFormat::TarGz) {
        archive_write_set_format_pax_restricted(a);
        archive_write_add_filter_gzip(a);
    } else {
        // The raw format stores the bytes of a single regular file without name or header, so the
        // result is a plain gzip stream, and `entries` must hold just one file.
        archive_write_set_format_raw(a);
        archive_write_add_filter_gzip(a);
    }
    // Anything but ARCHIVE_OK counts as failure, warnings included.
    auto check = [&](int status) {
        if (status != ARCHIVE_OK) {
            // Copied into a string first, because the library's text belongs to the handle freed
            // on the next line.
            std::string message = archive_error_string(a) ? archive_error_string(a) : "archive";
            archive_write_free(a);
            throw std::runtime_error(message);
        }
    };
    check(archive_write_open_filename(a, path.c_str()));
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        if (e.kind == ZipEntry::Folder) {
            archive_entry_set_filetype(entry, AE_IFDIR);
        } else if (e.kind == ZipEntry::Link) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            // For a link, `contents` is the target path, and no data follows the header.
            archive_entry_set_symlink(entry, e.contents.c_str());
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            // The size has to be known before the header is written, since tar stores it there.
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.contents.size()));
        }
        archive_entry_set_perm(entry, e.mode);
        int status = archive_write_header(a, entry);
        if (status == ARCHIVE_OK && e.kind == ZipEntry::File)
            archive_write_data(a, e.contents.data(), e.contents.size());
        // Freed before the status is checked, so that a throw does not leak the entry.
        archive_entry_free(entry);
        check(status);
    }
    archive_write_close(a);
    archive_write_free(a);
}

} // namespace TalvoTest
