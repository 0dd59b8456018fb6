/*
 * Converts a window to and from its JSON form; an absent reset time is left out on writing and
 * accepted as missing on reading, so it survives the round trip.
 */
#include "TalvoCore/Claude/UsageWindow.h"

#include <cmath>

namespace TalvoCore::Claude {

Json::Value UsageWindow::toJson() const
{
    Json::Value object = {{"used_percentage", usedPercentage}};
    if (resetsAt)
        object["resets_at"] = *resetsAt;
    return object;
}

UsageWindow UsageWindow::fromJson(const Json::Value& value)
{
    Json::requireObjectValue(value, "okno limitu");
    return UsageWindow{Json::requireNumber(value, "used_percentage"), Json::optionalNumber(value, "resets_at")};
}

bool UsageWindow::isFinite() const
{
    // JSON has no notation for NaN or infinity.
    return std::isfinite(usedPercentage) && (!resetsAt || std::isfinite(*resetsAt));
}

} // namespace TalvoCore::Claude
