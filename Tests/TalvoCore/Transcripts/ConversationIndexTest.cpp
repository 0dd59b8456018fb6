/*
 * Tests the conversation index over its whole life: reading one transcript into an entry,
 * refreshing a list against a projects folder, storing that list as JSON, and searching it. The
 * reading tests write transcript lines to a temporary folder and hand the path, time and size to
 * Index::read. The refresh tests build a projects tree with set file times, then compare lists,
 * reuse and read counts; a Refresh object is constructed first, may be read part way in turn, and
 * is finished by readRest before its entries count as final. The search tests work on entries made
 * in memory and compare the folded, limited and snippet results with worked values.
 */
#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Support/Time.h"
#include "TalvoCore/Text/Unicode.h"
#include "TalvoCore/Transcripts/ConversationIndex.h"

#include "TranscriptFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <sys/stat.h>

using namespace TalvoCore;
using namespace TalvoCore::Transcripts;
namespace Index = TalvoCore::Transcripts::ConversationIndex;

namespace {

// Writes the lines as one transcript and reads it back. The time 1000.5 is handed in rather than
// taken from the disk, and the size is the true byte count of the text. Calls that share a folder
// and name overwrite the same file, so a test can run several cases one after another in one
// folder.
std::optional<IndexedConversation> readLines(const Fixtures::TempFolder& folder, const std::vector<std::string>& lines,
                                             const std::string& name = "abc.jsonl")
{
    std::string file = folder / name;
    std::string text = Fixtures::jsonl(lines);
    Fixtures::writeFile(file, text);
    return Index::read(file, 1000.5, static_cast<std::int64_t>(text.size()));
}

// Takes a string piece because letters such as "ż" are two bytes in UTF-8, which the fill
// constructor of std::string cannot repeat.
std::string repeat(std::string_view piece, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

// Builds an entry without a file behind it, for tests that look at lists and searches only. The
// path under /t lies outside the temporary projects folders, so a refresh given such an entry
// finds no transcript for it.
IndexedConversation entry(const std::string& id, const std::string& title, std::vector<std::string> prompts = {})
{
    return IndexedConversation{id, "/t/" + id + ".jsonl", 1000, 10, std::nullopt, title, std::move(prompts)};
}

} // namespace

TEST(ConversationIndexRead, CollectsTypedPromptsTitleAndWorkingFolder)
{
    using namespace Fixtures;
    using Fixtures::Value; // another test of the same unity batch brings in PropertyList::Value
    Fixtures::TempFolder folder;
    // Two text parts with an image between them: the image is left out and the texts are joined by
    // one space, which gives "Opisz ten obraz" among the expected prompts.
    Fixtures::Value withImage = Fixtures::Value::array({{{"type", "text"}, {"text", "Opisz"}},
                                    {{"type", "image"}, {"source", {{"type", "base64"}, {"data", "AAAA"}}}},
                                    {{"type", "text"}, {"text", "ten obraz"}}});
    // Three of these lines give prompts. The command echo gives none but still supplies the
    // working folder, as it is the first line that carries one, so "/inny" further down changes
    // nothing. The array that mixes a bare string with a text part gives no prompt at all, and
    // neither do the meta line, the tool result and the two interruption notices. The AI title
    // wins over the older summary.
    std::optional<IndexedConversation> found = readLines(folder, {
        summary("Stare podsumowanie"),
        userText("<command-name>/clear</command-name>", "/home/u/p\\\"q"),
        userText("  Popraw testy\n"),
        metaLine("Caveat: meta"),
        userParts(withImage),
        userParts(Fixtures::Value::array({"zwykły tekst", {{"type", "text"}, {"text", "nie"}}})),
        toolResult("wynik narzędzia"),
        userText("[Request interrupted by user]"),
        userText("[Request interrupted by user for tool use]"),
        assistant("m1", "claude-opus-4-6", {1, 1, 0, 0}),
        userText("Druga prośba", "/inny"),
        aiTitle("Tytuł AI"),
    });
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, "abc");
    EXPECT_EQ(found->file, folder / "abc.jsonl");
    EXPECT_EQ(found->modified, 1000.5);
    // The first working folder, taken verbatim up to the next quote byte:
    // JSON escapes are not undone, so an escaped quote ends it.
    EXPECT_EQ(found->cwd, "/home/u/p\\\\\\");
    EXPECT_EQ(found->title, "Tytuł AI");
    EXPECT_EQ(found->prompts, (std::vector<std::string>{"Popraw testy", "Opisz ten obraz", "Druga prośba"}));
}

// A line with either title pattern is a title record, never a prompt; the
// two are found in one pass by the end they share.
TEST(ConversationIndexRead, TitlePatternsAndTheirLookAlikes)
{
    using namespace Fixtures;
    // Each case is a transcript of a single line, so the title shows how that line was classed: a
    // title record gives its own title, a prompt's line gives the prompt as the title, and a title
    // record without a usable title leaves nothing to index.
    const struct {
        const char* name;
        std::string line;
        std::optional<std::string> title; // the prompt's, when the line is not a title record
    } cases[] = {
        {"a custom title", customTitle("Własny"), "Własny"},
        {"an AI title", aiTitle("Od AI"), "Od AI"},
        {"another -title key is a prompt's line", R"({"type":"user","message":{"role":"user","content":"sub-title"},"sub-title":1})",
         "sub-title"},
        {"the pattern in the prompt's text is escaped there",
         R"({"type":"user","message":{"role":"user","content":"o \"ai-title\" mowa"}})", "o \"ai-title\" mowa"},
        {"a user line holding the pattern is a title record without one",
         R"({"type":"user","message":{"role":"user","content":"x"},"k":"custom-title"})", std::nullopt},
        {"the end alone", R"({"type":"user","message":{"role":"user","content":"-title\""}})", "-title\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixtures::TempFolder folder;
        std::optional<IndexedConversation> found = readLines(folder, {c.line});
        // A transcript that is not indexed is mapped to nullopt, so one comparison covers both the
        // title and its absence.
        EXPECT_EQ(found ? std::optional<std::string>(found->title) : std::nullopt, c.title);
    }
}

