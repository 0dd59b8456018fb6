#pragma once

// File operations with the guarantees the program's files need: atomic
// replacement, a move that never replaces, bounded reads and a chunked line
// reader that never copies a line.

#include "TalvoCore/Support/UserError.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace TalvoCore::Files {

/// A failed system call; what() is the system's own description with the path.
class FileError : public Support::UserError {
public:
    FileError(const std::string& message, int code) : Support::UserError(message), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};

/// Replaces `path` with `bytes` atomically: a crash at any moment leaves the
/// old file or the new one, never a mix. The new file gets 0666 & ~umask
/// (or `mode` when given). Throws FileError.
void atomicWrite(const std::string& path, std::string_view bytes, std::optional<unsigned> mode = std::nullopt);
/// The same for bytes kept in pieces, written one after another as one file.
void atomicWrite(const std::string& path, const std::vector<std::string_view>& pieces,
                 std::optional<unsigned> mode = std::nullopt);

/// Removes what atomicWrite(path, …) left behind when its process died during
/// the write: the temporary files ".<name of path>.XXXXXX" in path's folder
/// that are regular files owned by this process's user and older than the
/// file at `path`. Links are never followed nor removed, and nothing goes
/// when `path` is not a regular file. Returns the names removed; never throws.
std::vector<std::string> removeLeftoverTemporaries(const std::string& path);

/// Moves `from` to `to` only when `to` does not exist. Throws FileError
/// (code EEXIST when the target is there).
void moveNoReplace(const std::string& from, const std::string& to);

/// mkdir -p; an existing folder is fine. New folders get `mode`. Throws FileError.
void createDirectories(const std::string& path, unsigned mode = 0755);

/// The whole file when it is a regular file of at most `maxBytes`; nullopt otherwise.
std::optional<std::string> readFile(const std::string& path, std::uint64_t maxBytes);

/// The last `count` bytes of a file (all of it when shorter); nullopt when unreadable.
std::optional<std::string> readTail(const std::string& path, std::uint64_t count);

/// The first `count` bytes of a file (all of it when shorter); nullopt when unreadable.
std::optional<std::string> readHead(const std::string& path, std::uint64_t count);

/// Up to `count` bytes of the open file `fd` from `offset`, read again after
/// a signal or a short read; fewer at the file's end or after an error.
std::string readAt(int fd, std::uint64_t offset, std::size_t count);

struct FileInfo {
    std::uint64_t size = 0;
    double modified = 0; ///< seconds since 1970
    bool isRegular = false;
    bool isDirectory = false;
    bool isSymlink = false;
};

/// stat (or lstat when `followLinks` is false); nullopt when it fails.
std::optional<FileInfo> info(const std::string& path, bool followLinks = true);

bool exists(const std::string& path);

/// Calls `line` for every line of the file, without its line feed, as a view
/// into a reused buffer (copy what you keep). A final line without a line feed
/// counts. Reading stops early when `line` returns false. A read error ends
/// reading; what was read still counts. Returns false when the file cannot be opened.
bool forEachLine(const std::string& path, const std::function<bool(std::string_view)>& line,
                 std::size_t chunkSize = 4u << 20);

/// Same reading over an open descriptor (not closed).
void forEachLineInDescriptor(int fd, const std::function<bool(std::string_view)>& line,
                             std::size_t chunkSize = 4u << 20);

/// The last path component: trailing slashes are disregarded, "/" stays "/",
/// "a//b" gives "b", "" gives "".
std::string lastPathComponent(std::string_view path);

/// The path without its last component ("/a/b" → "/a", "b" → "", "/a" → "/").
std::string parentPath(std::string_view path);

/// a + "/" + b, without doubling a slash.
std::string joinPath(std::string_view a, std::string_view b);

} // namespace TalvoCore::Files
