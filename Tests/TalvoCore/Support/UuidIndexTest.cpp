/*
 * Compares the id-to-place table with a std::map while it grows, then checks that equality depends
 * on the stored pairs and not on how a table was filled. Both parts use ids that are nearly alike,
 * which puts the hash under strain.
 */
#include "TalvoCore/Support/UuidIndex.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using TalvoCore::Support::Uuid;
using TalvoCore::Support::UuidIndex;

namespace {

// Ids whose words differ in one byte only, the nil id among them: the
// table's hash must still tell them apart.
std::vector<Uuid> nearIDs(std::size_t count)
{
    std::vector<Uuid> ids(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The index is spread over two bytes, so ids stay distinct up to 65536: i = 300 gives 0x2C
        // in byte 15 and 1 in byte 7.
        ids[i].bytes[15] = static_cast<std::uint8_t>(i);
        ids[i].bytes[7] = static_cast<std::uint8_t>(i >> 8);
    }
    return ids;
}

} // namespace

TEST(UuidIndex, FindsEachIdAtItsFirstPlaceThroughEveryGrowth)
{
    std::vector<Uuid> ids = nearIDs(3000);
    for (int i = 0; i < 3000; ++i)
        ids.push_back(Uuid::random());
    UuidIndex index;
    std::map<Uuid, std::size_t> expected;
    for (std::size_t place = 0; place < ids.size(); ++place) {
        // Every third id comes again later with another place, which it must not take.
        const Uuid& id = ids[place % 3 == 2 && place > 300 ? place - 299 : place];
        // std::map::emplace keeps the first value too, so it serves as the model. Place 302 takes
        // ids[3], already stored at place 3, so both calls must return false.
        const bool isNew = expected.emplace(id, place).second;
        EXPECT_EQ(index.emplace(id, place), isNew) << place;
        // Looking up every known id at each step would be quadratic, so the full check runs at
        // every 997th place and at the last.
        if (place % 997 == 0 || place + 1 == ids.size()) {
            for (const auto& [known, at] : expected)
                ASSERT_EQ(index.find(known), at) << known.text();
        }
    }
    EXPECT_EQ(index.size(), expected.size());
    EXPECT_EQ(index.find(Uuid::random()), std::nullopt);
    // ids[0] is the nil id, which a table holding nothing must not report as found.
    EXPECT_EQ(UuidIndex().find(ids[0]), std::nullopt);
}

TEST(UuidIndex, TablesGrownApartAreEqualWhenTheyHoldTheSamePlaces)
{
    const std::vector<Uuid> ids = nearIDs(500);
    UuidIndex grown;
    UuidIndex reserved;
    reserved.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        grown.emplace(ids[i], i);
        // Filled from the back, 499 down to 0, with the same place for each id as in `grown`.
        reserved.emplace(ids[ids.size() - 1 - i], ids.size() - 1 - i);
    }
    EXPECT_EQ(grown, reserved);
    UuidIndex moved;
    // Same ids and same size; only ids[250] differs, with place 251 instead of 250.
    for (std::size_t i = 0; i < ids.size(); ++i)
        moved.emplace(ids[i], i == 250 ? 251 : i);
    EXPECT_NE(grown, moved);
    UuidIndex fewer;
    for (std::size_t i = 0; i + 1 < ids.size(); ++i)
        fewer.emplace(ids[i], i);
    EXPECT_NE(grown, fewer);
    // Tested both ways round, because a comparison that only walked the left table's entries would
    // accept a subset.
    EXPECT_NE(fewer, grown);
}