TEST(ConversationIndexRead, LeavesOutSdkRunsAndUntitledTranscripts)
{
    using namespace Fixtures;
    // The lines of one transcript and whether it should give an entry. In userText the second
    // argument is the working folder and the third the entry point.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        bool indexed;
    };
    // One line with an sdk- entry point turns the whole transcript down, even as the last of three
    // or after a custom title. Apart from that, a transcript needs a prompt or a title that is not
    // blank; echoes, interruptions, tool results and meta lines count as neither.
    const Case cases[] = {
        {"sdk-cli after many prompts", {userText("a1"), userText("b2"), userText("c3", "/p", "sdk-cli")}, false},
        {"sdk-ts", {userText("pytanie", "/p", "sdk-ts")}, false},
        {"sdk-py even with a custom title", {customTitle("T"), userText("x", "/p", "sdk-py")}, false},
        {"cli is kept", {userText("pytanie", "/p", "cli")}, true},
        {"another entry point is kept", {userText("pytanie", "/p", "claude-vscode")}, true},
        {"only command echoes and interruptions", {userText("<local-command-stdout>x</local-command-stdout>"), userText("[Request interrupted by user]")}, false},
        {"only tool results and meta lines", {toolResult("wynik"), metaLine("meta")}, false},
        {"a custom title alone is enough", {customTitle("Sam tytuł")}, true},
        {"blank custom title falls back to the AI title", {customTitle("   "), aiTitle("AI")}, true},
        {"nothing at all", {}, false},
    };
    Fixtures::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readLines(folder, c.lines).has_value(), c.indexed);
    }
    // A file that cannot be opened gives no entry, the same answer as for a transcript that is
    // turned down.
    EXPECT_FALSE(Index::read(folder / "brak.jsonl", 0, 0));
}

// Pins the shortest line that is looked at, on both sides of the limit. The line feed is not part
// of the length.
TEST(ConversationIndexRead, LinesShorterThan21BytesAreIgnored)
{
    Fixtures::TempFolder folder;
    // Eight bytes up to and including the opening quote of the value, eleven for the folder and
    // two to close make 21; the next string has one letter less.
    std::string line21 = R"({"cwd":"/abcdefghij"})";
    std::string line20 = R"({"cwd":"/abcdefghi"})";
    ASSERT_EQ(line21.size(), 21u);
    ASSERT_EQ(line20.size(), 20u);
    std::string title = Fixtures::customTitle("T");
    // The short line comes first and would win if it were read, since the first working folder is
    // the one kept. The title record is there so that the transcript is indexed and the result can
    // be dereferenced.
    EXPECT_EQ(readLines(folder, {line20, line21, title})->cwd, "/abcdefghij");
    EXPECT_EQ(readLines(folder, {line20, title})->cwd, std::nullopt);
    // The sdk test applies from 21 bytes too.
    std::string sdk21 = R"({"entrypoint":"sdk-"})";
    ASSERT_EQ(sdk21.size(), 21u);
    // The title alone would be enough to index this transcript, so its absence shows that the
    // 21-byte line was examined. The value is just "sdk-", which means that the prefix decides and
    // nothing has to follow it.
    EXPECT_FALSE(readLines(folder, {sdk21, title}));
}

TEST(ConversationIndexRead, APatternIsReadWithinItsOwnLine)
{
    // The lines and their patterns are found in one pass over many lines: a
    // damaged line's working folder without its closing quote must not end
    // at the next line's quote.
    Fixtures::TempFolder folder;
    // The value runs to the end of the line: there is neither a closing quote nor a brace.
    std::string damaged = R"({"type":"user","cwd":"/bez-końca)";
    std::string next = R"({"type":"user","cwd":"/drugi","x":"y"})";
    std::string title = Fixtures::customTitle("T");
    EXPECT_EQ(readLines(folder, {damaged, next, title})->cwd, "/drugi");
    // The title record that follows has quotes of its own, and none of them may be taken as the
    // end of the damaged folder.
    EXPECT_EQ(readLines(folder, {damaged, title})->cwd, std::nullopt);
}

// Two limits work together: one prompt is cut to 600 characters, and no further prompt is taken
// once the total has reached a bound that lies above 23,999 and at or below 24,599. The total is
// checked before a prompt is added, so the one that crosses the bound is kept whole. Characters
// are counted and not bytes, which is why the first 39 prompts use a two-byte letter.
TEST(ConversationIndexRead, PromptsAreCutAndTheirTotalBounded)
{
    Fixtures::TempFolder folder;
    std::vector<std::string> lines;
    for (int i = 0; i < 39; ++i)
        lines.push_back(Fixtures::userText(repeat("ż", 700))); // cut to 600 each: 23,400
    lines.push_back(Fixtures::userText(repeat("a", 599)));     // 23,999: below the bound
    lines.push_back(Fixtures::userText(repeat("b", 600)));     // taken whole: 24,599
    lines.push_back(Fixtures::userText("już nie"));
    lines.push_back(Fixtures::customTitle("Tytuł po limicie"));
    std::optional<IndexedConversation> found = readLines(folder, lines);
    ASSERT_TRUE(found);
    // 39 cut prompts, the one of 599 and the one of 600; "już nie" came after the bound was
    // passed.
    ASSERT_EQ(found->prompts.size(), 41u);
    EXPECT_EQ(found->prompts[0], repeat("ż", 600));
    EXPECT_EQ(found->prompts[40], repeat("b", 600));
    // Reaching the bound ends the collecting of prompts but not the reading, since a title record
    // may stand anywhere in the file.
    EXPECT_EQ(found->title, "Tytuł po limicie");

    // Without title records the last prompt's first line names it.
    EXPECT_EQ(readLines(folder, {Fixtures::userText("pierwsza"), Fixtures::userText("\n\nOstatnia prośba\nciąg dalszy")})->title,
              "Ostatnia prośba");
    // One character over the limit of 60: 59 are kept and the ellipsis takes the last place.
    EXPECT_EQ(readLines(folder, {Fixtures::userText(repeat("x", 61))})->title, repeat("x", 59) + "…");
}

TEST(ConversationIndexRead, APromptOfMegabytesGivesTheSamePromptAsAWholeReading)
{
    // The document keeps only the head of such a prompt; what the index
    // takes from it is the same as from the whole text.
    Fixtures::TempFolder folder;
    // One repeated line is 34 bytes, so the text comes to about 5.1 MB before JSON escaping. Its
    // quotes and line feeds are escaped in the file and its letters take one, two or four bytes,
    // so a head cut inside an escape or a character would show up in the result. The blanks in
    // front must not use up any of the characters kept.
    const std::string pasted = "  \n" + repeat("zażółć \"gęślą\" 😀 jaźń\n", 150000);
    std::optional<IndexedConversation> found = readLines(folder, {Fixtures::userText(pasted)});
    ASSERT_TRUE(found);
    ASSERT_EQ(found->prompts.size(), 1u);
    EXPECT_EQ(found->prompts[0], Text::trimmedPrefixCharacters(pasted, Index::kPromptCharacters));
    // Makes sure that the prompt really was cut at the limit; the comparison above would also hold
    // for a text too short to be cut.
    EXPECT_EQ(Text::characterCount(found->prompts[0]), Index::kPromptCharacters);
}

