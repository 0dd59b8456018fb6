/*
 * Checks how skills are read, named, listed, switched on and off, installed and removed, using
 * real folders, links, archives and a Git repository inside a sandbox. The first tests call static
 * functions on plain text: header parsing, the name rule, and the slug that has to satisfy that
 * rule. The fixture tests then work with one sandbox and one store per test, where candidates()
 * turns a source folder into candidates and install() puts one of them into the enabled folder,
 * sending older copies to the trash. After a refused or failed install the folders are looked at
 * again, to show that they were left as they were.
 */
#include "TalvoCore/Skills/SkillStore.h"

#include "TalvoCore/Files/FileIO.h"
#include "Git/GitSandbox.h"
#include "TalvoCore/Skills/GitHubSource.h"
#include "TalvoCore/Skills/SkillError.h"
#include "TalvoCore/Skills/Unzip.h"
#include "Support/ZipWriter.h"
#include "TalvoCore/Text/Unicode.h"
#include "TalvoCore/Support/UserError.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace TalvoCore;
using Skills::SkillError;
using Skills::SkillStore;
using TalvoTest::GitSandbox;
using TalvoTest::listFolder;
using TalvoTest::readFile;

namespace {

using Header = std::map<std::string, std::string>;

// One header text and the exact map it must give. The whole map is compared, so a key that should
// be absent fails the row just as a wrong value does.
struct FrontmatterCase {
    const char* name;
    std::string text;
    Header expected;
};

// The rows pin a small line-based reader, not full YAML. Parsing needs an opening "---" but no
// closing one. A block's indented lines are trimmed and joined with single spaces, for ">" and "|"
// alike, until an empty line or a line without a colon. A key that already has a value is replaced
// by a later plain value ("d: a", "d: b" gives b) but not by a later block ("d: a", then "d: >"
// with b, gives a).
const FrontmatterCase kFrontmatterCases[] = {
    {"plain keys", "---\nname: demo\ndescription: Robi coś\n---\nbody: no\n", {{"name", "demo"}, {"description", "Robi coś"}}},
    {"no opening line gives nothing", "name: demo\n---\n", {}},
    {"empty text gives nothing", "", {}},
    {"folded block joins trimmed lines", "---\ndescription: >\n  pierwsza linia\n  druga linia\n---\n",
     {{"description", "pierwsza linia druga linia"}}},
    {"literal block joins the same way", "---\ndescription: |\n  pierwsza\n\tdruga\n", {{"description", "pierwsza druga"}}},
    {"chomping marks start blocks too", "---\na: >-\n  x\nb: |-\n  y\n", {{"a", "x"}, {"b", "y"}}},
    {"value then indented lines keeps the value", "---\ndescription: Krótki opis\n  dalszy ciąg\n  i jeszcze\n",
     {{"description", "Krótki opis"}}},
    {"double quotes go, escaped quote unescaped", "---\nd: \"Mówi \\\"cześć\\\"\"\n", {{"d", "Mówi \"cześć\""}}},
    {"single quotes go", "---\nd: 'tak'\n", {{"d", "tak"}}},
    {"a lone quote stays", "---\nd: '\n", {{"d", "'"}}},
    {"mismatched quotes stay", "---\nd: 'tak\"\n", {{"d", "'tak\""}}},
    {"CRLF keeps simple keys", "---\r\nname: demo\r\ndescription: opis\r\n---\r\n", {{"name", "demo"}, {"description", "opis"}}},
    {"CRLF block stays absent", "---\r\ndescription: >\r\n  linia\r\n", {}},
    {"keys keep their case", "---\nName: x\n", {{"Name", "x"}}},
    {"an empty line ends a block", "---\nd: >\n  a\n\n  b\n", {{"d", "a"}}},
    {"a later key replaces an earlier one", "---\nd: a\nd: b\n", {{"d", "b"}}},
    {"a line without colon closes the key", "---\nd: >\n  a\nplain\n  b\n", {{"d", "a"}}},
    {"value of a key with value ignores a later block", "---\nd: a\nd: >\n  b\n", {{"d", "a"}}},
    {"the opening line may be indented", "  ---  \nname: x\n", {{"name", "x"}}},
    {"colons after the first stay in the value", "---\nurl: https://x.pl/a\n", {{"url", "https://x.pl/a"}}},
};

TEST(SkillFrontmatter, Table)
{
    for (const auto& c : kFrontmatterCases) {
        // All rows share one assertion, so this trace is what tells which row failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SkillStore::frontmatter(c.text), c.expected);
    }
}

TEST(SkillName, Rule)
{
    struct Case {
        const char* name;
        std::string skill;
        bool valid;
    };
    // "ż" takes two bytes in UTF-8, so 80 of them make 160 bytes. Passing with these and failing
    // with one more "a" shows that the limit of 80 counts characters, not bytes.
    std::string eighty;
    for (int i = 0; i < 80; ++i)
        eighty += "ż";
    const Case cases[] = {
        {"80 characters (160 bytes) pass", eighty, true},
        {"81 characters fail", eighty + "a", false},
        {"empty fails", "", false},
        {"hidden fails", ".ukryty", false},
        {"slash fails", "a/b", false},
        {"two dots fail", "a..b", false},
        {"one dot inside passes", "a.b", true},
        {"Polish with space passes", "Mój Skill!", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.valid) {
            EXPECT_NO_THROW(SkillStore::checkName(c.skill));
        } else {
            try {
                SkillStore::checkName(c.skill);
                ADD_FAILURE() << "accepted";
            } catch (const SkillError& error) {
                // The refused name is quoted unchanged in the sentence, even when it is empty,
                // which leaves the two quotation marks side by side.
                EXPECT_EQ(std::string(error.what()), "Nieprawidłowa nazwa skilla: „" + c.skill + "”.");
            }
        }
    }
}

TEST(SkillName, Slug)
{
    // Letters are lowered, Polish ones included, and each run of other characters becomes one
    // hyphen, with none left at the ends: "--A  b--c__" gives "a-b-c". When nothing usable
    // remains, as with "..." or an empty name, the result is the word "skill".
    const std::pair<const char*, const char*> cases[] = {
        {"../zly", "zly"},
        {"...", "skill"},
        {"Mój Skill!", "mój-skill"},
        {"--A  b--c__", "a-b-c"},
        {"ŁÓDŹ 2024", "łódź-2024"},
        {"", "skill"},
    };
    for (const auto& [name, slug] : cases)
        EXPECT_EQ(SkillStore::slug(name), slug) << name;
    // A slug is cut at 60 characters, well under the 80 that checkName() allows, so a long name
    // cannot produce a slug that the rule refuses.
    std::string longName(70, 'x');
    EXPECT_EQ(SkillStore::slug(longName), std::string(60, 'x'));
    // The input holds both things the rule forbids inside a name, a slash and two dots in a row.
    EXPECT_NO_THROW(SkillStore::checkName(SkillStore::slug("a/..b")));
}

TEST(SkillName, ControlCharactersAreRefusedAndNamedVisibly)
{
    // The length 5 is needed because a string built from the bare literal would end at the zero
    // byte and become a plain "pdf". Control and direction-changing characters are shown as "?",
    // while a byte that is not valid UTF-8 is shown as U+FFFD, so the sentence stays printable in
    // both situations.
    const std::pair<std::string, const char*> cases[] = {
        {std::string("pdf\0x", 5), "Nazwa skilla zawiera znaki sterujące: „pdf?x”."},
        {"raport\u202Efdp", "Nazwa skilla zawiera znaki sterujące: „raport?fdp”."},
        {"a\u0085b", "Nazwa skilla zawiera znaki sterujące: „a?b”."},
        {"a\tb", "Nazwa skilla zawiera znaki sterujące: „a?b”."},
        {"zly\xC0", "Nazwa skilla zawiera znaki sterujące: „zly\uFFFD”."},
    };
    for (const auto& [name, sentence] : cases) {
        try {
            SkillStore::checkName(name);
            ADD_FAILURE() << "accepted: " << name;
        } catch (const SkillError& error) {
            EXPECT_STREQ(error.what(), sentence);
            // The sentence shows the name with its characters replaced, but the reason keeps the
            // raw name, so code that inspects the error still gets exactly what was passed in.
            EXPECT_EQ(error.reason(), SkillError::Reason(SkillError::BadName {name}));
        }
    }
}

// The slug is the fallback that must always pass the rule, so every code
// point is tried where it could join a neighbour: after a letter that glues
// the next character to itself (U+0D4E), and before "/" and "..".
TEST(SkillName, SlugPassesTheRuleForEveryCodePoint)
{
    // U+0D4E joins the character after it into one unit, so a slug built unit by unit could carry
    // the slash along. Here the slash must go and the letter must stay.
    EXPECT_EQ(SkillStore::slug("ൎ/"), "ൎ");
    EXPECT_EQ(SkillStore::slug("e\u0301cole"), "e\u0301cole") << "a combining mark stays with its letter";
    EXPECT_EQ(SkillStore::slug("\u0301x"), "x") << "a mark with nothing before it goes";
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates are not characters and have no valid UTF-8 form, so they are stepped over.
        // That leaves 1,112,064 code points, each tried in two names.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        std::string character;
        Text::appendUtf8(character, c);
        for (const std::string& name : {"ൎ" + character + "/x", character + "/.."}) {
            std::string slug = SkillStore::slug(name);
            try {
                SkillStore::checkName(slug);
            } catch (const SkillError&) {
                // FAIL returns from the test, so the first bad code point ends the loop instead of
                // flooding the output. The cast makes the stream print a number, in hex, rather
                // than treat the value as a character.
                FAIL() << "U+" << std::hex << static_cast<std::uint32_t>(c) << " gives the slug " << slug;
            }
        }
    }
}

