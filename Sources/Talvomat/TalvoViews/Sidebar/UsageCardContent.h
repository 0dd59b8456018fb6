#pragma once

// What the usage card shows at one moment: the rows of the limit windows,
// the reset line, the age note and the cost line, or the empty state. No Qt.

#include "TalvoCore/Claude/UsageFormat.h"
#include "TalvoCore/Claude/UsageInfo.h"
#include "TalvoCore/Claude/UsageLevel.h"
#include "TalvoCore/Costs/ConversationCost.h"

#include <optional>
#include <string>
#include <vector>

struct UsageCardRow {
    std::string label;
    std::string percent;
    TalvoCore::Claude::UsageLevel level = TalvoCore::Claude::UsageLevel::Normal;
    /// Share of the track the bar fills, 0…1.
    double fraction = 0;
    /// From 80 % the percentage takes the level's colour, else the text colour.
    bool percentInLevelColour = false;

    bool operator==(const UsageCardRow&) const = default;
};

struct UsageCardContent {
    /// No usage yet, or no window: the heading and the waiting text.
    bool empty = true;
    std::vector<UsageCardRow> rows;
    std::string resetLine;
    std::optional<std::string> staleNote;
    std::optional<std::string> costLine;

    bool operator==(const UsageCardContent&) const = default;

    static UsageCardContent at(const std::optional<TalvoCore::Claude::UsageInfo>& usage,
                               const std::optional<TalvoCore::Costs::ConversationCost>& cost, double now,
                               const TalvoCore::Claude::UsageCalendar& calendar);
};

inline constexpr const char* kUsageCardHeading = "Limity planu";
inline constexpr const char* kUsageCardWaiting = "Pojawią się po pierwszej odpowiedzi Claude w Talvomacie.";
inline constexpr const char* kUsageCardCostTooltip =
    "Tokeny i kwota według cennika API Anthropic (stan 2026-10-06). Przy subskrypcji Pro/Max nic się nie "
    "dopłaca — kwota pokazuje tylko, ile to by kosztowało przez API i która sesja zużywa najwięcej.";
