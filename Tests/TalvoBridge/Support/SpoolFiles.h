#pragma once

// A spool folder as tests see it: files left the way a hook leaves them,
// and what a folder holds.

#include "TalvoCore/Claude/BridgeMessage.h"
#include "TalvoCore/Claude/BridgeSpool.h"

#include <functional>
#include <string>
#include <vector>

namespace TalvoTest {

/// Writes `bytes` into `folder` under `name`'s temporary name and renames it
/// to its final name, as the hook does.
void leaveInSpool(const std::string& folder, const TalvoCore::Claude::BridgeSpool::SpoolName& name,
                  const std::string& bytes);
/// The same with a message's line, its group taken from the message.
void leaveInSpool(const std::string& folder, std::uint64_t made, const TalvoCore::Claude::BridgeMessage& message);

/// A spool folder nobody may trust, made at `spool`; `elsewhere` is a
/// private folder the making may point at.
struct UnsafeSpool {
    const char* name;
    std::function<void(const std::string& spool, const std::string& elsewhere)> make;
    bool needsRoot = false; ///< only root can give a folder away
};
/// A link to a private folder, a folder open to its group or to others,
/// another user's folder, and a file in its place.
const std::vector<UnsafeSpool>& unsafeSpools();

/// The names in `folder`, sorted, without "." and "..".
std::vector<std::string> namesIn(const std::string& folder);

/// The messages of the final-named files in `folder`, in name order.
std::vector<TalvoCore::Claude::BridgeMessage> messagesIn(const std::string& folder);

} // namespace TalvoTest