TEST(SkillErrors, Sentences)
{
    EXPECT_STREQ(SkillError::noSkill().what(), "Nie ma tu żadnego skilla — skill to folder z plikiem SKILL.md.");
    EXPECT_STREQ(SkillError::failed("Zdanie.").what(), "Zdanie.");
    EXPECT_EQ(SkillError::badName("x"), SkillError::badName("x"));
    // Thrown as a SkillError but expected as its base type, so a handler that knows just UserError
    // still receives it.
    EXPECT_THROW(throw SkillError::noSkill(), Support::UserError) << "shown to the user as it stands";
}

// Gives each test its own sandbox and a store that points into it. The member order matters:
// members are initialised as declared, and the store asks the box for its home folder, so the box
// has to come first.
class SkillFolders : public ::testing::Test {
protected:
    GitSandbox box;
    SkillStore store = SkillStore::standard(box.home(), std::nullopt);

    // Writes a minimal skill whose header name equals its folder name and returns the folder's
    // full path. The folder must be an absolute path below box.base(): the base and one slash are
    // cut off because box.folder() takes a relative path. With base "/t" and folder "/t/cel", the
    // name "link" gives "cel/link". Passing the base itself would make substr throw.
    std::string skill(const std::string& folder, const std::string& name, const std::string& description = "opis")
    {
        std::string path = box.folder(folder.substr(box.base().size() + 1) + "/" + name);
        TalvoTest::writeFile(path + "/SKILL.md", "---\nname: " + name + "\ndescription: " + description + "\n---\n");
        return path;
    }
};

