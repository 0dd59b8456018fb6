/*
 * Usage reports for a five-hour and a seven-day window are merged, aged and turned into text, and
 * these tests pin the limits of each step. UsageInfo values are never changed in place: merged and
 * current return new ones, which are compared as a whole or field by field. Times are Unix seconds
 * passed in by the tests, and the calendar is given explicitly, so no result depends on the
 * machine's clock or zone. Many cases sit right at a boundary or use NaN, infinity or huge
 * numbers.
 */
#include "TalvoCore/Claude/UsageFormat.h"
#include "TalvoCore/Claude/UsageInfo.h"
#include "TalvoCore/Claude/UsageLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace TalvoCore::Claude;

namespace {

constexpr double T = 1797255000; // 2026-12-14 13:30 UTC

UsageWindow window(double used, std::optional<double> resetsAt)
{
    return UsageWindow{used, resetsAt};
}

// An empty optional means that the report had no such window, which is different from a window
// without a reset time.
struct MergeCase {
    const char* name;
    std::optional<UsageWindow> held;
    std::optional<UsageWindow> incoming;
    std::optional<UsageWindow> expected;
};

// The reset times decide, not the percentages. Against a held reset at T, an incoming T - 61 is
// dropped while T - 60 is accepted, so a difference of exactly 60 seconds still replaces. The
// comparison needs both reset times: if either window lacks one, the incoming window wins.
TEST(UsageInfoTest, MergingEachWindowByTheSixtySecondRule)
{
    const MergeCase cases[] = {
        {"61 s earlier is an old report", window(40, T), window(30, T - 61), window(40, T)},
        {"60 s earlier replaces", window(40, T), window(30, T - 60), window(30, T - 60)},
        {"later replaces", window(40, T), window(5, T + 18000), window(5, T + 18000)},
        {"without reset time replaces, losing the held one", window(40, T), window(41, std::nullopt),
         window(41, std::nullopt)},
        {"held without reset time is always replaced", window(40, std::nullopt), window(1, T - 100000),
         window(1, T - 100000)},
        {"a missing window keeps the held one", window(40, T), std::nullopt, window(40, T)},
        {"a missing window keeps none", std::nullopt, std::nullopt, std::nullopt},
        {"a first window is taken", std::nullopt, window(3, T), window(3, T)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same window fills both slots, so one table checks that the five-hour and seven-day
        // windows follow the same rule.
        const UsageInfo held{c.held, c.held, 100};
        const UsageInfo merged = held.merged(c.incoming, c.incoming, 200);
        EXPECT_EQ(merged.fiveHour, c.expected);
        EXPECT_EQ(merged.sevenDay, c.expected);
        EXPECT_EQ(held, (UsageInfo{c.held, c.held, 100})) << "the receiver stays as it was";
    }
}

// The time of receipt becomes the later of the two: 500 held and 400 incoming stay 500, while 600
// moves it on even when the report brings no window.
TEST(UsageInfoTest, WindowsAreMergedSeparatelyAndReceivedAtNeverMovesBack)
{
    const UsageInfo held{window(40, T), window(70, T + 86400), 500};
    const UsageInfo onlySevenDay = held.merged(std::nullopt, window(71, T + 86400), 400);
    EXPECT_EQ(onlySevenDay.fiveHour, window(40, T));
    EXPECT_EQ(onlySevenDay.sevenDay, window(71, T + 86400)) << "an older message time still merges its windows";
    EXPECT_EQ(onlySevenDay.receivedAt, 500);
    EXPECT_EQ(held.merged(std::nullopt, std::nullopt, 600).receivedAt, 600);
}

// The moment of the reset already belongs to the new period. At T - 1 the window still reads 40,
// and at T it becomes 0 with no reset time, because the next one is not known yet.
TEST(UsageInfoTest, CurrentValueAtAMoment)
{
    const UsageInfo usage{window(40, T), window(70, std::nullopt), 5};
    EXPECT_EQ(usage.current(T - 1), usage) << "one second before the reset nothing changes";
    const UsageInfo atReset = usage.current(T);
    EXPECT_EQ(atReset.fiveHour, window(0, std::nullopt));
    EXPECT_EQ(atReset.sevenDay, window(70, std::nullopt)) << "no reset time: never expires";
    // Ageing is not a new report, so the time of receipt stays and the staleness note can still be
    // worked out from it.
    EXPECT_EQ(atReset.receivedAt, 5);
    EXPECT_EQ(usage.current(T + 3600).fiveHour, window(0, std::nullopt));
}

// Each threshold belongs to the higher level, and the value is not rounded first: 79.99 is still
// Normal although a rounded label would read 80%. NaN counts as Normal, and there is no upper
// limit.
TEST(UsageLevelTest, Thresholds)
{
    const std::pair<double, UsageLevel> cases[] = {
        {0, UsageLevel::Normal},       {79.99, UsageLevel::Normal},  {80, UsageLevel::Warning},
        {94.99, UsageLevel::Warning},  {95, UsageLevel::Critical},   {250, UsageLevel::Critical},
        {std::nan(""), UsageLevel::Normal}, {-5, UsageLevel::Normal},
    };
    for (const auto& [percentage, level] : cases) {
        SCOPED_TRACE(percentage);
        EXPECT_EQ(usageLevelOf(percentage), level);
    }
}

// Halves are rounded away from zero, so 0.5 gives 1 and -0.5 gives -1. Values beyond a signed
// 64-bit integer are held at its ends, since converting them directly is undefined in C++. NaN has
// no such end and gives 0.
TEST(UsageFormatTest, Percent)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, const char*> cases[] = {
        {79.5, "80%"},   {0.4, "0%"},  {100, "100%"}, {0.5, "1%"},  {-0.5, "-1%"}, {12.49, "12%"},
        {std::nan(""), "0%"}, {inf, "9223372036854775807%"}, {-inf, "-9223372036854775808%"},
        {1e300, "9223372036854775807%"},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(UsageFormat::percent(value), text);
    }
}

// The five-hour part shows a time alone, while the seven-day part adds the weekday, taken in the
// calendar's zone: the same instant is Monday in Warsaw and Sunday in UTC. The first part present
// starts with a capital.
TEST(UsageFormatTest, ResetLineInAPinnedZone)
{
    const UsageCalendar warsaw{"Europe/Warsaw"};
    const double fiveHourReset = 1797255000;  // Monday 2026-12-14 14:30 in Warsaw (CET)
    const double sevenDayReset = 1797581100;  // Friday 2026-12-18 09:05 in Warsaw
    const double summerSunday = 1783292340;   // Sunday 22:59 UTC = Monday 00:59 in Warsaw (CEST)
    struct Case {
        const char* name;
        UsageInfo usage;
        UsageCalendar calendar;
        const char* line;
    };
    const Case cases[] = {
        {"both windows", {window(10, fiveHourReset), window(20, sevenDayReset), 0}, warsaw,
         "Reset o 14:30 · tydzień: pt. 09:05"},
        {"seven-day window alone starts with a capital", {std::nullopt, window(20, sevenDayReset), 0}, warsaw,
         "Tydzień: pt. 09:05"},
        {"summer time moves the weekday", {std::nullopt, window(20, summerSunday), 0}, warsaw, "Tydzień: pon. 00:59"},
        {"the same instant in UTC", {std::nullopt, window(20, summerSunday), 0}, UsageCalendar{"UTC"},
         "Tydzień: niedz. 22:59"},
        {"no reset times give nothing", {window(10, std::nullopt), window(20, std::nullopt), 0}, warsaw, ""},
        {"no windows give nothing", {}, warsaw, ""},
        {"an infinite reset time is left out", {window(1, std::numeric_limits<double>::infinity()), std::nullopt, 0},
         warsaw, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UsageFormat::resetLine(c.usage, 0, c.calendar), c.line);
    }
}

TEST(UsageFormatTest, ResetLineOfAHugeResetTimeDoesNotCrash)
{
    const UsageInfo usage{window(1, 1e300), std::nullopt, 0};
    const std::string line = UsageFormat::resetLine(usage, 0, UsageCalendar{"UTC"});
    // Unlike infinity, 1e300 is finite, so either outcome is accepted: no line, or one with the
    // usual beginning. The rfind call with position 0 tests only for that prefix.
    EXPECT_TRUE(line.empty() || line.rfind("Reset o ", 0) == 0) << line;
}

// The note starts at exactly 10 minutes and cuts rather than rounds: 59 min 59 s gives 59 min, and
// 119 minutes give 1 h. A report from the future gives no note. For infinity the minutes are held
// at 9223372036854775807 and then divided by 60, which gives the long number of hours.
TEST(UsageFormatTest, StaleNote)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, std::optional<std::string>> cases[] = {
        {9 * 60 + 59, std::nullopt},
        {10 * 60, "sprzed 10 min"},
        {59 * 60 + 59, "sprzed 59 min"},
        {60 * 60, "sprzed 1 h"},
        {119 * 60, "sprzed 1 h"},
        {120 * 60, "sprzed 2 h"},
        {-3600, std::nullopt},
        {std::nan(""), std::nullopt},
        {inf, "sprzed 153722867280912930 h"},
    };
    for (const auto& [elapsed, note] : cases) {
        SCOPED_TRACE(elapsed);
        // The usage has no windows, so the note has to come from the time of receipt alone.
        const UsageInfo usage{std::nullopt, std::nullopt, 1000};
        EXPECT_EQ(UsageFormat::staleNote(usage, 1000 + elapsed), note);
    }
}

} // namespace
