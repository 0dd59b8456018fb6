/*
 * Checks how a working folder leads to its transcripts, how a title is picked from JSONL lines,
 * and which conversations are listed or can be resumed. Lookup tests build a temporary root
 * holding one folder per project, named by encode or by a cut form of that name, with a .jsonl
 * file per conversation whose stem is its id. Titles of files on disk are sought in their last
 * kTailBytes, and TitleTracker must give the same answer while it follows a file that grows,
 * shrinks or vanishes.
 */
#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Support/Time.h"
#include "TalvoCore/Transcripts/ClaudeHistory.h"
#include "TalvoCore/Text/Unicode.h"

#include "TranscriptFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace TalvoCore;
using namespace TalvoCore::Transcripts;

TEST(ClaudeHistory, EncodesFolderNamesAsClaudeCodeDoes)
{
    struct Case {
        const char* name;
        std::string path;
        std::string encoded;
    };
    // Dashes are counted in UTF-16 units, not bytes: ź takes two bytes but one unit and gives one
    // dash, while the emoji needs a surrogate pair and gives two. Different paths can therefore
    // share a name, since a dot and an underscore both turn into a dash. The literal with the
    // invalid byte is split because \xFF followed directly by b would be read as one longer
    // escape.
    const Case cases[] = {
        {"slash, dot and underscore", "/Users/me/my_app.web", "-Users-me-my-app-web"},
        {"precomposed Polish letters one dash each", "/Projekty/źródła", "-Projekty--r-d-a"},
        {"combining accent is its own dash", "/cafe\u0301", "-cafe-"},
        {"emoji outside the BMP gives two dashes", "/a😀b", "-a--b"},
        {"space and hyphen", "/home/u/my project-2", "-home-u-my-project-2"},
        {"invalid UTF-8 byte", "/a\xFF" "b", "-a-b"},
        {"empty path", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClaudeHistory::encode(c.path), c.encoded);
    }
}

TEST(ClaudeHistory, RootFollowsClaudeConfigDir)
{
    // An omitted, absent or empty override all fall back to .claude under the home folder. A set
    // one replaces that whole part, with projects still appended and a trailing slash not doubled.
    EXPECT_EQ(ClaudeHistory::defaultRoot("/home/u"), "/home/u/.claude/projects");
    EXPECT_EQ(ClaudeHistory::defaultRoot("/home/u", std::nullopt), "/home/u/.claude/projects");
    EXPECT_EQ(ClaudeHistory::defaultRoot("/home/u", ""), "/home/u/.claude/projects");
    EXPECT_EQ(ClaudeHistory::defaultRoot("/home/u", "/srv/claude"), "/srv/claude/projects");
    EXPECT_EQ(ClaudeHistory::defaultRoot("/home/u", "/srv/claude/"), "/srv/claude/projects");
}

TEST(ClaudeHistory, FindsAShortenedFolderByItsPrefixAndWorkingFolder)
{
    Fixtures::TempFolder folder;
    std::string root = folder / "projects";
    // Encodes to 229 characters: 8, then 120 a's, 11 for the middle part and 90 b's. A cut at 200
    // falls after the 61st b, so this path and the one ending in -other share everything before
    // the cut.
    std::string deep = "/home/u/" + std::string(120, 'a') + "/worktrees/" + std::string(90, 'b');
    std::string other = deep + "-other";
    std::string name = ClaudeHistory::encode(deep);
    // Guards the setup: with a shorter name nothing would be cut, and the test would no longer
    // cover the prefix search.
    ASSERT_GT(name.size(), 200u);
    std::string prefix = name.substr(0, 200) + "-";
    // Two folders share the cut name; the transcripts' cwd tells them apart.
    Fixtures::writeFile(Files::joinPath(root, prefix + "1hash/a.jsonl"),
                        Fixtures::jsonl({Fixtures::userText("x", other), Fixtures::customTitle("Inna")}));
    // The hash parts are made up, so a folder can be found only by the prefix and the working
    // folder inside it. Here that working folder is not in the first record, so the search has to
    // read on.
    Fixtures::writeFile(Files::joinPath(root, prefix + "2hash/b.jsonl"),
                        Fixtures::jsonl({Fixtures::summary("s"), Fixtures::userText("x", deep), Fixtures::customTitle("Moja")}));
    EXPECT_EQ(ClaudeHistory::projectFolder(deep, root), Files::joinPath(root, prefix + "2hash"));
    EXPECT_EQ(ClaudeHistory::projectFolder(other, root), Files::joinPath(root, prefix + "1hash"));
    EXPECT_EQ(ClaudeHistory::title("b", deep, root), "Moja");
    // This path has the same first 200 characters, but no transcript names it, so the result is
    // empty and not one of the two neighbours.
    EXPECT_FALSE(ClaudeHistory::projectFolder(deep + "x", root));
    // A name that needs no cut is derived without looking at the disk: -short was never created,
    // yet its path comes back. A returned folder is thus no proof that it exists.
    EXPECT_EQ(ClaudeHistory::projectFolder("/short", root), Files::joinPath(root, "-short"));
}

