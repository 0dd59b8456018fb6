/*
 * Checks the set against std::set through a long random run of inserts and erases, then checks
 * that building it from a list sorts the ids and drops repeats. Iteration order matters
 * throughout, since the contents are compared as lists.
 */
#include "TalvoCore/Support/UuidSet.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

using TalvoCore::Support::Uuid;
using TalvoCore::Support::UuidSet;

namespace {

Uuid idOf(std::uint8_t first, std::uint8_t last = 0)
{
    Uuid id;
    id.bytes[0] = first;
    id.bytes[15] = last;
    return id;
}

std::vector<Uuid> listOf(const UuidSet& set)
{
    return {set.begin(), set.end()};
}

} // namespace

TEST(UuidSet, HoldsWhatATreeSetWouldThroughInsertsAndErasesInAnyOrder)
{
    // A fixed seed lets a failure at a given step be repeated with the same build.
    std::mt19937 random(7);
    UuidSet set;
    std::set<Uuid> model;
    for (int step = 0; step < 4000; ++step) {
        // Few distinct ids, so that inserts meet ids already there and erases hit.
        const Uuid id = idOf(static_cast<std::uint8_t>(random() % 40), static_cast<std::uint8_t>(random() % 3));
        // About one step in three erases. With 40 times 3, or 120, possible ids, both calls often
        // meet the case where nothing changes, and their results must say so.
        if (random() % 3 == 0)
            ASSERT_EQ(set.erase(id), model.erase(id)) << step;
        else
            ASSERT_EQ(set.insert(id), model.insert(id).second) << step;
        // Comparing whole lists after each step catches a misplaced id at once, not only a missing
        // one.
        ASSERT_EQ(listOf(set), std::vector<Uuid>(model.begin(), model.end())) << step;
        ASSERT_EQ(set.count(id), model.count(id));
    }
}

TEST(UuidSet, AListInAnyOrderIsSortedAndItsRepeatsDropped)
{
    // Byte 0 decides first and byte 15 last, so a < b < c: b and c share byte 0 and differ in byte
    // 15.
    const Uuid a = idOf(1), b = idOf(2), c = idOf(2, 1);
    struct Case {
        const char* name;
        std::vector<Uuid> given;
    };
    for (const Case& item : {Case{"sorted", {a, b, c}}, Case{"reversed", {c, b, a}}, Case{"repeated", {b, a, c, b, a}},
                             Case{"repeated in order", {a, a, b, c, c}}}) {
        SCOPED_TRACE(item.name);
        const UuidSet set(item.given);
        EXPECT_EQ(listOf(set), (std::vector<Uuid>{a, b, c}));
        EXPECT_EQ(set, (UuidSet{c, a, b}));
        EXPECT_TRUE(set.contains(c));
        // This id sorts after every member, so the search runs to the end of the set.
        EXPECT_FALSE(set.contains(idOf(3)));
    }
    EXPECT_TRUE(UuidSet(std::vector<Uuid>{}).empty());
}
