/*
 * Checks the words and colours by which a session is presented: elapsed time, badge, subtitle,
 * title, colour and halo. Small helpers build the sessions, and the flags for a pending launch and
 * an unsure state are wrapped around them. Badge and subtitle read the session itself, whereas
 * colour and halo are asked about the state that shownState returns, since a flag can make the
 * shown state differ from the stored one. Times and palettes are passed in by the tests, so the
 * results do not hang on the current time.
 */
#include "TalvoCore/Workspace/SessionText.h"

#include "TalvoCore/Themes/BuiltinThemes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace TalvoCore;
using Workspace::Session;
using Workspace::SessionKind;
using Workspace::SessionState;

namespace {

// Ids are random, so two sessions built here are never meant to be the same one. since is the
// moment from which the badge counts.
Session sessionIn(SessionState state, SessionKind kind = SessionKind::Claude, double since = 1000)
{
    Session session;
    session.id = Support::Uuid::random();
    session.projectID = Support::Uuid::random();
    session.kind = kind;
    session.title = "Sesja";
    session.state = std::move(state);
    session.stateSince = since;
    return session;
}

// Works on its own copy and returns it, so it can be wrapped around sessionIn inside the case
// table.
Session pending(Session session)
{
    session.launchPending = true;
    return session;
}

Session unsure(Session session)
{
    session.stateUnsure = true;
    return session;
}

} // namespace

// Units are cut off, not rounded: 59.999 s is still "teraz", 3599 s is "59 min" and 7199 s is "1
// h". Hours are the largest unit, so 50 * 3600 s reads "50 h" and not two days. Negative spans and
// NaN fall back to "teraz".
TEST(SessionText, Elapsed)
{
    struct Case {
        double seconds;
        const char* expected;
    };
    const Case cases[] = {
        {0, "teraz"},      {59, "teraz"},   {59.999, "teraz"}, {60, "1 min"},   {61, "1 min"},
        {3599, "59 min"},  {3600, "1 h"},   {7199, "1 h"},     {7200, "2 h"},   {50 * 3600, "50 h"},
        {-5, "teraz"},     {-3600, "teraz"}, {1e9, "277777 h"},
        {std::numeric_limits<double>::quiet_NaN(), "teraz"},
    };
    // A realistic time in seconds. At this size a double still resolves well under a microsecond,
    // so from + 59.999 stays below the one-minute limit.
    const double from = 1765700000.25;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(Workspace::SessionText::elapsed(from, from + c.seconds), c.expected);
    }
    // So many seconds fit no built-in integer type, and converting them unchecked would be
    // undefined. Only the unit is compared, as the digits carry no meaning.
    EXPECT_TRUE(Workspace::SessionText::elapsed(0, 1e300).ends_with(" h"));
}

