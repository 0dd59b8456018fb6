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
    NobodyListens,  ///< no socket at the path, or nobody accepts on it
    Failed,         ///< the backlog stayed full, the write timed out, or the system refused
    ClosedByServer, ///< a live server closed this connection before taking the line
    Stranger,       ///< the listener runs as another user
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

Outcome attempt(std::string_view line, const UnixAddress& address, Clock::time_point deadline, uid_t listenerUser)
{
    TalvoCore::Support::FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || !setTimeoutUntil(fd.get(), deadline))
        return Outcome::Failed;
    // Waits, up to the deadline, while the server's backlog is full.
    if (::connect(fd.get(), address.data(), address.length) != 0)
        return nobodyListens(errno) ? Outcome::NobodyListens : Outcome::Failed;
    if (!peerRunsAs(fd.get(), listenerUser))
        return Outcome::Stranger;
    // All but the line feed written when a write fails: the server reads the
    // bytes it has when the connection ends, and decodes a last line without
    // its line feed like any other. Anything shorter lacks the object's
    // closing brace and never decodes, so the line may go elsewhere without
    // arriving twice.
    const auto failed = [&line](Outcome outcome) { return line.size() <= 1 ? Outcome::Sent : outcome; };
    // The first write follows the connect at once, under its time-out; a
    // write after a short one gets what is left.
    for (bool first = true; !line.empty(); first = false) {
        if (!first && !setTimeoutUntil(fd.get(), deadline))
            return failed(Outcome::Failed);
        ssize_t written = ::send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL);
        if (written > 0) {
            line.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EPIPE || errno == ECONNRESET))
            return failed(Outcome::ClosedByServer);
        return failed(Outcome::Failed);
    }
    return Outcome::Sent;
}

} // namespace

Delivery deliverLine(std::string_view line, const std::string& socketPath, int timeoutMs, uid_t listenerUser)
{
    auto address = makeUnixAddress(socketPath);
    if (!address)
        return Delivery::NobodyListens;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 1));
    for (int tries = 0; tries < kAttempts; ++tries) {
        switch (attempt(line, *address, deadline, listenerUser)) {
        case Outcome::Sent:
            return Delivery::Sent;
        case Outcome::NobodyListens:
            return Delivery::NobodyListens;
        case Outcome::Failed:
            return Delivery::NotHandedOver;
        case Outcome::Stranger:
            return Delivery::Stranger;
        case Outcome::ClosedByServer:
            continue;
        }
    }
    return Delivery::NotHandedOver;
}

bool sendLine(std::string_view line, const std::string& socketPath, int timeoutMs)
{
    return deliverLine(line, socketPath, timeoutMs) == Delivery::Sent;
}

bool send(const TalvoCore::Claude::BridgeMessage& message, const std::string& socketPath, int timeoutMs)
{
    return sendLine(message.encodedLine(), socketPath, timeoutMs);
}

} // namespace TalvoBridge::BridgeClient
