#pragma once

// The bytes of one connection, or of one spooled file, as messages: split at
// every line feed, empty pieces skipped, each remaining piece decoded
// strictly by itself (BridgeMessage::decode); a piece that does not decode is
// dropped, the others are kept in their order. A last piece without a line
// feed counts like the others, unless the bytes were cut short.

#include "TalvoCore/Claude/BridgeMessage.h"

#include <string_view>
#include <vector>

namespace TalvoBridge {

/// `cut`: the bytes stop at a size limit, so a last piece without a line
/// feed is unfinished and dropped.
std::vector<TalvoCore::Claude::BridgeMessage> decodeLines(std::string_view bytes, bool cut = false);

} // namespace TalvoBridge