TEST(ClaudeHistory, TitleRule)
{
    using namespace Fixtures;
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::optional<std::string> title;
    };
    // The longest prompt kept whole. With one character more, 59 are kept and the ellipsis becomes
    // the sixtieth.
    const std::string sixty(60, 'x');
    // The kind of record outranks its position: custom title, then AI title, then last prompt.
    // Records are recognised by how the line begins, so a space after the colon or another key
    // order hides them. Empty lines of a prompt are skipped, but a line of spaces is taken as the
    // first line and leaves no title once trimmed. Direction controls such as U+202E come out as
    // question marks.
    const Case cases[] = {
        {"custom title beats a later AI title", {customTitle("Mój tytuł"), aiTitle("AI")}, "Mój tytuł"},
        {"custom title beats an earlier AI title", {aiTitle("AI"), customTitle("Mój")}, "Mój"},
        {"the later of two custom titles", {customTitle("Pierwszy"), customTitle("Drugi")}, "Drugi"},
        {"blank custom title falls back to the AI title", {customTitle("  \n"), aiTitle(" AI ")}, "AI"},
        {"AI title beats the last prompt", {lastPrompt("Prompt"), aiTitle("AI")}, "AI"},
        {"last prompt: its first non-empty line", {lastPrompt("\n\nPierwsza linia\nDruga")}, "Pierwsza linia"},
        {"last prompt of 61 characters is cut", {lastPrompt(sixty + "y")}, std::string(59, 'x') + "…"},
        {"last prompt of exactly 60 stays whole", {lastPrompt(sixty)}, sixty},
        {"a first line of spaces gives no title", {lastPrompt("   \nDruga")}, std::nullopt},
        {"a space after the colon hides the record", {R"({"type": "custom-title","customTitle":"Nie"})"}, std::nullopt},
        {"type must come first", {R"({"customTitle":"Nie","type":"custom-title"})"}, std::nullopt},
        {"a value that is not a string changes nothing", {customTitle("Tak"), R"({"type":"custom-title","customTitle":5})"}, "Tak"},
        {"summaries and prompts are no title", {summary("Stare"), userText("Popraw testy")}, std::nullopt},
        {"a cut first line is ignored", {R"(stomTitle":"Pół"})", aiTitle("Cały")}, "Cały"},
        {"a direction override is shown, not obeyed", {customTitle("Faktura \u202Egpj.exe\u202C dla klienta")},
         "Faktura ?gpj.exe? dla klienta"},
        {"isolates and marks in a prompt are shown", {lastPrompt("A\u2067B\u2069 \u200Fc")}, "A?B? ?c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClaudeHistory::titleInJsonl(Fixtures::jsonl(c.lines)), c.title);
    }
}

