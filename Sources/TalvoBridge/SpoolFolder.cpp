#include "TalvoBridge/SpoolFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TalvoBridge {

SpoolFolder SpoolFolder::open(const std::string& path)
{
    SpoolFolder folder;
    TalvoCore::Support::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return folder;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return folder;
    folder.m_fd = std::move(fd);
    folder.m_path = path;
    return folder;
}

SpoolFolder SpoolFolder::create(const std::string& path)
{
    // An existing folder keeps its mode: one that is open to others was
    // not made here, and is not trusted by changing it.
    (void)::mkdir(path.c_str(), 0700);
    return open(path);
}

} // namespace TalvoBridge
