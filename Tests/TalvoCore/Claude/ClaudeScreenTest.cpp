/*
 * Screens recorded from a terminal, kept as raw strings, are cut into rows by rowsOf, read by
 * ClaudeScreen::promptArea into one comparable value, and that value is either checked directly or
 * handed on to ClaudeScreen::showsInterruption. The second test also passes an optional area read
 * earlier, while the turn was drawn, because some interruptions show only as a change between two
 * screens. Each case runs twice, once with a plain space after the prompt sign and once with a
 * no-break space, and both runs must give the same answer.
 */
#include "TalvoCore/Claude/ClaudeScreen.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace TalvoCore::Claude;

namespace {

// Blank rows are kept, since they separate the parts of a screen. An empty text gives one empty
// row, and "a\n" gives "a" and an empty row.
std::vector<std::string> rowsOf(std::string_view screen)
{
    std::vector<std::string> rows;
    std::size_t start = 0;
    // With <= the loop runs once more when start equals the size, so the row after a final line
    // break is kept. substr accepts that position and returns an empty text.
    while (start <= screen.size()) {
        // On the last row find returns npos. Without the cap at the size, end + 1 would wrap round
        // to 0 and the loop would never finish.
        const std::size_t end = std::min(screen.find('\n', start), screen.size());
        // Each row is copied into a string of its own, so the rows outlive the screen text, which
        // the tests often pass as a temporary.
        rows.emplace_back(screen.substr(start, end - start));
        start = end + 1;
    }
    return rows;
}

// Screens of Claude Code 2.1.351 as a terminal showed them (runs of blank
// rows kept as one, the banner left out): a turn at work, and after Esc
// before its first word, at 120, 40 and 30 columns. Claude Code writes a
// no-break space after "❯"; written here as a plain one, and as Claude Code
// writes it through withNoBreakSpaces.

const char kWorking120[] = R"(▎ https://code.claude.com/docs/en/permission-modes

❯ hello first20

· Cascading…
                                                                                                    ◐ medium · /effort
────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────
❯ 
────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────
  ⏵⏵ auto mode on (shift+tab to cycle) · esc to interrupt · ← for agents)";

// The prompt has left the conversation and stands in the input box, so no prompt row remains above
// the box. The last text up there is the link row, which is what the first test expects.
const char kPutBack120[] = R"(▎ https://code.claude.com/docs/en/permission-modes

────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────
❯ hello first20
────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────
  ⏵⏵ auto mode on (shift+tab to cycle))";

// The link wraps here, and the footer is cut just after "esc to interrupt", so the offer can still
// be read at this width.
const char kWorking40[] = R"(▎ https://code.claude.com/docs/en/permis
▎ sion-modes

❯ hello first20

✽ Hashing…
                    ◐ medium · /effort
────────────────────────────────────────
❯ 
────────────────────────────────────────
  ⏵⏵ auto mode on · esc to interrupt …)";

// Read together with kWorking40: the text that stood as the last prompt above the box is now the
// text inside it.
const char kPutBack40[] = R"(▎ https://code.claude.com/docs/en/permis
▎ sion-modes

────────────────────────────────────────
❯ hello first20
────────────────────────────────────────
  ⏵⏵ auto mode on (shift+tab to cycle))";

// At 30 columns the footer has no room for "esc to interrupt".
const char kWorking30[] = R"(▎ https://code.claude.com/docs
▎ /en/permission-modes

❯ hello first20

✽ Boogieing…
          ◐ medium · /effort
──────────────────────────────
❯ 
──────────────────────────────
  ⏵⏵ auto mode on · esc to …)";

// Neither this footer nor the one of kWorking30 holds the full offer to interrupt, so this pair
// must be told apart by the prompt's move into the box.
const char kPutBack30[] = R"(▎ https://code.claude.com/docs
▎ /en/permission-modes

──────────────────────────────
❯ hello first20
──────────────────────────────
  ⏵⏵ auto mode on)";

// A later turn, and its Esc: the earlier turn stays in the conversation.
const char kLaterWorking120[] = R"(❯ hi

● Oto odpowiedź testowa z atrapy.

