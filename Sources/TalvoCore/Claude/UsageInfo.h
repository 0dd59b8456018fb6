#pragma once

// The latest state of the account's two rate-limit windows, as the status
// line reports them. Usage messages can arrive out of order (each hook run is
// its own process), so a window that resets clearly earlier than the one held
// is an old report and is ignored.

#include "TalvoCore/Claude/UsageWindow.h"

#include <optional>

namespace TalvoCore::Claude {

struct UsageInfo {
    std::optional<UsageWindow> fiveHour;
    std::optional<UsageWindow> sevenDay;
    /// The latest message time merged in, seconds since 1970; never moves back.
    double receivedAt = 0;

    bool operator==(const UsageInfo&) const = default;

    /// Seconds by which a new window's reset time may lie before the held
    /// one's and still replace it.
    static constexpr double kResetTolerance = 60;

    /// The value after a usage message with these windows sent at `at`: a
    /// missing window keeps the held one; a window resetting more than
    /// kResetTolerance before the held one is ignored; any other replaces it.
    UsageInfo merged(const std::optional<UsageWindow>& newFiveHour, const std::optional<UsageWindow>& newSevenDay,
                     double at) const;

    /// The value as it holds at `at`: a window whose reset time has come
    /// counts as 0 % with no reset time.
    UsageInfo current(double at) const;
};

} // namespace TalvoCore::Claude