TEST_F(SkillFolders, StandardFolders)
{
    EXPECT_EQ(store.skillsDir, box.home() + "/.claude/skills");
    EXPECT_EQ(store.disabledDir, box.home() + "/.claude/skills-wylaczone");
    // A configuration folder replaces the home folder and ".claude" together, so the skills sit
    // directly in "/cfg/skills".
    auto custom = SkillStore::standard("/h", std::string("/cfg"));
    EXPECT_EQ(custom.skillsDir, "/cfg/skills");
    // standard() takes an empty string at its word and ends up with a relative path. Treating an
    // empty CLAUDE_CONFIG_DIR as unset is the job of forEnvironment(), checked below, which falls
    // back to the home folder.
    EXPECT_EQ(SkillStore::standard("/h", std::string()).skillsDir, "skills");

    EXPECT_EQ(SkillStore::forEnvironment({{"CLAUDE_CONFIG_DIR", "/cfg"}, {"HOME", "/h"}}).disabledDir,
              "/cfg/skills-wylaczone");
    EXPECT_EQ(SkillStore::forEnvironment({{"CLAUDE_CONFIG_DIR", ""}, {"HOME", "/h"}}).skillsDir, "/h/.claude/skills");
}

TEST_F(SkillFolders, ListsBothFoldersEnabledFirstSortedIgnoringCase)
{
    Files::createDirectories(store.skillsDir);
    Files::createDirectories(store.disabledDir);
    skill(store.skillsDir, "beta");
    skill(store.skillsDir, "Alfa", "pierwszy");
    skill(store.disabledDir, "alfa");
    skill(store.disabledDir, "gamma");
    // Has a proper SKILL.md and is still left out of the list, because its name starts with a dot.
    // The next folder is left out for the opposite reason: a good name but no SKILL.md.
    skill(store.skillsDir, ".ukryty");
    box.folder(".claude/skills/bez-pliku");
    // The target is called "link-cel" but is listed as "zlinkowany", so a linked skill goes by the
    // name of its link. Its file has no header, hence the empty description checked at the end.
    std::string outside = box.folder("gdzie-indziej/link-cel");
    TalvoTest::writeFile(outside + "/SKILL.md", "nic");
    ASSERT_EQ(::symlink(outside.c_str(), (store.skillsDir + "/zlinkowany").c_str()), 0);

    auto skills = store.list();
    std::vector<std::string> names;
    // Packs name, state and link flag into one string, so a single comparison covers order and
    // flags: "alfa-" is disabled, "zlinkowany+L" is an enabled link.
    for (const auto& s : skills)
        names.push_back(s.name + (s.enabled ? "+" : "-") + (s.isLink ? "L" : ""));
    // The two folders are merged into one order by name. Being enabled decides just between names
    // equal but for case: "Alfa+" comes before "alfa-", yet "alfa-" still precedes "beta+".
    EXPECT_EQ(names, (std::vector<std::string> {"Alfa+", "alfa-", "beta+", "gamma-", "zlinkowany+L"}));
    EXPECT_EQ(skills[0].description, "pierwszy");
    EXPECT_EQ(skills[0].path, store.skillsDir + "/Alfa");
    EXPECT_EQ(skills[4].description, "");
}

