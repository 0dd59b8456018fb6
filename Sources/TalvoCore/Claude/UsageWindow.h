#pragma once

// One rate-limit window of the user's Claude account (five-hour or seven-day),
// as the status line reports it and the bridge message carries it.

#include "TalvoCore/Json/Json.h"

#include <optional>

namespace TalvoCore::Claude {

struct UsageWindow {
    /// Share of the window's limit already used, in percent, as reported
    /// (neither clamped nor rounded).
    double usedPercentage = 0;
    /// When the window resets, seconds since 1970; absent when unknown.
    std::optional<double> resetsAt;

    bool operator==(const UsageWindow&) const = default;

    /// {"used_percentage": …, "resets_at": …}; "resets_at" only when known.
    Json::Value toJson() const;
    /// Strict: "used_percentage" must be a number, "resets_at" missing, null or
    /// a number; other keys are ignored. Throws Json::DecodeError.
    static UsageWindow fromJson(const Json::Value& value);
    /// True when every number in it can be written as JSON.
    bool isFinite() const;
};

} // namespace TalvoCore::Claude
