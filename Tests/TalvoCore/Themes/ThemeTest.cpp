/*
 * Pins down how a colour theme is validated and how it travels to and from JSON. The validation
 * cases start from a built-in theme, damage it through a callback and compare the reported reason
 * with the expected one; the malformed-document cases do the same to a JSON value. The two halves
 * stay apart: reading settles the shape of a document and throws Json::DecodeError, while colour
 * syntax and the number of ANSI entries are left to validationError and validate. Several messages
 * are compared literally, so rewording one breaks tests here.
 */
#include "TalvoCore/Themes/BuiltinThemes.h"
#include "TalvoCore/Themes/Theme.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

using namespace TalvoCore;

namespace {

// Returned by value, so a case can spoil its theme without touching the next one. The palette test
// checks two colours of this theme literally, so choosing another built-in means updating them.
Themes::Theme validTheme() { return Themes::BuiltinThemes::talvoNoc(); }

// One row of the validation table: spoil edits the theme in place, and an empty expected means
// that the theme must still pass.
struct ValidationCase {
    const char* name;
    std::function<void(Themes::Theme&)> spoil;
    std::optional<Themes::ThemeError::Reason> expected;
};

} // namespace

TEST(Theme, UIPaletteNamedColorsFollowTheFixedOrder)
{
    const auto colors = validTheme().ui.namedColors();
    // Not the order of the JSON keys, which are sorted: sidebar is second here and ninth among the
    // ui keys there.
    const char* names[] = {"background", "sidebar", "line",    "text",    "muted",     "dim",
                           "accent",     "warning", "success", "error",   "highlight", "card"};
    // Stops the test on a different size, because the loop below would index past the end of names
    // if there were more colours.
    ASSERT_EQ(colors.size(), std::size(names));
    for (std::size_t i = 0; i < colors.size(); ++i)
        EXPECT_EQ(colors[i].name, names[i]);
    // Names alone would match even if values were attached to the wrong ones, so both ends are
    // compared by value too.
    EXPECT_EQ(colors.front().value, "#16171c");
    EXPECT_EQ(colors.back().value, "#21232b");
}

