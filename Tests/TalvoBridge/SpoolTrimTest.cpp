#include "TalvoBridge/SpoolTrim.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace TalvoBridge;

// One rule for the server trimming what it reads and for a hook making room
// for a new message: the older usage windows, then the oldest message of the
// session that holds most; a hook never takes a session's newest.
TEST(SpoolTrim, WhatGivesWay)
{
    struct Case {
        const char* name;
        SpoolLimits limits;
        std::vector<SpoolEntry> entries;
        std::optional<SpoolAddition> adding;
        std::optional<std::vector<std::size_t>> dropped;
    };
    const Case cases[] = {
        {"within the limits nothing goes", {3, 100}, {{"sa", 10}, {"u", 10}}, SpoolAddition {"sa", 1, 10},
         std::vector<std::size_t> {}},
        {"past the files: every older usage window, then the session holding most",
         {3, 1000}, {{"u", 1}, {"sa", 1}, {"u", 1}, {"sa", 1}, {"sb", 1}, {"sa", 1}}, std::nullopt,
         std::vector<std::size_t> {0, 1, 3}},
        {"past the bytes: the session holding most bytes", {10, 100}, {{"sa", 10}, {"sb", 60}, {"sa", 10}, {"sb", 30}},
         std::nullopt, std::vector<std::size_t> {1}},
        {"a new message: the oldest of another session holding more", {4, 1000},
         {{"sb", 1}, {"sa", 1}, {"sb", 1}, {"sb", 1}}, SpoolAddition {"sa", 1, 1}, std::vector<std::size_t> {0}},
        {"a new message: its own session's oldest when that holds most", {3, 1000}, {{"sa", 1}, {"sb", 1}, {"sa", 1}},
         SpoolAddition {"sa", 1, 1}, std::vector<std::size_t> {0}},
        {"a new usage window: the older ones", {2, 1000}, {{"u", 1}, {"sa", 1}}, SpoolAddition {"u", 1, 1},
         std::vector<std::size_t> {0}},
        {"every session holds only its newest: nothing gives way", {2, 1000}, {{"sa", 1}, {"sb", 1}},
         SpoolAddition {"sc", 1, 1}, std::nullopt},
        {"the new message alone is past the bytes", {10, 100}, {{"sb", 10}}, SpoolAddition {"sa", 1, 200}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(givingWay(c.entries, c.limits, c.adding), c.dropped);
    }
}
