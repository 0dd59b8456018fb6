#include "TalvoBridge/SpoolWatch.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/inotify.h>
#endif

namespace TalvoBridge {

#if defined(__linux__)

namespace {

// Reads every report waiting on `fd`; true when there was one. A report that
// the folder is gone resets `fd`.
bool drainReports(TalvoCore::Support::FileDescriptor& fd)
{
    alignas(inotify_event) char buffer[4096];
    bool arrived = false;
    for (;;) {
        const ssize_t length = ::read(fd.get(), buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
            inotify_event event {};
            std::memcpy(&event, buffer + at, sizeof event);
            arrived = true;
            // The folder was removed or its file system unmounted.
            if (event.mask & IN_IGNORED)
                fd.reset();
            at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        }
        if (!fd)
            break;
    }
    return arrived;
}

TalvoCore::Support::FileDescriptor watchFolder(const std::string& path, std::uint32_t mask)
{
    TalvoCore::Support::FileDescriptor fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (fd && ::inotify_add_watch(fd.get(), path.c_str(), mask | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK) < 0)
        fd.reset();
    return fd;
}

} // namespace

SpoolWatch SpoolWatch::start(const SpoolFolder& folder)
{
    SpoolWatch watch;
    if (!folder.valid())
        return watch;
    // A hook renames a finished file into place; nothing else is worth a
    // wake-up (temporary files are created and written without one).
    TalvoCore::Support::FileDescriptor fd = watchFolder(folder.path(), IN_MOVED_TO);
    if (!fd)
        return watch;
    // Whatever else writes there (a restore or sync tool writing in place)
    // is noted without a wake-up, for the next connection's end to find.
    TalvoCore::Support::FileDescriptor changes
        = watchFolder(folder.path(), IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_MOVED_TO);
    // The watch names the folder by its path: it must still be the one
    // opened and checked.
    struct stat opened {};
    struct stat watched {};
    if (::fstat(folder.fd(), &opened) != 0 || ::lstat(folder.path().c_str(), &watched) != 0
        || opened.st_dev != watched.st_dev || opened.st_ino != watched.st_ino)
        return watch;
    watch.m_fd = std::move(fd);
    watch.m_changes = std::move(changes);
    return watch;
}

bool SpoolWatch::takeEvents()
{
    return m_fd && drainReports(m_fd);
}

bool SpoolWatch::takeChanges()
{
    // Gone or never set up: a look decides.
    if (!m_changes)
        return true;
    const bool noted = drainReports(m_changes);
    return noted || !m_changes;
}

#else

SpoolWatch SpoolWatch::start(const SpoolFolder&)
{
    return {};
}

bool SpoolWatch::takeEvents()
{
    return false;
}

bool SpoolWatch::takeChanges()
{
    return true;
}

#endif

} // namespace TalvoBridge
