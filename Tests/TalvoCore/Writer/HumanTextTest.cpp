/*
 * Feeds fixed strings to the text cleaner and compares both the resulting text and the counters it
 * reports, row by row. clean() takes the text and two switches, one for quotes and one for
 * markdown, and returns the new text with a report of what was changed. The report's wording, the
 * search for phrases typical of AI and the link rewriting are also tested by direct calls. The
 * tests share only constants, so they can run in any order. A new cleaning rule usually needs a
 * row here that shows its counter and a row that shows what it must leave alone.
 */
#include "TalvoCore/Writer/HumanText.h"

#include <gtest/gtest.h>

using namespace TalvoCore;
using Writer::HumanText::Report;

namespace {

// One row for clean(): input and switches in the order the function takes them, then the text and
// counters expected back. Counters missing from a designated initialiser keep their defaults, so a
// row also asserts that no other counter moved.
struct CleanCase {
    const char* name;
    std::string input;
    // Governs curly quotes only. With it off, „Cytat”… keeps its quotes, yet the ellipsis still
    // becomes three dots and is counted under quotes.
    bool straightQuotes;
    bool stripMarkdown;
    std::string expected;
    Report report;
};

// Three emoji held together by two U+200D joiners. The same code point is removed between letters,
// so the cleaner has to look at the neighbours of a joiner before dropping it.
const std::string kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
// A black flag, the tag characters for g, b, s, c, t and the closing cancel tag U+E007F. Losing
// one of the tags would break the sequence and leave a different flag, although tags after an
// ordinary letter are removed.
const std::string kScotland = "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F";

} // namespace

TEST(HumanText, CleansEachKindOfTraceAndCountsIt)
{
    // The last row shows how the counters add up: U+200B gives invisible 1, U+00A0 gives spaces 1,
    // the em dash gives dashes 1, two quotes and the ellipsis give quotes 3, and the heading with
    // the bold gives markdown 2. Collapsed spaces, dropped blank lines and CR LF turned into LF
    // are counted nowhere.
    const CleanCase cases[] = {
        {"empty text", "", false, false, "", {}},
        {"zero width space inside a word", "sło\u200Bwo", false, false, "słowo", {.invisible = 1}},
        {"joiner between letters goes", "a\u200Db", false, false, "ab", {.invisible = 1}},
        {"family emoji keeps its joiners", "Rodzina " + kFamily, false, false, "Rodzina " + kFamily, {}},
        {"joiner at the very end goes", kFamily + "\u200D", false, false, kFamily, {.invisible = 1}},
        {"joiner at the very start goes", "\u200D\U0001F468", false, false, "\U0001F468", {.invisible = 1}},
        {"joiner after a dropped invisible looks at the output", "\U0001F468\u200B\u200D\U0001F469", false, false,
         "\U0001F468\u200D\U0001F469", {.invisible = 1}},
        {"subdivision flag stays whole", "Flaga " + kScotland + ".", false, false, "Flaga " + kScotland + ".", {}},
        {"tag after a letter goes", "x\U000E0067y", false, false, "xy", {.invisible = 1}},
        {"cancel tag after cancel tag goes", "\U0001F3F4\U000E007F\U000E007F", false, false,
         "\U0001F3F4\U000E007F", {.invisible = 1}},
        {"heart keeps its emoji selector, text selector goes", "\u2764\uFE0F i \u2764\uFE0E", false, false,
         "\u2764\uFE0F i \u2764", {.invisible = 1}},
        {"byte order mark and soft hyphen go", "\uFEFFpo\u00ADdział", false, false, "podział", {.invisible = 2}},
        {"no-break space becomes a space", "100\u00A0zł", false, false, "100 zł", {.spaces = 1}},
        {"thin and ideographic spaces become spaces", "a\u2009b\u3000c", false, false, "a b c", {.spaces = 2}},
        {"CR LF becomes LF, lone CR stays", "a\r\nb\rc", false, false, "a\nb\rc", {}},
        {"en dash between digits", "10–20", false, false, "10-20", {.dashes = 1}},
        {"minus between digits", "5−3", false, false, "5-3", {.dashes = 1}},
        {"em dash opening an indented line", "  — punkt\n—drugi", false, false, "  - punkt\n- drugi",
         {.dashes = 2}},
        {"spaced em dash", "To — tamto", false, false, "To - tamto", {.dashes = 1}},
        {"em dash between words", "to—tamto", false, false, "to - tamto", {.dashes = 1}},
        {"spaced en dash, then bare en dash", "a – b, c–d", false, false, "a - b, c-d", {.dashes = 2}},
        {"ellipsis always, quotes kept", "„Cytat”…", false, false, "„Cytat”...", {.quotes = 1}},
        {"quotes straightened on request", "„Cytat” i ‘to’ «tamto» “x” ‚y", true, false,
         "\"Cytat\" i 'to' \"tamto\" \"x\" 'y", {.quotes = 9}},
        {"heading marks", "## Tytuł\ntekst # nie", false, true, "Tytuł\ntekst # nie", {.markdown = 1}},
        {"bold and italic", "To **ważne** i *pilne*.", false, true, "To ważne i pilne.", {.markdown = 2}},
        {"arithmetic is not italic", "2*3*4", false, true, "2*3*4", {}},
        {"inline code", "Uruchom `make`.", false, true, "Uruchom make.", {.markdown = 1}},
        {"bullets become hyphens, indentation stays", "* jeden\n  • dwa\n● trzy", false, true,
         "- jeden\n  - dwa\n- trzy", {.markdown = 3}},
        {"rule line merges with blank neighbours", "góra\n\n---\n\ndół", false, true, "góra\n\ndół",
         {.markdown = 1}},
        {"http link keeps text and target", "Zobacz [stronę](https://example.com/a) i [x](ftp://y)", false, true,
         "Zobacz stronę (https://example.com/a) i [x](ftp://y)", {.markdown = 1}},
        {"markdown left alone when not asked", "**ważne**", false, false, "**ważne**", {}},
        {"underscores and numbered lists stay", "_a_ __b__\n1. raz\n- dwa", false, true,
         "_a_ __b__\n1. raz\n- dwa", {}},
        {"inner runs of spaces collapse", "a  b   c", false, false, "a b c", {}},
        {"indentation stays, trailing blanks go", "    kod  x\t \n\tb\t\t", false, false, "    kod x\n\tb", {}},
        {"tabs inside a line stay", "a\t\tb", false, false, "a\t\tb", {}},
        {"blank line runs collapse and outer ones go", "\n \n akapit 1\n\n\n\nakapit 2\n\t\n", false, false,
         " akapit 1\n\nakapit 2", {}},
        {"only blank lines", "\n  \n\t\n", false, false, "", {}},
        {"every counter at once", "# Tytuł\u200B\u00A0— **x** „y”…", true, true, "Tytuł - x \"y\"...",
         {.invisible = 1, .spaces = 1, .dashes = 1, .quotes = 3, .markdown = 2}},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message. The EXPECT checks do not stop the loop, so one run
        // reports every failing row.
        SCOPED_TRACE(c.name);
        auto result = Writer::HumanText::clean(c.input, c.straightQuotes, c.stripMarkdown);
        EXPECT_EQ(result.text, c.expected);
        // The summary is printed only when the reports differ, and shows which counters the
        // cleaner really raised.
        EXPECT_EQ(result.report, c.report) << result.report.summary();
    }
}

