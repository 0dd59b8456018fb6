#pragma once

// How talvomat-hook hands a message to the application: through the socket
// (BridgeClient) when it takes the line within the time-out, else through
// the spool beside it (SpoolWriter), which the application reads as soon as
// it can, so a busy application is late, never short of a message.
//
// While the spool holds messages of the session, its next one goes there
// too, behind them. When the spool refuses a message (at its limits, a full
// disk, a failed write, no safe folder), the socket is tried once more
// rather than the message dropped; when that does not take it either, what
// the server's trimming would drop first gives way to it (SpoolTrim.h), so
// the spool keeps every session's newest message. Only a missing
// or refused socket (no application), a listener of another user, or
// neither way taking it, loses the message.
//
// Every message carries the moment it was made (BridgeMessage::made), the
// same one its spool name sorts by: the server orders a session's messages
// by it, whichever way each came.

#include "TalvoCore/Claude/BridgeMessage.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace TalvoBridge::HookDelivery {

enum class Delivered {
    Sent,    ///< the socket took it
    Spooled, ///< left in the spool for the application
    Lost,    ///< nobody of this user listens, or neither way took it
};

/// Hands `message`, made at `made` (BridgeSpool::madeNow()), to the
/// application at `socketPath` as described above; each try of the socket
/// waits at most `timeoutMs`. `listenerUser` as in BridgeClient::deliverLine.
/// Safe to call from several threads at once.
Delivered deliver(TalvoCore::Claude::BridgeMessage message, const std::string& socketPath, std::uint64_t made,
                  int timeoutMs, uid_t listenerUser = ::geteuid());

} // namespace TalvoBridge::HookDelivery
