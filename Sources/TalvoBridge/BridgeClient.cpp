#include "TalvoBridge/BridgeClient.h"

#include "TalvoBridge/UnixAddress.h"

#include "TalvoCore/Support/FileDescriptor.h"

#include <cerrno>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace TalvoBridge::BridgeClient {

namespace {

enum class Outcome {
    Sent,
    Failed,         ///< nobody listens, the backlog stayed full, or the write timed out
    ClosedByServer, ///< a live server closed this connection before taking the line
};

Outcome attempt(std::string_view line, const UnixAddress& address, const timeval& timeout)
{
    TalvoCore::Support::FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return Outcome::Failed;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (::connect(fd.get(), address.data(), address.length) != 0)
        return Outcome::Failed;
    while (!line.empty()) {
        ssize_t written = ::send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL);
        if (written > 0) {
            line.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EPIPE || errno == ECONNRESET))
            return Outcome::ClosedByServer;
        return Outcome::Failed;
    }
    return Outcome::Sent;
}

} // namespace

bool sendLine(std::string_view line, const std::string& socketPath, int timeoutMs)
{
    auto address = makeUnixAddress(socketPath);
    if (!address)
        return false;
    // A zero time-out would mean "wait forever".
    int ms = timeoutMs < 1 ? 1 : timeoutMs;
    struct timeval timeout {};
    timeout.tv_sec = ms / 1000;
    timeout.tv_usec = (ms % 1000) * 1000;
    for (int tries = 0; tries < kAttempts; ++tries) {
        switch (attempt(line, *address, timeout)) {
        case Outcome::Sent:
            return true;
        case Outcome::Failed:
            return false;
        case Outcome::ClosedByServer:
            continue;
        }
    }
    return false;
}

bool send(const TalvoCore::Claude::BridgeMessage& message, const std::string& socketPath, int timeoutMs)
{
    return sendLine(message.encodedLine(), socketPath, timeoutMs);
}

} // namespace TalvoBridge::BridgeClient
