/*
 * Checks the Json helpers on small documents, from parsing through typed reading to writing. The
 * require and optional readers throw Json::DecodeError on a value of the wrong type, while
 * Json::string and Json::integer give nullopt for it. The parsers differ likewise: parse and
 * parseObject return an empty result on bad input, parseOrThrow throws.
 */
#include "TalvoCore/Json/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace TalvoCore;

TEST(Json, StrictReadersRejectMissingAndIllTyped)
{
    auto value = Json::parse(R"({"s":"x","b":true,"i":3,"f":1.5,"one":1.0,"n":null,"num01":1})").value();
    EXPECT_EQ(Json::requireString(value, "s"), "x");
    EXPECT_TRUE(Json::requireBool(value, "b"));
    EXPECT_EQ(Json::requireInt(value, "i"), 3);
    EXPECT_DOUBLE_EQ(Json::requireNumber(value, "f"), 1.5);
    // The conversion goes one way: an integer is accepted as a number, but 1.0 is refused as an
    // integer below.
    EXPECT_DOUBLE_EQ(Json::requireNumber(value, "i"), 3.0);

    EXPECT_THROW(Json::requireString(value, "missing"), Json::DecodeError);
    EXPECT_THROW(Json::requireString(value, "n"), Json::DecodeError);
    EXPECT_THROW(Json::requireBool(value, "num01"), Json::DecodeError) << "0/1 is not a boolean";
    EXPECT_THROW(Json::requireInt(value, "one"), Json::DecodeError) << "1.0 is not an integer";
    EXPECT_THROW(Json::requireInt(value, "f"), Json::DecodeError);

    EXPECT_EQ(Json::optionalString(value, "missing"), std::nullopt);
    // Null counts as absent for an optional string, though requireString throws on it; a value of
    // another type still throws.
    EXPECT_EQ(Json::optionalString(value, "n"), std::nullopt);
    EXPECT_THROW(Json::optionalString(value, "i"), Json::DecodeError);
}

TEST(Json, TolerantReadersTreatWrongTypesAsAbsent)
{
    // A fraction is cut toward zero, so -2.7 reads as -2. Both 1e300 and 18446744073709551615 lie
    // above the largest signed 64-bit integer and read as absent.
    auto value = Json::parse(R"({"s":5,"big":1e300,"neg":-2.7,"u":18446744073709551615})").value();
    EXPECT_EQ(Json::string(value, "s"), std::nullopt);
    EXPECT_EQ(Json::integer(value, "big"), std::nullopt);
    EXPECT_EQ(Json::integer(value, "neg"), -2);
    EXPECT_EQ(Json::integer(value, "u"), std::nullopt);
    EXPECT_EQ(Json::string(Json::Value::array(), "s"), std::nullopt);
}

TEST(Json, ParseRejectsGarbageAndParseObjectWantsAnObject)
{
    EXPECT_FALSE(Json::parse("{").has_value());
    EXPECT_TRUE(Json::parse("3").has_value());
    EXPECT_FALSE(Json::parseObject("3").has_value());
    EXPECT_FALSE(Json::parse("{\"a\":1} // comment").has_value());
    EXPECT_THROW(Json::parseOrThrow("[1,"), Json::DecodeError);
}

TEST(Json, WritersSortKeysAndNeverFailOnInvalidUtf8)
{
    // The byte 0xFF cannot occur in UTF-8, so the writer puts U+FFFD, the bytes EF BF BD, in its
    // place.
    Json::Value value = {{"b", 1}, {"a", std::string("x\xff" "y")}};
    EXPECT_EQ(Json::compact(value), "{\"a\":\"x\xEF\xBF\xBDy\",\"b\":1}");
    EXPECT_EQ(Json::pretty(Json::Value{{"z", true}, {"a", "/"}}), "{\n  \"a\": \"/\",\n  \"z\": true\n}\n");
}