TEST(ConversationIndexRead, ReadsAFinalLineWithoutLineFeedAndLinesOverAChunk)
{
    Fixtures::TempFolder folder;
    std::string file = folder / "big.jsonl";
    // Put together by hand because the last line must end without a line feed. The tool result
    // carries 4,195,304 bytes of payload, so the prompt and the title after it are found only if
    // reading goes on correctly behind a line of that length.
    std::string text = Fixtures::toolResult(std::string((4u << 20) + 1000, 'r')) + "\n"
        + Fixtures::userText("po długiej linii") + "\n" + Fixtures::customTitle("Bez końca linii");
    Fixtures::writeFile(file, text);
    std::optional<IndexedConversation> found = Index::read(file, 0, static_cast<std::int64_t>(text.size()));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title, "Bez końca linii");
    EXPECT_EQ(found->prompts, std::vector<std::string>{"po długiej linii"});
}

// Gives each refresh test its own projects folder. folder has to be declared before root, because
// members are initialised in that order and root is built from it.
class ConversationIndexRefresh : public ::testing::Test {
protected:
    Fixtures::TempFolder folder;
    std::string root = folder / "projects";

    // Sets the time after writing, since writing the file would replace it with the current time.
    // Returns the path in the form entries carry in their file field, so tests can compare the two
    // directly.
    std::string add(const std::string& relative, const std::vector<std::string>& lines, double modified)
    {
        std::string file = Files::joinPath(root, relative);
        Fixtures::writeFile(file, Fixtures::jsonl(lines));
        Fixtures::setModified(file, modified);
        return file;
    }

    // Reduces a list to its titles in list order, which lets one comparison check both the choice
    // of transcripts and their sorting.
    static std::vector<std::string> titles(const std::vector<IndexedConversation>& entries)
    {
        std::vector<std::string> out;
        for (const IndexedConversation& e : entries)
            out.push_back(e.title);
        return out;
    }
};

// Most of the transcripts that must be left out have the time 4000, newer than any that is kept,
// so a wrongly accepted one would appear at the top of the list. The hidden file .4.jsonl is
// indexed, while a nested folder and an upper-case extension are not.
TEST_F(ConversationIndexRefresh, WalksEveryProjectNewestFirstAndSkipsTemporaryFolders)
{
    add("-home-u-a/1.jsonl", {Fixtures::customTitle("A1")}, 1000);
    add("-home-u-a/2.jsonl", {Fixtures::customTitle("A2")}, 3000);
    add("-home-u-b/3.jsonl", {Fixtures::customTitle("B3")}, 2000);
    add("-home-u-b/.4.jsonl", {Fixtures::customTitle("B4")}, 500);
    add("-home-u-b/sub/5.jsonl", {Fixtures::customTitle("zagnieżdżony")}, 4000);
    add("-home-u-b/6.JSONL", {Fixtures::customTitle("wielkie litery")}, 4000);
    add("-tmp/7.jsonl", {Fixtures::customTitle("tmp")}, 4000);
    add("-tmp-x/8.jsonl", {Fixtures::customTitle("tmp-x")}, 4000);
    add("-private-var-folders-ab-T/9.jsonl", {Fixtures::customTitle("var folders")}, 4000);
    add("-var-tmp-y/9.jsonl", {Fixtures::customTitle("var tmp")}, 4000);
    // Guards against matching a bare prefix: "-tmp" has to end there or go on with a dash to count
    // as temporary, so "-tmpfoo" is an ordinary project.
    add("-tmpfoo/10.jsonl", {Fixtures::customTitle("tmpfoo")}, 1500);
    // Lies directly in the root rather than in a project folder, so it is not picked up.
    Fixtures::writeFile(Files::joinPath(root, "plik.jsonl"), Fixtures::customTitle("nie folder"));

    std::vector<IndexedConversation> entries = Index::refresh({}, root);
    EXPECT_EQ(titles(entries), (std::vector<std::string>{"A2", "B3", "tmpfoo", "A1", "B4"}));
    // A root that does not exist gives an empty list instead of an error.
    EXPECT_TRUE(Index::refresh({}, folder / "brak").empty());

    // With a progress callback the files are read one by one; same result.
    std::vector<std::pair<std::size_t, std::size_t>> calls;
    std::vector<IndexedConversation> again =
        Index::refresh({}, root, [&](std::size_t done, std::size_t total) { calls.emplace_back(done, total); });
    EXPECT_EQ(again, entries);
    // The callback comes before each read with the number of files already done, so the calls run
    // from (0, 5) to (4, 5) and there is none for (5, 5).
    ASSERT_EQ(calls.size(), 5u);
    for (std::size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i], std::make_pair(i, std::size_t{5}));
}

// The files on disk say "NOWY" and the previous entries are renamed to "STARY", so the title of a
// result tells whether it was reused or read again. An entry is reused when the size is equal and
// the times are less than a second apart: 2000.9 against 2000.0 is reused, 3001 against 3000 is
// read again.
TEST_F(ConversationIndexRefresh, ReusesUnchangedEntriesRereadsChangedOnesDropsDeletedOnes)
{
    std::string kept = add("-p/kept.jsonl", {Fixtures::customTitle("NOWY")}, 1000);
    std::string moved09 = add("-p/moved09.jsonl", {Fixtures::customTitle("NOWY")}, 2000.9);
    std::string moved10 = add("-p/moved10.jsonl", {Fixtures::customTitle("NOWY")}, 3001);
    std::string grown = add("-p/grown.jsonl", {Fixtures::customTitle("NOWY")}, 4000);
    std::vector<IndexedConversation> first = Index::refresh({}, root);
    ASSERT_EQ(first.size(), 4u);

    // Mark the previous entries so that a reused one shows; two entries for
    // the same file: the first is the one reused.
    std::vector<IndexedConversation> previous;
    for (IndexedConversation e : first) {
        e.title = "STARY";
        if (e.file == moved09 || e.file == moved10)
            e.modified -= e.file == moved09 ? 0.9 : 1.0;
        previous.push_back(e);
    }
    // The first refresh lists newest first, so the last entry is the one for kept.jsonl. Its
    // second copy is titled "DRUGI", and the expected "STARY" shows that the earlier one won.
    IndexedConversation duplicate = previous.back();
    duplicate.title = "DRUGI";
    previous.push_back(duplicate);
    previous.push_back(entry("gone", "Usunięty"));
    Fixtures::appendFile(grown, Fixtures::userText("więcej") + "\n");
    // Puts the old time back after the append, so the size is the one thing that tells this file
    // from its previous entry.
    Fixtures::setModified(grown, 4000);

    std::vector<IndexedConversation> second = Index::refresh(previous, root);
    // Keyed by file because order is not the point here. The entry for the deleted transcript
    // would show up as an extra key.
    std::map<std::string, std::string> byFile;
    for (const IndexedConversation& e : second)
        byFile[e.file] = e.title;
    EXPECT_EQ(byFile, (std::map<std::string, std::string>{
                          {kept, "STARY"}, {moved09, "STARY"}, {moved10, "NOWY"}, {grown, "NOWY"}}));
}

