/*
 * Checks how VS Code, Ghostty and iTerm2 colour files become a Themes::Theme, from single colour
 * notations up to whole sample collections. Small builders produce the Ghostty and iTerm2 texts
 * with one piece left out on demand, and importFailure turns a refusal into a string that can be
 * compared. With one argument ThemeImport::parse reads the file at that path; with two, the first
 * is the content and the second a file name that supplies the extension and the fallback theme
 * name. Tests that need real files, such as include chains, write them into a TempFolder.
 */
#include "TalvoCore/Themes/ThemeImport.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/PropertyList/PropertyList.h"
#include "TalvoCore/Themes/RGB.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace TalvoCore;
using Themes::ThemeImport::ImportError;
using TalvoTest::TempFolder;

namespace {

// Palettes expected where a VS Code theme gives no usable ANSI colour. The position is the slot
// number: slot 1 also serves as ui.error, and slot 4 as ui.accent when the theme sets no accent of
// its own.
const std::vector<std::string> kDarkModernAnsi{"#000000", "#cd3131", "#0dbc79", "#e5e510", "#2472c8", "#bc3fbc",
                                               "#11a8cd", "#e5e5e5", "#666666", "#f14c4c", "#23d18b", "#f5f543",
                                               "#3b8eea", "#d670d6", "#29b8db", "#e5e5e5"};
const std::vector<std::string> kLightModernAnsi{"#000000", "#cd3131", "#00bc00", "#949800", "#0451a5", "#bc05bc",
                                                "#0598bc", "#555555", "#666666", "#cd3131", "#14ce14", "#b5ba00",
                                                "#0451a5", "#bc05bc", "#0598bc", "#a5a5a5"};

// Background #1e1e1e, foreground #d4d4d4, nothing else: every derived colour.
Themes::Theme workedExample(const std::string& name, const std::string& id)
{
    Themes::Theme theme;
    theme.id = id;
    theme.name = name;
    theme.isDark = true;
    // The values fill the fields by position. Colours seven to ten repeat ANSI slots 4, 3, 2 and
    // 1. The third, #373737, lies 14 percent of the way from background to foreground: 30 + 0.14 *
    // 182 = 55.48, rounded to 55, which is 37 in hex.
    theme.ui = {"#1e1e1e", "#262626", "#373737", "#d4d4d4", "#8b8b8b", "#6a6a6a",
                "#2472c8", "#e5e510", "#0dbc79", "#cd3131", "#1f2b39", "#292929"};
    // The cursor equals the foreground, as none was given. The selection fits three tenths of the
    // way from the background to slot 4: 31.8, 55.2 and 81 round to 20, 37 and 51 in hex.
    theme.terminal = {"#1e1e1e", "#d4d4d4", "#d4d4d4", "#203751", kDarkModernAnsi};
    return theme;
}

// An exception of another type gets a prefix, so its text cannot pass for an ImportError message.
template <typename Call>
std::string importFailure(Call call)
{
    try {
        call();
    } catch (const ImportError& error) {
        return error.what();
    } catch (const std::exception& error) {
        return std::string("other error: ") + error.what();
    }
    return "no error";
}

// Slot i repeats its own hex digit six times, so slot 4 is #444444 and a colour in a result tells
// where it came from. The default skip of -1 matches no slot and keeps all 16.
std::string ghosttyPalette(int skip = -1)
{
    std::string text;
    for (int i = 0; i < 16; ++i)
        if (i != skip)
            text += "palette = " + std::to_string(i) + "=#" + std::string(6, "0123456789abcdef"[i]) + "\n";
    return text;
}

// The components are passed as whole elements, so a caller can mix real and integer numbers.
std::string itermEntry(const std::string& key, const std::string& r, const std::string& g, const std::string& b)
{
    return "<key>" + key + "</key><dict><key>Color Space</key><string>sRGB</string><key>Red Component</key>" + r
        + "<key>Green Component</key>" + g + "<key>Blue Component</key>" + b
        + "<key>Alpha Component</key><real>1</real></dict>\n";
}

// Even slots become #000080 and odd ones #00ff80. There is no cursor entry, and the foreground has
// components outside 0 to 1, so even the default preset exercises the cursor fallback and the
// clamping.
std::string itermPreset(int skipAnsi = -1, bool withBackground = true)
{
    std::string body;
    for (int i = 0; i < 16; ++i)
        if (i != skipAnsi)
            body += itermEntry("Ansi " + std::to_string(i) + " Color", "<real>0.0</real>",
                               "<integer>" + std::to_string(i % 2) + "</integer>", "<real>0.5</real>");
    if (withBackground)
        body += itermEntry("Background Color", "<real>0.1</real>", "<real>0.1</real>", "<real>0.1</real>");
    body += itermEntry("Foreground Color", "<real>1.2</real>", "<real>-0.1</real>", "<real>0.5</real>");
    body += itermEntry("Selection Color", "<real>0.2</real>", "<real>0.4</real>", "<real>0.6</real>");
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n"
        + body + "</dict>\n</plist>\n";
}

} // namespace

