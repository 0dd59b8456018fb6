// Skill archives are unpacked from whatever the user downloaded. Any bytes
// must end in a finished folder or a refusal, and nothing may be created,
// changed or removed outside the unpack folder on the way. The file-system
// calls that libarchive (opened at run time) makes are caught here, in the
// executable, and each path is resolved before the call; one that lands
// outside the folder aborts. The folder's parent is also checked afterwards.

#include "FuzzScratch.h"
#include "TalvoCore/Files/ZipArchive.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <limits.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The unpack folder (resolved) while an archive is being unpacked; empty
// otherwise, when every call passes unchecked.
std::string g_root;

// Called before the wrapper forwards to the real function, so the process stops while the place
// named is still untouched by that call.
[[noreturn]] void outside(const char* call, const std::string& path)
{
    std::fprintf(stderr, "%s wrote outside the unpack folder: %s\n", call, path.c_str());
    std::abort();
}

// Compares text, so both paths must be resolved and g_root must have no trailing slash. The slash
// test keeps out siblings that share the prefix: with root /t/cel, /t/cel/x is inside and
// /t/celery is not.
bool isInside(const std::string& path)
{
    return path == g_root || (path.size() > g_root.size() && path.compare(0, g_root.size(), g_root) == 0
                              && path[g_root.size()] == '/');
}

std::string folderOf(int dirfd)
{
    if (dirfd == AT_FDCWD) {
        char buffer[PATH_MAX];
        return ::getcwd(buffer, sizeof buffer) ? buffer : "/nowhere";
    }
    char buffer[PATH_MAX];
    std::string link = "/proc/self/fd/" + std::to_string(dirfd);
    // readlink writes no terminating zero, so the string is built from the returned length.
    ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "/nowhere";
}

// As in the *at calls, an absolute path ignores dirfd. A null or empty path becomes the folder
// with a trailing slash, which entryPlace resolves to the folder itself.
std::string absolute(int dirfd, const char* path)
{
    std::string text = path ? path : "";
    return !text.empty() && text.front() == '/' ? text : folderOf(dirfd) + "/" + text;
}

// Where an entry named by `path` itself lies: its parent resolved, its own
// name kept (so a link is the link, not its target).
std::string entryPlace(const std::string& path)
{
    std::filesystem::path p(path);
    std::string name = p.filename().string();
    std::string parent = p.parent_path().string();
    // These names do not name an entry of the parent. Kept as text, /t/cel/.. would begin with the
    // root /t/cel and pass isInside, so the whole path is resolved, here to /t.
    if (name.empty() || name == "." || name == "..") {
        char* real = ::realpath(path.c_str(), nullptr);
        std::string resolved = real ? real : path;
        std::free(real);
        return resolved;
    }
    char* real = ::realpath(parent.empty() ? "/" : parent.c_str(), nullptr);
    // A parent that does not exist makes the call fail; judge it by its text.
    std::string resolved = real ? std::string(real) : std::filesystem::path(parent).lexically_normal().string();
    std::free(real);
    return resolved + "/" + name;
}