TEST(HumanText, SummaryNamesTheCountsInFixedOrder)
{
    struct Case {
        Report report;
        std::string expected;
    };
    // Counters at zero are left out and the others keep the order of the report, joined by commas:
    // invisible 3 and dashes 2 give two entries with nothing between them for spaces.
    const Case cases[] = {
        {{}, "Tekst był czysty"},
        {{.invisible = 3, .dashes = 2}, "Usunięto — niewidoczne znaki: 3, długie myślniki: 2"},
        {{.markdown = 12}, "Usunięto — formatowanie markdown: 12"},
        {{.invisible = 1, .spaces = 2, .dashes = 3, .quotes = 4, .markdown = 5},
         "Usunięto — niewidoczne znaki: 1, nietypowe spacje: 2, długie myślniki: 3, cudzysłowy i wielokropki: 4, "
         "formatowanie markdown: 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.report.summary(), c.expected);
        // Ties the two methods together: the "clean text" sentence must appear exactly when
        // isEmpty() is true, which here is the first row alone.
        EXPECT_EQ(c.report.isEmpty(), c.expected == "Tekst był czysty");
    }
}

TEST(HumanText, AiTellsListLongestPhrasesThenDashAndEmoji)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> expected;
    };
    // Results follow the phrase list, not the text: "Certainly!" comes before "delve" although the
    // text has them the other way round. They use the list's spelling, whatever the case or
    // accents of the input. Accents fold, so "niedogodnosci" matches "niedogodności", but a plain
    // l does not match ł.
    const Case cases[] = {
        {"clean text", "Paczka wyszła wczoraj.", {}},
        {"longer phrase hides the shorter one", "Nie wahaj się skontaktować z nami.",
         {"Nie wahaj się skontaktować"}},
        {"case and diacritics ignored, longest phrase wins",
         "bardzo PRZEPRASZAMY za wszelkie niedogodnosci",
         {"Bardzo przepraszamy za wszelkie niedogodności"}},
        {"l with stroke is its own letter", "Mam nadzieje, ze pomoglem", {}},
        {"phrases inside words count", "We delved into it. Certainly!", {"Certainly!", "delve"}},
        {"order of the list, then dash and emoji", "Podsumowując — Oczywiście! 🎉",
         {"Oczywiście!", "Podsumowując", "długi myślnik —", "emoji"}},
        {"digits are not emoji", "# 1 2 3 ©", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Writer::HumanText::aiTells(c.text), c.expected);
    }
    // Runs the two steps in sequence: clean() turns the em dash into a hyphen, so the dash is no
    // longer reported as a tell.
    auto cleaned = Writer::HumanText::clean("To — tamto", false, true);
    EXPECT_EQ(Writer::HumanText::aiTells(cleaned.text), std::vector<std::string>{});
}