// The title is read from the transcript's bytes, and only title lines are
// decoded: bad bytes anywhere give what a decoding of the whole text gives.
TEST(ClaudeHistory, TitleFromBytesThatAreNotAllUtf8)
{
    using namespace Fixtures;
    const struct {
        const char* name;
        std::string bytes;
        std::optional<std::string> title;
    } cases[] = {
        {"a bad byte in the title", R"({"type":"ai-title","aiTitle":"Faktura )" "\xFF" R"( dla klienta"})" "\n",
         "Faktura \uFFFD dla klienta"},
        {"a sequence cut by the line's end",
         customTitle("Ala") + "\n" + R"({"type":"ai-title","aiTitle":"x)" "\xE2\x82" "\n", "Ala"},
        {"a cut character before the title line", "\xBC\n" + aiTitle("Cały") + "\n", "Cały"},
        {"bad bytes in a tool result and a prompt",
         R"({"type":"user","message":{"content":")" "\xC3\x28 \xFE" R"("}})" "\n"
             R"({"type":"last-prompt","lastPrompt":"Popraw )" "\xFE" R"( testy"})" "\n",
         "Popraw \uFFFD testy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClaudeHistory::titleInJsonl(c.bytes), c.title);
        // Decoding everything first must not change the answer, which ties the shortcut of
        // decoding only title lines to the plain method.
        EXPECT_EQ(ClaudeHistory::titleInJsonl(TalvoCore::Text::decodeUtf8Lossy(c.bytes)), c.title);
    }
}

TEST(ClaudeHistory, ShortPromptCountsCharactersNotBytes)
{
    // The line ends before the carriage return, so a CRLF leaves no stray character in the title.
    EXPECT_EQ(ClaudeHistory::shortPrompt("żółw\r\nreszta"), "żółw");
    std::string polish;
    // 61 letters of two bytes each make 122 bytes. The result keeps 59 letters plus the ellipsis,
    // 60 characters in all, where a limit in bytes would cut about halfway.
    for (int i = 0; i < 61; ++i)
        polish += "ż";
    std::string expected;
    for (int i = 0; i < 59; ++i)
        expected += "ż";
    EXPECT_EQ(ClaudeHistory::shortPrompt(polish), expected + "…");
    EXPECT_EQ(ClaudeHistory::shortPrompt(""), "");
    // U+2028, the Unicode line separator, comes back unchanged.
    EXPECT_EQ(ClaudeHistory::shortPrompt("\u2028"), "\u2028");
}

TEST(ClaudeHistory, TitleOnlyFromTheTail)
{
    Fixtures::TempFolder folder;
    std::string file = folder / "t.jsonl";
    // A title record before the last 256 KiB is not seen; one inside is.
    std::string filler = Fixtures::toolResult(std::string(300 * 1024, 'z'));
    Fixtures::writeFile(file, Fixtures::jsonl({Fixtures::customTitle("Za daleko"), filler}));
    // The 300 KiB of filler is longer than the tail, so the tail starts inside it and the earlier
    // title is out of reach.
    EXPECT_FALSE(ClaudeHistory::titleInJsonl(*ClaudeHistory::readTail(file, ClaudeHistory::kTailBytes)));
    Fixtures::appendFile(file, Fixtures::aiTitle("Blisko") + "\n");
    EXPECT_EQ(ClaudeHistory::titleInJsonl(*ClaudeHistory::readTail(file, ClaudeHistory::kTailBytes)), "Blisko");
    // A character cut at the start of the tail becomes U+FFFD.
    Fixtures::writeFile(file, "ż\n");
    // The file is the three bytes C5 BC 0A, and its last two start with the stray BC. Its
    // replacement takes three bytes, so the result is longer than the two bytes asked for.
    EXPECT_EQ(ClaudeHistory::readTail(file, 2), "\xEF\xBF\xBD\n");
    // A missing file gives an empty optional, not an empty string.
    EXPECT_FALSE(ClaudeHistory::readTail(folder / "brak.jsonl", 10));
}

// The tracker reads only what was appended, and must show what a read of the
// whole tail shows after every write, wherever the tail's start falls.
TEST(ClaudeHistory, TitleTrackerAgreesWithTheTailAfterEveryWrite)
{
    Fixtures::TempFolder folder;
    const std::string file = folder / "t.jsonl";
    // The reference answer, read afresh from the file on each call and empty when the file cannot
    // be read.
    const auto fromTail = [&file]() -> std::optional<std::string> {
        auto tail = Files::readTail(file, ClaudeHistory::kTailBytes);
        return tail ? ClaudeHistory::titleInJsonl(*tail) : std::nullopt;
    };
    // A line of exactly `bytes` bytes with its line feed.
    const auto padding = [](std::size_t bytes) {
        const std::string start = R"({"type":"user","pad":")";
        // The 3 stands for the closing quote, the brace and the line feed. Since start has 22
        // bytes, anything below 25 would wrap the unsigned subtraction.
        return start + std::string(bytes - start.size() - 3, 'z') + "\"}\n";
    };
    // Its first 20 bytes end within the type, at custom-titl, so the half written first cannot be
    // taken for a title record yet.
    const std::string cut = R"({"type":"custom-title","customTitle":"Poprawa )" "\xFF" R"( bajtu"})";
    // The two bytes in front keep the record from starting its line, so it counts only when the
    // tail happens to begin right after them.
    const std::string shifted = "xx" + Fixtures::aiTitle("Od środka linii");
    struct Step {
        const char* name;
        std::function<void()> write;
        std::optional<std::string> title;
    };
    // The order matters, as each step works on the file the previous one left. Padding of
    // kTailBytes makes the tail exactly that one line and pushes every title out. A final lone
    // line feed moves the start of the tail one byte on, which clips the record's opening brace.
    const std::vector<Step> steps = {
        {"a prompt", [&] { Fixtures::writeFile(file, Fixtures::lastPrompt("napraw testy") + "\n"); }, "napraw testy"},
        {"an AI title without its line feed yet", [&] { Fixtures::appendFile(file, Fixtures::aiTitle("Testy")); }, "Testy"},
        {"its line feed", [&] { Fixtures::appendFile(file, "\n"); }, "Testy"},
        {"half a custom title", [&] { Fixtures::appendFile(file, cut.substr(0, 20)); }, "Testy"},
        {"the rest of it", [&] { Fixtures::appendFile(file, cut.substr(20) + "\n"); }, "Poprawa \uFFFD bajtu"},
        {"a record without its value", [&] { Fixtures::appendFile(file, R"({"type":"custom-title"})" "\n"); },
         "Poprawa \uFFFD bajtu"},
        {"a newer AI title", [&] { Fixtures::appendFile(file, Fixtures::aiTitle("Nowszy") + "\n"); },
         "Poprawa \uFFFD bajtu"},
        {"the custom title leaves the tail", [&] { Fixtures::appendFile(file, padding(ClaudeHistory::kTailBytes)); },
         std::nullopt},
        {"a line that holds a record after two bytes", [&] { Fixtures::appendFile(file, shifted + "\n"); }, std::nullopt},
        {"the tail starts where that record does",
         [&] {
             const std::uint64_t size = Files::info(file)->size;
             // Going back over the line and its line feed gives the start of the line, and 2 skips
             // the xx.
             const std::uint64_t recordAt = size - shifted.size() - 1 + 2;
             // Makes the new size recordAt + kTailBytes, so the tail starts exactly at the record.
             // With a size of 300000 and a shifted line of 50 bytes, recordAt is 299951 and the
             // padding 262095; the file grows to 562095, and taking off 262144 gives 299951 again.
             Fixtures::appendFile(file, padding(recordAt + ClaudeHistory::kTailBytes - size));
         },
         "Od środka linii"},
        {"and one byte past it", [&] { Fixtures::appendFile(file, "\n"); }, std::nullopt},
        {"a shorter file in its place", [&] { Fixtures::replaceFile(file, Fixtures::aiTitle("Inny plik") + "\n"); },
         "Inny plik"},
        {"grown again", [&] { Fixtures::appendFile(file, Fixtures::lastPrompt("dalej") + "\n"); }, "Inny plik"},
        {"cut and written over in place", [&] { Fixtures::writeFile(file, Fixtures::lastPrompt("od nowa") + "\n"); },
         "od nowa"},
    };
    // One tracker lives through all the steps, so what it remembers is tested too. After the last
    // rewrite it must forget the AI title "Inny plik", which would otherwise outrank the new
    // prompt.
    ClaudeHistory::TitleTracker tracker;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.write();
        const auto expected = fromTail();
        EXPECT_EQ(tracker.update(file), expected);
        // The fixed title guards against the tracker and the reference being wrong in the same
        // way.
        EXPECT_EQ(expected, step.title);
    }
    std::filesystem::remove(file);
    // Once the file is gone, the remembered title must not be shown any longer.
    EXPECT_EQ(tracker.update(file), std::nullopt);
}

