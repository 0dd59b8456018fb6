#pragma once

// Time is kept as double seconds since 1970 everywhere inside the program.

namespace TalvoCore::Time {

/// Seconds between 1970-01-01 and 2001-01-01, the epoch some stored files use.
inline constexpr double kSecondsFrom1970To2001 = 978307200.0;

/// "Distant past" (0001-01-01T00:00:00Z, proleptic Gregorian) in seconds since
/// 1970: orders entries without a date before every real one.
inline constexpr double kDistantPast = -62135596800.0;

/// The current time in seconds since 1970.
double now();

} // namespace TalvoCore::Time
