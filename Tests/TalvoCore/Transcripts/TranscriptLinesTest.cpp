// Hostile files among transcripts: what both transcript readers (the cost
// reader and the search index) do with a FIFO, a link to a device, a line
// too long to buffer, a NUL byte after a line's object and a huge prompt.

#include "TalvoCore/Costs/ConversationCost.h"
#include "TalvoCore/Text/Unicode.h"
#include "TalvoCore/Transcripts/ConversationIndex.h"
#include "TalvoCore/Transcripts/TranscriptLines.h"

#include "TranscriptFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace TalvoCore;
using namespace TalvoCore::Transcripts;
using Costs::ConversationCost;
using Fixtures::assistant;
namespace Index = TalvoCore::Transcripts::ConversationIndex;

namespace {

constexpr std::size_t kLongestLine = 64u << 20;
const std::string kModel = "claude-opus-4-6";

// An assistant line of exactly `size` bytes (without its line feed), padded
// by hand: building 64 MiB through a JSON document is slow in a debug build.
std::string assistantOfSize(const std::string& id, std::int64_t output, std::size_t size)
{
    const std::string head = R"({"type":"assistant","pad":")";
    const std::string tail = R"(","message":{"id":")" + id + R"(","model":")" + kModel
        + R"(","usage":{"output_tokens":)" + std::to_string(output) + "}}}";
    return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}

} // namespace

TEST(TranscriptReaders, ReadRegularFilesOnly)
{
    Fixtures::TempFolder folder;
    const std::string root = folder / "projects";
    const std::string project = root + "/-home-u-proj";
    Files::createDirectories(project);
    const std::string fifo = project + "/x.jsonl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = project + "/z.jsonl";
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    Fixtures::writeFile(project + "/ok.jsonl", Fixtures::jsonl({Fixtures::userText("zwykła rozmowa")}));

    // Run in the background: a reader that blocks on the FIFO must not hang the test.
    auto readers = std::async(std::launch::async, [&] {
        EXPECT_FALSE(ConversationCost::read(fifo));
        EXPECT_FALSE(ConversationCost::read(zero));
        EXPECT_FALSE(Index::read(fifo, 0, 0));
        EXPECT_FALSE(Index::read(zero, 0, 0));
        return Index::refresh({}, root);
    });
    if (readers.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        int unblock = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); // lets a blocked open return
        ADD_FAILURE() << "a reader hung on a FIFO or a device";
        readers.wait();
        ::close(unblock);
        return;
    }
    const std::vector<IndexedConversation> entries = readers.get();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].title, "zwykła rozmowa");
}

TEST(TranscriptReaders, SkipALineLongerThan64MiB)
{
    Fixtures::TempFolder folder;
    const std::string file = folder / "long.jsonl";
    // One byte over the longest line, then ordinary lines.
    const std::string text = assistantOfSize("too-long", 10, kLongestLine + 1) + "\n" + assistant("after", kModel, {0, 100, 0, 0})
        + "\n" + Fixtures::userText("po bardzo długiej linii") + "\n";
    Fixtures::writeFile(file, text);

    const auto cost = ConversationCost::read(file);
    ASSERT_TRUE(cost);
    EXPECT_EQ(cost->byModel.at(kModel).output, 100) << "the line over 64 MiB is skipped";

    std::size_t lines = 0;
    const TranscriptLines reading = TranscriptLines::read(file, nullptr, [&](std::string_view, bool complete) {
        EXPECT_TRUE(complete);
        ++lines;
        return true;
    });
    EXPECT_EQ(lines, 2u);
    EXPECT_EQ(reading.completeEnd, text.size()) << "the skipped line is passed over, not read again";

    const auto entry = Index::read(file, 0, static_cast<std::int64_t>(text.size()));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->prompts, std::vector<std::string>{"po bardzo długiej linii"});

    // A file of zeros without a single line feed reads as nothing, in bounded memory.
    const std::string zeros = folder.write("zeros.jsonl", "");
    ASSERT_EQ(::truncate(zeros.c_str(), static_cast<off_t>(kLongestLine) + 5), 0);
    const auto nothing = ConversationCost::read(zeros);
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->byModel.empty());
}

TEST(TranscriptReaders, ALineWithANulByteAfterItsObjectIsNotRead)
{
    Fixtures::TempFolder folder;
    const std::string file = folder / "nul.jsonl";
    const std::string nul(1, '\0');
    const std::string text = assistant("a", kModel, {0, 5, 0, 0}) + nul + "junk\n"
        + Fixtures::userText("prośba z NUL") + nul + "\n" + assistant("b", kModel, {0, 7, 0, 0}) + "\n"
        + Fixtures::userText("czysta prośba") + "\n";
    Fixtures::writeFile(file, text);
    const auto cost = ConversationCost::read(file);
    ASSERT_TRUE(cost);
    EXPECT_EQ(cost->byModel.at(kModel).output, 7);
    const auto entry = Index::read(file, 0, static_cast<std::int64_t>(text.size()));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->prompts, std::vector<std::string>{"czysta prośba"});
}

TEST(TranscriptReaders, AHugePromptIsCutBeforeItIsConverted)
{
    Fixtures::TempFolder folder;
    const std::string huge = "\n  \t" + std::string(8u << 20, 'x');
    const std::string file = folder / "huge.jsonl";
    const std::string text = Fixtures::jsonl({Fixtures::userText(huge)});
    Fixtures::writeFile(file, text);
    const auto entry = Index::read(file, 0, static_cast<std::int64_t>(text.size()));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->prompts, std::vector<std::string>{std::string(Index::kPromptCharacters, 'x')});
}

TEST(TrimmedPrefixCharacters, EqualsTrimmingThenCutting)
{
    // Cases around the window the cut decodes (4,800 bytes for 600 characters).
    struct Case {
        const char* name;
        std::string text;
    };
    const std::string e = "e\xCC\x81"; // e + combining acute: one character of three bytes
    auto times = [](const std::string& piece, int count) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += piece;
        return out;
    };
    const Case cases[] = {
        {"short text", "  krótki tekst \n"},
        {"only white space", " \n\t\u3000 "},
        {"long text", "\n\n" + std::string(100000, 'a')},
        {"white space after the cut and nothing else", std::string(600, 'a') + std::string(10000, ' ')},
        {"white space reaching into the cut", std::string(300, 'a') + std::string(20000, ' ')},
        {"white space then text after the cut", std::string(599, 'a') + std::string(9000, ' ') + "b"},
        {"combining marks across the window", times(e, 3000)},
        {"one character of thousands of marks", "a" + times("\xCC\x81", 50000) + "b"},
        {"Polish letters", times("żółć ", 3000)},
        {"flags made of pairs", times("\xF0\x9F\x87\xB5\xF0\x9F\x87\xB1", 2000)},
        {"CR LF pairs", times("\r\n", 5000) + "x"},
        {"invalid UTF-8", " \xC3(" + std::string(10000, 'z')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t count : {0u, 1u, 600u}) {
            EXPECT_EQ(Text::trimmedPrefixCharacters(c.text, count),
                      Text::prefixCharacters(Text::trimWhitespaceAndNewlines(c.text), count));
        }
    }
}