TEST(ThemeImport, Hex6NormalisesColourNotations)
{
    struct Case {
        const char* input;
        std::optional<std::string> expected;
    };
    // Three digits are doubled and eight lose their last pair, yet four, five and seven are
    // refused. Unlike RGB::parse, hex6 accepts a line feed after the colour.
    const Case cases[] = {
        {"#ABC", "#aabbcc"},       {" \tA1B2C3\n", "#a1b2c3"}, {"#a1b2c3d4", "#a1b2c3"}, {"#abcd", std::nullopt},
        {"#abcde", std::nullopt},  {"#gggggg", std::nullopt}, {"", std::nullopt},         {"#", std::nullopt},
        {"##abcdef", std::nullopt}, {"#abcdefa", std::nullopt}, {"0xabcdef", std::nullopt},
        {"#ａｂｃｄｅｆ", std::nullopt}, {"#a b c", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Themes::ThemeImport::hex6(c.input), c.expected);
    }
}

TEST(ThemeImport, MixBlendsPerChannelAndKeepsUnparsableColours)
{
    EXPECT_EQ(Themes::ThemeImport::mix("#000000", "#ffffff", 0.5), "#808080") << "127.5 rounds away from zero";
    EXPECT_EQ(Themes::ThemeImport::mix("#1e1e1e", "#d4d4d4", 0.14), "#373737");
    // When either colour cannot be parsed, the first argument comes back as it was.
    EXPECT_EQ(Themes::ThemeImport::mix("nie", "#ffffff", 0.5), "nie");
    EXPECT_EQ(Themes::ThemeImport::mix("#102030", "zły", 0.5), "#102030");
}

