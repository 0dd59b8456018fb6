#include "TalvoCore/Files/ZipArchive.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Files/FolderLinks.h"
#include "TalvoCore/Support/FileDescriptor.h"
#include "TalvoCore/Support/UserError.h"
#include "TalvoCore/Text/Split.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cstdlib>
#include <array>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace TalvoCore::Files {

namespace {

// libarchive is loaded when the first archive is unpacked, not with the
// program: it and the libraries it brings (libxml2, nettle, bzip2, acl) cost
// every start of the application a millisecond or more before its window
// shows, and most runs unpack nothing.
#define TALVO_ARCHIVE_FUNCTIONS(X) \
    X(archive_entry_filetype) \
    X(archive_entry_hardlink) \
    X(archive_entry_pathname) \
    X(archive_entry_perm) \
    X(archive_entry_set_hardlink) \
    X(archive_entry_set_pathname) \
    X(archive_entry_set_perm) \
    X(archive_entry_size) \
    X(archive_entry_size_is_set) \
    X(archive_entry_symlink) \
    X(archive_entry_unset_size) \
    X(archive_errno) \
    X(archive_error_string) \
    X(archive_read_data_block) \
    X(archive_read_data_skip) \
    X(archive_read_free) \
    X(archive_read_new) \
    X(archive_read_next_header) \
    X(archive_read_open_filename) \
    X(archive_read_support_format_zip) \
    X(archive_write_close) \
    X(archive_write_data_block) \
    X(archive_write_disk_new) \
    X(archive_write_disk_set_options) \
    X(archive_write_finish_entry) \
    X(archive_write_free) \
    X(archive_write_header)

struct ArchiveApi {
#define TALVO_ARCHIVE_MEMBER(name) decltype(&::name) name = nullptr;
    TALVO_ARCHIVE_FUNCTIONS(TALVO_ARCHIVE_MEMBER)
#undef TALVO_ARCHIVE_MEMBER
};

// libarchive 3 has kept one binary interface, the thirteenth.
static_assert(ARCHIVE_VERSION_NUMBER >= 3000000 && ARCHIVE_VERSION_NUMBER < 4000000);
#ifdef __APPLE__
constexpr const char* kArchiveLibrary = "libarchive.13.dylib";
#else
constexpr const char* kArchiveLibrary = "libarchive.so.13";
#endif

const ArchiveApi& archiveApi()
{
    static const std::optional<ArchiveApi> api = []() -> std::optional<ArchiveApi> {
        void* library = ::dlopen(kArchiveLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return std::nullopt;
        ArchiveApi loaded;
        bool complete = true;
#define TALVO_ARCHIVE_RESOLVE(name)                                                        \
        loaded.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name)); \
        complete = complete && loaded.name;
        TALVO_ARCHIVE_FUNCTIONS(TALVO_ARCHIVE_RESOLVE)
#undef TALVO_ARCHIVE_RESOLVE
        // Kept loaded for the rest of the run, whatever came of it.
        return complete ? std::optional(loaded) : std::nullopt;
    }();
    if (!api)
        throw ZipError(std::string("cannot load ") + kArchiveLibrary);
    return *api;
}

struct ReaderDeleter {
    void operator()(archive* a) const { archiveApi().archive_read_free(a); }
};
struct WriterDeleter {
    void operator()(archive* a) const { archiveApi().archive_write_free(a); }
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

// CRC-32 as ZIP uses it (reflected, polynomial 0xEDB88320).
class Crc32 {
public:
    void add(const void* data, std::size_t size)
    {
        static const std::array<std::uint32_t, 256> table = [] {
            std::array<std::uint32_t, 256> entries {};
            for (std::uint32_t i = 0; i < 256; ++i) {
                std::uint32_t c = i;
                for (int bit = 0; bit < 8; ++bit)
                    c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                entries[i] = c;
            }
            return entries;
        }();
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i)
            m_state = table[(m_state ^ bytes[i]) & 0xFF] ^ (m_state >> 8);
    }
    void addZeros(std::uint64_t count)
    {
        static const std::array<unsigned char, 4096> zeros {};
        for (; count > 0; count -= std::min<std::uint64_t>(count, zeros.size()))
            add(zeros.data(), static_cast<std::size_t>(std::min<std::uint64_t>(count, zeros.size())));
    }
    std::uint32_t value() const { return ~m_state; }

private:
    std::uint32_t m_state = 0xFFFFFFFFu;
};

