#pragma once

// "5 minut temu", "wczoraj": a past date relative to now, in the user's
// locale, from ICU's relative date formatter (named forms where the language
// has them, long unit names), counted in the largest unit that is not zero.

#include <QString>

namespace RelativeDate {

/// `date` and `now` in seconds since 1970; `locale` an ICU locale name ("pl_PL"), empty: the system's.
/// A locale that names no language (C, POSIX) gives Polish.
QString text(double date, double now, const QString& locale = QString());

} // namespace RelativeDate
