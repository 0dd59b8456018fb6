/*
 * Checks how Claude Code's state is read from its terminal output: whether the trust dialog is
 * open and which option the cursor is on, whether the window title shows rest, and whether a turn
 * is running. The dialog check takes the raw stream, so it depends on escape sequences being
 * turned into plain text first. That step has a table of cases and also a comparison with two
 * regular expressions on random input. The dialog, title and footer checks look for exact text, so
 * a change of wording in Claude Code would need new samples here.
 */
#include "TalvoCore/Claude/ClaudePrompts.h"

#include "TalvoCore/Text/Unicode.h"

#include <gtest/gtest.h>
#include <unicode/regex.h>

#include <optional>
#include <random>
#include <string>

using namespace TalvoCore;
using Claude::ClaudePrompts::TrustDialog;

namespace {

using namespace std::string_literals;

// How Claude Code 2.1 draws the dialog on a fresh screen: window title ended
// by BEL, hidden cursor, bracketed paste on, coloured and bold text, every
// word placed with a cursor-to-column sequence, and "No, exit" first.
const std::string kModernNoSelected =
    "\x1b]0;\xe2\x9c\xb3 Claude Code\x07\x1b[?25l\x1b[?2004h\x1b[>1u\x1b[c"
    "\x1b[38;2;215;119;87m\xe2\x95\xad\xe2\x94\x80\xe2\x94\x80\xe2\x95\xae\x1b[39m\r\n"
    "\x1b[2G\x1b[1mAccessing\x1b[12Gworkspace:\x1b[22m\r\n"
    "\x1b[2G/home/ola/projekty/talvomat\r\n\r\n"
    "\x1b[2GQuick\x1b[8Gsafety\x1b[15Gcheck:\x1b[22GIs\x1b[25Gthis\x1b[30Ga\x1b[32Gproject\x1b[40Gyou\x1b[44Gcreated"
    "\x1b[52Gor\x1b[55Gone\x1b[59Gyou\x1b[63Gtrust?\r\n"
    "\x1b[2G\x1b[38;2;177;185;249m\xe2\x9d\xaf\x1b[4G\x1b[38;2;177;185;249mNo,\x1b[8Gexit\x1b[39m\r\n"
    "\x1b[4GYes,\x1b[9GI\x1b[11Gtrust\x1b[17Gthis\x1b[22Gfolder\r\n"
    "\r\n\x1b[2G\x1b[2mEnter\x1b[8Gto\x1b[11Gconfirm\x1b[19G\xc2\xb7\x1b[21GEsc\x1b[25Gto\x1b[28Gcancel\x1b[22m\r\n";

// The next frame after the user pressed the down arrow: the renderer moves up,
// erases the cursor in front of "No, exit" and draws it in front of "Yes".
const std::string kMovedToYes =
    "\x1b[4A\x1b[2G\x1b[K\x1b[4G\x1b[39mNo,\x1b[8Gexit\r\n"
    "\x1b[2G\x1b[38;2;177;185;249m\xe2\x9d\xaf\x1b[4GYes,\x1b[9GI\x1b[11Gtrust\x1b[17Gthis\x1b[22Gfolder\x1b[39m\r\n";

// Earlier versions numbered the options and separated words with spaces.
const std::string kNumberedYesSelected =
    " Do you trust the files in this folder?\r\n\r\n"
    " \x1b[36m\xe2\x9d\xaf 1. Yes, I trust this folder\x1b[39m\r\n"
    "   2. No, exit\r\n";
// Yes comes first here, while the modern dialog lists No first. The answer therefore has to come
// from the option's words and not from its number or place.
const std::string kNumberedNoSelected =
    " Do you trust the files in this folder?\r\n\r\n"
    "   1. Yes, I trust this folder\r\n"
    " \x1b[36m\xe2\x9d\xaf 2. No, exit\x1b[39m\r\n";

// The stream is a std::string because some cases contain NUL bytes, which would cut a C string
// short. An expected nullopt means no dialog with a recognisable selection.
struct TrustCase {
    const char* name;
    std::string stream;
    std::optional<TrustDialog> expected;
};

} // namespace

