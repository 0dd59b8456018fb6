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

SpoolWatch SpoolWatch::start(const SpoolFolder& folder)
{
    SpoolWatch watch;
    if (!folder.valid())
        return watch;
    TalvoCore::Support::FileDescriptor fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd)
        return watch;
    // A hook renames a finished file into place; nothing else is worth a
    // wake-up (temporary files are created and written without one).
    constexpr std::uint32_t kMask = IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
    if (::inotify_add_watch(fd.get(), folder.path().c_str(), kMask) < 0)
        return watch;
    // The watch names the folder by its path: it must still be the one
    // opened and checked.
    struct stat opened {};
    struct stat watched {};
    if (::fstat(folder.fd(), &opened) != 0 || ::lstat(folder.path().c_str(), &watched) != 0
        || opened.st_dev != watched.st_dev || opened.st_ino != watched.st_ino)
        return watch;
    watch.m_fd = std::move(fd);
    return watch;
}

bool SpoolWatch::takeEvents()
{
    if (!m_fd)
        return false;
    alignas(inotify_event) char buffer[4096];
    bool arrived = false;
    for (;;) {
        const ssize_t length = ::read(m_fd.get(), buffer, sizeof buffer);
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
                m_fd.reset();
            at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        }
        if (!m_fd)
            break;
    }
    return arrived;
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

#endif

} // namespace TalvoBridge