TEST(ThemeImport, VSCodeThemeWithOnlyEditorColoursGivesTheWorkedExample)
{
    TempFolder folder;
    const auto path =
        folder.write("modern.json", R"({"colors": {"editor.background": "#1e1e1e", "editor.foreground": "#d4d4d4"}})");
    const Themes::Theme theme = Themes::ThemeImport::parse(path);
    // The JSON has no name, so both name and id come from the file name.
    EXPECT_EQ(theme, workedExample("modern", "wlasny-modern"));
    EXPECT_FALSE(theme.validationError());

    // "type" picks the default ANSI colours; dark or light is the background's.
    const Themes::Theme light = Themes::ThemeImport::parse(
        R"({"type": "light", "colors": {"editor.background": "#1e1e1e", "editor.foreground": "#d4d4d4"}})",
        "x.json");
    EXPECT_EQ(light.terminal.ansi, kLightModernAnsi);
    EXPECT_EQ(light.ui.accent, "#0451a5");
    EXPECT_TRUE(light.isDark);

    // Without "type", a light background chooses the light defaults.
    const Themes::Theme paper =
        Themes::ThemeImport::parse(R"({"colors": {"editor.background": "#ffffff", "foreground": "#000"}})", "p.json");
    // The text colour stands under foreground instead of editor.foreground and has three digits,
    // so this theme also covers the fallback key and the short notation.
    EXPECT_FALSE(paper.isDark);
    EXPECT_EQ(paper.terminal.ansi, kLightModernAnsi);
    EXPECT_EQ(paper.ui.sidebar, "#f6f6f6");
}

TEST(ThemeImport, VSCodeMappingPrefersTerminalKeysAndFallsBackForOptionalOnes)
{
    // The colours mix valid, malformed and non-string values; the number under tokenColors must
    // not stop the import. editor.foreground is absent, because terminal.foreground is enough.
    const std::string theme = R"({
        "$schema": "vscode://schemas/color-theme", "name": "Nocny", "type": "dark",
        "colors": {
            "terminal.background": "#101010", "editor.background": "#202020",
            "terminal.foreground": "#eeeeee", "terminal.ansiRed": "#ff0000", "terminal.ansiBrightCyan": "zły",
            "terminalCursor.foreground": "#12", "editorCursor.foreground": "#00ff00",
            "editor.selectionBackground": "#264f7880", "sideBar.background": "#0a0a0a",
            "focusBorder": "#007fd4", "tokenColors": 3
        },
        "tokenColors": []
    })";
    const Themes::Theme t = Themes::ThemeImport::parse(theme, "ignored.json");
    EXPECT_EQ(t.name, "Nocny");
    EXPECT_EQ(t.id, "wlasny-nocny");
    EXPECT_EQ(t.terminal.background, "#101010");
    EXPECT_EQ(t.terminal.foreground, "#eeeeee");
    EXPECT_EQ(t.terminal.ansi[1], "#ff0000");
    EXPECT_EQ(t.terminal.ansi[14], "#29b8db") << "malformed ANSI key takes the default";
    EXPECT_EQ(t.terminal.cursor, "#00ff00") << "each cursor key is tried with hex6";
    EXPECT_EQ(t.terminal.selection, "#264f78") << "alpha pair dropped";
    EXPECT_EQ(t.ui.sidebar, "#0a0a0a");
    EXPECT_EQ(t.ui.accent, "#007fd4");
    EXPECT_EQ(t.ui.error, "#ff0000");

    // A required colour does not skip a malformed key: terminal.background is present but
    // unreadable, and the valid editor.background is not used in its place. The optional cursor
    // above behaves the other way.
    EXPECT_EQ(importFailure([] {
                  Themes::ThemeImport::parse(R"({"colors": {"terminal.background": "nope", "editor.background": "#1e1e1e",
                                      "editor.foreground": "#d4d4d4"}})",
                                     "a.json");
              }),
              "W pliku brakuje kolorów: editor.background / editor.foreground.");
    EXPECT_EQ(importFailure([] { Themes::ThemeImport::parse(R"({"name": "x", "colors": [1]})", "a.json"); }),
              "W pliku brakuje kolorów: colors.");
    EXPECT_EQ(importFailure([] { Themes::ThemeImport::parse(R"({"colors": {"editor.background": "#111"}})", "a.json"); }),
              "W pliku brakuje kolorów: editor.background / editor.foreground.");
}

TEST(ThemeImport, VSCodeJsonWithCommentsTrailingCommasAndByteOrderMarkImports)
{
    // A byte order mark, comments and trailing commas in both an object and an array would each
    // make a strict JSON parser refuse this text.
    const std::string withComments = "\xEF\xBB\xBF// Motyw\r\n{\r\n  \"name\": \"a // b /* c */\", // nazwa\r\n"
                                     "  /* blok\r\n  */ \"colors\": {\r\n    \"editor.background\": \"#1e1e1e\",\r\n"
                                     "    \"editor.foreground\": \"#d4d4d4\", // ostatni\r\n  },\r\n"
                                     "  \"tokenColors\": [1, 2, ],\r\n}\r\n";
    const Themes::Theme theme = Themes::ThemeImport::parse(withComments, "x.json");
    EXPECT_EQ(theme.name, "a // b /* c */") << "comment markers inside strings stay";
    EXPECT_EQ(theme.ui.line, "#373737");

    // The escaped quote does not end the string, so the slashes after it stay. A removed comment
    // leaves nothing in its place, hence the two spaces before b, and the line feed after the
    // dropped comma is kept.
    EXPECT_EQ(Themes::ThemeImport::stripJSONComments("{\"a\": \"x\\\"//y\", /* z */ \"b\": [1,\n ]} // koniec"),
              "{\"a\": \"x\\\"//y\",  \"b\": [1\n ]} ");
    // An unclosed block comment swallows the rest of the text without an error.
    EXPECT_EQ(Themes::ThemeImport::stripJSONComments("[1 /* bez końca"), "[1 ");
    EXPECT_EQ(Themes::ThemeImport::stripJSONComments("a//x\ry\r\nb"), "a\r\nb") << "a lone CR does not end the comment";
    EXPECT_EQ(Themes::ThemeImport::stripJSONComments("{\"s\": \"a,}\"}"), "{\"s\": \"a}\"}")
        << "the comma pass does not look at strings";
}

TEST(ThemeImport, IncludeChainMergesAtMostFiveFilesUnderTheThemesOwnColours)
{
    TempFolder folder;
    // top -> parts/1.json -> parts/2.json -> /3.json (appended to parts/) -> ../4.json -> 5.json -> 6.json
    const auto top = folder.write("top.json", R"({"name": "Góra", "include": "parts/1.json",
        "colors": {"editor.foreground": "#d4d4d4"}})");
    // Red is #110000 here and #990000 in 2.json; the file nearer to the top must win. In the same
    // way the type light here beats dark in 5.json.
    folder.write("parts/1.json", R"({"name": "Jeden", "type": "light", "include": "2.json",
        "colors": {"editor.foreground": "#000000", "terminal.ansiRed": "#110000"}})");
    folder.write("parts/2.json", R"({"include": "/3.json", "colors": {"terminal.ansiGreen": "#002200",
        "terminal.ansiRed": "#990000"}})");
    folder.write("parts/3.json", R"({"include": "../4.json", "colors": {"terminal.ansiYellow": "#333300"}})");
    folder.write("4.json", R"({"include": "./5.json", "colors": {"terminal.ansiBlue": "#000044",
        "editor.background": "#1e1e1e"}})");
    // Included files need the same removal of comments and trailing commas as the top one; without
    // it this file would not parse and its magenta would be lost.
    folder.write("5.json", R"(// ostatni czytany
        {"include": "6.json", "type": "dark", "colors": {"terminal.ansiMagenta": "#550055",}})");
    // If this file were read, its terminal.background would outrank the editor.background of
    // 4.json and slot 6 would become #006666, so two checks would notice.
    folder.write("6.json", R"({"colors": {"terminal.ansiCyan": "#006666", "terminal.background": "#ffffff"}})");

    const Themes::Theme theme = Themes::ThemeImport::parse(top);
    EXPECT_EQ(theme.name, "Góra") << "name only from the top file";
    EXPECT_EQ(theme.terminal.foreground, "#d4d4d4") << "the including file wins";
    EXPECT_EQ(theme.terminal.background, "#1e1e1e") << "the sixth included file is never read";
    EXPECT_EQ(theme.terminal.ansi[1], "#110000");
    EXPECT_EQ(theme.terminal.ansi[2], "#002200");
    EXPECT_EQ(theme.terminal.ansi[3], "#333300");
    EXPECT_EQ(theme.terminal.ansi[4], "#000044");
    EXPECT_EQ(theme.terminal.ansi[5], "#550055");
    EXPECT_EQ(theme.terminal.ansi[6], "#0598bc") << "type light came from the first include";

    // A chain that breaks off keeps what was merged so far.
    const auto broken = folder.write("broken.json", R"({"include": "missing.json",
        "colors": {"editor.background": "#1e1e1e", "editor.foreground": "#d4d4d4"}})");
    EXPECT_EQ(Themes::ThemeImport::parse(broken), workedExample("broken", "wlasny-broken"));
    const auto notObject = folder.write("array.json", "[1, 2]");
    // An include that is valid JSON but no object does not fail the import, while the same file
    // given as the top one is refused as an unknown format.
    const auto chainToArray = folder.write("toarray.json", R"({"include": "array.json",
        "colors": {"editor.background": "#1e1e1e", "editor.foreground": "#d4d4d4"}})");
    EXPECT_EQ(Themes::ThemeImport::parse(chainToArray).terminal.background, "#1e1e1e");
    EXPECT_EQ(importFailure([&] { Themes::ThemeImport::parse(notObject); }),
              "Nie rozpoznano formatu — obsługiwane: motyw VS Code (.json), Ghostty, iTerm2 (.itermcolors).");
}