TEST_F(SkillFolders, EnableDisable)
{
    skill(store.skillsDir, "pdf");
    store.setEnabled("pdf", true); // already enabled: nothing
    EXPECT_TRUE(Files::exists(store.skillsDir + "/pdf/SKILL.md"));

    store.setEnabled("pdf", false); // creates the disabled folder on first use
    EXPECT_FALSE(Files::exists(store.skillsDir + "/pdf"));
    EXPECT_TRUE(Files::exists(store.disabledDir + "/pdf/SKILL.md"));
    // A name found in neither folder is ignored without an error.
    store.setEnabled("nie-ma", true);

    // The first copy now lies in the disabled folder, so this second one puts "pdf" in both.
    // Moving either way would have to overwrite a copy, so both directions must refuse.
    skill(store.skillsDir, "pdf");
    for (bool enabled : {true, false}) {
        try {
            store.setEnabled("pdf", enabled);
            ADD_FAILURE() << "no error";
        } catch (const SkillError& error) {
            EXPECT_STREQ(error.what(), "„pdf” jest już w obu miejscach — usuń jedną kopię ręcznie.");
        }
    }
    // The name is checked before it becomes part of a path; "../pdf" would otherwise lead out of
    // the skills folder.
    EXPECT_THROW(store.setEnabled("../pdf", true), SkillError);
}

TEST_F(SkillFolders, MovingALinkMovesTheLink)
{
    std::string target = skill(box.base() + "/cel", "link");
    Files::createDirectories(store.skillsDir);
    ASSERT_EQ(::symlink(target.c_str(), (store.skillsDir + "/link").c_str()), 0);
    store.setEnabled("link", false);
    // Passing false asks about the entry itself. Following the link would describe the target
    // folder, and isSymlink could not be true.
    auto moved = Files::info(store.disabledDir + "/link", false);
    ASSERT_TRUE(moved);
    EXPECT_TRUE(moved->isSymlink);
    EXPECT_TRUE(Files::exists(target + "/SKILL.md"));

    // The link sits in the disabled folder by now, so remove() has to look there too. The link
    // goes to the trash, and the folder it leads to keeps its files.
    store.remove("link");
    EXPECT_TRUE(Files::exists(target + "/SKILL.md"));
    EXPECT_EQ(listFolder(box.trash() + "/files"), std::vector<std::string> {"link"});
    EXPECT_TRUE(Files::info(box.trash() + "/files/link", false)->isSymlink);
}

