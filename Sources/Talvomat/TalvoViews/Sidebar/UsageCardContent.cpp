/*
 * Turns usage, cost and a given moment into the texts, levels and fractions the card shows; the
 * time and the calendar are passed in.
 */
#include "TalvoViews/Sidebar/UsageCardContent.h"

#include "TalvoCore/Costs/CostFormat.h"

#include <algorithm>
#include <cmath>

namespace {

UsageCardRow rowOf(const std::string& label, double percentage)
{
    UsageCardRow row;
    row.label = label;
    row.percent = TalvoCore::Claude::UsageFormat::percent(percentage);
    row.level = TalvoCore::Claude::usageLevelOf(percentage);
    // The bar is held to its track: 42 gives 0.42 and 130 gives 1.0. NaN is caught first because
    // `std::clamp` would hand it on; it also fails the test against 80 below and keeps the text
    // colour.
    row.fraction = std::isnan(percentage) ? 0.0 : std::clamp(percentage / 100.0, 0.0, 1.0);
    row.percentInLevelColour = percentage >= 80;
    return row;
}

} // namespace

UsageCardContent UsageCardContent::at(const std::optional<TalvoCore::Claude::UsageInfo>& usage,
                                      const std::optional<TalvoCore::Costs::ConversationCost>& cost, double now,
                                      const TalvoCore::Claude::UsageCalendar& calendar)
{
    UsageCardContent content;
    if (usage) {
        const auto current = usage->current(now);
        // Usage without either window keeps `empty` true and leaves the reset line and age note
        // unset.
        if (current.fiveHour || current.sevenDay) {
            content.empty = false;
            if (current.fiveHour)
                content.rows.push_back(rowOf("Sesja 5 h", current.fiveHour->usedPercentage));
            if (current.sevenDay)
                content.rows.push_back(rowOf("Tydzień", current.sevenDay->usedPercentage));
            content.resetLine = TalvoCore::Claude::UsageFormat::resetLine(current, now, calendar);
            content.staleNote = TalvoCore::Claude::UsageFormat::staleNote(current, now);
        }
    }
    // The cost does not depend on the limits: it can stand under the empty state too.
    if (cost)
        if (const auto text = TalvoCore::Costs::CostFormat::shortText(*cost))
            content.costLine = "Otwarte sesje: " + *text;
    return content;
}
