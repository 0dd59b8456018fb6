#include "TalvoCore/Files/Trash.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Support/Environment.h"
#include "TalvoCore/Support/FileDescriptor.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace TalvoCore::Files {

namespace {

[[noreturn]] void fail(const std::string& path, int code)
{
    throw FileError("Nie można przenieść do kosza „" + path + "”: " + Support::errnoText(code), code);
}

// The trash follows the XDG rules, which name $HOME.
std::string environmentHome()
{
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    return Support::systemHomeDirectory();
}

// Path= is an URI path: every byte outside the unreserved set and "/" is
// percent-encoded, so any file name survives the round trip.
std::string percentEncoded(std::string_view path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || std::strchr("-_.!~*'()/", c) != nullptr;
        if (plain && c != '\0') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string deletionDate()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char buffer[32];
    std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
    return std::string(buffer, n);
}

// A trash folder we may use: a real folder (not a link), owned by us.
bool isOwnFolder(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

bool prepareTrash(const std::string& trash, dev_t device)
{
    try {
        createDirectories(trash, 0700);
        createDirectories(trash + "/files", 0700);
        createDirectories(trash + "/info", 0700);
    } catch (const FileError&) {
        return false;
    }
    struct stat st {};
    return isOwnFolder(trash) && isOwnFolder(trash + "/files") && isOwnFolder(trash + "/info")
        && ::stat((trash + "/files").c_str(), &st) == 0 && st.st_dev == device;
}

// The device of a path, or of its nearest existing ancestor.
dev_t deviceOf(std::string path)
{
    struct stat st {};
    while (::stat(path.c_str(), &st) != 0) {
        std::string parent = parentPath(path);
        if (parent.empty() || parent == path)
            return static_cast<dev_t>(-1);
        path = parent;
    }
    return st.st_dev;
}

// The top folder of the mount that holds `folder`.
std::string mountTop(const std::string& folder, dev_t device)
{
    std::string current = folder;
    for (;;) {
        std::string parent = parentPath(current);
        struct stat st {};
        if (parent.empty() || parent == current || ::stat(parent.c_str(), &st) != 0 || st.st_dev != device)
            return current;
        current = parent;
    }
}

std::string topTrash(const std::string& top, dev_t device)
{
    std::string uid = std::to_string(::getuid());
    std::string shared = joinPath(top, ".Trash");
    struct stat st {};
    // A shared .Trash counts only when it is a real folder with the sticky bit.
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        std::string own = shared + "/" + uid;
        if (prepareTrash(own, device))
            return own;
    }
    std::string own = joinPath(top, ".Trash-" + uid);
    if (prepareTrash(own, device))
        return own;
    return {};
}

std::string absolute(const std::string& path)
{
    if (!path.empty() && path.front() == '/')
        return path;
    std::vector<char> buffer(4096);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return path;
        buffer.resize(buffer.size() * 2);
    }
    return joinPath(buffer.data(), path);
}

} // namespace

std::string homeTrashFolder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base = data && *data == '/' ? std::string(data) : joinPath(environmentHome(), ".local/share");
    return joinPath(base, "Trash");
}

void moveToTrash(const std::string& givenPath)
{
    std::string path = absolute(givenPath);
    std::string name = lastPathComponent(path);
    std::string folder = parentPath(path);
    if (name.empty() || name == "/" || name == "." || name == ".." || folder.empty())
        fail(givenPath, EINVAL);
    // The original location keeps the file's own name: its folder is
    // resolved, a link at the end is not.
    if (char* resolved = ::realpath(folder.c_str(), nullptr)) {
        folder = resolved;
        std::free(resolved);
    }
    path = joinPath(folder, name);

    struct stat item {};
    if (::lstat(path.c_str(), &item) != 0)
        fail(givenPath, errno);

    // Files on the home trash's file system go there or nowhere; only a file
    // on another one uses the trash at the top of its own mount.
    std::string trash = homeTrashFolder();
    if (item.st_dev == deviceOf(trash)) {
        if (!prepareTrash(trash, item.st_dev))
            fail(givenPath, isOwnFolder(trash) ? EACCES : ENOTDIR);
    } else {
        trash = topTrash(mountTop(folder, item.st_dev), item.st_dev);
        if (trash.empty())
            fail(givenPath, EXDEV);
    }

    std::string record = "[Trash Info]\nPath=" + percentEncoded(path) + "\nDeletionDate=" + deletionDate() + "\n";
    for (int attempt = 1; attempt < 100000; ++attempt) {
        std::string candidate = attempt == 1 ? name : name + "." + std::to_string(attempt);
        std::string info = trash + "/info/" + candidate + ".trashinfo";
        std::string target = trash + "/files/" + candidate;
        // The record is claimed first with O_EXCL: two programs trashing the
        // same name at once never share one.
        Support::FileDescriptor fd(::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd) {
            if (errno == EEXIST)
                continue;
            fail(givenPath, errno);
        }
        struct stat existing {};
        if (::lstat(target.c_str(), &existing) == 0) {
            fd.reset();
            ::unlink(info.c_str());
            continue;
        }
        std::size_t written = 0;
        while (written < record.size()) {
            ssize_t n = ::write(fd.get(), record.data() + written, record.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                int code = errno ? errno : EIO;
                fd.reset();
                ::unlink(info.c_str());
                fail(givenPath, code);
            }
            written += static_cast<std::size_t>(n);
        }
        if (int code = fd.close(); code != 0) {
            ::unlink(info.c_str());
            fail(givenPath, code);
        }
        try {
            moveNoReplace(path, target);
        } catch (const FileError& error) {
            ::unlink(info.c_str());
            if (error.code() == EEXIST)
                continue;
            fail(givenPath, error.code());
        }
        return;
    }
    fail(givenPath, EEXIST);
}

} // namespace TalvoCore::Files
