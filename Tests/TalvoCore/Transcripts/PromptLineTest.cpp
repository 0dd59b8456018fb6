/*
 * Holds two ways of getting the prompt out of a transcript line against each other:
 * PromptLine::read on the raw line, and a reading through a parsed JSON document, which serves as
 * the reference. The first test pins both to written answers, the second sweeps the length at
 * which strings are cut, and the third feeds both the same randomly damaged lines. They must agree
 * on the text and also on which lines are refused.
 */
#include "TalvoCore/Json/JsonScan.h"
#include "TalvoCore/Transcripts/PromptLine.h"

#include "TranscriptFixtures.h"

#include <gtest/gtest.h>

#include <random>

using namespace TalvoCore;
using namespace TalvoCore::Transcripts;

namespace {

// The same reading from a document parsed with the strings cut alike: what
// the walk must equal.
std::optional<std::string> viaDocument(std::string_view line, std::size_t longest)
{
    std::optional<Json::Value> object = Json::parseObjectWithStringsCut(line, longest);
    // No value means the line could not be read as an object. An object that holds no user prompt
    // gives an empty string instead, and the tests tell the two apart.
    if (!object)
        return std::nullopt;
    return PromptLine::fromDocument(*object);
}

} // namespace

TEST(PromptLine, ReadsWhatTheDocumentHolds)
{
    // With repeated keys the last one wins, at the top level, in the message and in a part. A
    // second message without content therefore hides the first one's "x", and the prompt is empty.
    const struct {
        const char* name;
        std::string line;
        std::optional<std::string> prompt;
    } cases[] = {
        {"a string", Fixtures::userText("zażółć \"gęślą\"\n"), "zażółć \"gęślą\"\n"},
        {"text parts joined, others left out",
         Fixtures::userParts(Json::Value::array({{{"type", "text"}, {"text", "a"}},
                                                 {{"type", "image"}, {"text", "x"}},
                                                 {{"type", "text"}, {"text", 5}},
                                                 {{"type", "text"}, {"text", "b"}}})),
         "a b"},
        {"an array with one part not an object", Fixtures::userParts(Json::Value::array({{{"type", "text"}, {"text", "a"}}, "b"})), ""},
        {"an assistant line", R"({"type":"assistant","message":{"content":"x"}})", ""},
        {"the last of two types", R"({"type":"user","message":{"content":"x"},"type":"system"})", ""},
        {"the last of two messages", R"({"type":"user","message":{"content":"x"},"message":{"role":"user"}})", ""},
        {"a message that is no object", R"({"type":"user","message":{"content":"x"},"message":[{"content":"y"}]})", ""},
        {"the last of two contents", R"({"type":"user","message":{"content":"x","content":[{"type":"text","text":"y"}]}})", "y"},
        {"the last key of a part", R"({"type":"user","message":{"content":[{"type":"text","text":"y","type":"image"}]}})", ""},
        {"escaped key names", R"({"t\u0079pe":"user","message":{"c\u006Fntent":"\u017C\ud83d\ude00"}})", "ż😀"},
        {"a message nested elsewhere", R"({"type":"user","data":{"message":{"content":"x"}}})", ""},
        {"content as an object", R"({"type":"user","message":{"content":{"text":"x"}}})", ""},
        {"no object", R"(["type","user"])", std::nullopt},
        {"a number too large for a double", R"({"type":"user","message":{"content":"x"},"n":1e400})", std::nullopt},
        {"trailing bytes", R"({"type":"user","message":{"content":"x"}} x)", std::nullopt},
        {"a byte-order mark", "\xEF\xBB\xBF" R"({"type":"user","message":{"content":"x"}})", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit of 1,048,576 is far above these texts, so nothing is cut here and the two
        // readings can share one expected answer.
        EXPECT_EQ(PromptLine::read(c.line, 1u << 20), c.prompt);
        EXPECT_EQ(viaDocument(c.line, 1u << 20), c.prompt);
    }
}

TEST(PromptLine, CutsLongStringsAsTheDocumentReadingDoes)
{
    // Cuts fall inside two-, three- and four-byte characters, escapes and
    // surrogate pairs written as two escapes; keys are cut too.
    const std::string lines[] = {
        Fixtures::userText("zażółć gęślą jaźń"),
        Fixtures::userText("ab\u20AC\u20ACcd😀😀"),
        R"({"type":"user","message":{"content":"a\n\t\"\\\u00e9\ud83d\ude00\ud83d\ude00 koniec"}})",
        Fixtures::userParts(Json::Value::array({{{"type", "text"}, {"text", "pierwsza część"}}, {{"type", "text"}, {"text", "druga"}}})),
        R"({"type":"user","message":{"content":"x"},"a very long key":1})",
    };
    for (const std::string& line : lines) {
        // Going up one byte at a time makes the cut land inside characters too: in "zażółć" the
        // first "ż" takes the third and fourth bytes, so a limit of 3 splits it.
        for (std::size_t longest = 0; longest <= 40; ++longest) {
            SCOPED_TRACE(line + " " + std::to_string(longest));
            EXPECT_EQ(PromptLine::read(line, longest), viaDocument(line, longest));
        }
    }
}

TEST(PromptLine, AgreesWithTheDocumentReadingOnDamagedLines)
{
    const std::vector<std::string> bases = {
        Fixtures::userText("Popraw \"test\" w C:\\dir\\plik.cpp\n\tproszę 😀"),
        Fixtures::userParts(Json::Value::array({{{"type", "text"}, {"text", "a"}}, {{"type", "image"}, {"source", {{"data", "QUJD"}}}}, {{"type", "text"}, {"text", "b\u00e9"}}})),
        R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"\u0041\ud83d\ude00"}]},"n":[1.5e2,-0,true,false,null]})",
        Fixtures::toolResult("wynik"),
    };
    // JSON punctuation, pieces of numbers, literals and escapes, a raw tab, and bytes that are not
    // valid UTF-8 on their own, so that damage can reach both the syntax and the text checks.
    const std::string interesting = "{}[]\":,\\-+.eE0123456789 tfnu\x80\xC3\xED\xF0\t";
    // A fixed seed gives the same sequence on each run, so a disagreement can be reproduced.
    std::mt19937 random(2024);
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kRounds = 6000;
#else
    constexpr int kRounds = 30000;
#endif
    for (int round = 0; round < kRounds; ++round) {
        const std::string line = Fixtures::damaged(bases[random() % bases.size()], random, interesting);
        // Even rounds cut strings at 6 bytes and odd rounds leave these short lines uncut, so
        // damage is tried with and without cutting.
        const std::size_t longest = round % 2 == 0 ? 6 : 1u << 20;
        // Compared by hand rather than with EXPECT_EQ, to print the line and stop at the first
        // disagreement instead of repeating it over thousands of rounds.
        if (PromptLine::read(line, longest) != viaDocument(line, longest)) {
            ADD_FAILURE() << "disagreement on: " << line << " (" << longest << ")";
            return;
        }
    }
}