TEST_F(SkillFolders, InstallReplacesBothCopiesKeepsLinksDropsGit)
{
    skill(store.skillsDir, "pdf", "stary włączony");
    skill(store.disabledDir, "pdf", "stary wyłączony");
    std::string source = skill(box.base() + "/zrodlo", "pdf", "nowy");
    box.folder("zrodlo/pdf/.git/objects");
    box.folder("zrodlo/pdf/scripts");
    // The script gets the set-user-id bit on top of 0755 right after this, so the mode check below
    // has something to lose.
    TalvoTest::writeFile(source + "/scripts/run.sh", "echo\n");
    ::chmod((source + "/scripts/run.sh").c_str(), 04755);
    // A relative target that stays inside the skill, so it may be copied, and must arrive as a
    // link rather than as a second copy of the script.
    ASSERT_EQ(::symlink("scripts/run.sh", (source + "/run-link").c_str()), 0);

    SkillStore::checkName("pdf");
    Skills::SkillCandidate candidate {"pdf", "nowy", source, 0, {}, true};
    store.install(candidate);

    auto skills = store.list();
    ASSERT_EQ(skills.size(), 1u);
    EXPECT_EQ(skills[0].description, "nowy");
    EXPECT_TRUE(skills[0].enabled);
    EXPECT_FALSE(Files::exists(store.skillsDir + "/pdf/.git"));
    EXPECT_TRUE(Files::info(store.skillsDir + "/pdf/run-link", false)->isSymlink);
    struct stat st {};
    ASSERT_EQ(::stat((store.skillsDir + "/pdf/scripts/run.sh").c_str(), &st), 0);
    // The mask 07777 includes the set-id bits, so a mode kept at 04755 would fail here; the
    // ordinary permissions, execute bit included, must survive.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // Both old copies have the same name, so the second gets a number. The contents checked next
    // show that the enabled copy is trashed first and the disabled one becomes "pdf.2".
    EXPECT_EQ(listFolder(box.trash() + "/files"), (std::vector<std::string> {"pdf", "pdf.2"}));
    EXPECT_NE(readFile(box.trash() + "/files/pdf/SKILL.md")->find("stary włączony"), std::string::npos);
    EXPECT_NE(readFile(box.trash() + "/files/pdf.2/SKILL.md")->find("stary wyłączony"), std::string::npos);
}

// Source and destination are the same folder here. The new copy must be complete before the old
// one goes to the trash; in the other order the source would vanish before it was read.
TEST_F(SkillFolders, InstallFromTheSkillsFolderItselfKeepsTheSkill)
{
    std::string installed = skill(store.skillsDir, "pdf", "jedyny");
    auto found = store.candidates(store.skillsDir);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].exists);
    store.install(found[0]);
    auto skills = store.list();
    ASSERT_EQ(skills.size(), 1u);
    EXPECT_EQ(skills[0].description, "jedyny");
    EXPECT_EQ(listFolder(store.skillsDir), std::vector<std::string> {"pdf"}) << "no staging folder left";
}

TEST_F(SkillFolders, AFailedCopyChangesNothing)
{
    skill(store.skillsDir, "pdf", "stary");
    // The candidate claims a folder that does not exist, so copying fails with a FileError rather
    // than a SkillError.
    Skills::SkillCandidate missing {"pdf", "", box.base() + "/nie-ma", 0, {}, true};
    EXPECT_THROW(store.install(missing), Files::FileError);
    EXPECT_EQ(store.list().at(0).description, "stary");
    EXPECT_EQ(listFolder(store.skillsDir), std::vector<std::string> {"pdf"});
    // An empty trash shows that the old skill was not moved away and put back, but left alone
    // until the copy had succeeded.
    EXPECT_TRUE(listFolder(box.trash() + "/files").empty());
}

