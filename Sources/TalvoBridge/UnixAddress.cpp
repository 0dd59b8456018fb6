/*
 * Builds a Unix socket address from a path, tells whether a connect error means no server, and
 * checks a peer's user.
 */
#include "TalvoBridge/UnixAddress.h"

#include "TalvoCore/Claude/BridgePaths.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace TalvoBridge {

std::optional<UnixAddress> makeUnixAddress(std::string_view path)
{
    if (path.empty() || path.size() > TalvoCore::Claude::BridgePaths::maxSocketPathLength() || path.find('\0') != std::string_view::npos)
        return std::nullopt;
    UnixAddress result;
    result.address.sun_family = AF_UNIX;
    // Copies no NUL: the zeroed sun_path already holds it, and the + 1 below counts it.
    std::memcpy(result.address.sun_path, path.data(), path.size());
    result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return result;
}

bool nobodyListens(int code)
{
    return code == ECONNREFUSED || code == ENOENT || code == ENOTDIR || code == EACCES;
}

bool peerRunsAs(int fd, uid_t user)
{
    struct ucred peer {};
    socklen_t length = sizeof peer;
    // A shorter answer could leave uid at its initial 0, which is root.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer)
        return false;
    return peer.uid == user;
}

} // namespace TalvoBridge
