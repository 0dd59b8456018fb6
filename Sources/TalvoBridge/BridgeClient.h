#pragma once

// The hook's end of the bridge: one connection, one line, no reply.
//
// The client never blocks Claude Code for long: one time-out bounds the
// whole send, the connect that waits for room in a full listen backlog (Unix
// stream sockets on Linux wait under the send time-out), the writes and the
// tries again. A server that is there and free takes the line at once, so
// the time-out only matters while it is busy. Nothing is logged; the caller
// ignores the result.
//
// One case is tried again: the server answered, but closed the connection
// before it took the line (it ends a connection whose message has not come
// within a second, and one that was quiet longest when every place is taken
// and more connections wait: a hook held up between connect and write can
// be that one, during a burst or a flood). The server shuts its reading before that last look, so
// a failed write there means the line was not read: trying again loses
// nothing and delivers nothing twice. Nobody listening, a backlog that stays
// full and a write that times out end the send at once.
//
// A line goes only to a listener of the user it is meant for (SO_PEERCRED,
// asked before anything is written): where the socket's folder is shared, a
// socket another user made at the path would otherwise receive the session's
// commands and messages.

#include "TalvoCore/Claude/BridgeMessage.h"

#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

namespace TalvoBridge::BridgeClient {

/// Sends the message's encoded line with sendLine.
bool send(const TalvoCore::Claude::BridgeMessage& message, const std::string& socketPath, int timeoutMs);

/// Connections tried at most for one line, within the one time-out.
inline constexpr int kAttempts = 10;

/// How a line fared.
enum class Delivery {
    Sent,          ///< written (at most the final line feed missing, see below)
    NobodyListens, ///< no address, no socket at the path, or it refused the connection
    NotHandedOver, ///< somebody listens, but the line was not taken within the time-out
    Stranger,      ///< the listener runs as another user: nothing was written
};

/// Writes `line` to the socket at `socketPath` within `timeoutMs` (at least
/// 1 ms) in all, when the listener runs as `listenerUser` (this process's
/// effective user unless a test plays another's listener). A line written
/// but for its final line feed counts as sent: the server decodes a last
/// line without one. Of a line not handed over the server receives at most
/// a piece that does not decode, so the caller may deliver it another way
/// without it arriving twice. A peer that has gone raises no SIGPIPE.
Delivery deliverLine(std::string_view line, const std::string& socketPath, int timeoutMs,
                     uid_t listenerUser = ::geteuid());

/// deliverLine(…) == Delivery::Sent.
bool sendLine(std::string_view line, const std::string& socketPath, int timeoutMs);

} // namespace TalvoBridge::BridgeClient
