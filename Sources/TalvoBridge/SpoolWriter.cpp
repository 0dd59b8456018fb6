#include "TalvoBridge/SpoolWriter.h"

#include "TalvoBridge/BridgeServer.h"
#include "TalvoBridge/UnixAddress.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TalvoBridge {

namespace BridgeSpool = TalvoCore::Claude::BridgeSpool;
using TalvoCore::Support::FileDescriptor;

namespace {

// A connection to the socket made without waiting. Valid when somebody
// listens (also when it is busy and the backlog full: the descriptor is then
// invalid but `listening` true).
struct Knock {
    FileDescriptor fd;
    bool listening = false;
};

Knock knock(const std::string& socketPath)
{
    Knock result;
    auto address = makeUnixAddress(socketPath);
    if (!address)
        return result;
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        return result;
    if (::connect(fd.get(), address->data(), address->length) == 0) {
        result.fd = std::move(fd);
        result.listening = true;
        return result;
    }
    result.listening = !nobodyListens(errno);
    return result;
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0)
            bytes.remove_prefix(static_cast<std::size_t>(written));
        else if (written < 0 && errno == EINTR)
            continue;
        else
            return false;
    }
    return true;
}

} // namespace

SpoolWriter::SpoolWriter(const std::string& socketPath)
    : m_socketPath(socketPath)
{
    if (auto folder = BridgeSpool::folderFor(socketPath))
        m_folder = SpoolFolder::open(*folder);
}

bool SpoolWriter::holds(std::string_view group)
{
    scan(group);
    return m_holdsGroup;
}

void SpoolWriter::scan(std::string_view group)
{
    m_scanned = true;
    m_holdsGroup = false;
    m_files = 0;
    if (!m_folder.valid())
        return;
    // A descriptor of its own, so the folder's stays at its start; closedir
    // closes it.
    const int fd = ::openat(m_folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        m_files = BridgeSpool::kMaxFiles; // unreadable: nothing is added to it
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        ++m_files;
        if (!group.empty() && BridgeSpool::groupOfFileName(name) == group)
            m_holdsGroup = true;
    }
    ::closedir(dir);
}

bool SpoolWriter::add(const BridgeSpool::SpoolName& name, std::string_view line)
{
    if (!m_folder.valid() || line.size() > BridgeServer::kMaxConnectionBytes || line.find_first_not_of('\n') == std::string_view::npos)
        return false;
    if (!m_scanned)
        scan({});
    if (m_files >= BridgeSpool::kMaxFiles)
        return false;
    const Knock server = knock(m_socketPath);
    if (!server.listening)
        return false;
    const std::string temporary = BridgeSpool::temporaryName(name);
    FileDescriptor file(::openat(m_folder.fd(), temporary.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file)
        return false;
    const bool written = writeAll(file.get(), line) && file.close() == 0;
    if (!written || ::renameat(m_folder.fd(), temporary.c_str(), m_folder.fd(), BridgeSpool::fileName(name).c_str()) != 0) {
        ::unlinkat(m_folder.fd(), temporary.c_str(), 0);
        return false;
    }
    ++m_files;
    return true;
}

} // namespace TalvoBridge