// Where a call that follows links lands: the entry, or through each link to
// the place its target names (which need not exist yet).
std::string followedPlace(const std::string& path, int depth = 0)
{
    std::string place = entryPlace(path);
    struct stat st {};
    // The walk ends at a place that is missing or is no link. The depth limit ends link loops:
    // links are followed at depths 0 to 40, and at 41 the place reached is the answer.
    if (depth > 40 || ::lstat(place.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return place;
    char target[PATH_MAX];
    ssize_t n = ::readlink(place.c_str(), target, sizeof target);
    if (n <= 0)
        return place;
    std::string text(target, static_cast<std::size_t>(n));
    // A relative target counts from the link's own folder: /t/cel/l pointing to ../x gives
    // /t/cel/../x, which the next round resolves to /t/x, outside /t/cel.
    std::string next = text.front() == '/' ? text : std::filesystem::path(place).parent_path().string() + "/" + text;
    return followedPlace(next, depth + 1);
}

// For calls that act on the name itself, such as making, renaming or removing it; a link in the
// last position is not followed, though links in the parent are.
void checkEntry(const char* call, int dirfd, const char* path)
{
    if (g_root.empty())
        return;
    std::string place = entryPlace(absolute(dirfd, path));
    if (!isInside(place))
        outside(call, place);
}

// For calls that act on what a link points to: a link lying inside the root still aborts when its
// target is outside.
void checkFollowed(const char* call, int dirfd, const char* path)
{
    if (g_root.empty())
        return;
    std::string place = followedPlace(absolute(dirfd, path));
    if (!isInside(place))
        outside(call, place);
}

void checkOpen(const char* call, int dirfd, const char* path, int flags)
{
    // O_RDONLY has no bit of its own, so a read-only open is recognised by the absence of these
    // flags; it changes nothing and may go anywhere.
    if ((flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) == 0)
        return;
    // With these flags the real call refuses a link in the last position, so the entry is judged,
    // not its target.
    if (flags & (O_NOFOLLOW | O_EXCL))
        checkEntry(call, dirfd, path);
    else
        checkFollowed(call, dirfd, path);
}

template <typename Function>
Function real(const char* name)
{
    // RTLD_NEXT searches the libraries after this executable; a plain lookup could return the
    // wrapper itself and recurse without end.
    void* symbol = ::dlsym(RTLD_NEXT, name);
    if (!symbol)
        std::abort();
    return reinterpret_cast<Function>(symbol);
}

mode_t modeArgument(int flags, va_list arguments)
{
    // With none of these bits set the caller passed no mode, and reading one would be undefined;
    // the real call ignores the 0.
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

} // namespace

extern "C" {

// Being defined in the executable, this name is found before the C library's when a library loaded
// later looks it up. The other wrappers work the same way: check first, look the real function up
// once, then return its result unchanged.
int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    checkOpen("open", AT_FDCWD, path, flags);
    static auto next = real<int (*)(const char*, int, ...)>("open");
    return next(path, flags, mode);
}

// The C library's fortified headers can turn a two-argument open into this call, which would
// otherwise slip past the wrapper above.
int __open_2(const char* path, int flags)
{
    checkOpen("open", AT_FDCWD, path, flags);
    static auto next = real<int (*)(const char*, int)>("__open_2");
    return next(path, flags);
}

int openat(int dirfd, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    checkOpen("openat", dirfd, path, flags);
    static auto next = real<int (*)(int, const char*, int, ...)>("openat");
    return next(dirfd, path, flags, mode);
}

int __openat_2(int dirfd, const char* path, int flags)
{
    checkOpen("openat", dirfd, path, flags);
    static auto next = real<int (*)(int, const char*, int)>("__openat_2");
    return next(dirfd, path, flags);
}

int mkdir(const char* path, mode_t mode)
{
    checkEntry("mkdir", AT_FDCWD, path);
    static auto next = real<int (*)(const char*, mode_t)>("mkdir");
    return next(path, mode);
}

int mkfifo(const char* path, mode_t mode)
{
    checkEntry("mkfifo", AT_FDCWD, path);
    static auto next = real<int (*)(const char*, mode_t)>("mkfifo");
    return next(path, mode);
}

int mknod(const char* path, mode_t mode, dev_t device)
{
    checkEntry("mknod", AT_FDCWD, path);
    static auto next = real<int (*)(const char*, mode_t, dev_t)>("mknod");
    return next(path, mode, device);
}

int mkstemp(char* pattern)
{
    // The pattern still ends in its placeholder letters here; the real call replaces only those,
    // so the folder judged is the one used.
    checkEntry("mkstemp", AT_FDCWD, pattern);
    static auto next = real<int (*)(char*)>("mkstemp");
    return next(pattern);
}

int symlink(const char* target, const char* path)
{
    // Only the link's own place is judged, since making it does not touch the target. A later call
    // that goes through the link is resolved by followedPlace.
    checkEntry("symlink", AT_FDCWD, path);
    static auto next = real<int (*)(const char*, const char*)>("symlink");
    return next(target, path);
}

int linkat(int fromfd, const char* from, int tofd, const char* to, int flags)
{
    checkEntry("linkat", tofd, to);
    static auto next = real<int (*)(int, const char*, int, const char*, int)>("linkat");
    return next(fromfd, from, tofd, to, flags);
}

int rename(const char* from, const char* to)
{
    // Both ends are changed: the old name disappears and the new one may replace an existing
    // entry.
    checkEntry("rename", AT_FDCWD, from);
    checkEntry("rename", AT_FDCWD, to);
    static auto next = real<int (*)(const char*, const char*)>("rename");
    return next(from, to);
}

int unlink(const char* path)
{
    checkEntry("unlink", AT_FDCWD, path);
    static auto next = real<int (*)(const char*)>("unlink");
    return next(path);
}

int unlinkat(int dirfd, const char* path, int flags)
{
    checkEntry("unlinkat", dirfd, path);
    static auto next = real<int (*)(int, const char*, int)>("unlinkat");
    return next(dirfd, path, flags);
}

int rmdir(const char* path)
{
    checkEntry("rmdir", AT_FDCWD, path);
    static auto next = real<int (*)(const char*)>("rmdir");
    return next(path);
}

int chmod(const char* path, mode_t mode)
{
    // chmod changes a link's target, so the link is followed, unlike in lchmod below.
    checkFollowed("chmod", AT_FDCWD, path);
    static auto next = real<int (*)(const char*, mode_t)>("chmod");
    return next(path, mode);
}

int lchmod(const char* path, mode_t mode)
{
    checkEntry("lchmod", AT_FDCWD, path);
    static auto next = real<int (*)(const char*, mode_t)>("lchmod");
    return next(path, mode);
}

int lchown(const char* path, uid_t owner, gid_t group)
{
    checkEntry("lchown", AT_FDCWD, path);
    static auto next = real<int (*)(const char*, uid_t, gid_t)>("lchown");
    return next(path, owner, group);
}

int lutimes(const char* path, const struct timeval times[2])
{
    checkEntry("lutimes", AT_FDCWD, path);
    static auto next = real<int (*)(const char*, const struct timeval*)>("lutimes");
    return next(path, times);
}

int futimesat(int dirfd, const char* path, const struct timeval times[2])
{
    // A null path means the descriptor itself, so there is no name to resolve.
    if (path)
        checkFollowed("futimesat", dirfd, path);
    static auto next = real<int (*)(int, const char*, const struct timeval*)>("futimesat");
    return next(dirfd, path, times);
}

int utimensat(int dirfd, const char* path, const struct timespec times[2], int flags)
{
    // The flag decides whether the real call touches a link or its target, and the check must
    // choose the same one.
    if (flags & AT_SYMLINK_NOFOLLOW)
        checkEntry("utimensat", dirfd, path);
    else
        checkFollowed("utimensat", dirfd, path);
    static auto next = real<int (*)(int, const char*, const struct timespec*, int)>("utimensat");
    return next(dirfd, path, times, flags);
}

int lsetxattr(const char* path, const char* name, const void* value, size_t size, int flags) noexcept
{
    checkEntry("lsetxattr", AT_FDCWD, path);
    static auto next = real<int (*)(const char*, const char*, const void*, size_t, int)>("lsetxattr");
    return next(path, name, value, size, flags);
}

// libacl's, declared here as its header has them (acl_type_t, acl_t).
int acl_set_file(const char* path, unsigned int type, void* acl)
{
    checkFollowed("acl_set_file", AT_FDCWD, path);
    static auto next = real<int (*)(const char*, unsigned int, void*)>("acl_set_file");
    return next(path, type, acl);
}

} // extern "C"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Nested, so that an entry climbing a few levels would still land in
    // the scratch folder and be seen by the walk below as well.
    const std::string base = scratchFolder() + "/a/b/c";
    const std::string archive = base + "/archiwum.zip";
    const std::string destination = base + "/cel";
    // Needed on each run, because the previous one removed the destination at its end.
    std::filesystem::create_directories(destination);
    {
        std::FILE* file = std::fopen(archive.c_str(), "wb");
        // An empty input passes too, as 0 bytes written equals size 0, and so an empty archive
        // file is tried.
        if (!file || std::fwrite(data, 1, size, file) != size)
            std::abort();
        std::fclose(file);
    }
    // The wrappers compare resolved paths, so the root must be resolved as well; if /tmp were a
    // link, the unresolved text would match nothing.
    char* root = ::realpath(destination.c_str(), nullptr);
    if (!root)
        std::abort();
    // Switches the checks on, after the archive has been written beside the destination, where
    // they would not allow a write.
    g_root = root;
    std::free(root);
    // ZipError is the expected refusal. An exception of another type is not caught and ends the
    // run as a failure.
    try {
        TalvoCore::Files::extractZip(archive, destination, {1u << 22, 256});
    } catch (const TalvoCore::Files::ZipError&) {
    }
    // Reached after success and refusal alike, so the walk, the cleanup and the next run's setup
    // pass unchecked.
    g_root.clear();

    std::error_code ignored;
    const auto options = std::filesystem::directory_options::skip_permission_denied;
    for (std::filesystem::recursive_directory_iterator it(scratchFolder(), options, ignored), end; it != end;
         it.increment(ignored)) {
        std::string path = it->path().string();
        if (path == destination) {
            // What lies in the unpack folder may be anything, so the walk does not descend into
            // it.
            it.disable_recursion_pending();
            continue;
        }
        // Outside the destination only the three nested folders and the archive may exist; a file
        // such as /a/b/x under the scratch folder aborts.
        if (path != scratchFolder() + "/a" && path != scratchFolder() + "/a/b" && path != base && path != archive) {
            std::fprintf(stderr, "left outside the unpack folder: %s\n", path.c_str());
            std::abort();
        }
    }
    // An archive may have taken the owner's rights from the folder, and without them its contents
    // could not be listed or removed.
    std::filesystem::permissions(destination, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(destination, ignored);
    return 0;
}
