#pragma once

// The Polish texts of the usage card: percentage, reset line, stale note.

#include "TalvoCore/Claude/UsageInfo.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace TalvoCore::Claude {

/// The calendar whose wall clock the reset line shows: Gregorian, in an IANA
/// time zone ("Europe/Warsaw"); no zone means the system's (TZ, /etc/localtime).
struct UsageCalendar {
    std::optional<std::string> timeZone;
};

namespace UsageFormat {

/// Short weekday names, Sunday first (the calendar's weekday number minus one).
inline constexpr std::array<std::string_view, 7> kWeekdays = {"niedz.", "pon.", "wt.", "śr.", "czw.", "pt.", "sob."};

/// The percentage rounded half away from zero, then "%": 79.5 → "80%".
/// NaN reads as 0; values beyond the 64-bit range are clamped to it.
std::string percent(double percentage);

/// "Reset o 14:30 · tydzień: pt. 09:05", with the parts whose window has a
/// reset time; "" without any. `now` does not enter the text.
std::string resetLine(const UsageInfo& usage, double now, const UsageCalendar& calendar);

/// "sprzed N min" from 10 minutes after `receivedAt`, "sprzed N h" from an
/// hour; absent before that (and for a `receivedAt` in the future).
std::optional<std::string> staleNote(const UsageInfo& usage, double now);

} // namespace UsageFormat

} // namespace TalvoCore::Claude