TEST(ClaudePrompts, StripEscapesNeutralisesSequencesInOrder)
{
    struct Case {
        const char* name;
        std::string raw;
        std::string expected;
    };
    // Cursor moves with at most one number become a single space, whatever the distance, as the
    // dialog uses them in place of spaces between words; other complete sequences vanish and
    // incomplete ones stay. Some literals are split, as in "\x1b" "7x", because a hex escape takes
    // in every hex digit that follows. In the case of an escape before an escape, the remaining
    // "\x1bx" looks like a sequence itself, yet it must stay: the output isn't scanned again.
    const Case cases[] = {
        {"cursor forward with count is one space", "a\x1b[3Cb", "a b"},
        {"cursor forward without count", "a\x1b[Cb", "a b"},
        {"cursor to column", "a\x1b[12Gb", "a b"},
        {"cursor forward with two parameters is only deleted", "a\x1b[1;5Cb", "ab"},
        {"colour", "\x1b[38;2;1;2;3mred\x1b[0m", "red"},
        {"private mode", "\x1b[?25l\x1b[?2004hx", "x"},
        {"greater-than parameter", "\x1b[>4;1mx", "x"},
        {"intermediate space", "\x1b[2 qx", "x"},
        {"title ended by BEL", "\x1b]0;tytuł\x07x", "x"},
        {"title ended by ESC backslash", "\x1b]2;tytuł\x1b\\x", "x"},
        {"hyperlink around text", "\x1b]8;;https://a.pl\x07link\x1b]8;;\x07", "link"},
        {"unterminated title stays", "\x1b]0;tytuł", "\x1b]0;tytuł"},
        {"charset designation", "\x1b(Bx\x1b)0y", "xy"},
        {"two-character escapes", "\x1b" "7x\x1b" "8\x1b=\x1b>y\x1bM", "xy"},
        {"shift out and in", "\x0eq\x0f", "q"},
        {"line breaks and carriage returns stay", "a\r\nb\rc\n", "a\r\nb\rc\n"},
        {"lone escape at the end stays", "x\x1b", "x\x1b"},
        {"escape before a non-sequence stays", "\x1b[\x01", "\x1b[\x01"},
        {"escape before escape", "\x1b\x1b[1mx", "\x1bx"},
        {"NUL stays", "a\0b"s, "a\0b"s},
        {"non-ASCII untouched", "zażółć ❯", "zażółć ❯"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Claude::ClaudePrompts::stripEscapes(c.raw), c.expected);
    }
}

TEST(ClaudePrompts, TrustDialogAnswersWhichOptionTheCursorIsOn)
{
    // An answer needs both "trust this folder" and "No, exit" somewhere in the text, and an option
    // right after the last cursor glyph. Later frames are simply appended, so old glyphs stay in
    // the text and just the last one counts. That is why "❯ /help" after a complete dialog gives
    // nullopt. Between glyph and option, spaces, NULs and a number with a full stop are skipped.
    const TrustCase cases[] = {
        {"modern dialog with the cursor on No", kModernNoSelected, TrustDialog::NoSelected},
        {"cursor moved to Yes in a later frame", kModernNoSelected + kMovedToYes, TrustDialog::YesSelected},
        {"moved back to No", kModernNoSelected + kMovedToYes +
                                 "\x1b[2A\x1b[2G\xe2\x9d\xaf\x1b[4GNo,\x1b[8Gexit\r\n\x1b[2G\x1b[K\x1b[4GYes,\r\n",
         TrustDialog::NoSelected},
        {"numbered, first option selected", kNumberedYesSelected, TrustDialog::YesSelected},
        {"numbered, second option selected", kNumberedNoSelected, TrustDialog::NoSelected},
        {"two spaces before No", "trust this folder\n❯  No, exit", TrustDialog::NoSelected},
        {"Yes with more words", "No, exit\n❯ Yes, I trust this folder and more", TrustDialog::YesSelected},
        {"cursor forward between words", "Yes, I\x1b[1Ctrust\x1b[1Cthis\x1b[1Cfolder\n❯\x1b[1CNo,\x1b[1Cexit",
         TrustDialog::NoSelected},
        {"colours between letters", "trust this folder\n❯ \x1b[1mN\x1b[22mo, \x1b[31me\x1b[39mxit",
         TrustDialog::NoSelected},
        {"NULs after the cursor", "trust this folder No, exit\n❯\0\0\0No, exit"s, TrustDialog::NoSelected},
        {"NULs and spaces mixed before a number", "trust this folder No, exit ❯ \0 1.\0 Yes, I trust"s,
         TrustDialog::YesSelected},
        {"window title with a cursor glyph before the dialog", "\x1b]0;❯ stary tytuł\x07" + kModernNoSelected,
         TrustDialog::NoSelected},
        {"prompt absent: a shell prompt with the glyph", "~/projekty ❯ ls\r\nREADME.md\r\n~/projekty ❯ ",
         std::nullopt},
        {"half there: title only", "Yes, I trust this folder\r\n❯ ", std::nullopt},
        {"half there: options only", "❯ No, exit\r\n  Yes, I", std::nullopt},
        {"no cursor glyph at all", "trust this folder\r\nNo, exit\r\n", std::nullopt},
        {"cursor followed by nothing", "trust this folder No, exit ❯", std::nullopt},
        {"cursor on another text", "trust this folder No, exit ❯ Maybe later", std::nullopt},
        {"case matters", "trust this folder No, exit ❯ no, exit", std::nullopt},
        {"number without a full stop", "trust this folder No, exit ❯ 2 No, exit", std::nullopt},
        {"later cursor on a non-option", kModernNoSelected + "❯ /help", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Claude::ClaudePrompts::trustDialog(c.stream), c.expected);
    }
}

