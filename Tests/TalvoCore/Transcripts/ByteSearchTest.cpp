#include "TalvoCore/Transcripts/ByteSearch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

using TalvoCore::Transcripts::findBytes;

TEST(ByteSearch, FindsWhatMemmemFinds)
{
    // Random texts over a small alphabet made of the patterns' own bytes, so
    // that near misses, overlaps and matches at every offset and at the very
    // end are all common.
    const std::string patterns[] = {"\"usage\"", "\"entrypoint\":\"", "\"cwd\":\"", "\"role\":\"user\"", "\"isMeta\":true"};
    std::mt19937 random(3);
    for (int round = 0; round < 20000; ++round) {
        const std::string& pattern = patterns[random() % std::size(patterns)];
        std::string text;
        std::size_t length = random() % 80;
        while (text.size() < length) {
            if (random() % 6 == 0)
                text += pattern.substr(0, random() % (pattern.size() + 1));
            else
                text.push_back(pattern[random() % pattern.size()]);
        }
        const void* expected = ::memmem(text.data(), text.size(), pattern.data(), pattern.size());
        ASSERT_EQ(static_cast<const void*>(findBytes(text, pattern)), expected) << text << " / " << pattern;
    }
    EXPECT_EQ(findBytes("", "\"usage\""), nullptr);
    std::string atEnd = std::string(40, 'x') + "\"usage\"";
    EXPECT_EQ(findBytes(atEnd, "\"usage\""), atEnd.data() + 40);
}

TEST(ByteSearch, QuotedPairsAreEveryOneANaiveScanFinds)
{
    // Texts of quotes, backslashes, the pairs' bytes and others, at every
    // length around the 16-, 32- and 64-byte blocks, so that a quote ends a block
    // with its pair in the next one, or stands near the end with no room for
    // a pair after it. With line feeds, the pass that also reports them must
    // hand both over in order of offset.
    const char pairs[] = "encwcuairotois";
    const char alphabet[] = {'"', '"', '\\', 'e', 'n', 'c', 'w', 'u', 'a', 'i', 'r', 'o', 't', 's', ':', '\n', static_cast<char>(0xC5),
                            // 'e' and 'n' with the high bit: a byte table read by seven bits must not take them for those
                            static_cast<char>(0xE5), static_cast<char>(0xEE)};
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        std::size_t length = random() % 200;
        while (text.size() < length)
            text.push_back(alphabet[random() % std::size(alphabet)]);
        std::vector<std::size_t> expected;
        std::vector<std::pair<char, std::size_t>> expectedEvents; // 'q' a quoted pair, 'n' a line feed
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n')
                expectedEvents.emplace_back('n', i);
            for (std::size_t k = 0; i + 2 < text.size() && k + 1 < std::size(pairs); k += 2) {
                if (text[i] == '"' && text[i + 1] == pairs[k] && text[i + 2] == pairs[k + 1]) {
                    expected.push_back(i);
                    expectedEvents.emplace_back('q', i);
                    break;
                }
            }
        }
        // Each pass the processor has, the widest first: the narrower ones
        // run where a processor lacks the wider.
        using TalvoCore::Transcripts::Detail::BlockWidth;
        for (BlockWidth widest : {BlockWidth::Bytes64, BlockWidth::Bytes32, BlockWidth::Bytes16, BlockWidth::Bytes1}) {
            std::vector<std::size_t> found;
            auto visitFound = [&](std::size_t at) {
                found.push_back(at);
                return true;
            };
            auto noFeed = [](std::size_t) { return true; };
            TalvoCore::Transcripts::Detail::forEachQuotedPair<false>(text, pairs, visitFound, noFeed, widest);
            ASSERT_EQ(found, expected) << text << " (pass " << static_cast<int>(widest) << ")";
            std::vector<std::pair<char, std::size_t>> events;
            auto visitEvent = [&](std::size_t at) {
                events.emplace_back('q', at);
                return true;
            };
            auto feedEvent = [&](std::size_t at) {
                events.emplace_back('n', at);
                return true;
            };
            TalvoCore::Transcripts::Detail::forEachQuotedPair<true>(text, pairs, visitEvent, feedEvent, widest);
            ASSERT_EQ(events, expectedEvents) << text << " (pass " << static_cast<int>(widest) << ")";
        }
    }
    // A line feed that says stop ends the walk too, in the blocks and after them.
    for (std::size_t before : {0, 20, 40, 100}) {
        int feeds = 0;
        int visits = 0;
        TalvoCore::Transcripts::forEachQuotedPairAndLineFeed(
            std::string(before, 'x') + "\n\"ai\n\"ai" + std::string(60 - before / 2, 'x'), pairs,
            [&](std::size_t) {
                ++visits;
                return true;
            },
            [&](std::size_t) {
                ++feeds;
                return false;
            });
        EXPECT_EQ(feeds, 1) << before;
        EXPECT_EQ(visits, 0) << before;
    }
    // A visit that says stop ends the walk, in the vector blocks and after them.
    for (std::size_t before : {0, 20, 40, 100}) {
        int visits = 0;
        TalvoCore::Transcripts::forEachQuotedPair(std::string(before, 'x') + "\"ai\"ai\"ai" + std::string(60 - before / 2, 'x'), pairs, [&](std::size_t) {
            ++visits;
            return false;
        });
        EXPECT_EQ(visits, 1) << before;
    }
}
