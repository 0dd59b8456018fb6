/*
 * Checks the built-in themes against the colour table in BuiltinThemeColors.h, then their order,
 * names, darkness, validity and lookup by id. Colours are read by path through the palettes' field
 * tables, so a value stored in the wrong field shows up under its path. The last test reads the
 * shared list from several threads at once and expects them all to see the same objects.
 */
#include "TalvoCore/Themes/BuiltinThemes.h"

#include "BuiltinThemeColors.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

using namespace TalvoCore;

namespace {

// The colour of a theme at a validation path, read through the field tables.
std::string colorAt(const Themes::Theme& theme, std::string_view path)
{
    // Each table entry pairs a field name with a pointer to member, so the same loop can read
    // whichever field the path names.
    for (const auto& [name, member] : Themes::kUIPaletteFields)
        if (path == "ui." + std::string(name))
            return theme.ui.*member;
    for (const auto& [name, member] : Themes::kTerminalPaletteColorFields)
        if (path == "terminal." + std::string(name))
            return theme.terminal.*member;
    for (std::size_t i = 0; i < theme.terminal.ansi.size(); ++i)
        if (path == "terminal.ansi[" + std::to_string(i) + "]")
            return theme.terminal.ansi[i];
    // Records the failure without stopping the test, so the remaining rows are still compared.
    ADD_FAILURE() << "no colour at " << path;
    return {};
}

} // namespace

TEST(BuiltinThemes, EveryColourIsAsGiven)
{
    const auto& all = Themes::BuiltinThemes::all();
    // Both sizes must agree before the loop, because t indexes the themes, the ids and the columns
    // of each row alike.
    ASSERT_EQ(all.size(), kBuiltinThemeIds.size());
    ASSERT_EQ(std::size(kBuiltinColorRows), 32u);
    for (std::size_t t = 0; t < all.size(); ++t) {
        SCOPED_TRACE(all[t].id);
        EXPECT_EQ(all[t].id, kBuiltinThemeIds[t]);
        EXPECT_EQ(all[t].terminal.ansi.size(), 16u);
        for (const auto& row : kBuiltinColorRows)
            EXPECT_EQ(colorAt(all[t], row.path), row.values[t]) << row.path;
    }
}

TEST(BuiltinThemes, OrderNamesAndDarkness)
{
    struct Expected {
        // A pointer to the theme's own accessor, called in the loop to check that it returns a
        // theme equal to the one in the list.
        const Themes::Theme& (*property)();
        const char* id;
        const char* name;
        bool isDark;
    };
    const Expected expected[] = {
        {Themes::BuiltinThemes::talvoNoc, "talvo-noc", "Talvo Noc", true},
        {Themes::BuiltinThemes::talvoDzien, "talvo-dzien", "Talvo Dzień", false},
        {Themes::BuiltinThemes::darkModern, "dark-modern", "Dark Modern", true},
        {Themes::BuiltinThemes::lightModern, "light-modern", "Light Modern", false},
        {Themes::BuiltinThemes::tokyoNight, "tokyo-night", "Tokyo Night", true},
        {Themes::BuiltinThemes::catppuccinMocha, "catppuccin-mocha", "Catppuccin Mocha", true},
        {Themes::BuiltinThemes::catppuccinLatte, "catppuccin-latte", "Catppuccin Latte", false},
        {Themes::BuiltinThemes::dracula, "dracula", "Dracula", true},
        {Themes::BuiltinThemes::solarizedLight, "solarized-light", "Solarized Light", false},
    };
    const auto& all = Themes::BuiltinThemes::all();
    ASSERT_EQ(all.size(), std::size(expected));
    std::set<std::string> ids;
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(all[i], expected[i].property());
        EXPECT_EQ(all[i].id, expected[i].id);
        EXPECT_EQ(all[i].name, expected[i].name);
        EXPECT_EQ(all[i].isDark, expected[i].isDark);
        EXPECT_FALSE(all[i].validationError().has_value());
        ids.insert(all[i].id);
    }
    // A set drops duplicates, so a repeated id would make it smaller than the list.
    EXPECT_EQ(ids.size(), all.size()) << "ids are unique";
}

TEST(BuiltinThemes, LookupIsExact)
{
    ASSERT_TRUE(Themes::BuiltinThemes::theme("dracula").has_value());
    EXPECT_EQ(*Themes::BuiltinThemes::theme("dracula"), Themes::BuiltinThemes::all()[7]);
    // Neither case nor surrounding spaces are forgiven, and an id outside the built-in list gives
    // no value rather than a default theme.
    for (const char* id : {"DRACULA", " dracula", "dracula ", "", "my-imported-theme"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(Themes::BuiltinThemes::theme(id).has_value());
    }
}

TEST(BuiltinThemes, TerminalBackgroundIsStoredNotDerived)
{
    // The two backgrounds differ in this theme, so filling one from the other would fail here.
    EXPECT_EQ(Themes::BuiltinThemes::darkModern().ui.background, "#1f1f1f");
    EXPECT_EQ(Themes::BuiltinThemes::darkModern().terminal.background, "#181818");
}

TEST(BuiltinThemes, FirstUseFromManyThreadsSeesOneValue)
{
    // Sized before the threads start and not resized afterwards; each thread writes only its own
    // element, so the writes need no lock.
    std::vector<const Themes::Theme*> seen(8);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while earlier threads may still
    // be running.
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &Themes::BuiltinThemes::all()[i % 9]; });
    // All threads must be joined before their results are read.
    for (auto& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], &Themes::BuiltinThemes::all()[i % 9]);
}
