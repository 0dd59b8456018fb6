/*
 * Reads the wall clock as fractional seconds since 1970 and parses internet date-times onto the
 * same scale. The parser walks the text once with a shared position: small helpers consume digits
 * and separators, then come the range checks, an optional fraction and a mandatory offset. A
 * mismatch at any step gives nullopt. Day numbers are computed here from the calendar date.
 */
#include "TalvoCore/Support/Time.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>

namespace TalvoCore::Support::Time {

namespace {

// Reads exactly `digits` ASCII digits at `pos`, advancing it.
std::optional<int> fixedDigits(std::string_view text, std::size_t& pos, std::size_t digits)
{
    if (pos + digits > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        char c = text[pos + i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // Moved only on success; a failed read leaves the position where it was.
    pos += digits;
    return value;
}

// Steps over `c` only when it comes next; a mismatch leaves `pos` alone, so the offset step can
// try 'Z' and then a sign.
bool expect(std::string_view text, std::size_t& pos, char c)
{
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, since it indexes the table.
int daysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil),
// pure arithmetic, so neither time_t nor the process time zone is involved.
std::int64_t daysFromCivil(int year, int month, int day)
{
    // Years are counted from March, which puts the leap day last: January and February belong to
    // the year before.
    year -= month <= 2;
    // Division truncates toward zero, so a negative year is shifted to round down: -1 gives era
    // -1, not 0.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // Days since 1 March: 1 April gives (153 * 1 + 2) / 5 + 0 = 31.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days. For 1970-01-01 the era is 4 and the day in it 135080,
    // so 584388 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

} // namespace

double now()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::optional<double> parseInternetDateTime(std::string_view text)
{
    std::size_t pos = 0;
    auto year = fixedDigits(text, pos, 4);
    if (!year || !expect(text, pos, '-'))
        return std::nullopt;
    auto month = fixedDigits(text, pos, 2);
    if (!month || !expect(text, pos, '-'))
        return std::nullopt;
    auto day = fixedDigits(text, pos, 2);
    if (!day || !expect(text, pos, 'T'))
        return std::nullopt;
    auto hour = fixedDigits(text, pos, 2);
    if (!hour || !expect(text, pos, ':'))
        return std::nullopt;
    auto minute = fixedDigits(text, pos, 2);
    if (!minute || !expect(text, pos, ':'))
        return std::nullopt;
    auto second = fixedDigits(text, pos, 2);
    if (!second)
        return std::nullopt;
    // The month is tested before daysInMonth() uses it. Second 60 is accepted in any minute.
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23
        || *minute > 59 || *second > 60)
        return std::nullopt;

    double fraction = 0;
    if (pos < text.size() && text[pos] == '.') {
        std::size_t start = pos + 1;
        std::size_t end = start;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        if (end == start)
            return std::nullopt;
        // "0." + digits reads locale-independently and handles any number of digits.
        std::string decimal = "0." + std::string(text.substr(start, end - start));
        std::from_chars(decimal.data(), decimal.data() + decimal.size(), fraction);
        pos = end;
    }

    int offsetSeconds = 0;
    if (expect(text, pos, 'Z')) {
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        auto offsetHour = fixedDigits(text, pos, 2);
        if (!offsetHour || !expect(text, pos, ':'))
            return std::nullopt;
        auto offsetMinute = fixedDigits(text, pos, 2);
        if (!offsetMinute || *offsetHour > 23 || *offsetMinute > 59)
            return std::nullopt;
        // Local time runs ahead of UTC for "+", so this is subtracted below: 12:00+02:00 is 10:00
        // UTC.
        offsetSeconds = sign * (*offsetHour * 3600 + *offsetMinute * 60);
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;

    // A leap second (":60") reads as the first second of the next minute.
    std::int64_t seconds = daysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60
                           + *second - offsetSeconds;
    // The fraction moves forward in time before 1970 too: 1969-12-31T23:59:59.5Z gives -1 + 0.5 =
    // -0.5.
    return static_cast<double>(seconds) + fraction;
}

} // namespace TalvoCore::Support::Time