// An unchanged refresh hands back the previous list as it is: only when
// nothing is to be read and every previous entry is kept, once.
TEST_F(ConversationIndexRefresh, UnchangedOnlyWhenNothingIsReadAndEveryEntryIsKept)
{
    add("-p/a.jsonl", {Fixtures::customTitle("A")}, 1000);
    add("-p/b.jsonl", {Fixtures::customTitle("B")}, 2000);
    add("-p/sdk.jsonl", {Fixtures::userText("x", "/p", "sdk-cli")}, 3000);
    Index::RejectedFiles rejected;
    // Fills rejected with the SDK run along with building the list. Both are needed for a later
    // refresh to find nothing to read, as a transcript without an entry would otherwise look new.
    const std::vector<IndexedConversation> current = Index::refresh({}, root, {}, &rejected);
    ASSERT_EQ(current.size(), 2u);

    // One way in which the previous list may differ from the folder, and whether the refresh may
    // still call it unchanged.
    struct Case {
        const char* name;
        std::function<void(std::vector<IndexedConversation>&)> change; // of the previous list
        bool withRejected;
        bool unchanged;
    };
    // An empty reading list is not enough for "unchanged". With the entry of a deleted transcript,
    // or with two entries for one transcript, the files on disk are all accounted for and nothing
    // has to be read, yet the previous list holds an entry too many and a new list is needed.
    const Case cases[] = {
        {"the list of this folder as it is", [](auto&) {}, true, true},
        {"an SDK run not remembered as turned down is read again", [](auto&) {}, false, false},
        {"an entry of a deleted transcript", [](auto& list) { list.push_back(entry("gone", "Usunięty")); }, true,
         false},
        {"an entry for a changed transcript", [](auto& list) { list[0].size += 1; }, true, false},
        {"a transcript the list does not hold", [](auto& list) { list.pop_back(); }, true, false},
        {"two entries for one transcript", [](auto& list) { list.push_back(list.front()); }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<IndexedConversation> previous = current;
        c.change(previous);
        // Constructing the object compares the folder with the previous list without reading
        // transcripts, so unchanged() can be asked right away.
        Index::Refresh refresh(previous, root, c.withRejected ? &rejected : nullptr);
        EXPECT_EQ(refresh.unchanged(), c.unchanged);
        if (c.unchanged) {
            EXPECT_EQ(refresh.toRead(), 0u);
            EXPECT_EQ(refresh.entries(), previous);
        }
    }
    // Read and turned down again: unchanged once read, not before.
    Index::Refresh again(current, root);
    // The SDK run was not passed as rejected. Until it is read it might still turn out to be a
    // conversation, so the answer stays "changed" up to the end of readRest.
    EXPECT_EQ(again.toRead(), 1u);
    EXPECT_FALSE(again.unchanged());
    again.readRest(Support::inlineExecutor());
    EXPECT_TRUE(again.unchanged());
    EXPECT_EQ(again.entries(), current);
    // A new transcript read makes a new list.
    add("-q/c.jsonl", {Fixtures::customTitle("C")}, 4000);
    // The rejected file is known this time, which leaves the new transcript as the one file to
    // read.
    Index::Refresh added(current, root, &rejected);
    added.readRest(Support::inlineExecutor());
    EXPECT_FALSE(added.unchanged());
}

// Without this memory each refresh would read the SDK runs again, because they leave no entry to
// reuse. The previous list is empty throughout, so what is remembered comes from rejected alone.
TEST_F(ConversationIndexRefresh, RemembersRejectedTranscriptsWhileTheyStayUnchanged)
{
    std::string sdk = add("-p/sdk.jsonl", {Fixtures::userText("x", "/p", "sdk-cli")}, 1000);
    add("-p/ok.jsonl", {Fixtures::customTitle("OK")}, 2000);
    Index::RejectedFiles rejected;
    EXPECT_EQ(Index::refresh({}, root, {}, &rejected).size(), 1u);
    ASSERT_EQ(rejected.size(), 1u);
    EXPECT_EQ(rejected.begin()->first, sdk);

    // Same size and time, other content: the remembered verdict holds, as
    // the reuse rule does for indexed entries.
    std::string same = Fixtures::customTitle("podmiana");
    std::string original = *Files::readFile(sdk, 1 << 20);
    // Pads the new record with blanks to one byte less than the old file, and the line feed added
    // on writing brings it to the same size. Blanks after the record do not change what it means.
    same.resize(original.size() - 1, ' ');
    Fixtures::writeFile(sdk, same + "\n");
    Fixtures::setModified(sdk, 1000);
    EXPECT_EQ(Index::refresh({}, root, {}, &rejected).size(), 1u);
    // Without the remembered files the same content is read and indexed, which proves that the
    // count of one above came from the verdict and not from the content.
    EXPECT_EQ(Index::refresh({}, root).size(), 2u);

    // Changed: read again, and forgotten once indexed.
    Fixtures::setModified(sdk, 5000);
    // The new time makes the old verdict void. The transcript is read, gives an entry and leaves
    // rejected, so the two never both hold it after this refresh.
    std::vector<IndexedConversation> entries = Index::refresh({}, root, {}, &rejected);
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_TRUE(rejected.empty());
}

TEST(ConversationIndexFile, SavesAndLoadsEveryField)
{
    Fixtures::TempFolder folder;
    // Neither of the two folders in this path exists yet; saving has to make them.
    std::string file = folder / "nowy/folder/rozmowy-indeks.json";
    // Between them the two entries cover a fraction of a second, letters and quotes outside ASCII,
    // a line feed inside a prompt, and the far ends: the distant past as time, size 0, no working
    // folder and no prompts.
    std::vector<IndexedConversation> entries = {
        {"a", "/t/a.jsonl", 1740830400.25, 1234, "/home/u/żółw", "Tytuł „cytat”", {"Pierwsza\nlinia", "druga"}},
        {"b", "/t/b.jsonl", Support::Time::kDistantPast, 0, std::nullopt, "Bez cwd", {}},
    };
    EXPECT_TRUE(Index::save(entries, file));
    EXPECT_EQ(Index::load(file), entries);

    // Compact, and times counted from 2001: 2025-03-01T12:00:00Z is 762523200.
    Index::save({{"c", "/t/c.jsonl", 1740830400, 1, std::nullopt, "T", {}}}, file);
    std::string text = *Files::readFile(file, 1 << 20);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    Json::Value parsed = *Json::parse(text);
    // 1740830400 seconds from 1970 less the 978307200 between 1970 and 2001 leave 762523200.
    EXPECT_EQ(parsed[0]["modified"].get<double>(), 762523200.0);
    // A missing working folder is written by leaving the key out, not as null.
    EXPECT_FALSE(parsed[0].contains("cwd"));

    // A file name that is not UTF-8 does not make saving fail.
    Index::save({{"d", "/t/\xFF.jsonl", 0, 1, std::nullopt, "T", {}}}, file);
    ASSERT_EQ(Index::load(file).size(), 1u);
    // The invalid byte comes back as U+FFFD, three bytes in UTF-8, so this path is no longer equal
    // to the one that was saved.
    EXPECT_EQ(Index::load(file)[0].file, "/t/\xEF\xBF\xBD.jsonl");

    // Saving where a folder cannot be made throws nothing, says it failed and
    // keeps the old file; so does saving over a folder.
    Fixtures::writeFile(folder / "plik", "x");
    EXPECT_FALSE(Index::save(entries, folder / "plik/rozmowy-indeks.json"));
    Files::createDirectories(folder / "folder.json");
    EXPECT_FALSE(Index::save(entries, folder / "folder.json"));
    EXPECT_EQ(Index::load(file).size(), 1u);
    EXPECT_EQ(Index::indexFile("/home/u/.local/share/Talvomat"), "/home/u/.local/share/Talvomat/rozmowy-indeks.json");
}

// Loading is all or nothing: one fault in any entry gives an empty list, not the entries before
// it. An empty list costs no more than a full reading at the next refresh, whereas a
// half-understood entry could be reused as it is.
TEST(ConversationIndexFile, LoadsStrictly)
{
    struct Case {
        const char* name;
        std::string text;
        std::size_t entries;
    };
    const std::string good = R"({"id":"a","file":"/a","modified":1.5,"size":3,"title":"T","prompts":["p"]})";
    // Types are checked strictly where a mix-up would matter: 3.0 is not accepted as a size,
    // though a whole number is accepted as a time. Two liberties are allowed, a null working
    // folder and unknown keys of any shape.
    const Case cases[] = {
        {"one good entry", "[" + good + "]", 1},
        {"empty array", "[]", 0},
        {"cwd null is absent", R"([{"id":"a","file":"/a","modified":1,"size":3,"cwd":null,"title":"T","prompts":[]}])", 1},
        {"unknown keys of any shape are ignored", R"([{"x":{"y":[1,{"z":null}]},"id":"a","file":"/a","modified":1,"size":3,"title":"T","prompts":[],"w":[[]]}])", 1},
        {"missing title", R"([{"id":"a","file":"/a","modified":1,"size":3,"prompts":[]}])", 0},
        {"size as a float", R"([{"id":"a","file":"/a","modified":1,"size":3.0,"title":"T","prompts":[]}])", 0},
        {"modified as a string", R"([{"id":"a","file":"/a","modified":"1","size":3,"title":"T","prompts":[]}])", 0},
        {"cwd as a number", R"([{"id":"a","file":"/a","modified":1,"size":3,"cwd":5,"title":"T","prompts":[]}])", 0},
        {"a prompt that is not a string", R"([{"id":"a","file":"/a","modified":1,"size":3,"title":"T","prompts":["p",1]}])", 0},
        {"prompts as an object", R"([{"id":"a","file":"/a","modified":1,"size":3,"title":"T","prompts":{}}])", 0},
        {"one bad entry spoils all", "[" + good + ",{\"id\":\"b\"}]", 0},
        {"an element that is not an object", "[" + good + ",1]", 0},
        {"an object instead of an array", good, 0},
        {"cut file", "[" + good, 0},
        {"trailing bytes", "[" + good + "]x", 0},
        {"empty file", "", 0},
    };
    Fixtures::TempFolder folder;
    std::string file = folder / "rozmowy-indeks.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixtures::writeFile(file, c.text);
        EXPECT_EQ(Index::load(file).size(), c.entries);
    }
    // The last case left the file empty, so a good entry is written again before its fields are
    // compared.
    std::vector<IndexedConversation> loaded = [&] {
        Fixtures::writeFile(file, "[" + good + "]");
        return Index::load(file);
    }();
    // The file counts from 2001 and entries count from 1970, so the stored 1.5 comes back with the
    // difference between the two added.
    EXPECT_EQ(loaded[0], (IndexedConversation{"a", "/a", 1.5 + Support::Time::kSecondsFrom1970To2001, 3, std::nullopt, "T", {"p"}}));
    EXPECT_TRUE(Index::load(folder / "brak.json").empty());
}