TEST(HumanText, PhraseListHoldsFortyOnePhrasesInOrder)
{
    const auto& phrases = Writer::HumanText::aiPhrases();
    // Must be an ASSERT: the indexed reads below would run past the end of a shorter list.
    ASSERT_EQ(phrases.size(), 41u);
    EXPECT_EQ(phrases.front(), "Oczywiście!");
    // The entries checked at 0, 12, 21, 33 and the end notice an insertion or a swap that moves
    // them. The order matters because aiTells() returns its findings in it.
    EXPECT_EQ(phrases[12], "Nie wahaj się skontaktować");
    EXPECT_EQ(phrases[21], "Bardzo przepraszamy za wszelkie niedogodności");
    EXPECT_EQ(phrases[33], "jako AI");
    EXPECT_EQ(phrases.back(), "delve");
}

TEST(HumanText, FencedCodeBlocksAreLeftAsTheyAre)
{
    // Packs into one block what the cleaner changes elsewhere: a heading mark, a bullet, double
    // and trailing spaces, an em dash, a no-break space, a run of blank lines, an en dash, quotes
    // and a link.
    const std::string code = "```bash\n# install deps\n* x  —  y\u00A0z  \n\n\n10–20 „a” [l](https://e.pl)\n```";
    // The closing fence needs the same character and at least the opening length: ~~~~ closes ~~~,
    // but ``` does not close ````. Only text outside the fence is counted, so the first row has
    // markdown 2, for its heading and its bold. Line ends are the exception to leaving code alone:
    // CR LF becomes LF, and blank lines at the end of the text go even from an unclosed fence.
    const CleanCase cases[] = {
        {"code between paragraphs", "# Tytuł\n\n" + code + "\n\n\n**po**  kodzie", true, true,
         "Tytuł\n\n" + code + "\n\npo kodzie", {.markdown = 2}},
        {"tilde fence, indented, closed by a longer fence", "  ~~~\n* a\n~~~~\n* b", false, true,
         "  ~~~\n* a\n~~~~\n- b", {.markdown = 1}},
        {"a backtick fence is not closed by tildes nor a shorter fence", "````\n# a\n~~~~\n```\n# b\n````\n# c",
         false, true, "````\n# a\n~~~~\n```\n# b\n````\nc", {.markdown = 1}},
        {"an unclosed fence runs to the end", "tekst — x\n```\n# a — b\n\n", false, true,
         "tekst - x\n```\n# a — b", {.dashes = 1}},
        {"four spaces of indentation is not a fence", "    ```\n# a", false, true, "    ```\na", {.markdown = 1}},
        {"CR LF inside code ends lines as elsewhere", "```\r\n#  a\r\n```\r\n", false, true, "```\n#  a\n```", {}},
    };
    for (const CleanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cleaned = Writer::HumanText::clean(c.input, c.straightQuotes, c.stripMarkdown);
        EXPECT_EQ(cleaned.text, c.expected);
        EXPECT_EQ(cleaned.report, c.report);
    }
}

TEST(HumanText, LinksAreRewrittenInOnePass)
{
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
        int count;
    };
    const Case cases[] = {
        {"plain link", "[strona](https://e.pl/a)", "strona (https://e.pl/a)", 1},
        {"text holding an opening bracket", "[a [b](http://x)", "a [b (http://x)", 1},
        {"two links on one line", "[a](http://x) i [b](https://y)", "a (http://x) i b (https://y)", 2},
        {"no scheme, space in the target, empty text or target", "[a](ftp://x) [b](http://x y) [](http://x) [c](http://)",
         "[a](ftp://x) [b](http://x y) [](http://x) [c](http://)", 0},
        {"line feed inside the text", "[a\nb](http://x)", "[a\nb](http://x)", 0},
        {"brackets before a later link", "[[[x](https://z)", "[[x (https://z)", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled in through a reference, so it starts from zero for each row.
        int count = 0;
        EXPECT_EQ(Writer::HumanText::removeMarkdown(c.input, count), c.expected);
        EXPECT_EQ(count, c.count);
    }
    // 40,000 "[" took 16 s when every one of them scanned the rest of the line.
    const std::string brackets(40000, '[');
    int count = 0;
    // The first bracket opens the link and the other 39,999 are its text, which is what substr(1)
    // leaves.
    EXPECT_EQ(Writer::HumanText::removeMarkdown(brackets + "](http://x)", count), brackets.substr(1) + " (http://x)");
    EXPECT_EQ(count, 1);
}
