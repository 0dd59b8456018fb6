/*
 * Covers the text form of ids, the marks of random ones, and their order. Parsing takes either
 * letter case while text() gives upper case, and that fixed case is what lets the texts sort
 * exactly as the bytes do.
 */
#include "TalvoCore/Support/Uuid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

using TalvoCore::Support::Uuid;

TEST(Uuid, TextIsUpperCaseAndReadsEitherCase)
{
    auto uuid = Uuid::parse("120bac0a-1623-40ba-8835-33da3ce021e9");
    ASSERT_TRUE(uuid);
    EXPECT_EQ(uuid->text(), "120BAC0A-1623-40BA-8835-33DA3CE021E9");
    EXPECT_EQ(Uuid::parse(uuid->text()), uuid);
}

TEST(Uuid, RejectsEveryOtherShape)
{
    // The right length is 36. Some rows are too short or too long; others have 36 characters but a
    // misplaced dash, a letter beyond F, a plus sign for a dash, or a dash where a digit belongs.
    const char* bad[] = {
        "",
        "120bac0a162340ba883533da3ce021e9",
        "120bac0a-1623-40ba-8835-33da3ce021e",
        "120bac0a-1623-40ba-8835-33da3ce021e9a",
        "120bac0a1-623-40ba-8835-33da3ce021e9",
        "120bac0g-1623-40ba-8835-33da3ce021e9",
        "{120bac0a-1623-40ba-8835-33da3ce021e}",
        "120bac0a-1623-40ba-8835+33da3ce021e9",
        "120bac0a-1623-40ba-8835-33da3ce021eZ",
        "120bac0a-1623-40ba-8835-33da3ce021-9",
        "-20bac0a-1623-40ba-8835-33da3ce021e9",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Uuid::parse(text));
    }
}

TEST(Uuid, RandomIsVersionFourAndDistinct)
{
    std::set<Uuid> seen;
    for (int i = 0; i < 100; ++i) {
        Uuid uuid = Uuid::random();
        // Index 14 opens the third group (8 + 1 + 4 + 1) and holds the version digit.
        EXPECT_EQ(uuid.text()[14], '4');
        // Index 19 opens the fourth group; its top two bits are fixed at 10, which leaves the
        // digits 8, 9, A and B.
        EXPECT_NE(std::string("89AB").find(uuid.text()[19]), std::string::npos);
        seen.insert(uuid);
    }
    // The set merges equal ids, so a size of 100 means that none came twice.
    EXPECT_EQ(seen.size(), 100u);
}

// Sets and maps of ids keep them in the order of their bytes (and texts).
TEST(Uuid, OrderIsTheOrderOfTheBytes)
{
    std::vector<Uuid> ids = {Uuid{}};
    // Each byte position gets its turn. 0x80 and 0xFF stand beside 1 because a comparison of
    // signed bytes would sort them below it.
    for (std::size_t at = 0; at < 16; ++at)
        for (std::uint8_t value : {std::uint8_t{1}, std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
            Uuid id;
            id.bytes[at] = value;
            ids.push_back(id);
            // Puts a second value at the mirrored position: with `at` 0 and value 1, byte 0 is 1
            // and byte 15 is 0x7E. A comparison that weighed the later byte first would order such
            // ids wrongly.
            id.bytes[15 - at] = static_cast<std::uint8_t>(value ^ 0x7F);
            ids.push_back(id);
        }
    for (int i = 0; i < 50; ++i)
        ids.push_back(Uuid::random());
    // Pairs include each id with itself, so equal ids are tested too, where neither may be less.
    for (const Uuid& a : ids)
        for (const Uuid& b : ids) {
            const bool less = std::lexicographical_compare(a.bytes.begin(), a.bytes.end(), b.bytes.begin(), b.bytes.end());
            EXPECT_EQ(a < b, less) << a.text() << " " << b.text();
            EXPECT_EQ(a == b, a.bytes == b.bytes) << a.text() << " " << b.text();
            // Holds because dashes stand at fixed places and '0' to '9' come before 'A' to 'F' in
            // ASCII.
            EXPECT_EQ(a < b, a.text() < b.text()) << "the texts sort alike";
        }
}
