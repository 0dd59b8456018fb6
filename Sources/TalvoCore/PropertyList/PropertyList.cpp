/*
 * Picks the reader for a property list by its first bytes, and holds the error and date helpers
 * that the readers call. parse() tests for the binary signature on the untouched bytes, then drops
 * a byte order mark and white space before it looks for XML.
 */
#include "TalvoCore/PropertyList/PropertyList.h"

#include "TalvoCore/PropertyList/PropertyListReaders.h"

namespace TalvoCore::PropertyList {

namespace Readers {

void fail(const std::string& detail) { throw PropertyListError("Lista właściwości jest uszkodzona: " + detail + "."); }

double secondsSince2001(std::int64_t year, int month, int day, int hour, int minute, double second)
{
    // Days from 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
    year -= month <= 2;
    // Integer division truncates toward zero, so negative years are shifted first to round down:
    // year -1 falls in era -1, not 0.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // Months count from March, which puts the leap day at the end of the year: 1 March gives day
    // 0.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const std::int64_t days = era * 146097 + dayOfEra - 719468;
    constexpr double kSeconds1970To2001 = 978307200;
    return static_cast<double>(days) * 86400 + hour * 3600 + minute * 60 + second - kSeconds1970To2001;
}

} // namespace Readers

const Value* Value::find(std::string_view key) const
{
    if (type != Type::Dictionary)
        return nullptr;
    // Runs backwards so that the last of several equal keys wins. i stays one above the index,
    // which lets the unsigned loop end at 0.
    for (std::size_t i = keys.size(); i > 0; --i)
        if (keys[i - 1] == key)
            return &items[i - 1];
    return nullptr;
}

bool Value::number(double& out) const
{
    if (type == Type::Integer) {
        out = static_cast<double>(integer);
        return true;
    }
    if (type == Type::Real) {
        out = real;
        return true;
    }
    return false;
}

Value parse(std::string_view bytes)
{
    if (bytes.starts_with("bplist00"))
        return Readers::parseBinary(bytes);
    std::string_view text = bytes;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n'
                             || text.front() == '\r'))
        text.remove_prefix(1);
    if (text.starts_with("<"))
        return Readers::parseXml(text);
    throw PropertyListError("Plik nie jest listą właściwości (ani XML, ani binarną).");
}

} // namespace TalvoCore::PropertyList