TEST(ThemeImport, GhosttyThemes)
{
    struct Case {
        const char* name;
        std::string text;
        std::string expectedError; ///< empty when the import succeeds
    };
    // The last line for a key counts even when it is worse: #zzz clears slot 3 after a valid
    // value. In the row with bad indexes slot 9 is left out first, so the error naming it shows
    // that none of the four odd lines filled it. A hash after a value does not begin a comment but
    // becomes part of the value.
    const Case cases[] = {
        {"complete, with comments and no spaces", "# Dracula\nbackground=#000\nforeground = #f8f8f2\n" +
                                                      ghosttyPalette(),
         ""},
        {"CR LF line ends", "background = #000000\r\nforeground = #ffffff\r\n" + ghosttyPalette(), ""},
        {"missing background", "foreground = #ffffff\n" + ghosttyPalette(),
         "W pliku brakuje kolorów: background / foreground."},
        {"trailing comment spoils a colour", "background = #000000 # czarne\nforeground = #ffffff\n" +
                                                 ghosttyPalette(),
         "W pliku brakuje kolorów: background / foreground."},
        {"missing slot", "background = #000\nforeground = #fff\n" + ghosttyPalette(7),
         "W pliku brakuje kolorów: palette = 7."},
        {"malformed colour after a valid one empties the slot",
         "background = #000\nforeground = #fff\n" + ghosttyPalette() + "palette = 3=#zzz\n",
         "W pliku brakuje kolorów: palette = 3."},
        {"indexes out of range and malformed ones are ignored",
         "background = #000\nforeground = #fff\n" + ghosttyPalette(9) +
             "palette = 16=#ffffff\npalette = -1=#ffffff\npalette = 9 #ffffff\npalette = x=#ffffff\n",
         "W pliku brakuje kolorów: palette = 9."},
        {"signed index", "background = #000\nforeground = #fff\n" + ghosttyPalette(2) + "palette = +2=#222222\n", ""},
        {"later key replaces the earlier one", "background = zły\nbackground = #000\nforeground = #fff\n" +
                                                   ghosttyPalette(),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(importFailure([&] { Themes::ThemeImport::parse(c.text, "dracula"); }),
                  c.expectedError.empty() ? "no error" : c.expectedError);
    }
    const Themes::Theme theme = Themes::ThemeImport::parse("background=#282a36\nforeground=#f8f8f2\ncursor-color=#abcdef\n"
                                           "selection-background = #44475a\n" + ghosttyPalette(),
                                           "Dracula Pro");
    EXPECT_EQ(theme.id, "wlasny-dracula-pro");
    EXPECT_EQ(theme.name, "Dracula Pro");
    EXPECT_EQ(theme.terminal.cursor, "#abcdef");
    EXPECT_EQ(theme.terminal.selection, "#44475a");
    EXPECT_EQ(theme.ui.accent, "#444444") << "palette slot 4";
    EXPECT_EQ(theme.terminal.ansi[15], "#ffffff");
    EXPECT_FALSE(theme.validationError());

    TempFolder folder;
    // The file has the same content and the name used above but no extension, so the two themes
    // must be equal in full, name and id included.
    const auto path = folder.write("Dracula Pro", "background=#282a36\nforeground=#f8f8f2\ncursor-color=#abcdef\n"
                                                  "selection-background = #44475a\n" + ghosttyPalette());
    EXPECT_EQ(Themes::ThemeImport::parse(path), theme) << "a file that is not JSON goes through detection";
}

TEST(ThemeImport, ITermPresets)
{
    const Themes::Theme theme = Themes::ThemeImport::parse(itermPreset(), "Solar.itermcolors");
    EXPECT_EQ(theme.name, "Solar");
    EXPECT_EQ(theme.terminal.foreground, "#ff0080") << "1.2 clamps to ff, -0.1 to 00, 0.5 rounds up to 80";
    // 0.1 * 255 = 25.5 rounds up to 26, which is 1a.
    EXPECT_EQ(theme.terminal.background, "#1a1a1a");
    EXPECT_EQ(theme.terminal.ansi[1], "#00ff80") << "integer components count as numbers";
    EXPECT_EQ(theme.terminal.cursor, "#ff0080") << "no cursor colour: the foreground";
    EXPECT_EQ(theme.terminal.selection, "#336699");
    EXPECT_EQ(theme.ui.accent, theme.terminal.ansi[4]);
    EXPECT_FALSE(theme.validationError());
    TempFolder folder;
    EXPECT_EQ(Themes::ThemeImport::parse(folder.write("Solar.itermcolors", itermPreset())), theme);

    // Both file names have the stem preset, so name and id agree and a difference could come only
    // from the extension.
    EXPECT_EQ(Themes::ThemeImport::parse(itermPreset(), "preset.xml"), Themes::ThemeImport::parse(itermPreset(), "preset.plist"))
        << "an XML list holding Ansi 0 Color is iTerm2 whatever its extension";
    EXPECT_EQ(importFailure([] { Themes::ThemeImport::parse(itermPreset(5), "a.itermcolors"); }),
              "W pliku brakuje kolorów: Ansi 5 Color.");
    EXPECT_EQ(importFailure([] { Themes::ThemeImport::parse(itermPreset(-1, false), "a.itermcolors"); }),
              "W pliku brakuje kolorów: Background / Foreground Color.");
    // The list itself parses, but its top value is an array and not a dictionary, so the result is
    // an unknown format and not a property list error.
    EXPECT_EQ(importFailure([] {
                  Themes::ThemeImport::parse("<?xml version=\"1.0\"?><plist><array/></plist>", "a.itermcolors");
              }),
              "Nie rozpoznano formatu — obsługiwane: motyw VS Code (.json), Ghostty, iTerm2 (.itermcolors).");
}

TEST(ThemeImport, DetectionAndItsErrors)
{
    // The upper case extension must still count, and the content is then read as a property list
    // with no fallback to the other formats.
    EXPECT_THROW(Themes::ThemeImport::parse("to nie jest lista", "zly.ITERMCOLORS"), PropertyList::PropertyListError)
        << "the extension decides before anything else";
    // The text Ansi 0 Color is enough to take the XML for a preset; that the key has no value
    // shows only when the list is parsed.
    EXPECT_THROW(Themes::ThemeImport::parse("<?xml version=\"1.0\"?><plist><dict><key>Ansi 0 Color</key></dict></plist>",
                                    "a.txt"),
                 PropertyList::PropertyListError);
    const std::string unknown =
        "Nie rozpoznano formatu — obsługiwane: motyw VS Code (.json), Ghostty, iTerm2 (.itermcolors).";
    EXPECT_EQ(importFailure([] { Themes::ThemeImport::parse("kolory: czerwony", "a.conf"); }), unknown);
    EXPECT_EQ(importFailure([] { Themes::ThemeImport::parse("", "pusty"); }), unknown);
    EXPECT_EQ(importFailure([] { Themes::ThemeImport::parse("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", "obraz.png"); }), unknown);
    EXPECT_EQ(importFailure([] { Themes::ThemeImport::parse("<?xml version=\"1.0\"?><svg/>", "a.svg"); }), unknown);
    EXPECT_EQ(importFailure([] { Themes::ThemeImport::parse("\"background\"", "scalar.json"); }),
              "W pliku brakuje kolorów: background / foreground.")
        << "a JSON scalar is not an object, so Ghostty reads it";
    // A hundred thousand open brackets must not exhaust the stack while JSON is tried. The text is
    // no JSON object, so it ends up with Ghostty like the scalar.
    EXPECT_EQ(importFailure([] { Themes::ThemeImport::parse(std::string(100000, '[') + "background", "deep.json"); }),
              "W pliku brakuje kolorów: background / foreground.");
}

TEST(ThemeImport, IdsAreSlugsOfTheName)
{
    struct Case {
        const char* name;
        const char* id;
    };
    // Accents are dropped and letters lowered, but ł stays, because Unicode has no decomposition
    // for it. Runs of other characters become one hyphen, with none at the end, and a name with
    // nothing left gives motyw.
    const Case cases[] = {
        {"Zażółć Gęślą (Dark)", "wlasny-zazołc-gesla-dark"},
        {"", "wlasny-motyw"},
        {"  (—) !!", "wlasny-motyw"},
        {"Café №5 – Nuit", "wlasny-cafe-5-nuit"},
        {"Ünïcödé_Tëst", "wlasny-unicode-test"},
        {"東京 Night 🌙", "wlasny-東京-night"},
    };
    const std::string colours = "background=#000\nforeground=#fff\n" + ghosttyPalette();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The suffix is cut off to give the name. For the empty name the file is called .ghostty,
        // which std::filesystem would treat as a stem without an extension, whereas the import has
        // to yield an empty name.
        const Themes::Theme theme = Themes::ThemeImport::parse(colours, std::string(c.name) + ".ghostty");
        EXPECT_EQ(theme.id, c.id);
        EXPECT_EQ(theme.name, c.name);
    }
    // The file name replaces only an absent name, so plik must not appear in the result.
    const Themes::Theme unnamed = Themes::ThemeImport::parse(
        R"({"name": "", "colors": {"editor.background": "#1e1e1e", "editor.foreground": "#d4d4d4"}})", "plik.json");
    EXPECT_EQ(unnamed.name, "") << "an empty name in the file is kept";
    EXPECT_EQ(unnamed.id, "wlasny-motyw");
}

TEST(ThemeImport, FilesThatCannotBeReadGiveTheSystemsError)
{
    TempFolder folder;
    // Gives the error number of a FileError, whose message must also contain the path, or 0 when
    // nothing is thrown. An ImportError is not caught here and would fail the test.
    auto errorCode = [](const std::string& path) {
        try {
            Themes::ThemeImport::parse(path);
        } catch (const Files::FileError& error) {
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos);
            return error.code();
        }
        return 0;
    };
    EXPECT_EQ(errorCode(folder / "brak.json"), ENOENT);
    EXPECT_EQ(errorCode(folder.path()), EISDIR);

    const std::string unknown =
        "Nie rozpoznano formatu — obsługiwane: motyw VS Code (.json), Ghostty, iTerm2 (.itermcolors).";
    const auto huge = folder.write("huge.json", "");
    // Growing the empty file fills it with zero bytes, which match no format, so both sizes end in
    // the same message.
    std::filesystem::resize_file(huge, Themes::ThemeImport::kMaxFileBytes + 1);
    EXPECT_EQ(importFailure([&] { Themes::ThemeImport::parse(huge); }), unknown) << "too large to be a theme";
    std::filesystem::resize_file(huge, Themes::ThemeImport::kMaxFileBytes);
    EXPECT_EQ(importFailure([&] { Themes::ThemeImport::parse(huge); }), unknown) << "at the limit it is read, and is no theme";
    // Reading /dev/zero never reaches an end, so an unlimited read would not return.
    EXPECT_EQ(importFailure([] { Themes::ThemeImport::parse(std::string("/dev/zero")); }), unknown)
        << "a device is never read";
}

