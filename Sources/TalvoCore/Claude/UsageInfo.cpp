/*
 * Folds reported windows into the held state and ages them. Both operations treat each window on
 * its own and return a new value, leaving the object unchanged.
 */
#include "TalvoCore/Claude/UsageInfo.h"

#include <algorithm>

namespace TalvoCore::Claude {

namespace {

std::optional<UsageWindow> mergedWindow(const std::optional<UsageWindow>& held, const std::optional<UsageWindow>& incoming)
{
    if (!incoming)
        return held;
    // With a held reset at 1000, an incoming one at 940 still replaces it and 939 does not. If
    // either reset time is absent, the order cannot be judged and the incoming window wins.
    if (held && held->resetsAt && incoming->resetsAt
        && *incoming->resetsAt < *held->resetsAt - UsageInfo::kResetTolerance)
        return held;
    return incoming;
}

std::optional<UsageWindow> windowAt(const std::optional<UsageWindow>& window, double at)
{
    // The reset moment itself already counts as reset.
    if (window && window->resetsAt && at >= *window->resetsAt)
        return UsageWindow{0, std::nullopt};
    return window;
}

} // namespace

UsageInfo UsageInfo::merged(const std::optional<UsageWindow>& newFiveHour,
                            const std::optional<UsageWindow>& newSevenDay, double at) const
{
    return UsageInfo{mergedWindow(fiveHour, newFiveHour), mergedWindow(sevenDay, newSevenDay),
                     std::max(receivedAt, at)};
}

UsageInfo UsageInfo::current(double at) const
{
    return UsageInfo{windowAt(fiveHour, at), windowAt(sevenDay, at), receivedAt};
}

} // namespace TalvoCore::Claude
