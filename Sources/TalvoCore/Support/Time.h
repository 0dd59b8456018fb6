#pragma once

// Time is kept as double seconds since 1970 everywhere inside the program.

#include <optional>
#include <string_view>

namespace TalvoCore::Support::Time {

/// Seconds between 1970-01-01 and 2001-01-01, the epoch some stored files use.
inline constexpr double kSecondsFrom1970To2001 = 978307200.0;

/// "Distant past" (0001-01-01T00:00:00Z, proleptic Gregorian) in seconds since
/// 1970: orders entries without a date before every real one.
inline constexpr double kDistantPast = -62135596800.0;

/// The current time in seconds since 1970.
double now();

/// Reads an RFC 3339 date-time in its strict internet form,
/// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)", as seconds since 1970.
/// Upper-case "T" and "Z" only, an offset needs its colon, the fraction has
/// at least one digit; anything else (a date alone included) is nullopt.
std::optional<double> parseInternetDateTime(std::string_view text);

} // namespace TalvoCore::Support::Time
