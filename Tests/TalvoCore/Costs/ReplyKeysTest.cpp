#include "TalvoCore/Costs/ConversationCost.h"
#include "TalvoCore/Costs/ReplyKeys.h"

#include "Transcripts/TranscriptFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TalvoCore::Costs;
using Fixtures::assistant;

namespace {

std::string messageId(int n)
{
    return "msg_01" + std::to_string(n) + "XkT4vQb9mZr2Lw8Hc";
}

} // namespace

TEST(ReplyKeys, KeepsEveryKeyInAFewBytesEach)
{
    ReplyKeys keys;
    EXPECT_FALSE(keys.contains(ReplyKeys::fingerprint(messageId(0))));
    const int count = 50'000;
    for (int n = 0; n < count; ++n) {
        ASSERT_TRUE(keys.insert(ReplyKeys::fingerprint(messageId(n)))) << n;
        ASSERT_FALSE(keys.insert(ReplyKeys::fingerprint(messageId(n)))) << n;
        // Never more than 8 bytes a key in a table three eighths full.
        if (n >= 6) {
            ASSERT_LE(keys.bytes(), keys.size() * 64 / 3 + 1) << n;
        }
    }
    EXPECT_EQ(keys.size(), std::size_t(count));
    int found = 0;
    int strangers = 0;
    for (int n = 0; n < count; ++n) {
        found += keys.contains(ReplyKeys::fingerprint(messageId(n)));
        strangers += keys.contains(ReplyKeys::fingerprint(messageId(count + n)));
    }
    EXPECT_EQ(found, count);
    EXPECT_EQ(strangers, 0);
    // The same text, however it is held, is the same key; a key differs from
    // its prefix.
    EXPECT_EQ(ReplyKeys::fingerprint(std::string("req_1")), ReplyKeys::fingerprint("req_1"));
    EXPECT_NE(ReplyKeys::fingerprint("req_1"), ReplyKeys::fingerprint("req_"));
    EXPECT_NE(ReplyKeys::fingerprint(""), ReplyKeys::fingerprint(std::string_view("\0", 1)));
}

// A day's conversation: every reply written as two lines with one id, the
// second far from the first (other replies between), some replies known by
// their request id alone. Each counts once, by its first line, whether the
// file is read whole or followed as it grows, and remembering the replies
// takes a few bytes each.
TEST(ConversationCostTracker, ALongConversationCountsEachReplyOnceInAFewBytesEach)
{
    Fixtures::TempFolder folder;
    const std::string file = folder / "day.jsonl";
    const std::string model = "claude-opus-4-6";
    const int replies = 6'000;
    const int apart = 700;
    std::vector<std::string> lines;
    std::int64_t expected = 0;
    auto first = [&](int n) {
        // Request ids only for every seventh reply; its second line has both.
        bool byRequest = n % 7 == 0;
        lines.push_back(assistant(byRequest ? std::nullopt : std::optional(messageId(n)), model, {n + 1, 1, 0, 0},
                                  "req_" + std::to_string(n)));
        expected += n + 1;
    };
    auto second = [&](int n) {
        bool byRequest = n % 7 == 0;
        lines.push_back(assistant(byRequest ? std::nullopt : std::optional(messageId(n)), model, {1'000'000, 1, 0, 0},
                                  "req_" + std::to_string(n)));
    };
    for (int n = 0; n < replies + apart; ++n) {
        if (n < replies)
            first(n);
        if (n >= apart)
            second(n - apart);
    }
    ASSERT_EQ(lines.size(), std::size_t(2 * replies));

    Fixtures::writeFile(file, "");
    ConversationCostTracker tracker;
    const std::size_t parts = 12;
    for (std::size_t part = 0; part < parts; ++part) {
        std::vector<std::string> some(lines.begin() + static_cast<std::ptrdiff_t>(lines.size() * part / parts),
                                      lines.begin() + static_cast<std::ptrdiff_t>(lines.size() * (part + 1) / parts));
        Fixtures::appendFile(file, Fixtures::jsonl(some));
        ASSERT_TRUE(tracker.update(file));
    }
    std::optional<ConversationCost> followed = tracker.update(file);
    std::optional<ConversationCost> whole = ConversationCost::read(file);
    ASSERT_TRUE(followed && whole);
    EXPECT_EQ(*followed, *whole);
    EXPECT_EQ(followed->byModel[model].input, expected);
    EXPECT_EQ(followed->byModel[model].output, replies);
    EXPECT_EQ(tracker.repliesSeen(), std::size_t(replies));
    EXPECT_LE(tracker.seenBytes(), std::size_t(replies) * 22);
}
