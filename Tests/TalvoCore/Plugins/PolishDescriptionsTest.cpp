/*
 * Checks the cache of translated descriptions from end to end: how an entry is keyed, what request
 * text is built for missing translations, how the answer is read back and how the cache survives a
 * trip through a file. Storing and looking up meet in the key, which joins the item's name with a
 * hash of its exact description. Bad answers and unusable files lead to fewer or no entries, not
 * to an error.
 */
#include "TalvoCore/Plugins/PolishDescriptions.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

using TalvoCore::Plugins::PolishDescriptions;
using TalvoTest::TempFolder;

namespace {

TEST(PolishDescriptions, KeysFollowTheExactDescription)
{
    // SHA-256 of "abc" begins ba7816bf8f01.
    EXPECT_EQ(PolishDescriptions::key("pdf", "abc"), "pdf#ba7816bf8f01");
    PolishDescriptions cache;
    cache.store("pdf", "Reads PDF files", "Czyta pliki PDF.");
    EXPECT_EQ(cache.text("pdf", "Reads PDF files"), "Czyta pliki PDF.");
    // One added full stop changes the hash, so a changed description misses the cache and does not
    // show a stale translation.
    EXPECT_EQ(cache.text("pdf", "Reads PDF files."), std::nullopt);
    EXPECT_EQ(cache.text("skill:pdf", "Reads PDF files"), std::nullopt);
    cache.store("pdf", "Reads PDF files.", "Nowy.");
    EXPECT_EQ(cache.items.size(), 2u) << "the old entry stays";
}

TEST(PolishDescriptions, PromptHeaderAndCut)
{
    std::string empty = PolishDescriptions::prompt({});
    // The header's length in bytes is fixed here because the cut at 341 further down relies on it
    // to reach the items.
    EXPECT_EQ(empty.size(), 341u);
    EXPECT_TRUE(empty.ends_with("Odpowiedz WYŁĄCZNIE obiektem JSON: {\"1\": \"…\", \"2\": \"…\"}.\n"));

    std::string longText;
    // Each "ą" takes two bytes, so the 600 of them fill 1200 bytes and "Z" is character 601. The
    // prompt must lose just the "Z", which shows that the limit counts characters and not bytes.
    for (int i = 0; i < 601; ++i)
        longText += i == 600 ? "Z" : "ą";
    std::string prompt = PolishDescriptions::prompt({{"pdf", "wtyczka", "pdf", "Reads PDF"}, {"x", "skill", "długi", longText}});
    std::string items = prompt.substr(341);
    EXPECT_EQ(items, "1. [wtyczka] pdf: Reads PDF\n2. [skill] długi: " + longText.substr(0, 1200) + "\n");
    // The key is made from the whole description, not the shortened one, so texts that differ only
    // after the cut keep separate entries.
    EXPECT_NE(PolishDescriptions::key("x", longText), PolishDescriptions::key("x", longText.substr(0, 1200)));
}

TEST(PolishDescriptions, ParseAnswer)
{
    using Answer = std::map<std::int64_t, std::string>;
    struct Case {
        const char* name;
        std::string answer;
        Answer expected;
    };
    // The JSON is taken from between the braces, so words and code fences around it do no harm.
    // Members that do not fit are dropped one by one while the good ones stay.
    const Case cases[] = {
        {"introduction, padded member, non-number member", "Oto tłumaczenia:\n```json\n{\"2\": \"  Tekst. \\n\", \"x\": \"nie\"}\n```",
         {{2, "Tekst."}}},
        {"no brace", "brak", {}},
        {"closing brace before opening", "} a {", {}},
        {"number value skipped", R"({"1": 5, "2": "ok"})", {{2, "ok"}}},
        {"empty string skipped", R"({"1": "", "2": "ok"})", {{2, "ok"}}},
        {"01 and -1 and +3 are numbers", R"({"01": "a", "-1": "b", "+3": "c"})", {{1, "a"}, {-1, "b"}, {3, "c"}}},
        {"blanks in a name are not", R"({" 1": "a", "1 ": "b", "": "c"})", {}},
        {"not JSON between braces", "{to nie json}", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PolishDescriptions::parseAnswer(c.answer), c.expected) << c.name;
}

TEST(PolishDescriptions, LoadAndSave)
{
    TempFolder temp;
    PolishDescriptions cache;
    cache.store("a", "opis", "tekst");
    std::string path = temp / "nowy/folder/opisy-pl.json";
    cache.save(path);
    EXPECT_EQ(PolishDescriptions::load(path), cache);
    EXPECT_EQ(TalvoTest::readText(path).find('\n'), std::string::npos) << "compact";

    // A single value that is not a string discards the whole file, including the valid "a#1".
    EXPECT_TRUE(PolishDescriptions::load(temp.write("liczba.json", R"({"a#1": "x", "b#2": 5})")).items.empty());
    EXPECT_TRUE(PolishDescriptions::load(temp.write("zly.json", "{")).items.empty());
    EXPECT_TRUE(PolishDescriptions::load(temp / "nie-ma.json").items.empty());

    // A plain file stands where the folder would have to be, so creating the path fails. The file
    // must keep its content.
    temp.write("plik", "x");
    cache.save(temp / "plik/opisy-pl.json"); // a folder that cannot be made: silent
    EXPECT_EQ(TalvoTest::readText(temp / "plik"), "x");
}

} // namespace
