/*
 * Builds the usage card's texts from raw doubles. Percentages and ages pass through a clamping
 * conversion to int64 before they are printed, so odd input still gives text or no note. Reset
 * times go through an ICU calendar in the chosen zone, and one that cannot be converted drops only
 * its own part of the reset line. No state is kept between calls.
 */
#include "TalvoCore/Claude/UsageFormat.h"

#include "TalvoCore/Text/NumberText.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <vector>

namespace TalvoCore::Claude::UsageFormat {

namespace {

// 2^63 as a double; every double below it in magnitude converts to int64.
constexpr double kInt64Limit = 9223372036854775808.0;

std::int64_t clampedInt64(double value)
{
    // NaN fails every comparison below and would reach the cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    if (value >= kInt64Limit)
        return INT64_MAX;
    // Strictly less, because -2^63 itself fits in int64; +2^63 does not, hence the >= above.
    if (value < -kInt64Limit)
        return INT64_MIN;
    return static_cast<std::int64_t>(value);
}

struct WallClock {
    int weekday = 1; ///< 1 = Sunday
    int hour = 0;
    int minute = 0;
};

std::optional<WallClock> wallClock(double seconds, const UsageCalendar& calendar)
{
    if (!std::isfinite(seconds))
        return std::nullopt;
    std::unique_ptr<icu::TimeZone> zone(
        calendar.timeZone ? icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*calendar.timeZone))
                          : icu::TimeZone::createDefault());
    // ICU calls do nothing once the status holds a failure, so the single check after the last get
    // covers them all.
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar gregorian(zone.release(), status); // adopts the zone
    // ICU counts time in milliseconds since 1970, the windows in seconds.
    gregorian.setTime(seconds * 1000.0, status);
    WallClock clock;
    clock.weekday = gregorian.get(UCAL_DAY_OF_WEEK, status);
    clock.hour = gregorian.get(UCAL_HOUR_OF_DAY, status);
    clock.minute = gregorian.get(UCAL_MINUTE, status);
    if (U_FAILURE(status) || clock.weekday < 1 || clock.weekday > 7)
        return std::nullopt;
    return clock;
}

std::string twoDigits(int value)
{
    // Pads to two characters: 5 becomes "05", 14 stays as it is.
    std::string text = Text::integerText(value);
    return text.size() < 2 ? "0" + text : text;
}

std::string timeOfDay(const WallClock& clock)
{
    return twoDigits(clock.hour) + ":" + twoDigits(clock.minute);
}

} // namespace

std::string percent(double percentage)
{
    // std::round rounds halves away from zero.
    return Text::integerText(clampedInt64(std::round(percentage))) + "%";
}

std::string resetLine(const UsageInfo& usage, double /*now*/, const UsageCalendar& calendar)
{
    std::vector<std::string> parts;
    if (usage.fiveHour && usage.fiveHour->resetsAt) {
        if (auto clock = wallClock(*usage.fiveHour->resetsAt, calendar))
            parts.push_back("reset o " + timeOfDay(*clock));
    }
    if (usage.sevenDay && usage.sevenDay->resetsAt) {
        if (auto clock = wallClock(*usage.sevenDay->resetsAt, calendar))
            parts.push_back("tydzień: " + std::string(kWeekdays[static_cast<std::size_t>(clock->weekday - 1)]) + " "
                            + timeOfDay(*clock));
    }
    std::string line;
    // The separator goes only between parts, and the capital is set after joining, so whichever
    // part comes first gets it: with the weekly window alone the line reads "Tydzień: pt. 09:05".
    for (const std::string& part : parts) {
        if (!line.empty())
            line += " · ";
        line += part;
    }
    // Every part begins with an ASCII letter.
    if (!line.empty() && line[0] >= 'a' && line[0] <= 'z')
        line[0] = static_cast<char>(line[0] - 'a' + 'A');
    return line;
}

std::optional<std::string> staleNote(const UsageInfo& usage, double now)
{
    // The cast drops the fraction: 599 seconds give 9 minutes and no note, 600 give 10. A
    // receivedAt in the future gives zero or less, so no note either.
    const std::int64_t minutes = clampedInt64((now - usage.receivedAt) / 60.0);
    if (minutes < 10)
        return std::nullopt;
    if (minutes < 60)
        return "sprzed " + Text::integerText(minutes) + " min";
    // Whole hours, rounded down: 119 minutes read as "1 h".
    return "sprzed " + Text::integerText(minutes / 60) + " h";
}

} // namespace TalvoCore::Claude::UsageFormat
