#pragma once

// The exit code a pane shows for its ended process.

#include <cstdint>
#include <optional>

namespace TalvoCore::Terminal::ProcessExit {

/// From a raw wait status: -1 without one; 128 + the signal number when a
/// signal ended the process (the shells' convention: SIGKILL gives 137);
/// else the process's own exit status, 0 to 255.
constexpr std::int32_t code(std::optional<std::int32_t> waitStatus)
{
    if (!waitStatus)
        return -1;
    const std::int32_t signal = *waitStatus & 0x7F;
    if (signal != 0)
        return 128 + signal;
    return (*waitStatus >> 8) & 0xFF;
}

} // namespace TalvoCore::Terminal::ProcessExit