// Follows the whole chain: the damaged file loads as an empty list, the refresh finds nothing to
// reuse and reads the transcript, and saving replaces the damaged file.
TEST(ConversationIndexFile, ADamagedIndexIsRebuiltByTheNextRefresh)
{
    Fixtures::TempFolder folder;
    std::string root = folder / "projects";
    std::string index = folder / "rozmowy-indeks.json";
    Fixtures::writeFile(Files::joinPath(root, "-p/a.jsonl"), Fixtures::customTitle("Odbudowany") + "\n");
    Fixtures::writeFile(index, "[{\"id\":");
    std::vector<IndexedConversation> loaded = Index::load(index);
    EXPECT_TRUE(loaded.empty());
    Index::save(Index::refresh(loaded, root), index);
    ASSERT_EQ(Index::load(index).size(), 1u);
    EXPECT_EQ(Index::load(index)[0].title, "Odbudowany");
}

// Covers the letters that removing accents alone does not settle. Ł has no decomposition in
// Unicode and needs a rule of its own, ß grows into two letters, and İ folds to an i with a
// combining dot that must then go. An accent written as a separate mark gives the same result as
// the composed letter.
TEST(ConversationIndexSearch, FoldsCaseDiacriticsAndL)
{
    struct Case {
        std::string text;
        std::string folded;
    };
    const Case cases[] = {
        {"ŁÓDŹ", "lodz"},       {"Zażółć gęślą jaźń", "zazolc gesla jazn"}, {"Łukasz ł", "lukasz l"},
        {"Straße", "strasse"},  {"İstanbul", "istanbul"},                   {"ΚΑΛΗΜΈΡΑ", "καλημερα"},
        {"e\u0301cole", "ecole"}, {"ÅNGSTRÖM", "angstrom"},                 {"plain ascii", "plain ascii"},
        {"😀 Ab", "😀 ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Index::fold(c.text), c.folded);
    }
}

TEST(ConversationIndexSearch, FastFoldEqualsTheFullFold)
{
    // Every character below U+0370 alone and with its neighbours, and random
    // mixes with other scripts, fold as the full ICU fold does.
    std::vector<char32_t> alphabet;
    // Starts at 1 to leave out the NUL character and ends at U+036F, so the combining marks from
    // U+0300 on are included.
    for (char32_t c = 1; c < 0x370; ++c)
        alphabet.push_back(c);
    // Characters from further up, some of which fold into the ASCII range: the Kelvin sign to k,
    // the capital sharp s to ss and the fi ligature to two letters.
    for (char32_t c : {U'\u0391', U'\u03AC', U'\u0416', U'\u1E9E', U'\u212A', U'\uFB01', U'\U0001F600', U'\u0345'})
        alphabet.push_back(c);
    for (char32_t c : alphabet) {
        std::string one = Text::fromCodePoints(std::u32string(1, c));
        ASSERT_EQ(Index::fold(one), Text::searchFold(one)) << static_cast<unsigned>(c);
    }
    // A fixed seed together with plain modulo gives the same texts on each run and platform. The
    // standard lays down the output of mt19937 but not that of its distributions.
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::u32string text;
        std::size_t length = 1 + random() % 12;
        for (std::size_t i = 0; i < length; ++i)
            text.push_back(alphabet[random() % alphabet.size()]);
        std::string utf8 = Text::fromCodePoints(text);
        ASSERT_EQ(Index::fold(utf8), Text::searchFold(utf8)) << utf8;
    }
}