TEST(SessionText, BadgeSubtitleColourAndHaloOfEveryState)
{
    const Themes::UIPalette& palette = Themes::BuiltinThemes::talvoNoc().ui;
    struct Case {
        const char* name;
        Session session;
        const char* badge;
        const char* subtitle;
        std::string color;
        bool halo;
    };
    // Each flag matters in one state only: pending changes starting, unsure changes the badge of
    // working, and the rows that put them on other states expect no effect. An empty activity
    // gives an empty subtitle, while a missing one gives "Pracuje…".
    const Case cases[] = {
        {"working with activity", sessionIn(SessionState::working("Edytuje main.cpp")), "5 min", "Edytuje main.cpp",
         palette.accent, true},
        {"working without activity", sessionIn(SessionState::working()), "5 min", "Pracuje…", palette.accent, true},
        {"working with empty activity", sessionIn(SessionState::working("")), "5 min", "", palette.accent, true},
        {"waiting", sessionIn(SessionState::waiting("Prosi o zgodę na Bash")), "czeka", "Prosi o zgodę na Bash",
         palette.warning, true},
        {"exited with 0", sessionIn(SessionState::exited(0)), "koniec", "Zakończono (kod 0)", palette.error, false},
        {"exited with -1", sessionIn(SessionState::exited(-1)), "koniec", "Zakończono (kod -1)", palette.error,
         false},
        {"exited with 127", sessionIn(SessionState::exited(127)), "koniec", "Nie znaleziono polecenia (kod 127)",
         palette.error, false},
        {"exited by SIGKILL", sessionIn(SessionState::exited(137)), "koniec", "Zakończono (kod 137)", palette.error,
         false},
        {"starting", sessionIn(SessionState::starting()), "start", "Uruchamianie…", palette.accent, false},
        {"restored, its process not started", pending(sessionIn(SessionState::starting())), "", "Gotowa do pracy",
         palette.dim, false},
        {"a pending flag on a running session changes nothing", pending(sessionIn(SessionState::working())), "5 min",
         "Pracuje…", palette.accent, true},
        {"working, nothing telling it still does", unsure(sessionIn(SessionState::working("Bash(make)"))),
         "może nieaktualne", "Bash(make)", palette.accent, true},
        {"an unsure flag on a finished session changes nothing", unsure(sessionIn(SessionState::done())), "gotowe",
         "Gotowe — Twoja kolej", palette.success, false},
        {"done", sessionIn(SessionState::done()), "gotowe", "Gotowe — Twoja kolej", palette.success, false},
        {"idle claude", sessionIn(SessionState::idle()), "", "Gotowa do pracy", palette.dim, false},
        {"idle shell", sessionIn(SessionState::idle(), SessionKind::Shell), "", "Terminal", palette.dim, false},
        {"idle file", sessionIn(SessionState::idle(), SessionKind::File), "", "Podgląd pliku", palette.dim, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 330 seconds after the state began, which cuts down to "5 min". Of these rows only the
        // working ones without the unsure flag show the time.
        EXPECT_EQ(Workspace::SessionText::badge(c.session, c.session.stateSince + 5 * 60 + 30), c.badge);
        EXPECT_EQ(Workspace::SessionText::subtitle(c.session), c.subtitle);
        // For a pending session the stored state is starting, which would be accent coloured; the
        // shown one has to give the dim colour of an idle session.
        const SessionState shown = Workspace::SessionText::shownState(c.session);
        EXPECT_EQ(Workspace::SessionText::colorHex(shown, palette), c.color);
        EXPECT_EQ(Workspace::SessionText::hasHalo(shown), c.halo);
    }
}

// A title is anybody's text (a file's name, Claude's topic, a saved title):
// it is shown, never obeyed.
TEST(SessionText, TitleShowsControlCharactersAsTheyAre)
{
    // Direction and line controls each become a question mark, whereas a byte that is not valid
    // UTF-8 becomes U+FFFD. Ordinary letters outside ASCII must pass unchanged.
    const struct {
        const char* name;
        std::string title;
        std::string shown;
    } cases[] = {
        {"plain", "notes.txt", "notes.txt"},
        {"a right-to-left override in a file's name", "b\u202Etxt.exe", "b?txt.exe"},
        {"an isolate and a line separator", "a\u2066b\u2028c", "a?b?c"},
        {"bytes that are not UTF-8", "plik\xff.txt", "plik\uFFFD.txt"},
        {"Polish letters stay", "źródło.md", "źródło.md"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session session = sessionIn(SessionState::idle(), SessionKind::File);
        session.title = c.title;
        EXPECT_EQ(Workspace::SessionText::title(session), c.shown);
    }
}

// Uses literal colours, unlike the table above, which compares with the palette's own fields and
// would not notice a changed value.
TEST(SessionText, ColourFollowsTheTheme)
{
    const SessionState waiting = SessionState::waiting("x");
    EXPECT_EQ(Workspace::SessionText::colorHex(waiting, Themes::BuiltinThemes::talvoNoc().ui), "#f0b45b");
    EXPECT_EQ(Workspace::SessionText::colorHex(waiting, Themes::BuiltinThemes::solarizedLight().ui), "#b58900");
    EXPECT_EQ(Workspace::SessionText::colorHex(SessionState::idle(), Themes::BuiltinThemes::dracula().ui), "#6272a4");
}
