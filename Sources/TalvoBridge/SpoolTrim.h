#pragma once

// Which of the spool's messages give way when it is past its limits: one
// rule for the server that reads the spool and for the hook that makes room
// in it. First the older usage windows (they carry no session; the newest
// says all), then, while still past, the oldest message of the session that
// holds most (files when past the file limit, else bytes). A session's
// newest message goes last, so each session keeps the one its state follows.

#include "TalvoCore/Claude/BridgeSpool.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace TalvoBridge {

/// What the spool may hold before it is trimmed.
struct SpoolLimits {
    std::size_t files = TalvoCore::Claude::BridgeSpool::kMaxFiles;
    std::uint64_t bytes = TalvoCore::Claude::BridgeSpool::kMaxBytes;
};

/// A message file in the spool.
struct SpoolEntry {
    std::string group;
    std::uint64_t size = 0;
};

/// What is to be added to the spool and cannot give way itself: the newest
/// message of `group`, with whatever else is on its way in.
struct SpoolAddition {
    std::string group;
    std::size_t files = 1;
    std::uint64_t bytes = 0;
};

/// The indexes into `entries` (oldest first) of the messages that give way
/// so that the rest, with `adding`, keeps within `limits`, in the order they
/// give way; empty when all fits. With `adding`, no session's newest message
/// gives way: nullopt when the session that holds most has nothing else
/// (it may be the added message's own).
std::optional<std::vector<std::size_t>> givingWay(const std::vector<SpoolEntry>& entries, const SpoolLimits& limits,
                                                  const std::optional<SpoolAddition>& adding = std::nullopt);

} // namespace TalvoBridge
