#include "Transcripts/Interruption.h"

#include "Transcripts/TranscriptFixtures.h"

#include <gtest/gtest.h>

using namespace TalvoCore::Transcripts;
using namespace Fixtures;

namespace {

const std::string kEscRecord = userParts(Value::array({{{"type", "text"}, {"text", "[Request interrupted by user]"}}}));
const std::string kRefusedRecord = userText("[Request interrupted by user for tool use]");

} // namespace

TEST(Interruption, RecognisesOnlyTheUsersInterruptionRecord)
{
    struct Case {
        const char* name;
        std::string line;
        bool interrupted;
    };
    const Case cases[] = {
        {"Esc: a text block", kEscRecord, true},
        {"refused permission: a text content", kRefusedRecord, true},
        {"a prompt that quotes the marker later", userText("why do I see [Request interrupted by user]?"), false},
        {"a tool result holding the marker", toolResult("[Request interrupted by user]"), false},
        {"an assistant reply holding the marker",
         assistant("msg_1", "claude-sonnet-4-5", Usage{}, std::nullopt,
                   Value::array({{{"type", "text"}, {"text", "[Request interrupted by user]"}}})),
         false},
        {"a broken line", R"({"type":"user","message":{"content":"[Request interrupted by user)", false},
        {"an ordinary prompt", userText("napraw testy"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Interruption::isInterruption(c.line), c.interrupted);
    }
}

TEST(Interruption, ScansOnlyWhatWasAppendedSinceTheLastLook)
{
    TempFolder folder;
    const std::string file = folder.file("conv.jsonl");
    writeFile(file, jsonl({kEscRecord, userText("dalej")}));
    const std::uint64_t start = Interruption::currentEnd(file);
    EXPECT_FALSE(Interruption::scan(file, start).interrupted) << "an interruption before the watch does not count";

    appendFile(file, jsonl({assistant("msg_2", "claude-sonnet-4-5", Usage{})}));
    auto first = Interruption::scan(file, start);
    EXPECT_FALSE(first.interrupted);
    EXPECT_GT(first.end, start);

    appendFile(file, kRefusedRecord); // no line feed yet: Claude Code is still writing it
    auto partial = Interruption::scan(file, first.end);
    EXPECT_FALSE(partial.interrupted);
    EXPECT_EQ(partial.end, first.end);

    appendFile(file, "\n");
    EXPECT_TRUE(Interruption::scan(file, partial.end).interrupted);

    EXPECT_FALSE(Interruption::scan(folder.file("missing.jsonl"), 7).interrupted);
    EXPECT_EQ(Interruption::scan(folder.file("missing.jsonl"), 7).end, 7u);
}
