#pragma once

// The address of the bridge socket.
//
// A path must fit sun_path with its terminating NUL: the same limit the
// well-known socket path is chosen by (BridgePaths::maxSocketPathLength), so
// every path the two programs compute can be bound. Linux reads an empty
// sun_path as the abstract namespace, so an empty path (and one holding a NUL
// byte, which would silently name a shorter path) has no address either.

#include <cstddef>
#include <optional>
#include <string_view>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

namespace TalvoBridge {

struct UnixAddress {
    sockaddr_un address {};
    /// The length to pass to bind and connect: the family, the path and its NUL.
    socklen_t length = 0;

    const sockaddr* data() const { return reinterpret_cast<const sockaddr*>(&address); }
};

/// The address of `path`, or nullopt when the path is empty, holds a NUL byte
/// or is longer than BridgePaths::maxSocketPathLength() bytes.
std::optional<UnixAddress> makeUnixAddress(std::string_view path);

/// Whether connect's `code` says that no server runs at the address (the
/// socket refused, or nothing is there to connect to), rather than that a
/// server is there but busy or the system short of something.
bool nobodyListens(int code);

/// Whether the process at the other end of the connected socket `fd` runs
/// as `user` (SO_PEERCRED: for the server the client's user, for a client
/// the user that listens). False when the system cannot say.
bool peerRunsAs(int fd, uid_t user);

} // namespace TalvoBridge
