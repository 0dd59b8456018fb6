#pragma once

// How alarming a used percentage is, for the usage card's colours.

namespace TalvoCore::Claude {

enum class UsageLevel { Normal, Warning, Critical };

/// 95 and more: critical; 80 and more: warning; anything else, NaN included: normal.
constexpr UsageLevel usageLevelOf(double percentage)
{
    if (percentage >= 95)
        return UsageLevel::Critical;
    if (percentage >= 80)
        return UsageLevel::Warning;
    return UsageLevel::Normal;
}

} // namespace TalvoCore::Claude
