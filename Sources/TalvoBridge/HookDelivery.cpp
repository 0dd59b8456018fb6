#include "TalvoBridge/HookDelivery.h"

#include "TalvoBridge/BridgeClient.h"
#include "TalvoBridge/SpoolWriter.h"

#include "TalvoCore/Claude/BridgeSpool.h"

#include <atomic>
#include <optional>

namespace TalvoBridge::HookDelivery {

namespace BridgeSpool = TalvoCore::Claude::BridgeSpool;

Delivered deliver(TalvoCore::Claude::BridgeMessage message, const std::string& socketPath, std::uint64_t made,
                  int timeoutMs, uid_t listenerUser)
{
    // Names one process spools stay apart even when made in one moment.
    static std::atomic<std::uint32_t> counter {0};
    message.made = made;
    const std::string line = message.encodedLine();
    SpoolWriter spool(socketPath, listenerUser);
    const BridgeSpool::SpoolName name {made, static_cast<std::uint32_t>(::getpid()), counter++, BridgeSpool::groupOf(message)};
    // How the socket took the line; nullopt when it did not within the time-out.
    const auto throughSocket = [&]() -> std::optional<Delivered> {
        switch (BridgeClient::deliverLine(line, socketPath, timeoutMs, listenerUser)) {
        case BridgeClient::Delivery::Sent:
            return Delivered::Sent;
        case BridgeClient::Delivery::NobodyListens:
        case BridgeClient::Delivery::Stranger:
            return Delivered::Lost;
        case BridgeClient::Delivery::NotHandedOver:
            break;
        }
        return std::nullopt;
    };
    // Behind the session's messages that wait in the spool, not past them.
    if (!spool.holds(name.group))
        if (auto delivered = throughSocket())
            return *delivered;
    if (spool.add(name, line))
        return Delivered::Spooled;
    // Refused by the spool: the socket may have room by now, and the server
    // orders the message among the spooled ones by the moment it was made.
    if (auto delivered = throughSocket())
        return *delivered;
    // Still nothing taken, and the spool at its limits: what the server's
    // trimming would drop first gives way to this newer message (never a
    // session's newest), so every session ends in the state its newest hook
    // says.
    return spool.add(name, line, true) ? Delivered::Spooled : Delivered::Lost;
}

} // namespace TalvoBridge::HookDelivery
