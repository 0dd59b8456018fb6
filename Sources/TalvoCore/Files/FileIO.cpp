/*
 * Wraps POSIX file calls for whole-file replacement, moves, bounded reads, line reading and path
 * splitting. atomicWrite() fills a temporary file beside the target and renames it into place;
 * removeLeftoverTemporaries() recognises that same name pattern, so the two must change together.
 * Writing and moving report failure by throwing FileError through fail(), while the read functions
 * return an empty optional, false or a shorter result. Interrupted reads and writes are retried.
 */
#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Support/HugePages.h"

#include "TalvoCore/Support/Environment.h"
#include "TalvoCore/Support/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace TalvoCore::Files {

namespace {

// The code is a parameter because later calls, such as the unlink during cleanup, may overwrite
// errno before the message is built.
[[noreturn]] void fail(const std::string& what, const std::string& path, int code)
{
    throw FileError(what + " „" + path + "”: " + Support::errnoText(code), code);
}

// write() may accept only part of the data: if it takes 4 of 10 bytes, the view shrinks to the
// other 6 and the loop goes on. On false, errno still holds the reason, which the caller's cleanup
// reads.
bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

void atomicWrite(const std::string& path, std::string_view bytes, std::optional<unsigned> mode)
{
    atomicWrite(path, std::vector<std::string_view>{bytes}, mode);
}

void atomicWrite(const std::string& path, const std::vector<std::string_view>& pieces, std::optional<unsigned> mode)
{
    std::string folder = parentPath(path);
    // The temporary file sits in the target's folder because rename() cannot cross file systems.
    // For "/a/state.json" the template is "/a/.state.json.XXXXXX", the shape isTemporaryOf() looks
    // for.
    std::string temp = joinPath(folder.empty() ? "." : folder, "." + lastPathComponent(path) + ".XXXXXX");
    // mkostemp() writes the chosen name over the X characters, so it needs a writable,
    // NUL-terminated buffer. The same buffer later names the file for rename and unlink.
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    Support::FileDescriptor fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd)
        fail("Nie można utworzyć pliku tymczasowego dla", path, errno);
    auto cleanup = [&](const char* what) {
        // Saved first, since closing and unlinking can change errno.
        int code = errno;
        fd.reset();
        ::unlink(name.data());
        fail(what, path, code);
    };
    // Small pieces go out gathered in a buffer, large ones as they are: a
    // system call for each of thousands of small pieces would cost more
    // than the copy.
    constexpr std::size_t kGathered = 256 * 1024;
    std::size_t total = 0;
    for (const std::string_view piece : pieces)
        total += piece.size();
    std::string gathered;
    gathered.reserve(pieces.size() > 1 ? std::min(total, kGathered) : 0);
    const auto flush = [&] {
        const bool written = writeAll(fd.get(), gathered);
        gathered.clear();
        return written;
    };
    for (const std::string_view piece : pieces) {
        // Flushing before the piece that would not fit keeps the bytes in order. With 200 KiB
        // gathered, a 100 KiB piece makes 300 > 256, so the 200 go out and the 100 start a new
        // batch. A piece large enough for the direct write below also flushes whatever was
        // gathered before it.
        if (gathered.size() + piece.size() > kGathered && !flush())
            cleanup("Nie można zapisać");
        if (piece.size() >= kGathered || pieces.size() == 1) {
            if (!writeAll(fd.get(), piece))
                cleanup("Nie można zapisać");
            continue;
        }
        gathered += piece;
    }
    if (!flush())
        cleanup("Nie można zapisać");
    // mkostemp() creates the file as 0600, and fchmod() ignores the umask, so the mask is applied
    // by hand: umask 022 gives 0666 & ~022 = 0644.
    if (::fchmod(fd.get(), mode.value_or(0666u & ~Support::processUmask())) != 0)
        cleanup("Nie można ustawić uprawnień");
    // The contents must reach the disk before the rename; otherwise a crash could leave the final
    // name on an incomplete file.
    if (::fsync(fd.get()) != 0)
        cleanup("Nie można zapisać na dysk");
    // close() returns its error code here instead of leaving it in errno, so the cleanup helper,
    // which reads errno, does not fit.
    if (int code = fd.close(); code != 0) {
        ::unlink(name.data());
        fail("Nie można zapisać", path, code);
    }
    // Up to this point the old file is untouched, so an earlier failure only costs the temporary
    // one.
    if (::rename(name.data(), path.c_str()) != 0) {
        int code = errno;
        ::unlink(name.data());
        fail("Nie można zastąpić", path, code);
    }
}

