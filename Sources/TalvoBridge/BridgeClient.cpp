#include "BridgeClient.h"

#include "UnixAddress.h"

#include "Support/FileDescriptor.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace TalvoBridge::BridgeClient {

bool sendLine(std::string_view line, const std::string& socketPath, int timeoutMs)
{
    auto address = makeUnixAddress(socketPath);
    if (!address)
        return false;
    TalvoCore::Support::FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return false;
    // A zero time-out would mean "wait forever".
    int ms = timeoutMs < 1 ? 1 : timeoutMs;
    struct timeval timeout {};
    timeout.tv_sec = ms / 1000;
    timeout.tv_usec = (ms % 1000) * 1000;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    bool sent = false;
    if (::connect(fd.get(), address->data(), address->length) == 0) {
        ssize_t written = ::send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL);
        sent = written >= 0 && static_cast<std::size_t>(written) == line.size();
    }
    return sent;
}

bool send(const TalvoCore::Claude::BridgeMessage& message, const std::string& socketPath, int timeoutMs)
{
    return sendLine(message.encodedLine(), socketPath, timeoutMs);
}

} // namespace TalvoBridge::BridgeClient
