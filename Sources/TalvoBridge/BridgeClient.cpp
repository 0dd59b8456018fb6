#include "TalvoBridge/BridgeClient.h"

#include "TalvoBridge/UnixAddress.h"

#include "TalvoCore/Support/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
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

using Clock = std::chrono::steady_clock;

// The time left until `deadline` as a send time-out, at least 1 ms (zero
// would mean "wait forever"); false when none is left.
bool setTimeoutUntil(int fd, Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return false;
    const long long micros = std::max<long long>(left, 1000);
    struct timeval timeout {};
    timeout.tv_sec = static_cast<time_t>(micros / 1'000'000);
    timeout.tv_usec = static_cast<suseconds_t>(micros % 1'000'000);
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) == 0;
}

Outcome attempt(std::string_view line, const UnixAddress& address, Clock::time_point deadline)
{
    TalvoCore::Support::FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || !setTimeoutUntil(fd.get(), deadline))
        return Outcome::Failed;
    // Waits, up to the deadline, while the server's backlog is full.
    if (::connect(fd.get(), address.data(), address.length) != 0)
        return Outcome::Failed;
    // The first write follows the connect at once, under its time-out; a
    // write after a short one gets what is left.
    for (bool first = true; !line.empty(); first = false) {
        if (!first && !setTimeoutUntil(fd.get(), deadline))
            return Outcome::Failed;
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
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 1));
    for (int tries = 0; tries < kAttempts; ++tries) {
        switch (attempt(line, *address, deadline)) {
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