// The scanner must give what the two regular-expression replacements give,
// with their pass order and alternation order, on any input.
TEST(ClaudePrompts, StripEscapesAgreesWithTheRegularExpressions)
{
    // One status serves both compile calls: ICU functions do nothing once it holds an error, so a
    // single check after the second is enough.
    UErrorCode status = U_ZERO_ERROR;
    // Cursor moves have to be replaced first. The next pattern matches them too and would delete
    // them, turning "a\x1b[3Cb" into "ab" instead of "a b".
    icu::RegexPattern* rawPass1 = icu::RegexPattern::compile(u"\\x1B\\[[0-9]*[CG]", 0, status);
    icu::RegexPattern* rawPass2 = icu::RegexPattern::compile(
        u"\\x1B\\[[0-9;?<>=!]*[\\x20-\\x2F]*[\\x40-\\x7E]"
        u"|\\x1B\\][^\\x07\\x1B]*(?:\\x07|\\x1B\\\\)"
        u"|\\x1B[()][A-Za-z0-9]"
        u"|\\x1B[A-Za-z0-9=>]"
        u"|[\\x0E\\x0F]",
        0, status);
    // Ownership is taken before the assertion, which leaves the test on failure and would
    // otherwise leak a compiled pattern.
    std::unique_ptr<icu::RegexPattern> pass1(rawPass1), pass2(rawPass2);
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    // The second pass sees what the first one wrote, and the scanner must reproduce that. For
    // "\x1b[\x1b[C@" the first pass turns the inner move into a space, leaving "\x1b[ @", which
    // the second pass deletes as one sequence with an intermediate space. Reading the input just
    // once from left to right would miss it.
    auto viaRegex = [&](const std::string& raw) {
        UErrorCode error = U_ZERO_ERROR;
        icu::UnicodeString text = Text::toUnicode(raw);
        // A matcher refers to its input instead of copying it, so text and spaced must be named
        // variables that outlive their matchers.
        std::unique_ptr<icu::RegexMatcher> first(pass1->matcher(text, error));
        icu::UnicodeString spaced = first->replaceAll(u" ", error);
        std::unique_ptr<icu::RegexMatcher> second(pass2->matcher(spaced, error));
        icu::UnicodeString stripped = second->replaceAll(u"", error);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this lambda
        // returns a string.
        EXPECT_TRUE(U_SUCCESS(error));
        return Text::toUtf8(stripped);
    };

    // The escape character is listed three times among 27 pieces, so about one piece in nine
    // starts a possible sequence. The others are introducers, parameters, finals and terminators,
    // plus plain text, so that whole, broken and nested sequences all turn up.
    const std::string pieces[] = {"\x1b", "\x1b", "\x1b", "[", "]", "(", "0", "5", ";", "?", "!", " ", "/",
                                  "C", "G", "m", "B", "=", ">", "\\", "\x07", "\x0e", "x", "\n", "❯", "@", "~"};
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937 random(20261214);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(0, 24);
    // Lengths run from 0 to 24 pieces, so the empty string is tried as well.
    for (int round = 0; round < 20000; ++round) {
        std::string raw;
        for (int i = length(random); i > 0; --i)
            raw += pieces[piece(random)];
        // Stops at the first difference instead of reporting thousands; PrintToString makes the
        // control characters readable.
        ASSERT_EQ(Claude::ClaudePrompts::stripEscapes(raw), viaRegex(raw)) << "input: " << ::testing::PrintToString(raw);
    }
}

TEST(ClaudePrompts, IdleTitleIsClaudeCodesRestingGlyph)
{
    // Rest means that the title starts with the resting glyph and text follows it. A title without
    // any glyph isn't idle either, so false doesn't prove that a turn is running.
    const struct {
        const char* name;
        const char* title;
        bool idle;
    } cases[] = {
        {"at rest before a topic", "\u2733 Claude Code", true},
        {"at rest with a topic", "\u2733 Tytu\u0142 rozmowy", true},
        {"working, first frame", "\u25d0 Claude Code", false},
        {"working, second frame", "\u25d1 Claude Code", false},
        {"before Claude Code draws its glyph", "Claude Code", false},
        {"the glyph alone is not the form", "\u2733", false},
        {"the glyph later in the title", "Claude Code \u2733 ", false},
        {"a shell's title", "user@host: ~/projekt", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Claude::ClaudePrompts::isIdleTitle(c.title), c.idle);
    }
}

// Claude Code's footer while a turn runs, and at rest (recorded screens of 2.1).
TEST(ClaudePrompts, TurnInProgressIsTheOfferToInterrupt)
{
    // Both busy screens contain "esc to interrupt" in lower case, one in the footer and one inside
    // a spinner line. "← for agents" also stands in the footer at rest, so it can't serve as the
    // sign.
    const struct {
        const char* name;
        const char* screen;
        bool busy;
    } cases[] = {
        {"2.1's footer while working", "\u276F \n  \u00B7 esc to interrupt \u00B7 \u2190 for agents", true},
        {"an older spinner line", "\u273B Thinking\u2026 (3s \u00B7 esc to interrupt)", true},
        {"the footer at rest", "\u276F hello wait20\n  \u2190 for agents", false},
        {"empty", "", false},
        {"another case is another text", "Esc to interrupt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Claude::ClaudePrompts::showsTurnInProgress(c.screen), c.busy);
    }
}