TEST(ClaudeHistory, ListsTitledConversationsNewestFirstWithinTheLimit)
{
    Fixtures::TempFolder folder;
    std::string root = folder / "projects";
    std::string project = "/home/u/proj";
    std::string dir = Files::joinPath(root, ClaudeHistory::encode(project));
    auto add = [&](const std::string& name, const std::string& content, double modified) {
        std::string file = Files::joinPath(dir, name);
        Fixtures::writeFile(file, content);
        // Set after writing, since the write itself stamps the file with the current time.
        Fixtures::setModified(file, modified);
    };
    add("old.jsonl", Fixtures::customTitle("Stara") + "\n", 1000);
    add("new.jsonl", Fixtures::customTitle("Nowa") + "\n", 3000);
    add(".hidden.jsonl", Fixtures::aiTitle("Ukryta") + "\n", 2000);
    add("untitled.jsonl", Fixtures::userText("bez tytułu") + "\n", 2500);
    // This file and the next are the newest, so they would head the list if they counted. Their
    // absence shows that the .jsonl ending is matched with regard to case; a leading dot, in
    // contrast, does not exclude a file.
    add("upper.JSONL", Fixtures::customTitle("Wielkie") + "\n", 4000);
    add("notes.txt", Fixtures::customTitle("Tekst") + "\n", 4000);

    std::vector<ClaudeConversation> all = ClaudeHistory::conversations(project, root, 60);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], (ClaudeConversation{"new", "Nowa", 3000}));
    EXPECT_EQ(all[1].id, ".hidden");
    EXPECT_EQ(all[2].id, "old");

    // The limit is applied before untitled transcripts are dropped.
    std::vector<ClaudeConversation> two = ClaudeHistory::conversations(project, root, 3);
    // The three newest transcripts are new, untitled and .hidden. Dropping the untitled one leaves
    // two, and old does not move up to fill the gap.
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].id, ".hidden");
    EXPECT_TRUE(ClaudeHistory::conversations(project, root, 0).empty());
    // A project without a folder gives an empty list, not an error.
    EXPECT_TRUE(ClaudeHistory::conversations("/home/u/nie-ma", root, 60).empty());

    EXPECT_EQ(ClaudeHistory::title("new", project, root), "Nowa");
    EXPECT_FALSE(ClaudeHistory::title("untitled", project, root));
    EXPECT_FALSE(ClaudeHistory::title("../proj/new", project, root));
}