TEST_F(SkillFolders, InstallRefusesABadNameBeforeTouchingAnything)
{
    skill(store.skillsDir, "pdf");
    // The path is a real folder, so the name is what must cause the refusal. For remove(), ".."
    // would mean the folder above all skills.
    Skills::SkillCandidate candidate {"../pdf", "", box.base(), 0, {}, false};
    EXPECT_THROW(store.install(candidate), SkillError);
    EXPECT_THROW(store.remove(".."), SkillError);
    EXPECT_TRUE(Files::exists(store.skillsDir + "/pdf"));
}

TEST_F(SkillFolders, RemoveTrashesBothCopiesAndIgnoresMissing)
{
    skill(store.skillsDir, "a");
    skill(store.disabledDir, "a");
    store.remove("a");
    // Removing a name that is in neither folder is no error and adds nothing to the trash, which
    // is why two entries are expected below.
    store.remove("nie-ma");
    EXPECT_TRUE(store.list().empty());
    EXPECT_EQ(listFolder(box.trash() + "/files").size(), 2u);

    skill(store.skillsDir, "b");
    // The second argument is called in place of the usual move to the trash. Its error must reach
    // the caller, not be swallowed as if the skill had been removed.
    EXPECT_THROW(store.remove("b", [](const std::string&) { throw Files::FileError("nie", 1); }), Files::FileError);
}

TEST_F(SkillFolders, CandidatesWalk)
{
    std::string source = box.folder("zrodlo");
    auto put = [&](const std::string& relative, const std::string& header) {
        box.folder("zrodlo/" + relative);
        TalvoTest::writeFile(source + "/" + relative + "/SKILL.md", header);
    };
    // Four levels down is still found, and with no name in the header the candidate is called
    // after its folder, "4". The next one lies five levels down and must not appear.
    put("1/2/3/4", "---\ndescription: głęboko\n---\n");
    put("1/2/3/x/5", "---\n---\n");
    // Folders named node_modules and hidden folders are not searched, so neither this skill nor
    // the next one turns up.
    put("node_modules/pakiet", "");
    put(".ukryte/skill", "");
    // Header names that break the rule are replaced by their slug: "../zly" becomes "zly" and
    // "..." becomes "skill". "Mój Skill!" obeys the rule and is kept as written, not lowered.
    put("zly", "---\nname: ../zly\n---\n");
    put("kropki", "---\nname: ...\n---\n");
    put("moj", "---\nname: Mój Skill!\n---\n");
    // A skill inside a skill is no candidate of its own. The walk stops at the outer SKILL.md, and
    // this folder just adds to the outer file count.
    put("moj/wewnatrz", "");
    // A bare folder without SKILL.md, yet enough for the "zly" candidate to be marked as existing.
    box.folder("home/.claude/skills/zly");

    auto found = store.candidates(source);
    std::vector<std::string> names;
    for (const auto& c : found)
        names.push_back(c.name);
    // The order follows the folders (1, kropki, moj, zly), not the names; sorted by name, "skill"
    // would come after "Mój Skill!".
    EXPECT_EQ(names, (std::vector<std::string> {"4", "skill", "Mój Skill!", "zly"}));
    EXPECT_EQ(found[0].description, "głęboko");
    EXPECT_EQ(found[0].path, source + "/1/2/3/4");
    EXPECT_EQ(found[2].files, 3); // SKILL.md, wewnatrz and wewnatrz/SKILL.md
    EXPECT_TRUE(found[3].exists);
    EXPECT_FALSE(found[0].exists);

    // A source that is itself a skill is the one candidate.
    put("", "---\nname: caly\n---\n");
    // With a SKILL.md at the top, the four skills found before are now just its contents.
    ASSERT_EQ(store.candidates(source).size(), 1u);
    EXPECT_EQ(store.candidates(source)[0].name, "caly");
    EXPECT_TRUE(store.candidates(box.base() + "/nie-ma").empty());
}

