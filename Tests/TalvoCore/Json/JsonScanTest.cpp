/*
 * Compares Json::parseObjectWithStringsCut, which reads an object while keeping only the start of
 * long strings, with the full reading of Json::parseObject. Both get the same lines: the shortened
 * string has to be a prefix of the whole one, and both readers have to refuse the same damaged
 * input. The limit counts bytes as written in the source line, before escapes are decoded.
 */
#include "TalvoCore/Json/JsonScan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TalvoCore;

namespace {

std::string jsonScanRepeat(std::string_view piece, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

} // namespace

TEST(JsonScan, LongStringsAreCutAtWholeCharactersAndEscapes)
{
    struct Case {
        std::string line;
        std::string key;
        std::string kept;
    };
    // Strings longer than 8 bytes as written keep what fits in 8.
    const std::vector<Case> cases = {
        {R"({"a":"abcdefghijk"})", "a", "abcdefgh"},
        {R"({"a":"abcdefgh"})", "a", "abcdefgh"},
        {R"({"a":"abcdefg\u0105xyz"})", "a", "abcdefg"},
        {R"({"a":"ab\ud83d\ude00cdefgh"})", "a", "ab"},
        {R"({"a":"ab\ud83d\ude00"})", "a", "ab"},
        {R"({"a":"abcdefg\nxyz"})", "a", "abcdefg"},
        {R"({"a":"abcdef\\\\xyz"})", "a", "abcdef\\"},
        {"{\"a\":\"abcdefgż\"}", "a", "abcdefg"},
        {"{\"a\":\"abcdef😀x\"}", "a", "abcdef"},
        {R"({"long key over eight":1,"b":"x"})", "b", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::optional<Json::Value> whole = Json::parseObject(c.line);
        ASSERT_TRUE(whole);
        std::optional<Json::Value> cut = Json::parseObjectWithStringsCut(c.line, 8);
        ASSERT_TRUE(cut);
        EXPECT_EQ(Json::string(*cut, c.key), c.kept);
        EXPECT_TRUE(Json::string(*whole, c.key)->starts_with(c.kept));
        // With room for every string the two readings are one.
        EXPECT_EQ(Json::parseObjectWithStringsCut(c.line, 1000), whole);
    }
    // Keys are shortened by the same limit, so the value is found under the first 8 bytes of its
    // key.
    std::optional<Json::Value> keys = Json::parseObjectWithStringsCut(R"({"long key over eight":1})", 8);
    ASSERT_TRUE(keys);
    EXPECT_TRUE(keys->contains("long key"));
}

TEST(JsonScan, WhatIsCutAwayIsStillChecked)
{
    // At 40 bytes the tail pushes damage inside the string well past the limit of 8, where a
    // reader that merely skipped ahead would miss it.
    const std::string tail = jsonScanRepeat("x", 40);
    // Each line is damaged after the first 8 bytes of its long string, or
    // outside the strings altogether.
    const std::vector<std::string> damaged = {
        "{\"a\":\"" + tail + "\x01" + "\"}",
        "{\"a\":\"" + tail + "\\q\"}",
        "{\"a\":\"" + tail + "\\ud800x\"}",
        "{\"a\":\"" + tail + "\\udc00\"}",
        "{\"a\":\"" + tail + "\\u12\"}",
        "{\"a\":\"" + tail + "\xC3" + "\"}",
        "{\"a\":\"" + tail + "\xED\xA0\x80" + "\"}",
        "{\"a\":\"" + tail + "\"}" + std::string(1, '\0') + "x",
        "{\"a\":\"" + tail + "\"} x",
        "{\"a\":\"" + tail + "\",}",
        "{\"a\":\"" + tail,
        "[\"" + tail + "\"]",
        "{\"" + tail + "\":}",
    };
    for (const std::string& line : damaged) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(Json::parseObject(line));
        EXPECT_FALSE(Json::parseObjectWithStringsCut(line, 8));
    }
}

TEST(JsonScan, AMegabytePromptLeavesTheDocumentSmall)
{
    // One piece is 32 bytes as written and 29 once its three escapes are decoded. A limit of 4096
    // holds 128 pieces, which decode to 3712 bytes, between the two bounds checked below.
    const std::string prompt = jsonScanRepeat("zażółć \\\"gęślą\\\" jaźń\\n", 100000);
    const std::string line = R"({"type":"user","message":{"role":"user","content":")" + prompt + R"("}})";
    std::optional<Json::Value> cut = Json::parseObjectWithStringsCut(line, 4096);
    ASSERT_TRUE(cut);
    const std::string& kept = (*cut)["message"]["content"].get_ref<const std::string&>();
    EXPECT_LE(kept.size(), 4096u);
    EXPECT_GT(kept.size(), 3000u);
    const std::string whole = Json::parseObject(line).value()["message"]["content"].get<std::string>();
    EXPECT_EQ(whole.substr(0, kept.size()), kept);
}