TEST(ThemeImport, TheThreeFormatsOfOneSchemeGiveTheSamePalette)
{
    // 7 of the 30 iTerm2 presets are stored in Display P3; the Ghostty and
    // VS Code files of the same schemes hold sRGB. Read as sRGB, P3 colours
    // were up to a hundred steps off; converted, they agree like the rest
    // (the collection's own files differ in a few colours of a few schemes).
    const std::filesystem::path samples = TALVO_THEME_SAMPLES;
    // Adds up the differences of the three channels. A colour that does not parse counts as a
    // default RGB.
    auto distance = [](const std::string& a, const std::string& b) {
        const Themes::RGB x = Themes::RGB::parse(a).value_or(Themes::RGB{}), y = Themes::RGB::parse(b).value_or(Themes::RGB{});
        return std::abs(x.r - y.r) + std::abs(x.g - y.g) + std::abs(x.b - y.b);
    };
    // The pairs are compared colours, not files: 18 colours against two files make 36 per scheme,
    // so 252 for the 7 P3 schemes and 828 for the other 23.
    int schemes = 0, p3Schemes = 0, pairs = 0, p3Pairs = 0, apart = 0, p3Apart = 0;
    for (const auto& file : std::filesystem::directory_iterator(samples / "itermcolors")) {
        const std::string name = file.path().stem().string();
        SCOPED_TRACE(name);
        // Looks at the raw text of the preset, so the sorting into P3 and sRGB does not depend on
        // the importer under test.
        const bool p3 = Files::readFile(file.path().string(), 1 << 20)->find("<string>P3</string>") != std::string::npos;
        const Themes::Theme iterm = Themes::ThemeImport::parse(file.path().string());
        // The stem links the three files of a scheme; a missing twin makes parse throw and fails
        // the test.
        for (const std::filesystem::path& other : {samples / "ghostty" / name, samples / "vscode" / (name + ".json")}) {
            const Themes::Theme theme = Themes::ThemeImport::parse(other.string());
            std::vector<std::pair<std::string, std::string>> colours = {
                {iterm.terminal.background, theme.terminal.background},
                {iterm.terminal.foreground, theme.terminal.foreground}};
            for (std::size_t i = 0; i < 16; ++i)
                colours.emplace_back(iterm.terminal.ansi.at(i), theme.terminal.ansi.at(i));
            for (const auto& [a, b] : colours) {
                // A total of 3 is still accepted, for example one step in each channel.
                const bool far = distance(a, b) > 3;
                (p3 ? p3Pairs : pairs) += 1;
                (p3 ? p3Apart : apart) += far;
            }
        }
        ++schemes;
        p3Schemes += p3;
    }
    // Without these counts an empty samples folder would leave nothing to compare, and the checks
    // of the form 0 <= 0 below would pass.
    ASSERT_EQ(schemes, 30);
    ASSERT_EQ(p3Schemes, 7);
    EXPECT_EQ(Themes::ThemeImport::parse((samples / "itermcolors" / "0x96f.itermcolors").string()).terminal.background,
              "#262427") << "a P3 background converted to sRGB, as its Ghostty twin holds it";
    // No more colours apart in the P3 schemes than in the sRGB ones.
    EXPECT_LE(p3Apart * pairs, apart * p3Pairs) << p3Apart << " of " << p3Pairs << " P3 colours apart, "
                                                << apart << " of " << pairs << " sRGB ones";
    // Products replace divisions here and in the check above, so no ratio is rounded. Of 828 sRGB
    // colours up to 41 may be apart; if 23 were, the check above would allow 7 of the 252 P3
    // colours, as 7 * 828 = 23 * 252.
    EXPECT_LE(apart * 20, pairs) << "at most one colour in twenty apart";
}