namespace {

// ".state.json.XXXXXX" as mkostemp fills it in: six letters or digits.
bool isTemporaryOf(std::string_view entry, std::string_view name)
{
    constexpr std::size_t kRandomPart = 6;
    // The length is compared first, which makes the indexing after it valid. For "state.json" an
    // entry must have 10 + 2 + 6 = 18 characters, with the second dot at index 11.
    if (entry.size() != name.size() + 2 + kRandomPart || entry[0] != '.' || entry.substr(1, name.size()) != name
        || entry[1 + name.size()] != '.')
        return false;
    return std::all_of(entry.end() - kRandomPart, entry.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// Equal times do not count as older, so a temporary file with the same timestamp as the target
// stays.
bool isOlder(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

} // namespace

std::vector<std::string> removeLeftoverTemporaries(const std::string& path)
{
    std::vector<std::string> removed;
    const std::string folder = parentPath(path);
    const std::string name = lastPathComponent(path);
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
    if (!listing || name.empty())
        return removed;
    // Everything is judged and removed relative to the open folder, so a
    // folder renamed meanwhile cannot send the removal elsewhere.
    const int folderFd = ::dirfd(listing.get());
    struct stat reference {};
    // Flag 0 follows a link at the path, unlike the test on the entries below. Without a regular
    // file here there is no time to compare with, so nothing is removed.
    if (::fstatat(folderFd, name.c_str(), &reference, 0) != 0 || !S_ISREG(reference.st_mode))
        return removed;
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(listing.get())) {
        if (!isTemporaryOf(entry->d_name, name))
            continue;
        struct stat st {};
        // A save under way has a newer file than the one it will replace;
        // a link, or another user's file, is not ours to remove.
        if (::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_uid != user || !isOlder(st.st_mtim, reference.st_mtim))
            continue;
        if (::unlinkat(folderFd, entry->d_name, 0) == 0)
            removed.emplace_back(entry->d_name);
    }
    return removed;
}

void moveNoReplace(const std::string& from, const std::string& to)
{
#ifdef __linux__
    // The kernel checks and renames in one step. Only EINVAL and ENOSYS, meaning the flag or the
    // call is not supported, lead to the fallback; EEXIST and other errors go to the caller.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        fail("Nie można przenieść", from, errno);
#endif
    // A file system without RENAME_NOREPLACE: link refuses an existing target.
    if (::link(from.c_str(), to.c_str()) != 0)
        fail("Nie można przenieść", from, errno);
    // If this fails, the error is thrown while the file is reachable under both names.
    if (::unlink(from.c_str()) != 0)
        fail("Nie można usunąć", from, errno);
}

void createDirectories(const std::string& path, unsigned mode)
{
    if (path.empty())
        return;
    // Searching from position + 1 skips a leading slash: "/a/b" yields "/a" and then, when no
    // slash is left, the full "/a/b".
    std::size_t position = 0;
    while (position != std::string::npos) {
        position = path.find('/', position + 1);
        std::string part = path.substr(0, position);
        if (part.empty())
            continue;
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            fail("Nie można utworzyć folderu", part, errno);
    }
    // mkdir() also reports EEXIST when a plain file has the name, so the final path is checked to
    // be a folder.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        fail("Nie można utworzyć folderu", path, errno);
    if (!S_ISDIR(st.st_mode))
        fail("Nie można utworzyć folderu", path, ENOTDIR);
}

std::optional<std::string> readFile(const std::string& path, std::uint64_t maxBytes)
{
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer; the regular-file test
    // then turns it away. Using fstat() on the descriptor ties that test to the very file being
    // read.
    Support::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > maxBytes)
        return std::nullopt;
    std::string out;
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t filled = 0;
    for (;;) {
        // A full buffer does not prove the end of the file. For 100 bytes and a large bound, the
        // buffer grows to 65,636, the next read returns 0, and the final resize cuts it back to
        // 100.
        if (filled == out.size()) {
            // The file may have grown since fstat; read on, within the bound.
            if (out.size() >= maxBytes)
                break;
            out.resize(std::min<std::uint64_t>(maxBytes, out.size() + 65536));
        }
        ssize_t n = ::read(fd.get(), out.data() + filled, out.size() - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    out.resize(filled);
    return out;
}

namespace {

// `count` bytes from `start` of a regular file (fewer at its end); nullopt
// when it cannot be opened or is not a regular file. `fromEnd` counts `start`
// back from the end.
std::optional<std::string> readRange(const std::string& path, std::uint64_t count, bool fromEnd)
{
    Support::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    auto size = static_cast<std::uint64_t>(st.st_size);
    // The comparison keeps the unsigned subtraction from wrapping. For 100 bytes and a count of 30
    // from the end, start is 70; for a count of 200 it is 0 and the whole file is read.
    std::uint64_t start = fromEnd && size > count ? size - count : 0;
    return readAt(fd.get(), start, static_cast<std::size_t>(std::min(count, size - start)));
}

} // namespace

std::string readAt(int fd, std::uint64_t offset, std::size_t count)
{
    std::string out;
    // The advice has to come before resize(), which writes zeros and so touches the pages for the
    // first time.
    if (count >= Support::kHugePagesWorthFrom) {
        out.reserve(Support::hugePageCapacity(count + 1, 1) - 1); // and its NUL
        Support::adviseHugePages(out.data(), out.capacity());
    }
    out.resize(count);
    std::size_t filled = 0;
    while (filled < out.size()) {
        // pread() leaves the descriptor's own position unchanged, so other readers of it are not
        // disturbed.
        ssize_t n = ::pread(fd, out.data() + filled, out.size() - filled, static_cast<off_t>(offset + filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    out.resize(filled);
    return out;
}

std::optional<std::string> readTail(const std::string& path, std::uint64_t count)
{
    return readRange(path, count, true);
}

std::optional<std::string> readHead(const std::string& path, std::uint64_t count)
{
    return readRange(path, count, false);
}

std::optional<FileInfo> info(const std::string& path, bool followLinks)
{
    struct stat st {};
    // stat() describes a link's target, so isSymlink can be true only when followLinks is false.
    int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0)
        return std::nullopt;
    FileInfo result;
    result.size = static_cast<std::uint64_t>(st.st_size);
#ifdef __APPLE__
    result.modified = static_cast<double>(st.st_mtimespec.tv_sec) + st.st_mtimespec.tv_nsec / 1e9;
#else
    // For present-day times a double resolves about a quarter of a microsecond, so the nanoseconds
    // are not kept exactly.
    result.modified = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
#endif
    result.isRegular = S_ISREG(st.st_mode);
    result.isDirectory = S_ISDIR(st.st_mode);
    result.isSymlink = S_ISLNK(st.st_mode);
    return result;
}

bool exists(const std::string& path)
{
    struct stat st {};
    // lstat() makes a dangling link count as existing. Any failure, such as a folder that may not
    // be searched, reads as absent.
    return ::lstat(path.c_str(), &st) == 0;
}

// Reads into one buffer and passes out views of it, moving an unfinished line to the front before
// the next read. chunkSize must not be 0, because doubling zero gives no room to read.
void forEachLineInDescriptor(int fd, const std::function<bool(std::string_view)>& line, std::size_t chunkSize)
{
    std::vector<char> buffer(chunkSize);
    std::size_t kept = 0; // bytes of an unfinished line at the start of buffer
    for (;;) {
        if (kept == buffer.size())
            buffer.resize(buffer.size() * 2); // a line longer than the buffer
        ssize_t n = ::read(fd, buffer.data() + kept, buffer.size() - kept);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::size_t end = kept + static_cast<std::size_t>(n);
        std::size_t start = 0;
        // The kept bytes were already searched and hold no line feed. With a buffer of 8,
        // "ab\ncdefg" gives the line "ab" and keeps 5 bytes, so the next read and search begin at
        // index 5.
        std::size_t searchFrom = kept;
        while (const void* hit = std::memchr(buffer.data() + searchFrom, '\n', end - searchFrom)) {
            std::size_t position = static_cast<std::size_t>(static_cast<const char*>(hit) - buffer.data());
            if (!line(std::string_view(buffer.data() + start, position - start)))
                return;
            start = position + 1;
            searchFrom = start;
        }
        kept = end - start;
        // The source and target may overlap, which memmove() allows. With start at 0 the
        // unfinished line is already in front.
        if (start > 0 && kept > 0)
            std::memmove(buffer.data(), buffer.data() + start, kept);
    }
    if (kept > 0)
        line(std::string_view(buffer.data(), kept));
}

bool forEachLine(const std::string& path, const std::function<bool(std::string_view)>& line, std::size_t chunkSize)
{
    // There is no regular-file test here and the open is blocking, so a pipe can be read as well.
    Support::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return false;
    forEachLineInDescriptor(fd.get(), line, chunkSize);
    return true;
}

std::string lastPathComponent(std::string_view path)
{
    if (path.empty())
        return {};
    // For "/a/b//" end drops to 4, the last slash before it is at 2, and the result is "b". A path
    // of slashes alone brings end to 0.
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '/')
        --end;
    if (end == 0)
        return "/";
    std::size_t start = path.rfind('/', end - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    return std::string(path.substr(start, end - start));
}

std::string parentPath(std::string_view path)
{
    std::size_t end = path.size();
    // Stopping at 1 keeps the root slash, so "/" is its own parent.
    while (end > 1 && path[end - 1] == '/')
        --end;
    std::size_t slash = path.rfind('/', end - 1);
    if (slash == std::string_view::npos)
        return {};
    // Repeated separators are dropped as well: "a//b" gives "a", not "a/".
    while (slash > 0 && path[slash - 1] == '/')
        --slash;
    if (slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

std::string joinPath(std::string_view a, std::string_view b)
{
    // With an empty first part, b keeps its leading slash: "" and "/b" give "/b", while "a" and
    // "/b" give "a/b". An empty b leaves a trailing slash, as in "a/".
    if (a.empty())
        return std::string(b);
    std::string out(a);
    if (out.back() != '/')
        out.push_back('/');
    while (!b.empty() && b.front() == '/')
        b.remove_prefix(1);
    out.append(b);
    return out;
}

} // namespace TalvoCore::Files
