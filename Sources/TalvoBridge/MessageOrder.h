#pragma once

// The order in which the bridge server hands over the messages it gathered:
// within each session (the usage messages are one more), the messages that
// carry the moment they were made (BridgeMessage::made) go in that order,
// into the places that session's such messages held; every other message
// keeps its place. A message that waited in the socket's queue and a newer
// one of its session that went to the spool meanwhile thus reach the
// application in the order they were made, whichever of them the server
// read first. Messages of one moment keep the order they came in.

#include "TalvoCore/Claude/BridgeMessage.h"

#include <vector>

namespace TalvoBridge {

void orderEachSession(std::vector<TalvoCore::Claude::BridgeMessage>& messages);

} // namespace TalvoBridge
