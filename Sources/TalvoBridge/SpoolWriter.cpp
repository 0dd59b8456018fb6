#include "TalvoBridge/SpoolWriter.h"

#include "TalvoBridge/BridgeServer.h"
#include "TalvoBridge/UnixAddress.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TalvoBridge {

namespace BridgeSpool = TalvoCore::Claude::BridgeSpool;
using TalvoCore::Support::FileDescriptor;

namespace {

// A connection to the socket made without waiting. Valid when somebody of
// `user` listens (also when it is busy and the backlog full: the descriptor
// is then invalid but `listening` true; who listens there cannot be asked,
// and the spool beside it is checked to be the user's own).
struct Knock {
    FileDescriptor fd;
    bool listening = false;
};

Knock knock(const std::string& socketPath, uid_t user)
{
    Knock result;
    auto address = makeUnixAddress(socketPath);
    if (!address)
        return result;
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        return result;
    if (::connect(fd.get(), address->data(), address->length) == 0) {
        result.listening = peerRunsAs(fd.get(), user);
        if (result.listening)
            result.fd = std::move(fd);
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

// Calls `visit(name)` for each name in the folder of `folderFd` but "." and
// "..", until it returns false. False when the folder cannot be read.
template <typename Visit>
bool forEachName(int folderFd, Visit&& visit)
{
    // A descriptor of its own, so the folder's stays at its start; closedir
    // closes it.
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (!visit(name))
            break;
    }
    ::closedir(dir);
    return true;
}

} // namespace

SpoolWriter::SpoolWriter(const std::string& socketPath, uid_t listenerUser)
    : m_socketPath(socketPath)
    , m_listenerUser(listenerUser)
{
    if (auto folder = BridgeSpool::folderFor(socketPath))
        m_folder = SpoolFolder::open(*folder);
}

bool SpoolWriter::holds(std::string_view group)
{
    if (!m_folder.valid() || group.empty())
        return false;
    bool found = false;
    forEachName(m_folder.fd(), [&](std::string_view name) {
        found = BridgeSpool::groupOfFileName(name) == group && BridgeSpool::parseFileName(name);
        return !found;
    });
    return found;
}

std::optional<SpoolWriter::Contents> SpoolWriter::contents() const
{
    if (!m_folder.valid())
        return std::nullopt;
    std::vector<std::pair<std::string, SpoolEntry>> finals;
    Contents contents;
    const bool read = forEachName(m_folder.fd(), [&](std::string_view name) {
        const bool pending = BridgeSpool::isTemporaryName(name);
        if (!pending && !BridgeSpool::parseFileName(name))
            return true;
        struct stat st {};
        const std::string text(name);
        const std::uint64_t size = ::fstatat(m_folder.fd(), text.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
            ? static_cast<std::uint64_t>(st.st_size)
            : 0;
        if (pending) {
            ++contents.pendingFiles;
            contents.pendingBytes += size;
        } else {
            finals.push_back({text, {std::string(BridgeSpool::groupOfFileName(name)), size}});
        }
        return true;
    });
    if (!read)
        return std::nullopt;
    // Final names sort in the order their messages were made.
    std::sort(finals.begin(), finals.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [name, entry] : finals) {
        contents.names.push_back(std::move(name));
        contents.entries.push_back(std::move(entry));
    }
    return contents;
}

bool SpoolWriter::add(const BridgeSpool::SpoolName& name, std::string_view line, bool makeRoom)
{
    if (!m_folder.valid() || line.size() > BridgeServer::kMaxConnectionBytes || line.find_first_not_of('\n') == std::string_view::npos)
        return false;
    // What must give way for `files` more files of `bytes` more, counted with
    // those being written, to keep within the limits: nothing when it all
    // fits, nullopt when it does not and no room is to be made (or making
    // room is not enough).
    const auto room = [&](const Contents& held, std::size_t files, std::uint64_t bytes) {
        const SpoolAddition adding {name.group, held.pendingFiles + files, held.pendingBytes + bytes};
        auto dropped = givingWay(held.entries, SpoolLimits(), adding);
        if (dropped && !dropped->empty() && !makeRoom)
            dropped.reset();
        return dropped;
    };
    const auto giveWay = [this](const Contents& held, const std::vector<std::size_t>& dropped) {
        for (std::size_t index : dropped)
            ::unlinkat(m_folder.fd(), held.names[index].c_str(), 0);
    };
    const auto held = contents();
    const auto dropped = held ? room(*held, 1, line.size()) : std::nullopt;
    if (!dropped)
        return false;
    const Knock server = knock(m_socketPath, m_listenerUser);
    if (!server.listening)
        return false;
    giveWay(*held, *dropped);
    const std::string temporary = BridgeSpool::temporaryName(name);
    FileDescriptor file(::openat(m_folder.fd(), temporary.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file)
        return false;
    const bool written = writeAll(file.get(), line) && file.close() == 0;
    // Measured again with this file in it: of hooks that write at once, the
    // one that looks later counts the other's file too (only one renamed in
    // the very moment of a look may escape it), so what stays keeps within
    // the limits however many hooks spool together; one asked to make room
    // makes what the others took meanwhile too.
    const auto again = written ? contents() : std::nullopt;
    const auto more = again ? room(*again, 0, 0) : std::nullopt;
    if (more)
        giveWay(*again, *more);
    if (!more || ::renameat(m_folder.fd(), temporary.c_str(), m_folder.fd(), BridgeSpool::fileName(name).c_str()) != 0) {
        ::unlinkat(m_folder.fd(), temporary.c_str(), 0);
        return false;
    }
    return true;
}

} // namespace TalvoBridge