TEST_F(SkillFolders, AZipSkillWithALinkOutOfItsFolderIsRefusedNamingTheLink)
{
    // The link stays inside the archive, so it unpacks; it leads out of the skill.
    std::string zip = box.base() + "/klucze.zip";
    // From x/y/klucze, three steps up reach the root of the archive, so the first link stays
    // within what is unpacked but leaves its own skill folder. The link in "inny" points to a file
    // beside it.
    TalvoTest::writeArchive(zip, {
                                     {"x/y/klucze/SKILL.md", "---\nname: klucze\n---\n"},
                                     {"x/y/klucze/config.txt", "../../../.ssh/id_rsa", TalvoTest::ZipEntry::Link},
                                     {"x/y/inny/SKILL.md", "---\nname: inny\n---\n"},
                                     {"x/y/inny/docs", "SKILL.md", TalvoTest::ZipEntry::Link},
                                 });
    std::string unpacked = box.base() + "/rozpakowane";
    Skills::Unzip::extract(zip, unpacked);
    auto found = store.candidates(unpacked);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].name, "klucze");
    EXPECT_EQ(found[1].refusal, "Dowiązanie „config.txt” prowadzi poza folder skilla — nie zainstalowano.");
    // Warnings list links whether or not they are allowed, with the target first and the link's
    // place after it. A refusal is set just for the one that leads out.
    EXPECT_EQ(found[1].warnings, std::vector<std::string> {"dowiązanie do „../../../.ssh/id_rsa” — config.txt"});
    EXPECT_EQ(found[0].refusal, "") << "a link inside its own folder is allowed";
    EXPECT_EQ(found[0].warnings, std::vector<std::string> {"dowiązanie do „SKILL.md” — docs"});

    try {
        store.install(found[1]);
        ADD_FAILURE() << "installed";
    } catch (const SkillError& error) {
        EXPECT_STREQ(error.what(), "Dowiązanie „config.txt” prowadzi poza folder skilla — nie zainstalowano.");
    }
    // The copy is judged as well, so a candidate whose review is out of date
    // cannot bring the link along either.
    auto stale = found[1];
    // Clearing the refusal gets past the check made on the candidate, so the error expected next
    // has to come from looking at the copied files.
    stale.refusal.clear();
    EXPECT_THROW(store.install(stale), SkillError);
    EXPECT_TRUE(listFolder(store.skillsDir).empty()) << "no copy and no staging folder";
    store.install(found[0]);
    EXPECT_EQ(listFolder(store.skillsDir), std::vector<std::string> {"inny"});
}

TEST_F(SkillFolders, AGitSourceWithAbsoluteLinksIsRefused)
{
    std::string repo = box.committedRepo("zrodlo", {{"narzedzia/SKILL.md", "---\nname: narzedzia\n---\n"},
                                                   {"spokojny/SKILL.md", "---\nname: spokojny\n---\n"}});
    ASSERT_EQ(::symlink((box.home() + "/.ssh/id_rsa").c_str(), (repo + "/narzedzia/klucz").c_str()), 0);
    ASSERT_EQ(::symlink("/etc", (repo + "/narzedzia/etc").c_str()), 0);
    box.git(repo, {"add", "-A"});
    box.git(repo, {"commit", "-q", "-m", "linki"});

    // No branch and no subfolder: the whole repository is cloned, through a file address, so no
    // network is needed.
    Skills::GitHubSource source {"file://" + repo, std::nullopt, std::nullopt};
    std::string clone = source.fetch(box.base() + "/klon");
    auto found = store.candidates(clone);
    ASSERT_EQ(found.size(), 2u);
    // Both links lead out, but the refusal names one, "etc", which also comes first in the
    // warnings.
    EXPECT_EQ(found[0].refusal, "Dowiązanie „etc” prowadzi poza folder skilla — nie zainstalowano.");
    EXPECT_EQ(found[0].warnings, (std::vector<std::string> {"dowiązanie do „/etc” — etc",
                                                            "dowiązanie do „" + box.home() + "/.ssh/id_rsa” — klucz"}));
    EXPECT_EQ(found[1].refusal, "");
    EXPECT_THROW(store.install(found[0]), SkillError);
    EXPECT_FALSE(Files::exists(store.skillsDir + "/narzedzia"));
}

