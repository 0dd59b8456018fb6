/*
 * Sends a table of small JSON documents through Json::replacingLoneSurrogates and then
 * Json::parseObject, and compares the string read back under "t" with the one expected. The repair
 * answers with new text only when it replaced something, so the caller has to fall back on its own
 * input otherwise.
 */
#include "TalvoCore/Json/Json.h"

#include <gtest/gtest.h>

using namespace TalvoCore;

// JSON.stringify writes a JavaScript string's lone surrogate as an escape,
// which the reader rejects; once replaced, the document reads with U+FFFD.
TEST(JsonLoneSurrogate, EscapesOfLoneSurrogatesBecomeReplacementCharacters)
{
    struct Case {
        const char* name;
        std::string json;
        std::optional<std::string> text; ///< the value of "t", nullopt when parsing must fail
    };
    const Case cases[] = {
        {"a lone high surrogate", R"({"t":"a\ud83db"})", "a\uFFFDb"},
        {"a lone low surrogate", R"({"t":"a\uDE00b"})", "a\uFFFDb"},
        {"a high surrogate at the end of the text", R"({"t":"a\ud83d"})", "a\uFFFD"},
        {"two high surrogates in a row", R"({"t":"\ud83d\ud83d\ude00"})", "\uFFFD😀"},
        {"a high surrogate before another escape", R"({"t":"\ud800\u0041"})", "\uFFFDA"},
        {"a valid pair is kept", R"({"t":"\ud83d\ude00"})", "😀"},
        {"an escaped backslash is no escape", R"({"t":"\\ud800","x":"\ud800"})", "\\ud800"},
        {"an escaped quote does not end the text", R"({"t":"\"\ud800\""})", "\"\uFFFD\""},
        {"a document broken otherwise stays broken", R"({"t":"\ud800",})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto repaired = Json::replacingLoneSurrogates(c.json);
        // The row with a valid pair has nothing to repair, so parsing takes the original text
        // through value_or.
        auto value = Json::parseObject(repaired.value_or(c.json));
        // Must be an assertion that stops the test, since *value is read below whenever text is
        // set.
        ASSERT_EQ(value.has_value(), c.text.has_value());
        if (c.text) {
            EXPECT_EQ(Json::string(*value, "t"), c.text);
        }
    }
    // Here the backslash before ud800 is itself escaped, so the six characters are plain text and
    // count as no surrogate.
    EXPECT_EQ(Json::replacingLoneSurrogates(R"({"t":"\ud83d\ude00 \\ud800"})"), std::nullopt)
        << "nothing to replace";
}
