#pragma once

// The address of the bridge socket.
//
// Paths are limited to 103 bytes: the smallest sun_path in use (104 bytes)
// less one for the terminating NUL, so a path that works here works on every
// platform the program builds on. Linux reads an empty sun_path as the
// abstract namespace, so an empty path (and one holding a NUL byte, which
// would silently name a shorter path) has no address either.

#include <cstddef>
#include <optional>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>

namespace TalvoBridge {

inline constexpr std::size_t kMaxSocketPathBytes = 103;

struct UnixAddress {
    sockaddr_un address {};
    /// The length to pass to bind and connect: the family, the path and its NUL.
    socklen_t length = 0;

    const sockaddr* data() const { return reinterpret_cast<const sockaddr*>(&address); }
};

/// The address of `path`, or nullopt when the path is empty, holds a NUL byte
/// or is longer than kMaxSocketPathBytes bytes.
std::optional<UnixAddress> makeUnixAddress(std::string_view path);

} // namespace TalvoBridge
