/*
 * Covers the list of command buttons: four fixed presets, copies made from them, the clean-up of a
 * list and the text sent to a shell. Clean-up trims name and text, shortens long names, drops
 * invalid buttons and keeps at most twelve of the rest in their order. Small helpers build buttons
 * with random ids and long names from repeated characters, so the limits can be tested on either
 * side.
 */
#include "TalvoCore/Workspace/CommandButtons.h"

#include "TalvoCore/Text/Unicode.h"

#include <gtest/gtest.h>

#include <set>

using namespace TalvoCore;
using Workspace::CommandButton;
namespace CommandButtons = Workspace::CommandButtons;

namespace {

// The default text is not blank, so a test that passes only a name gets a button whose validity
// depends on that name.
CommandButton button(std::string name, std::string text = "tekst")
{
    return {Support::Uuid::random(), std::move(name), std::move(text), CommandButton::Target::Claude};
}

std::string repeated(const std::string& piece, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

} // namespace

TEST(CommandButtons, PresetsAreFixedForTheRun)
{
    const auto& presets = CommandButtons::presets();
    // Must stop the test on a mismatch, because the loop below indexes the four expected rows by
    // the size of the preset list.
    ASSERT_EQ(presets.size(), 4u);
    const struct {
        const char* name;
        const char* text;
        CommandButton::Target target;
    } expected[] = {
        {"Puść testy", "Puść testy projektu i napisz krótko, co przechodzi, a co nie (z kodem wyjścia).",
         CommandButton::Target::Claude},
        {"Commit", "Zrób commit swoich zmian z krótkim opisem po polsku — tylko pliki, które zmieniłeś w tej sesji.",
         CommandButton::Target::Claude},
        {"KROK 6", "Zrób KROK 6: wpis w dzienniku dnia i wniosek w wnioski/<temat>.md.", CommandButton::Target::Claude},
        {"git status", "git status --short", CommandButton::Target::Shell},
    };
    std::set<Support::Uuid> ids;
    for (std::size_t i = 0; i < presets.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(presets[i].name, expected[i].name);
        EXPECT_EQ(presets[i].text, expected[i].text);
        EXPECT_EQ(presets[i].target, expected[i].target);
        EXPECT_TRUE(presets[i].isValid());
        ids.insert(presets[i].id);
    }
    EXPECT_EQ(ids.size(), 4u);
    // The same address on a second call shows that the list is not rebuilt, which would be a way
    // for the preset ids to change during a run.
    EXPECT_EQ(&CommandButtons::presets(), &presets);
    EXPECT_EQ(CommandButtons::presets()[0].id, presets[0].id);
}

TEST(CommandButtons, FromPresetCopiesWithAFreshId)
{
    const CommandButton& preset = CommandButtons::presets()[3];
    CommandButton first = CommandButtons::fromPreset(preset);
    CommandButton second = CommandButtons::fromPreset(preset);
    EXPECT_NE(first.id, preset.id);
    EXPECT_NE(first.id, second.id);
    // With the ids made equal the copies must compare equal, which shows that the id was their
    // only difference. The same step is then repeated against the preset.
    second.id = first.id;
    EXPECT_EQ(first, second);
    first.id = preset.id;
    EXPECT_EQ(first, preset);
}

TEST(CommandButtons, CleanedNames)
{
    // One family emoji is three people linked by joiners, yet counts as a single character.
    // Cutting by bytes or code points would tear it apart.
    const std::string emoji24 = repeated("👩‍👩‍👧", 24);
    const struct {
        const char* name;
        std::string input;
        std::string expected;
    } cases[] = {
        {"30 characters cut to 24", repeated("a", 30), repeated("a", 24)},
        {"24 characters kept whole", repeated("ą", 24), repeated("ą", 24)},
        {"word with padding trimmed", " \t Testy\n ", "Testy"},
        {"emoji cut after the 24th, never inside one", emoji24 + "🇵🇱x", emoji24},
        {"combining marks count with their letter", repeated("e\u0301", 25), repeated("e\u0301", 24)},
        {"space at the cut stays", "  " + repeated("b", 23) + " " + "tail", repeated("b", 23) + " "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = CommandButtons::cleaned({button(c.input)});
        ASSERT_EQ(result.size(), 1u);
        EXPECT_EQ(result[0].name, c.expected);
    }
}

TEST(CommandButtons, CleanedKeepsValidButtonsInOrderUpToTwelve)
{
    std::vector<CommandButton> thirteen;
    for (int i = 0; i < 13; ++i)
        thirteen.push_back(button("b" + std::to_string(i)));
    auto result = CommandButtons::cleaned(thirteen);
    ASSERT_EQ(result.size(), 12u);
    EXPECT_EQ(result.front(), thirteen.front());
    EXPECT_EQ(result.back(), thirteen[11]);

    std::vector<CommandButton> mixed;
    // Indexes 1, 6 and 11 are invalid, the first through a blank name and the others through blank
    // text. That leaves exactly twelve of fifteen, so b14 survives only if the limit is applied
    // after the invalid ones are dropped.
    for (int i = 0; i < 15; ++i)
        mixed.push_back(i % 5 == 1 ? button(i == 1 ? " \n" : "x", i == 1 ? "t" : "\t") : button("b" + std::to_string(i)));
    result = CommandButtons::cleaned(mixed);
    ASSERT_EQ(result.size(), 12u) << "invalid buttons do not count towards the twelve";
    std::vector<std::string> names;
    for (const auto& b : result)
        names.push_back(b.name);
    EXPECT_EQ(names, (std::vector<std::string>{"b0", "b2", "b3", "b4", "b5", "b7", "b8", "b9", "b10", "b12", "b13", "b14"}));

    EXPECT_TRUE(CommandButtons::cleaned({}).empty());
}

TEST(CommandButtons, CleanedTrimsTextAndKeepsIdAndTarget)
{
    CommandButton shell{Support::Uuid::random(), "Lista", "\n  ls -la  \r\n", CommandButton::Target::Shell};
    auto result = CommandButtons::cleaned({shell});
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].text, "ls -la");
    EXPECT_EQ(result[0].id, shell.id);
    EXPECT_EQ(result[0].target, CommandButton::Target::Shell);
}

TEST(CommandButtons, ShellPayload)
{
    // The trimmed text is followed by a carriage return, the character a terminal receives for the
    // Enter key. Outer line breaks are trimmed away, so they do not add further returns, while an
    // inner one stays as it is.
    const struct {
        const char* name;
        const char* text;
        const char* expected;
    } cases[] = {
        {"leading spaces and trailing line break", "   make test\n", "make test\r"},
        {"empty text is a lone carriage return", "", "\r"},
        {"inner line break kept", "a\nb", "a\nb\r"},
        {"unicode spaces trimmed", "\u2003git status\u00A0", "git status\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CommandButtons::shellPayload(c.text), c.expected);
    }
}