// A conversation named at its start but never prompted has no transcript and
// cannot be resumed.
TEST(ClaudeHistory, ResumableOnlyWithATranscript)
{
    Fixtures::TempFolder folder;
    const std::string root = folder / "projects";
    const std::string project = "/home/u/proj";
    const std::string dir = Files::joinPath(root, ClaudeHistory::encode(project));
    // Holds a message but no title record: being resumable depends on the transcript, not on
    // having a title.
    Fixtures::writeFile(Files::joinPath(dir, "written.jsonl"), Fixtures::userText("cześć") + "\n");
    Fixtures::writeFile(folder / "elsewhere/named.jsonl", Fixtures::userText("cześć") + "\n");
    Fixtures::writeFile(folder / "elsewhere/other.jsonl", Fixtures::userText("cześć") + "\n");
    // A folder with a transcript's name, which a bare check for existence would accept.
    Files::createDirectories(Files::joinPath(dir, "folder.jsonl"));

    // The known path may lie outside the project's folder, but it counts only if the file exists
    // and is named after the conversation: named.jsonl serves the id named, while other.jsonl does
    // not serve unused.
    const struct {
        const char* name;
        const char* conversation;
        std::optional<std::string> known;
        bool resumable;
    } cases[] = {
        {"written in the project's folder", "written", std::nullopt, true},
        {"named at start, never written", "unused", std::nullopt, false},
        {"named by the hooks where it was written", "named", folder / "elsewhere/named.jsonl", true},
        {"named by the hooks, not yet written", "unused", Files::joinPath(dir, "unused.jsonl"), false},
        {"a known file of another conversation", "unused", folder / "elsewhere/other.jsonl", false},
        {"a folder is no transcript", "folder", std::nullopt, false},
        {"an unsafe id", "../proj/written", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClaudeHistory::hasTranscript(c.conversation, project, root, c.known), c.resumable);
    }
}
