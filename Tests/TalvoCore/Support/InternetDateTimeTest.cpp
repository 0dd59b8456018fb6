/*
 * Feeds a table of texts to the date parser and compares the result, in seconds since 1970 as a
 * double, or expects no value at all for a text that strays from the strict form. Accepted rows
 * cover offsets, fractions, leap days and leap seconds; the rejected ones each break the form or a
 * range in one way.
 */
#include "TalvoCore/Support/Time.h"

#include <gtest/gtest.h>

using namespace TalvoCore;

TEST(InternetDateTime, ReadsTheStrictInternetForm)
{
    // Several rows name the same instant: 14:00 at +02:00 and 07:30 at -04:30 are both 12:00 UTC,
    // 1740830400. The UTC row reaches that number from the 2001 epoch, 762523200 + 978307200. The
    // leap second 23:59:60 gives 1483228800, which is midnight of 1 January 2017.
    const struct {
        const char* name;
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        {"UTC", "2025-03-01T12:00:00Z", 762523200.0 + Support::Time::kSecondsFrom1970To2001},
        {"epoch", "1970-01-01T00:00:00Z", 0.0},
        {"positive offset", "2025-03-01T14:00:00+02:00", 1740830400.0},
        {"negative offset", "2025-03-01T07:30:00-04:30", 1740830400.0},
        {"fraction of one digit", "2025-03-01T12:00:00.5Z", 1740830400.5},
        {"fraction of nine digits", "2025-03-01T12:00:00.250000000Z", 1740830400.25},
        {"leap day", "2024-02-29T00:00:00Z", 1709164800.0},
        {"before 1970", "1969-12-31T23:59:59Z", -1.0},
        {"leap second reads as the next minute", "2016-12-31T23:59:60Z", 1483228800.0},
        {"date alone", "2025-03-01", std::nullopt},
        {"lower-case t", "2025-03-01t12:00:00Z", std::nullopt},
        {"lower-case z", "2025-03-01T12:00:00z", std::nullopt},
        {"offset without colon", "2025-03-01T12:00:00+0200", std::nullopt},
        {"no zone", "2025-03-01T12:00:00", std::nullopt},
        {"space instead of T", "2025-03-01 12:00:00Z", std::nullopt},
        {"dot without digits", "2025-03-01T12:00:00.Z", std::nullopt},
        {"no seconds", "2025-03-01T12:00Z", std::nullopt},
        {"month 13", "2025-13-01T12:00:00Z", std::nullopt},
        {"February 29 of a common year", "2025-02-29T12:00:00Z", std::nullopt},
        {"hour 24", "2025-03-01T24:00:00Z", std::nullopt},
        {"trailing text", "2025-03-01T12:00:00Zx", std::nullopt},
        {"leading space", " 2025-03-01T12:00:00Z", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = Support::Time::parseInternetDateTime(c.text);
        // Must be an ASSERT: if a value came back where none was expected, the lines below would
        // dereference an empty optional.
        ASSERT_EQ(value.has_value(), c.expected.has_value());
        if (value) {
            EXPECT_DOUBLE_EQ(*value, *c.expected);
        }
    }
}
