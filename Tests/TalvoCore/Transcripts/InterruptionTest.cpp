/*
 * Checks how a transcript line is recognised as the user's interruption and how a growing
 * transcript is scanned for one. The first test judges single lines, where the marker's place in
 * the record decides. The second follows one temporary file as it grows: the end offset that one
 * scan returns is the start of the next, so a record is looked at again until it is complete.
 */
#include "TalvoCore/Transcripts/Interruption.h"

#include "Transcripts/TranscriptFixtures.h"

#include <gtest/gtest.h>

namespace {

namespace Interruption = TalvoCore::Transcripts::Interruption;

const std::string kEscRecord =
    Fixtures::userParts(Fixtures::Value::array({{{"type", "text"}, {"text", "[Request interrupted by user]"}}}));
const std::string kRefusedRecord = Fixtures::userText("[Request interrupted by user for tool use]");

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
        {"a prompt that quotes the marker later", Fixtures::userText("why do I see [Request interrupted by user]?"), false},
        {"a tool result holding the marker", Fixtures::toolResult("[Request interrupted by user]"), false},
        {"an assistant reply holding the marker",
         Fixtures::assistant("msg_1", "claude-sonnet-4-5", Fixtures::Usage{}, std::nullopt,
                   Fixtures::Value::array({{{"type", "text"}, {"text", "[Request interrupted by user]"}}})),
         false},
        {"a broken line", R"({"type":"user","message":{"content":"[Request interrupted by user)", false},
        {"an ordinary prompt", Fixtures::userText("napraw testy"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Interruption::isInterruption(c.line), c.interrupted);
    }
}

TEST(Interruption, ScansOnlyWhatWasAppendedSinceTheLastLook)
{
    Fixtures::TempFolder folder;
    const std::string file = folder.file("conv.jsonl");
    Fixtures::writeFile(file, Fixtures::jsonl({kEscRecord, Fixtures::userText("dalej")}));
    // Taken when the interruption is already in the file, so this offset divides old records from
    // those a scan may report.
    const std::uint64_t start = Interruption::currentEnd(file);
    EXPECT_FALSE(Interruption::scan(file, start).interrupted) << "an interruption before the watch does not count";

    Fixtures::appendFile(file, Fixtures::jsonl({Fixtures::assistant("msg_2", "claude-sonnet-4-5", Fixtures::Usage{})}));
    auto first = Interruption::scan(file, start);
    EXPECT_FALSE(first.interrupted);
    EXPECT_GT(first.end, start);

    Fixtures::appendFile(file, kRefusedRecord); // no line feed yet: Claude Code is still writing it
    // The record lacks its line feed, so the scan reports nothing and leaves the end where it was.
    // Had the end moved, the next scan would start past the record and miss it.
    auto partial = Interruption::scan(file, first.end);
    EXPECT_FALSE(partial.interrupted);
    EXPECT_EQ(partial.end, first.end);

    Fixtures::appendFile(file, "\n");
    EXPECT_TRUE(Interruption::scan(file, partial.end).interrupted);

    EXPECT_FALSE(Interruption::scan(folder.file("missing.jsonl"), 7).interrupted);
    // A missing file gives back the offset that was passed in, here 7, so the caller's position is
    // not lost.
    EXPECT_EQ(Interruption::scan(folder.file("missing.jsonl"), 7).end, 7u);
}