✻ Brewed for 1s · done 11:52 PM

❯ hello first20

✽ Gitifying…
  ⎿  Tip: Start small, ask Claude for a plan, and check its edits
                                                                                                    ◐ medium · /effort
────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────
❯ 
────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────
  ⏵⏵ auto mode on (shift+tab to cycle) · esc to interrupt · ← for agents)";

// An earlier prompt, "hi", remains above the box. The area therefore reports "hi" as the last
// prompt and "hello first20" as the box text, and only the screen read during the turn tells that
// the latter had been sent.
const char kLaterPutBack120[] = R"(❯ hi

● Oto odpowiedź testowa z atrapy.

✻ Brewed for 1s · done 11:52 PM

────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────
❯ hello first20
────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────
  ⏵⏵ auto mode on (shift+tab to cycle))";

// The first turn of the same session, ended by itself.
const char kEnded120[] = R"(❯ hi

● Oto odpowiedź testowa z atrapy.

✻ Brewed for 1s · done 11:52 PM

                                                                                                    ◐ medium · /effort
────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────
❯ 
────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────
  ⏵⏵ auto mode on (shift+tab to cycle) · ← for agents)";

// Esc after Claude's first word: its interruption line, wrapped when narrow.
const char kInterrupted120[] = R"(❯ hello after20

● Oto

∷ Interrupted · What should Claude do instead?

────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────
❯ 
────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────
  ⏵⏵ auto mode on (shift+tab to cycle))";

// The second half of the interruption line is indented by two spaces. It has to be joined to the
// row above before the sentence can be recognised.
const char kInterrupted40[] = R"(❯ hello after20

● Oto

∷ Interrupted · What should Claude do
  instead?

────────────────────────────────────────
❯ 
────────────────────────────────────────
  ⏵⏵ auto mode on (shift+tab to cycle))";

// The line breaks at another word than at 40 columns, and the effort gauge stands between it and
// the box. The gauge has to be passed over for the interruption to count as the last text.
const char kInterrupted30[] = R"(❯ hello after20

● Oto

∷ Interrupted · What should
  Claude do instead?

          ◐ medium · /effort
──────────────────────────────
❯ 
──────────────────────────────
  ⏵⏵ auto mode on · ← for a…)";

// Made from the screens above: text typed while Claude worked stays in the
// box when the turn ends by itself; an earlier turn's interruption line,
// with a later turn under it.
const char kTypedAheadWorking[] = R"(❯ hi

✽ Gitifying…
────────────────────────────────────────
❯ a potem testy
────────────────────────────────────────
  ⏵⏵ auto mode on · esc to interrupt …)";

// The box is filled at the end of the turn, as after an Esc, but its text is not the prompt that
// was running: "hi" is still in the conversation. A filled box is thus no proof of an
// interruption.
const char kTypedAheadEnded[] = R"(❯ hi

● Oto odpowiedź testowa z atrapy.

✻ Brewed for 1s · done 11:52 PM

────────────────────────────────────────
❯ a potem testy
────────────────────────────────────────
  ⏵⏵ auto mode on (shift+tab to cycle))";

// The interruption stands above the prompt "hi" and its reply, so the last text over the box is
// the reply. Searching the whole screen for the interruption line would give the wrong answer
// here.
const char kOldInterruption[] = R"(∷ Interrupted · What should Claude do
  instead?

❯ hi

● Oto odpowiedź testowa z atrapy.

────────────────────────────────────────
❯ 
────────────────────────────────────────
  ⏵⏵ auto mode on (shift+tab to cycle))";

// Claude Code's folder-trust question has no input box.
const char kTrustQuestion[] = R"( Quick safety check: Is this a project you created or one you trust?

 ❯ No, exit
   Yes, I trust this folder)";

// Every prompt sign followed by a space is changed, including the one in an empty box and the one
// in the trust question.
std::string withNoBreakSpaces(std::string_view screen)
{
    std::string text(screen);
    // The search resumes at the same position after a replacement. It still moves on, because the
    // sign is now followed by the no-break space and no longer matches. The length to replace is
    // counted in bytes, as the sign takes three of them in UTF-8.
    for (std::size_t at = text.find("❯ "); at != std::string::npos; at = text.find("❯ ", at))
        text.replace(at, std::string_view("❯ ").size(), "❯\u00A0");
    return text;
}

} // namespace

