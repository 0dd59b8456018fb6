#pragma once

// The hook's end of the bridge: one connection, one line, no reply.
//
// The client never blocks Claude Code for long: the send time-out bounds the
// write and, for Unix stream sockets on Linux, also a connect that waits for
// room in a full listen backlog. Nothing is retried and nothing is logged;
// the caller ignores the result.

#include "Claude/BridgeMessage.h"

#include <string>
#include <string_view>

namespace TalvoBridge::BridgeClient {

/// Sends the message's encoded line with sendLine.
bool send(const TalvoCore::Claude::BridgeMessage& message, const std::string& socketPath, int timeoutMs);

/// Writes `line` to the socket at `socketPath` with one send call under a
/// send time-out of `timeoutMs` (at least 1 ms). True exactly when the whole
/// line was written. A peer that has gone raises no SIGPIPE.
bool sendLine(std::string_view line, const std::string& socketPath, int timeoutMs);

} // namespace TalvoBridge::BridgeClient