// The words of a query may be spread over the title and several prompts of one conversation, but
// each has to be found somewhere in it. Words match as parts of longer ones, as "zolw" does in
// "żółwia".
TEST(ConversationIndexSearch, MatchesEveryFoldedWordInTitleOrPrompts)
{
    const std::vector<IndexedConversation> entries = {
        entry("lodz", "Wyjazd do Łodzi", {"Zaplanuj trasę"}),
        entry("zolw", "Zwierzęta", {"Narysuj żółwia w SVG", "i dodaj cień"}),
        entry("mixed", "Refaktor parsera", {"Popraw testy jednostkowe"}),
        entry("title-only", "Testy wydajności", {"coś innego"}),
        entry("none", "Pusta", {}),
    };
    struct Case {
        const char* query;
        std::vector<std::string> ids;
    };
    // One-letter words do not count, so "a e i" is left with nothing to look for and, like an
    // empty query, finds nothing rather than everything. Two letters are enough: "ie" is found in
    // "Zwierzęta". In "testy xyz" the second word is found nowhere, which rules out both
    // conversations that hold the first.
    const Case cases[] = {
        {"LODZI", {"lodz"}},
        {"łódzi", {"lodz"}},
        {"ZOLW", {"zolw"}},
        {"żółw cień", {"zolw"}},
        {"parsera testy", {"mixed"}},
        {"testy", {"mixed", "title-only"}},
        {"  TeStY\t\n", {"mixed", "title-only"}},
        {"", {}},
        {"   ", {}},
        {"a e i", {}},
        {"ie", {"zolw"}},
        {"testy xyz", {}},
    };
    // Folded once for the whole list, in the same order as entries, as search pairs the two lists
    // by position.
    std::vector<FoldedConversation> folded = Index::foldAll(entries);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        std::vector<std::string> ids;
        for (const ConversationHit& hit : Index::search(entries, c.query, 80))
            ids.push_back(hit.id());
        EXPECT_EQ(ids, c.ids);
        // The overload that is given the folded texts must find the same hits as the one that is
        // not.
        EXPECT_EQ(Index::search(entries, folded, c.query, 80), Index::search(entries, c.query, 80));
    }
}

TEST(ConversationIndexSearch, SnippetComesFromTheBestPrompt)
{
    // For "TESTY parser" the second prompt holds one of the words, the third and fourth hold both.
    // The other conversation has "parser" in its title but "testy" nowhere, so it is no hit.
    const std::vector<IndexedConversation> entries = {
        entry("a", "Testy", {"nic tu nie ma", "pierwszy parser", "parser i testy razem", "testy parser znowu"}),
        entry("b", "Tytuł z parserem", {"bez słowa"}),
    };
    std::vector<ConversationHit> hits = Index::search(entries, "TESTY parser", 80);
    ASSERT_EQ(hits.size(), 1u);
    // Both later prompts hold both words; the first of them wins, around the
    // first query word it holds.
    EXPECT_EQ(hits[0].snippet, "parser i testy razem");
    hits = Index::search(entries, "parserem", 80);
    ASSERT_EQ(hits.size(), 1u);
    // The word is in the title alone, and there is no prompt to quote from.
    EXPECT_EQ(hits[0].snippet, "");
    EXPECT_EQ(*hits[0].conversation, entries[1]);
}

// A search at every key must not copy the prompts of 80 hits: with the
// index's owner, each hit points into the index and keeps it alive.
TEST(ConversationIndexSearch, HitsReferToTheirEntriesInTheOwnersIndex)
{
    // The query "parser" is found in a prompt of the first entry and in the title of the third.
    // The gap between them shows that a hit points to its own entry and not to its place among the
    // hits.
    auto entries = std::make_shared<std::vector<IndexedConversation>>(std::vector<IndexedConversation>{
        entry("a", "Testy", {"parser"}), entry("b", "Inne", {"nic"}), entry("c", "Parser", {})});
    const std::vector<FoldedConversation> folded = Index::foldAll(*entries);
    std::vector<ConversationHit> hits = Index::search(*entries, folded, "parser", 80, entries);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].conversation.get(), &(*entries)[0]);
    EXPECT_EQ(hits[1].conversation.get(), &(*entries)[2]);
    EXPECT_EQ(hits, Index::search(*entries, "parser", 80)); // the same hits as copies

    const std::weak_ptr<std::vector<IndexedConversation>> index = entries;
    // Gives up the test's own reference, so from here on the hits alone keep the index alive. As
    // each of them shares the whole list, it goes when the last hit does.
    entries.reset();
    ASSERT_FALSE(index.expired());
    EXPECT_EQ(hits[1].id(), "c");
    hits.clear();
    EXPECT_TRUE(index.expired());

    // Without an owner every hit holds a copy of its own.
    const std::vector<IndexedConversation> local = {entry("a", "Testy", {"parser"})};
    hits = Index::search(local, Index::foldAll(local), "parser", 80);
    ASSERT_EQ(hits.size(), 1u);
    // Nothing guarantees that local outlives the hits when no owner is given, so a pointer into it
    // could be left dangling.
    EXPECT_NE(hits[0].conversation.get(), &local[0]);
    EXPECT_EQ(*hits[0].conversation, local[0]);
}

// The limit of 80 cuts the list after the first matches; hits keep the order of the entries and
// are not ranked. With a list sorted newest first, the newest matches are the ones kept.
TEST(ConversationIndexSearch, StopsAtTheLimitInListOrder)
{
    std::vector<IndexedConversation> entries;
    for (int i = 0; i < 200; ++i)
        entries.push_back(entry(std::to_string(i), "Rozmowa " + std::to_string(i)));
    std::vector<ConversationHit> hits = Index::search(entries, "rozmowa", 80);
    ASSERT_EQ(hits.size(), 80u);
    EXPECT_EQ(hits.front().id(), "0");
    EXPECT_EQ(hits.back().id(), "79");
}