// The expected values give, in order, whether a box was found, the text in the box, the last
// prompt above it, and the last text above it. For kWorking30 that is true, an empty box, "hello
// first20" and "✽ Boogieing…", with the gauge row left out. A wrapped last text is expected as one
// line joined by a space, and a screen without a box must equal a default area.
TEST(ClaudeScreen, PromptAreaOfRecordedScreens)
{
    const struct {
        const char* name;
        const char* screen;
        ClaudeScreen::PromptArea area;
    } cases[] = {
        {"at work, 120 columns", kWorking120, {true, "", "hello first20", "· Cascading…"}},
        {"the prompt put back, 120 columns", kPutBack120, {true, "hello first20", "", "▎ https://code.claude.com/docs/en/permission-modes"}},
        {"at work, 30 columns", kWorking30, {true, "", "hello first20", "✽ Boogieing…"}},
        {"a later turn put back", kLaterPutBack120, {true, "hello first20", "hi", "✻ Brewed for 1s · done 11:52 PM"}},
        {"interrupted, wrapped at 30 columns", kInterrupted30,
         {true, "", "hello after20", "∷ Interrupted · What should Claude do instead?"}},
        {"no input box", kTrustQuestion, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClaudeScreen::promptArea(rowsOf(c.screen)), c.area);
        // The expected area is unchanged, so the no-break space may not leak into the box text or
        // the prompt.
        EXPECT_EQ(ClaudeScreen::promptArea(rowsOf(withNoBreakSpaces(c.screen))), c.area);
    }
}

// Two signs count as an interruption. An interruption line as the last text is enough alone, which
// is why some cases give no earlier screen. Otherwise the prompt seen during the turn must now be
// in the box, and without an earlier screen a filled box gives false.
TEST(ClaudeScreen, InterruptionAsTheScreenShowsIt)
{
    const struct {
        const char* name;
        const char* now;
        const char* during; ///< read while the turn was drawn; nullptr: not read
        bool interrupted;
    } cases[] = {
        {"Esc before the first word, 120 columns", kPutBack120, kWorking120, true},
        {"Esc before the first word, 40 columns", kPutBack40, kWorking40, true},
        {"Esc before the first word, 30 columns, no offer to interrupt", kPutBack30, kWorking30, true},
        {"Esc before the first word of a later turn", kLaterPutBack120, kLaterWorking120, true},
        {"Esc after the first word, 120 columns", kInterrupted120, kWorking120, true},
        {"Esc after the first word, wrapped at 40 columns", kInterrupted40, nullptr, true},
        {"Esc after the first word, wrapped at 30 columns under the effort gauge", kInterrupted30, nullptr, true},
        {"a turn that ended by itself", kEnded120, kLaterWorking120, false},
        {"text typed ahead stays in the box at the end", kTypedAheadEnded, kTypedAheadWorking, false},
        {"an earlier turn's interruption above a later turn", kOldInterruption, nullptr, false},
        {"a prompt in the box with nothing read during the turn", kPutBack120, nullptr, false},
        {"the screen still at work", kWorking120, kWorking120, false},
        {"no input box", kTrustQuestion, kWorking120, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays empty when the case has no earlier screen, which is different from an area in
        // which no box was found.
        std::optional<ClaudeScreen::PromptArea> during;
        if (c.during)
            during = ClaudeScreen::promptArea(rowsOf(c.during));
        EXPECT_EQ(ClaudeScreen::showsInterruption(ClaudeScreen::promptArea(rowsOf(c.now)), during), c.interrupted);
        // The earlier screen is read again with no-break spaces, so that both areas compared in
        // the second run come from the same spelling.
        if (c.during)
            during = ClaudeScreen::promptArea(rowsOf(withNoBreakSpaces(c.during)));
        EXPECT_EQ(ClaudeScreen::showsInterruption(ClaudeScreen::promptArea(rowsOf(withNoBreakSpaces(c.now))), during),
                  c.interrupted);
    }
}
