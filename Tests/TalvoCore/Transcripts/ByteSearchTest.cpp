#include "TalvoCore/Transcripts/ByteSearch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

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