// The window starts 50 characters before the word, or at 0 if there are fewer, and is 140
// characters long. An ellipsis marks an end where text was cut off.
TEST(ConversationIndexSearch, SnippetWindow)
{
    struct Case {
        const char* name;
        std::string text;
        std::string word;
        std::string snippet;
    };
    const std::string x30(30, 'x');
    const std::string x51(51, 'x');
    // In the case cut at both ends the word is at 100, so the window runs from 50 to 190 and holds
    // 50 + 5 + 85 = 140 characters out of 305. With the word at 51 it starts at 1, and a single x
    // is dropped for the ellipsis. Where the word is not found, the first 140 characters stand
    // without an ellipsis although ten more follow.
    const Case cases[] = {
        {"match at 30: from the start, no ellipsis", x30 + "slowo" + std::string(20, 'y'), "slowo",
         x30 + "slowo" + std::string(20, 'y')},
        {"match at 51: from character 1 with an ellipsis", x51 + "slowo", "slowo", "…" + std::string(50, 'x') + "slowo"},
        {"150 characters, window at 0", "slowo" + std::string(145, 'z'), "slowo", "slowo" + std::string(135, 'z') + "…"},
        {"cut at both ends", std::string(100, 'a') + "slowo" + std::string(200, 'b'), "slowo",
         "…" + std::string(50, 'a') + "slowo" + std::string(85, 'b') + "…"},
        {"line feeds become spaces", "pierwsza\ndruga slowo", "slowo", "pierwsza druga slowo"},
        {"word not in the folded text: the first 140", std::string(150, 'q'), "slowo", std::string(140, 'q')},
        {"Polish letters count as one character each", repeat("ż", 60) + "Słowo", "slowo", "…" + repeat("ż", 50) + "Słowo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Index::snippetAround(c.text, Index::fold(c.text), c.word), c.snippet);
    }
    // Folding that lengthens the text (ß → ss) moves the window by the difference.
    std::string text = repeat("ß", 30) + "slowo" + std::string(200, 'y');
    // The 30 letters fold to 60, so the word is found at 60 and the window starts at 10. Taken
    // from the display text, that leaves 20 ß, the word and 115 y, again 140 characters.
    EXPECT_EQ(Index::snippetAround(text, Index::fold(text), "slowo"),
              "…" + repeat("ß", 20) + "slowo" + std::string(115, 'y') + "…");
    // When the folded position lies past the end of the display text, its start is shown.
    text = repeat("ß", 60) + "slowo";
    // Here the word is at 120 in the folded text and the window would start at 70, but the display
    // text has just 65 characters.
    EXPECT_EQ(Index::snippetAround(text, Index::fold(text), "slowo"), text);
}

TEST(ConversationIndexSearch, SnippetCountsCharactersAsIcuDoes)
{
    // The window worked out with ICU's character boundaries throughout, on
    // texts mixing what joins into one character (CR LF, combining marks,
    // emoji with modifiers) with what does not.
    auto reference = [](const std::string& text, const std::string& folded, const std::string& word) {
        std::string display = text;
        // Done before any counting of the display text. A CR LF pair, one character to ICU,
        // becomes a CR and a blank, which are two.
        std::replace(display.begin(), display.end(), '\n', ' ');
        std::size_t found = folded.find(word);
        if (found == std::string::npos)
            return Text::prefixCharacters(display, 140);
        // The position is counted in the folded text but used in the display text below, so the
        // two drift apart when folding changes the number of characters. The reference has to do
        // the same to agree with the code it checks.
        std::size_t p = Text::characterCount(folded.substr(0, found));
        std::size_t start = p > 50 ? p - 50 : 0;
        std::size_t length = Text::characterCount(display);
        if (start >= length)
            return Text::prefixCharacters(display, 140);
        std::size_t end = std::min(start + 140, length);
        std::string head = Text::prefixCharacters(display, start);
        // Both prefixes are cut at character boundaries, so dropping the bytes of the shorter one
        // leaves exactly the characters from start to end.
        return std::string(start > 0 ? "…" : "") + Text::prefixCharacters(display, end).substr(head.size())
            + (start + 140 < length ? "…" : "");
    };
    // Half the texts stay below U+0300, half add characters made of several
    // code points.
    const std::vector<std::string> pieces = {"a", "Ż", "ß", "ł", "\r", "\n", "\r\n", " ", "ǅ", "\u02FF", "x", "e\u0301", "👍🏽"};
    std::mt19937 random(11);
    for (int round = 0; round < 400; ++round) {
        // The last two pieces are the ones made of several code points. Even rounds leave them out
        // and odd rounds use the full list.
        std::size_t kinds = round % 2 ? pieces.size() : pieces.size() - 2;
        std::string text;
        std::size_t length = random() % 260;
        for (std::size_t i = 0; i < length; ++i)
            text += pieces[random() % kinds];
        // About three texts in four get the word. None of the pieces has an o or a w, so it cannot
        // come about by chance, and the remaining texts test the answer for a word that is not
        // found.
        if (random() % 4 != 0)
            text += "słowo" + pieces[random() % kinds];
        std::string folded = Index::fold(text);
        SCOPED_TRACE(text);
        ASSERT_EQ(Index::snippetAround(text, folded, "slowo"), reference(text, folded, "slowo"));
    }
}

TEST_F(ConversationIndexRefresh, OneThreadExecutorGivesTheSameIndexAsThePool)
{
    // The times are three seconds apart and differ for each file, so newest first allows a single
    // order and the lists can be compared whole, however the threads took turns.
    for (int i = 0; i < 150; ++i) {
        const std::string n = std::to_string(i);
        add("-home-u-" + std::to_string(i % 7) + "/" + n + ".jsonl",
            {Fixtures::customTitle("Rozmowa " + n), Fixtures::userText("pytanie żółć " + n)}, 1000 + i * 3);
    }
    Support::ThreadPool pool(4);
    const std::vector<IndexedConversation> parallel = Index::refresh({}, root, {}, nullptr, pool);
    const std::vector<IndexedConversation> oneThread = Index::refresh({}, root, {}, nullptr, Support::inlineExecutor());
    // Checked before the comparisons, which two equally incomplete lists would pass as well.
    ASSERT_EQ(parallel.size(), 150u);
    EXPECT_EQ(oneThread, parallel);
    EXPECT_EQ(Index::refresh({}, root), parallel); // the shared pool

    // Folding on a pool must keep the order of the entries, because search relies on matching
    // positions.
    const auto folded = Index::foldAll(parallel, pool);
    EXPECT_EQ(Index::foldAll(parallel, Support::inlineExecutor()), folded);
}

// A refresh read in turn (the preparation) that stops part way, and is taken
// over: what it read stays, the rest is read on a pool, none twice, and the
// index is the one a single refresh gives.
TEST_F(ConversationIndexRefresh, ATakenOverRefreshKeepsWhatWasReadAndReadsTheRest)
{
    for (int i = 0; i < 12; ++i) {
        const std::string n = std::to_string(i);
        add("-home-u-" + std::to_string(i % 3) + "/" + n + ".jsonl",
            {Fixtures::customTitle("Rozmowa " + n), Fixtures::userText("pytanie " + n)}, 1000 + i * 3);
    }
    // The oldest file, so it is read last in turn. It counts among the files to read but gives no
    // entry.
    add("-home-u-0/sdk.jsonl", {Fixtures::userText("x", "/p", "sdk-cli")}, 900);
    const std::vector<IndexedConversation> whole = Index::refresh({}, root);
    ASSERT_EQ(whole.size(), 12u);
    // A type of its own, so that EXPECT_THROW cannot mistake some other exception for the
    // deliberate stop.
    struct Stopped {};
    for (const std::size_t stopAt : {std::size_t{0}, std::size_t{5}, std::size_t{12}}) {
        SCOPED_TRACE(stopAt);
        Index::Refresh refresh({}, root);
        EXPECT_EQ(refresh.files(), 13u);
        EXPECT_EQ(refresh.toRead(), 13u);
        // The callback runs before each read, so throwing at 5 leaves exactly five files read, and
        // throwing at 0 leaves none. At 12 the SDK run is the one file still to be read.
        EXPECT_THROW(refresh.readInTurn([stopAt](std::size_t examined, std::size_t) {
            if (examined == stopAt)
                throw Stopped{};
        }),
                     Stopped);
        EXPECT_EQ(refresh.reads(), stopAt);
        EXPECT_LE(refresh.entries().size(), stopAt); // what a search may show meanwhile
        Support::ThreadPool pool(3);
        refresh.readRest(pool);
        // The count goes on from the part read in turn: 13 in total means that no file was read a
        // second time.
        EXPECT_EQ(refresh.reads(), 13u);
        Index::RejectedFiles rejected;
        // Asking for the entries also hands out the rejected files, and it must do so whichever of
        // the two ways of reading came upon the SDK run.
        EXPECT_EQ(refresh.entries(&rejected), whole);
        EXPECT_EQ(rejected.size(), 1u);
    }

    // From an index that holds every conversation: only the SDK run is read.
    Index::Refresh again(whole, root);
    // No rejected files were passed, so the SDK run has to be read to be turned down again.
    EXPECT_EQ(again.toRead(), 1u);
    Support::ThreadPool pool(2);
    again.readRest(pool);
    EXPECT_EQ(again.entries(), whole);
}

// Readers go newest first, and what they report settled from the newest down
// is already the top of the final list, whatever the number of readers and
// whether the preparation read a part first.
TEST_F(ConversationIndexRefresh, TheNewestSettleFirstAndAreTheTopOfTheList)
{
    // Listed in another order than their times.
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        // 17 and 40 have no common factor, so (i * 17) % 40 takes each value from 0 to 39 once: 0,
        // 17, 34, 11 and so on. No two files share a time, and the top of the list is well defined
        // at any length.
        add("-home-u-" + std::to_string(i % 5) + "/" + n + ".jsonl",
            {Fixtures::customTitle("Rozmowa " + n), Fixtures::userText("pytanie " + n)}, 1000 + (i * 17) % 40);
    }
    const std::vector<IndexedConversation> whole = Index::refresh({}, root);
    ASSERT_EQ(whole.size(), 40u);
    struct Stopped {};
    // One reader and four, with and without a part read beforehand: four combinations that must
    // report by the same rules.
    for (const std::size_t readers : {std::size_t{1}, std::size_t{4}}) {
        for (const std::size_t preparedFirst : {std::size_t{0}, std::size_t{7}}) {
            SCOPED_TRACE(std::to_string(readers) + " readers, " + std::to_string(preparedFirst) + " read before");
            Index::Refresh refresh({}, root);
            if (preparedFirst > 0) {
                EXPECT_THROW(refresh.readInTurn([preparedFirst](std::size_t examined, std::size_t) {
                    if (examined == preparedFirst)
                        throw Stopped{};
                }),
                             Stopped);
                // Read in turn newest first: what it has is the top of the list.
                const auto prepared = refresh.entries();
                EXPECT_EQ(prepared, std::vector<IndexedConversation>(whole.begin(), whole.begin() + preparedFirst));
            }
            std::vector<std::size_t> counts;
            bool prefixes = true;
            Support::ThreadPool pool(readers);
            // The callback changes counts and prefixes without a lock, so it relies on readRest
            // making its calls one at a time. It also asks the refresh for entries while reading
            // is still going on, which is what a display of early results would do.
            refresh.readRest(pool, [&](std::size_t settled) {
                counts.push_back(settled);
                // Each transcript here gives an entry, so the number of settled files is also the
                // number of entries at the top of the list. A file that was turned down would
                // count as settled without adding one.
                const auto top = refresh.newestEntries(settled);
                prefixes = prefixes && top == std::vector<IndexedConversation>(whole.begin(), whole.begin() + settled);
            });
            EXPECT_TRUE(prefixes);
            ASSERT_FALSE(counts.empty());
            EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
            // No two neighbours are equal; together with the sorted order this means that each
            // report is larger than the one before. A file read ahead of a newer one still unread
            // causes no report of its own.
            EXPECT_EQ(std::adjacent_find(counts.begin(), counts.end()), counts.end()); // only growing counts
            EXPECT_EQ(counts.back(), 40u);
            EXPECT_EQ(refresh.settledNewest(), 40u);
            if (preparedFirst > 0) {
                EXPECT_EQ(counts.front(), preparedFirst); // told at once what was read before
            }
            EXPECT_EQ(refresh.reads(), 40u);
            EXPECT_EQ(refresh.entries(), whole);
        }
    }

    // Entries reused from an earlier index settle at once.
    std::vector<IndexedConversation> previous(whole.begin(), whole.begin() + 30);
    // The 30 newest are reused and the ten oldest remain to be read. As nothing newer is missing,
    // the settled part reaches 30 before the first read.
    Index::Refresh again(previous, root);
    EXPECT_EQ(again.toRead(), 10u);
    std::vector<std::size_t> counts;
    again.readRest(Support::inlineExecutor(), [&counts](std::size_t settled) { counts.push_back(settled); });
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.front(), 30u);
    EXPECT_EQ(counts.back(), 40u);
    EXPECT_EQ(again.entries(), whole);
}
