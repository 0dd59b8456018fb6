#include "TalvoCore/Support/Uuid.h"

#include <gtest/gtest.h>

#include <set>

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
    const char* bad[] = {
        "",
        "120bac0a162340ba883533da3ce021e9",
        "120bac0a-1623-40ba-8835-33da3ce021e",
        "120bac0a-1623-40ba-8835-33da3ce021e9a",
        "120bac0a1-623-40ba-8835-33da3ce021e9",
        "120bac0g-1623-40ba-8835-33da3ce021e9",
        "{120bac0a-1623-40ba-8835-33da3ce021e}",
        "120bac0a-1623-40ba-8835+33da3ce021e9",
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
        EXPECT_EQ(uuid.text()[14], '4');
        EXPECT_NE(std::string("89AB").find(uuid.text()[19]), std::string::npos);
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 100u);
}