TEST_F(SkillFolders, ANameWithControlCharactersRefusesTheCandidate)
{
    std::string source = box.folder("zrodlo");
    auto put = [&](const std::string& folder, const std::string& name) {
        box.folder("zrodlo/" + folder);
        TalvoTest::writeFile(source + "/" + folder + "/SKILL.md", "---\nname: " + name + "\n---\n");
    };
    put("a", "raport\u202Efdp.exe");
    // Twelve bytes: five, the zero byte, and six more. Without the length the name would end after
    // "klucz" and be accepted.
    put("b", std::string("klucz\0ukryty", 12));
    put("c", "ൎ/");
    auto found = store.candidates(source);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].refusal, "Nazwa skilla zawiera znaki sterujące: „raport?fdp.exe” — nie zainstalowano.");
    EXPECT_EQ(found[1].refusal, "Nazwa skilla zawiera znaki sterujące: „klucz?ukryty” — nie zainstalowano.");
    EXPECT_EQ(found[2].refusal, "");
    EXPECT_EQ(found[2].name, "ൎ");
    // Even a refused candidate carries a name that passes the rule. The refusal is therefore what
    // must stop the two installs below, since checkName() alone would let them through.
    for (const auto& candidate : found)
        EXPECT_NO_THROW(SkillStore::checkName(candidate.name)) << candidate.name;
    EXPECT_THROW(store.install(found[0]), SkillError);
    EXPECT_THROW(store.install(found[1]), SkillError);
    EXPECT_TRUE(listFolder(store.skillsDir).empty());
}

TEST_F(SkillFolders, AFileLargerThanTheLimitIsRefusedByItsSizeNotItsBlocks)
{
    // Sparse: it takes no room where it lies, but a copy would write it whole.
    std::string source = skill(box.base() + "/zrodlo", "duzy");
    std::string holes = source + "/dziury.bin";
    TalvoTest::writeFile(holes, "");
    // One byte over the limit, made by extending an empty file, so no data is written.
    ASSERT_EQ(::truncate(holes.c_str(), static_cast<off_t>(Skills::kMaxInstallBytes + 1)), 0);
    skill(store.skillsDir, "duzy", "stary");
    auto found = store.candidates(source);
    ASSERT_EQ(found.size(), 1u);
    try {
        store.install(found[0]);
        ADD_FAILURE() << "installed";
    } catch (const SkillError& error) {
        EXPECT_STREQ(error.what(), "Skill „duzy” ma więcej niż 1 GiB — nie zainstalowano.");
    }
    EXPECT_EQ(listFolder(store.skillsDir), std::vector<std::string> {"duzy"}) << "no staging folder left";
    EXPECT_EQ(store.list().at(0).description, "stary");

    // Under the limit all of it is copied, holes written out.
    ASSERT_EQ(::truncate(holes.c_str(), 100000), 0);
    // The function stands in for the trash and deletes the old "duzy" outright. The candidate
    // found while the file was too large is used again, so the limit has to be judged by the
    // folder as it is now.
    store.install(found[0], [](const std::string& path) { std::filesystem::remove_all(path); });
    EXPECT_EQ(Files::info(store.skillsDir + "/duzy/dziury.bin")->size, 100000u);
}

TEST_F(SkillFolders, FileCountLeavesOutGitNames)
{
    std::string folder = box.folder("liczenie");
    TalvoTest::writeFile(folder + "/SKILL.md", "");
    box.folder("liczenie/.github/workflows");
    TalvoTest::writeFile(folder + "/.github/workflows/ci.yml", "");
    TalvoTest::writeFile(folder + "/.gitignore", "");
    // One, for SKILL.md: .github with all below it and .gitignore are left out.
    EXPECT_EQ(SkillStore::fileCount(folder), 1);
    box.folder("liczenie/node_modules/a/.git");
    TalvoTest::writeFile(folder + "/node_modules/a/x.js", "");
    // Folders count too: SKILL.md, node_modules, a, x.js and the .git inside a make five. That
    // .git lies deeper down and is counted, unlike the git names directly in the folder.
    EXPECT_EQ(SkillStore::fileCount(folder), 5);
    EXPECT_EQ(SkillStore::fileCount(folder + "/nie-ma"), 0);
}

} // namespace
