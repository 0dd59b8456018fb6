#include "TalvoCore/Transcripts/ByteSearch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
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

TEST(ByteSearch, QuotesBeforeLettersAreEveryOneANaiveScanFinds)
{
    // Texts of quotes, backslashes, the wanted letters and others, at every
    // length around the 16-byte blocks, so that a quote ends a block with its
    // letter in the next one, or stands last in the text with none after it.
    const std::string_view letters = "ecarti";
    const char alphabet[] = {'"', '"', '\\', 'e', 'c', 'a', 'r', 't', 'i', 'x', ':', static_cast<char>(0xC5)};
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        std::size_t length = random() % 70;
        while (text.size() < length)
            text.push_back(alphabet[random() % std::size(alphabet)]);
        std::vector<std::size_t> expected;
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            if (text[i] == '"' && letters.find(text[i + 1]) != std::string_view::npos)
                expected.push_back(i);
        }
        std::vector<std::size_t> found;
        TalvoCore::Transcripts::forEachQuoteBefore(text, letters, [&](std::size_t at) {
            found.push_back(at);
            return true;
        });
        ASSERT_EQ(found, expected) << text;
    }
    // A visit that says stop ends the walk.
    int visits = 0;
    TalvoCore::Transcripts::forEachQuoteBefore(std::string(40, 'x') + "\"a\"a\"a", letters, [&](std::size_t) {
        ++visits;
        return false;
    });
    EXPECT_EQ(visits, 1);
}