// What a regular file of the archive holds, to compare the file on disk with.
struct Written {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

std::string inQuotes(const std::string& path) { return "„" + path + "”"; }

ZipError damagedEntry(const std::string& note, const std::string& path)
{
    return ZipError(note + ": " + path, "Plik " + inQuotes(path) + " w archiwum jest uszkodzony.");
}

ZipError shorterThanDeclared(const std::string& path, std::uint64_t size, std::uint64_t declared)
{
    return ZipError("entry shorter than declared: " + path,
                    "Plik " + inQuotes(path) + " w archiwum ma mniej danych (" + std::to_string(size)
                        + " B), niż deklaruje (" + std::to_string(declared) + " B).");
}

// A write the disk refused: the cause (a full disk, a quota) is named. A
// refusal of the writer's own (a path through a link) has no system error
// and stays a refusal of the archive.
ZipError failedWrite(const ArchiveApi& la, archive* writer, const std::string& path)
{
    const char* text = la.archive_error_string(writer);
    const int code = la.archive_errno(writer);
    const std::string note = std::string(text ? text : "cannot write") + ": " + path;
    if (code <= 0)
        return ZipError(note);
    return ZipError(note, "Nie można zapisać " + inQuotes(path) + ": " + Support::errnoText(code) + ".", code);
}

// Every file as it lies on disk, read back whole, against what the archive
// held: a write that was cut short without a word from the file system shows
// here.
void checkWrittenFiles(const std::string& root, const std::map<std::string, Written>& files)
{
    std::vector<unsigned char> piece(1 << 16);
    for (const auto& entry : files) {
        // Named, not bound: lambdas may not capture structured bindings in
        // every compiler this builds with (clang 14).
        const std::string& path = entry.first;
        const Written& expected = entry.second;
        const std::string full = root + "/" + path;
        auto differs = [&] {
            return ZipError("differs on disk: " + path, "Rozpakowany plik " + inQuotes(path) + " różni się od archiwum.");
        };
        const Support::FileDescriptor fd(::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (!fd)
            throw differs();
        struct stat st {};
        bool same = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)
            && static_cast<std::uint64_t>(st.st_size) == expected.size;
        Crc32 crc;
        std::uint64_t total = 0;
        while (same) {
            ssize_t n = ::read(fd.get(), piece.data(), piece.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                same = false;
            if (n <= 0)
                break;
            crc.add(piece.data(), static_cast<std::size_t>(n));
            total += static_cast<std::uint64_t>(n);
        }
        if (!same || total != expected.size || crc.value() != expected.crc)
            throw differs();
    }
}

// Links are checked by their text while unpacking; a chain of links inside
// the archive can still lead out when followed, also towards a target that
// does not exist, so every link is resolved through the others at the end.
void checkLinksOnDisk(const std::string& root)
{
    if (auto leaving = linkLeavingFolder(root))
        throw ZipError("link leaves the destination: " + *leaving);
}

std::string readerError(const ArchiveApi& la, archive* a, const char* otherwise)
{
    const char* text = la.archive_error_string(a);
    return text ? text : otherwise;
}

std::unique_ptr<archive, ReaderDeleter> openReader(const ArchiveApi& la, const std::string& archivePath)
{
    std::unique_ptr<archive, ReaderDeleter> reader(la.archive_read_new());
    if (!reader)
        throw ZipError("out of memory");
    la.archive_read_support_format_zip(reader.get());
    if (la.archive_read_open_filename(reader.get(), archivePath.c_str(), 1 << 16) != ARCHIVE_OK)
        throw ZipError(readerError(la, reader.get(), "cannot open"));
    return reader;
}

std::optional<std::uint64_t> declaredSize(const ArchiveApi& la, archive_entry* entry)
{
    if (!la.archive_entry_size_is_set(entry))
        return std::nullopt;
    la_int64_t size = la.archive_entry_size(entry);
    if (size < 0)
        throw ZipError("negative size");
    return static_cast<std::uint64_t>(size);
}

// The next entry's header, nullptr at the end; a broken header or one entry
// over the cap throws.
archive_entry* nextEntry(const ArchiveApi& la, archive* reader, std::uint64_t& entries, const ZipLimits& limits)
{
    archive_entry* entry = nullptr;
    int status = la.archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF)
        return nullptr;
    if (status < ARCHIVE_WARN)
        throw ZipError(readerError(la, reader, "bad header"));
    if (++entries > limits.maxEntries)
        throw ZipError("too many entries");
    return entry;
}

// A first reading of the headers alone (the central directory of a ZIP file):
// an archive whose entries already declare more than the limits is refused
// before a byte is written.
void checkDeclaredSizes(const ArchiveApi& la, const std::string& archivePath, const ZipLimits& limits)
{
    auto reader = openReader(la, archivePath);
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    while (archive_entry* entry = nextEntry(la, reader.get(), entries, limits)) {
        if (auto size = declaredSize(la, entry)) {
            if (*size > limits.maxBytes - bytes)
                throw ZipError("declares too many bytes");
            bytes += *size;
        }
        la.archive_read_data_skip(reader.get());
    }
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
    const ArchiveApi& la = archiveApi();
    checkDeclaredSizes(la, archivePath, limits);

    auto reader = openReader(la, archivePath);
    std::unique_ptr<archive, WriterDeleter> writer(la.archive_write_disk_new());
    if (!writer)
        throw ZipError("out of memory");
    la.archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT
                                                     | ARCHIVE_EXTRACT_SECURE_SYMLINKS);

    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    std::map<std::string, Written> files;
    while (archive_entry* entry = nextEntry(la, reader.get(), entries, limits)) {
        const char* name = la.archive_entry_pathname(entry);
        std::string path = name ? name : "";
        if (!isSafeEntryPath(path))
            throw ZipError("unsafe path: " + path);
        if (isMacMetadata(path)) {
            la.archive_read_data_skip(reader.get());
            continue;
        }
        mode_t type = la.archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            throw ZipError("special file: " + path);
        if (type == AE_IFLNK) {
            const char* target = la.archive_entry_symlink(entry);
            if (!target || !linkStaysInside(path, target))
                throw ZipError("link leaves the destination: " + path);
        }
        const bool hardlink = la.archive_entry_hardlink(entry) != nullptr;
        if (hardlink) {
            std::string target = la.archive_entry_hardlink(entry);
            if (!isSafeEntryPath(target))
                throw ZipError("unsafe hard link: " + path);
            la.archive_entry_set_hardlink(entry, (root + "/" + target).c_str());
            // Data of a link entry lands in the file it names.
            files.erase(target);
        }
        // The archive's permissions, without set-id and sticky bits, and
        // always usable by the owner.
        mode_t perm = la.archive_entry_perm(entry) & 0777;
        la.archive_entry_set_perm(entry, type == AE_IFDIR ? (perm | 0700) : type == AE_IFREG ? (perm | 0600) : perm);
        la.archive_entry_set_pathname(entry, (root + "/" + path).c_str());

        // A file on disk is as large as its furthest byte, or as its declared
        // size: a file with holes takes little room where it lies but its
        // full size wherever it is copied next. That size is what counts,
        // before it is written.
        bool sized = false;
        std::uint64_t declared = 0;
        if (auto size = type == AE_IFREG ? declaredSize(la, entry) : std::nullopt) {
            sized = true;
            declared = *size;
        }
        if (declared > limits.maxBytes - bytes)
            throw ZipError("unpacks to too many bytes");
        // The writer would extend a file to its declared size with zeros at
        // the end of the entry: an entry whose data stops short would land as
        // a file of the full size. Unset, the file ends where its data does,
        // and the size is checked here.
        if (type == AE_IFREG)
            la.archive_entry_unset_size(entry);
        // libarchive reports a failed write(2), a full disk among them, as a
        // warning: every status short of OK is a failure here.
        if (la.archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            throw failedWrite(la, writer.get(), path);
        files.erase(path);
        if (type == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            std::uint64_t end = 0;
            Crc32 crc;
            // Where the block read last ends; refuses a block that goes back,
            // past the declared size or past the limit.
            auto blockEndOf = [&](la_int64_t at, size_t length) {
                if (at < 0 || static_cast<std::uint64_t>(at) < end)
                    throw damagedEntry("bad data offset", path);
                const std::uint64_t blockEnd = static_cast<std::uint64_t>(at) + length;
                // An entry that unpacks to more than it declared lies about
                // its size; the first reading counted the declared one.
                if (sized && blockEnd > declared)
                    throw ZipError("entry larger than declared: " + path,
                                   "Plik " + inQuotes(path) + " w archiwum jest większy, niż deklaruje.");
                if (blockEnd > limits.maxBytes - bytes)
                    throw ZipError("unpacks to too many bytes");
                return blockEnd;
            };
            for (;;) {
                int read = la.archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF)
                    break;
                // Data that ends before the declared size, and a CRC that
                // does not match, come as warnings, with the entry's last
                // block still handed over: it counts, or a whole entry with a
                // bad CRC would read as a short one.
                if (read != ARCHIVE_OK) {
                    if (read == ARCHIVE_WARN && block != nullptr && size > 0)
                        end = blockEndOf(offset, size);
                    if (sized && end < declared)
                        throw shorterThanDeclared(path, end, declared);
                    if (!sized || end == declared)
                        throw ZipError(readerError(la, reader.get(), "bad data") + ": " + path,
                                       "Plik " + inQuotes(path)
                                           + " w archiwum jest uszkodzony (suma kontrolna się nie zgadza).");
                    throw damagedEntry(readerError(la, reader.get(), "bad data"), path);
                }
                const std::uint64_t blockEnd = blockEndOf(offset, size);
                crc.addZeros(static_cast<std::uint64_t>(offset) - end);
                crc.add(block, size);
                end = blockEnd;
                if (la.archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                    throw failedWrite(la, writer.get(), path);
            }
            if (sized && end < declared)
                throw shorterThanDeclared(path, end, declared);
            bytes += end;
            if (!hardlink)
                files[path] = {end, crc.value()};
        }
        if (la.archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            throw failedWrite(la, writer.get(), path);
    }
    if (la.archive_write_close(writer.get()) != ARCHIVE_OK)
        throw failedWrite(la, writer.get(), ".");
    checkWrittenFiles(root, files);
    checkLinksOnDisk(root);
}

} // namespace TalvoCore::Files