TEST(Theme, ValidateReportsTheFirstProblemInFieldOrder)
{
    using Bad = Themes::ThemeError::BadColor;
    using Count = Themes::ThemeError::AnsiCount;
    // Rows with two faults fix the precedence: ui.card before terminal.cursor, terminal.selection
    // before the ANSI count, the count before the entries, entry 0 before entry 15. For example,
    // spoiling entry 0 and popping one of the 16 entries reports Count{15}, not the bad entry. The
    // leading # and surrounding whitespace are optional, so "F0B45B" passes, but the number of
    // digits is not: "#fff" and "#12345" are refused.
    const ValidationCase cases[] = {
        {"valid theme", [](Themes::Theme&) {}, std::nullopt},
        {"empty id, name and wrong isDark pass",
         [](Themes::Theme& t) { t.id = ""; t.name = ""; t.isDark = false; }, std::nullopt},
        {"non-canonical colours pass", [](Themes::Theme& t) { t.ui.text = " D7D9E0\t"; t.terminal.ansi[3] = "F0B45B"; },
         std::nullopt},
        {"first ui colour", [](Themes::Theme& t) { t.ui.background = "#fff"; }, Bad{"ui.background", "#fff"}},
        {"card before terminal cursor",
         [](Themes::Theme& t) { t.ui.card = "card"; t.terminal.cursor = "cursor"; }, Bad{"ui.card", "card"}},
        {"terminal background is not ui background",
         [](Themes::Theme& t) { t.terminal.background = "#12345"; }, Bad{"terminal.background", "#12345"}},
        {"terminal foreground", [](Themes::Theme& t) { t.terminal.foreground = ""; }, Bad{"terminal.foreground", ""}},
        {"value kept untrimmed", [](Themes::Theme& t) { t.terminal.cursor = " #abcdef\n"; },
         Bad{"terminal.cursor", " #abcdef\n"}},
        {"selection before an empty ansi list",
         [](Themes::Theme& t) { t.terminal.selection = "nope"; t.terminal.ansi.clear(); }, Bad{"terminal.selection", "nope"}},
        {"fifteen ansi colours", [](Themes::Theme& t) { t.terminal.ansi.pop_back(); }, Count{15}},
        {"seventeen ansi colours", [](Themes::Theme& t) { t.terminal.ansi.push_back("#000000"); }, Count{17}},
        {"count before a bad entry",
         [](Themes::Theme& t) { t.terminal.ansi[0] = "x"; t.terminal.ansi.pop_back(); }, Count{15}},
        {"ansi entry 10 as a colour name", [](Themes::Theme& t) { t.terminal.ansi[10] = "green"; },
         Bad{"terminal.ansi[10]", "green"}},
        {"ansi entry 0 before 15",
         [](Themes::Theme& t) { t.terminal.ansi[15] = "a"; t.terminal.ansi[0] = "b"; }, Bad{"terminal.ansi[0]", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Themes::Theme theme = validTheme();
        c.spoil(theme);
        // Copied after spoil, so a validator that tidied a colour such as " D7D9E0\t" in place
        // would no longer match it.
        const Themes::Theme before = theme;
        auto error = theme.validationError();
        EXPECT_EQ(theme, before) << "validation changes nothing";
        // For a valid row both entry points must agree; continue then keeps the empty error from
        // being dereferenced below.
        if (!c.expected) {
            EXPECT_FALSE(error.has_value()) << (error ? error->what() : "");
            EXPECT_NO_THROW(theme.validate());
            continue;
        }
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->reason(), *c.expected);
        try {
            // validate must throw the very error that validationError returned, so callers may use
            // either. The line after it runs only when nothing was thrown.
            theme.validate();
            ADD_FAILURE() << "validate did not throw";
        } catch (const Themes::ThemeError& thrown) {
            EXPECT_EQ(thrown, *error);
        }
    }
}

TEST(Theme, ErrorTextsArePolishSentences)
{
    EXPECT_STREQ(Themes::ThemeError(Themes::ThemeError::AnsiCount{15}).what(), "Paleta ANSI musi mieć 16 kolorów, a ma 15.");
    EXPECT_STREQ(Themes::ThemeError(Themes::ThemeError::BadColor{"ui.card", "red"}).what(),
                 "Niepoprawny kolor w polu „ui.card”: „red” (oczekiwano # i sześciu cyfr szesnastkowych).");
    // A huge or broken value from a file must not flood the alert.
    std::string text = Themes::ThemeError(Themes::ThemeError::BadColor{"ui.text", std::string(500, 'x') + "\xff"}).what();
    // The value alone is 501 bytes, so a text under 200 proves that it was shortened. The limit
    // counts bytes, not characters.
    EXPECT_LT(text.size(), 200u);
}

TEST(ThemeJson, EveryBuiltinThemeSurvivesARoundTrip)
{
    for (const Themes::Theme& theme : Themes::BuiltinThemes::all()) {
        SCOPED_TRACE(theme.id);
        // Goes through text and not just a Json::Value, so that quoting and parsing are covered as
        // well, in both layouts.
        const std::string pretty = Json::pretty(theme.toJson());
        EXPECT_EQ(Themes::Theme::fromJsonText(pretty), theme);
        EXPECT_EQ(Themes::Theme::fromJsonText(Json::compact(theme.toJson())), theme);
    }
}

TEST(ThemeJson, WritesExactlyTheKnownKeysInSortedOrder)
{
    Themes::Theme theme = Themes::BuiltinThemes::dracula();
    theme.ui.accent = "BD93F9"; // non-canonical colours are kept as written
    const std::string text = Json::pretty(theme.toJson());
    // The first quote in the text must open "id", which rules out a key before it.
    EXPECT_EQ(text.find("\"id\""), text.find('"'));
    const char* order[] = {"\"id\"", "\"isDark\"", "\"name\"", "\"terminal\"", "\"ansi\"", "\"background\"",
                           "\"cursor\"", "\"foreground\"", "\"selection\"", "\"ui\"", "\"accent\"",
                           "\"background\"", "\"card\"", "\"dim\"", "\"error\"", "\"highlight\"", "\"line\"",
                           "\"muted\"", "\"sidebar\"", "\"success\"", "\"text\"", "\"warning\""};
    std::size_t position = 0;
    // Each search starts just past the previous hit, so a repeated key needs its own occurrence:
    // "background" is matched once inside terminal and again after "accent" inside ui.
    for (const char* key : order) {
        SCOPED_TRACE(key);
        std::size_t found = text.find(key, position);
        ASSERT_NE(found, std::string::npos);
        position = found + 1;
    }
    EXPECT_NE(text.find("\"BD93F9\""), std::string::npos);
    const Json::Value json = theme.toJson();
    // The ordered search notices missing or misplaced keys but not extra ones; these sizes do.
    EXPECT_EQ(json.size(), 5u);
    EXPECT_EQ(json["ui"].size(), 12u);
    EXPECT_EQ(json["terminal"].size(), 5u);
}

TEST(ThemeJson, UnknownKeysAreIgnoredAndDroppedOnWriting)
{
    Json::Value json = Themes::BuiltinThemes::tokyoNight().toJson();
    json["author"] = "ktoś";
    json["ui"]["extra"] = 5;
    json["terminal"]["bold"] = "#ffffff";
    const Themes::Theme theme = Themes::Theme::fromJson(json);
    EXPECT_EQ(theme, Themes::BuiltinThemes::tokyoNight());
    // Comparing the output as well would catch extras that were kept but left out of the equality
    // of themes.
    EXPECT_EQ(theme.toJson(), Themes::BuiltinThemes::tokyoNight().toJson());
}

TEST(ThemeJson, MalformedDocumentsAreRefusedNamingTheMember)
{
    struct Case {
        const char* name;
        std::function<void(Json::Value&)> spoil;
        const char* error;
    };
    // A null member counts as missing, but a null inside ansi is an entry of the wrong type. Paths
    // join members with dots and give array entries by index, as in terminal.ansi[10]. No value is
    // converted: 1 is not accepted for isDark.
    const Case cases[] = {
        {"missing isDark", [](Json::Value& j) { j.erase("isDark"); }, "Brak wymaganego pola „isDark”."},
        {"number for isDark", [](Json::Value& j) { j["isDark"] = 1; },
         "Pole „isDark” ma zły typ (oczekiwano: wartość logiczna)."},
        {"null id", [](Json::Value& j) { j["id"] = nullptr; }, "Brak wymaganego pola „id”."},
        {"number for name", [](Json::Value& j) { j["name"] = 3; }, "Pole „name” ma zły typ (oczekiwano: tekst)."},
        {"ui missing", [](Json::Value& j) { j.erase("ui"); }, "Brak wymaganego pola „ui”."},
        {"ui as array", [](Json::Value& j) { j["ui"] = Json::Value::array(); },
         "Pole „ui” ma zły typ (oczekiwano: obiekt)."},
        {"ui card missing", [](Json::Value& j) { j["ui"].erase("card"); }, "Brak wymaganego pola „ui.card”."},
        {"ui background as number", [](Json::Value& j) { j["ui"]["background"] = 0; },
         "Pole „ui.background” ma zły typ (oczekiwano: tekst)."},
        {"terminal background null", [](Json::Value& j) { j["terminal"]["background"] = nullptr; },
         "Brak wymaganego pola „terminal.background”."},
        {"terminal selection as object", [](Json::Value& j) { j["terminal"]["selection"] = Json::Value::object(); },
         "Pole „terminal.selection” ma zły typ (oczekiwano: tekst)."},
        {"ansi missing", [](Json::Value& j) { j["terminal"].erase("ansi"); },
         "Brak wymaganego pola „terminal.ansi”."},
        {"ansi as string", [](Json::Value& j) { j["terminal"]["ansi"] = "#000000"; },
         "Pole „terminal.ansi” ma zły typ (oczekiwano: tablica)."},
        {"number inside ansi", [](Json::Value& j) { j["terminal"]["ansi"][10] = 10; },
         "Pole „terminal.ansi[10]” ma zły typ (oczekiwano: tekst)."},
        {"object inside ansi", [](Json::Value& j) { j["terminal"]["ansi"][0] = Json::Value::object(); },
         "Pole „terminal.ansi[0]” ma zły typ (oczekiwano: tekst)."},
        {"null inside ansi", [](Json::Value& j) { j["terminal"]["ansi"][15] = nullptr; },
         "Pole „terminal.ansi[15]” ma zły typ (oczekiwano: tekst)."},
        {"document is an array", [](Json::Value& j) { j = Json::Value::array({j}); },
         "Oczekiwano obiektu JSON: motyw."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value json = Themes::BuiltinThemes::catppuccinLatte().toJson();
        c.spoil(json);
        try {
            Themes::Theme::fromJson(json);
            ADD_FAILURE() << "read a malformed theme";
        } catch (const Json::DecodeError& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
        // The same fault arriving as text must raise the same type, so one handler serves both
        // ways of reading.
        EXPECT_THROW(Themes::Theme::fromJsonText(Json::compact(json)), Json::DecodeError);
    }
}

TEST(ThemeJson, ReadingChecksNeitherColoursNorAnsiCount)
{
    Json::Value json = Themes::BuiltinThemes::lightModern().toJson();
    json["ui"]["card"] = "kartka";
    // Leaves a single ANSI entry beside the bad card colour. Reading accepts both faults, and
    // validation then names the card, which comes first in field order.
    json["terminal"]["ansi"] = Json::Value::array({"#000000"});
    const Themes::Theme theme = Themes::Theme::fromJson(json);
    EXPECT_EQ(theme.ui.card, "kartka");
    ASSERT_TRUE(theme.validationError().has_value());
    EXPECT_EQ(theme.validationError()->reason(), Themes::ThemeError::Reason(Themes::ThemeError::BadColor{"ui.card", "kartka"}));
}

TEST(ThemeJson, TextThatIsNotPlainJsonIsRefused)
{
    const std::string good = Json::compact(Themes::BuiltinThemes::talvoDzien().toJson());
    // Shows that the unchanged text is readable, so the refusals below come from the edits alone.
    EXPECT_EQ(Themes::Theme::fromJsonText(good), Themes::BuiltinThemes::talvoDzien());
    EXPECT_THROW(Themes::Theme::fromJsonText("// motyw\n" + good), Json::DecodeError);
    EXPECT_THROW(Themes::Theme::fromJsonText(good.substr(0, good.size() - 1)), Json::DecodeError);
    EXPECT_THROW(Themes::Theme::fromJsonText(""), Json::DecodeError);
    // Text after a NUL must not be overlooked. The NUL is built with a count because appending the
    // literal "\0" would add nothing.
    EXPECT_THROW(Themes::Theme::fromJsonText(good + std::string(1, '\0') + "x"), Json::DecodeError);
}

TEST(ThemeJson, EveryFaultOfTheJsonLibraryIsADecodeError)
{
    // A number too large for a double is the library's out_of_range, not a parse error.
    const std::string good = Json::compact(Themes::BuiltinThemes::talvoDzien().toJson());
    std::string inName = good;
    // Lands right after the opening brace, giving {"x":1e400,... with the number under an unknown
    // key. Unknown keys are otherwise ignored, but here the number already fails while the text is
    // parsed.
    inName.insert(1, "\"x\":1e400,");
    for (const std::string& text : {std::string("1e400"), std::string("[-1e999]"), inName}) {
        SCOPED_TRACE(text.substr(0, 40));
        try {
            (void)Themes::Theme::fromJsonText(text);
            ADD_FAILURE() << "accepted";
        } catch (const Json::DecodeError& error) {
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            EXPECT_EQ(std::string(error.what()).rfind("Niepoprawny JSON", 0), 0u) << error.what();
        } catch (const std::exception& error) {
            // Catching a foreign exception here lets the loop go on to the remaining texts.
            ADD_FAILURE() << "not a decode error: " << error.what();
        }
    }
}
