/*
 * Turns a session's state into the short Polish texts, colour and halo that stand for it on
 * screen. The badge and the subtitle first pass the session through shownState, so both agree on a
 * restored session that has not been launched. The colour and halo functions take a bare state and
 * apply no such step. Nothing is stored here, and the current time comes in as an argument.
 */
#include "TalvoCore/Workspace/SessionText.h"

#include "TalvoCore/Text/NumberText.h"
#include "TalvoCore/Text/VisibleText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace TalvoCore::Workspace::SessionText {

using Workspace::SessionKind;
using Workspace::SessionState;

std::string elapsed(double from, double to)
{
    // Truncation drops the started minute: 119 s gives 1, and 3600 s gives 60, which the hours
    // branch below turns into "1 h".
    const double minutes = std::trunc((to - from) / 60.0);
    // Not-a-number and negative spans read as now.
    if (!(minutes >= 1))
        return "teraz";
    if (minutes < 60)
        return Text::integerText(static_cast<std::int64_t>(minutes)) + " min";
    // Clamped before the conversion, which is undefined out of range.
    const double hours = std::min(std::trunc(minutes / 60.0), 9.0e18);
    // The cap of 9.0e18 lies just under the largest std::int64_t, about 9.22e18, so even an
    // infinite span converts.
    return Text::integerText(static_cast<std::int64_t>(hours)) + " h";
}

SessionState shownState(const Workspace::Session& session)
{
    if (session.launchPending && session.state.is<SessionState::Starting>())
        return SessionState::idle();
    return session.state;
}

std::string title(const Workspace::Session& session)
{
    return Text::visibleText(session.title);
}

std::string badge(const Workspace::Session& session, double now)
{
    switch (shownState(session).kind()) {
    case SessionState::Kind::Working: return session.stateUnsure ? "może nieaktualne" : elapsed(session.stateSince, now);
    case SessionState::Kind::Waiting: return "czeka";
    case SessionState::Kind::Exited: return "koniec";
    case SessionState::Kind::Starting: return "start";
    case SessionState::Kind::Done: return "gotowe";
    case SessionState::Kind::Idle: return {};
    }
    return {};
}

std::string subtitle(const Workspace::Session& session)
{
    // A local copy: the as() pointers below point into it, so each text is copied out before it
    // goes.
    const SessionState state = shownState(session);
    switch (state.kind()) {
    // The fallback covers only an absent activity; one that is present but empty is returned
    // empty.
    case SessionState::Kind::Working: return state.as<SessionState::Working>()->activity.value_or("Pracuje…");
    case SessionState::Kind::Waiting: return state.as<SessionState::Waiting>()->reason;
    case SessionState::Kind::Exited: {
        const std::int32_t code = state.as<SessionState::Exited>()->code;
        // 127 is the exit code by which shells report a command not found.
        if (code == 127)
            return "Nie znaleziono polecenia (kod 127)";
        return "Zakończono (kod " + Text::integerText(code) + ")";
    }
    case SessionState::Kind::Starting: return "Uruchamianie…";
    case SessionState::Kind::Done: return "Gotowe — Twoja kolej";
    case SessionState::Kind::Idle:
        switch (session.kind) {
        case SessionKind::Claude: return "Gotowa do pracy";
        case SessionKind::Shell: return "Terminal";
        case SessionKind::File: return "Podgląd pliku";
        }
    }
    return {};
}

// Pass the result of shownState, not session.state, or a session still waiting for its launch gets
// the accent colour beside an idle subtitle.
std::string colorHex(const Workspace::SessionState& state, const Themes::UIPalette& palette)
{
    switch (state.kind()) {
    case SessionState::Kind::Working:
    case SessionState::Kind::Starting: return palette.accent;
    case SessionState::Kind::Waiting: return palette.warning;
    case SessionState::Kind::Exited: return palette.error;
    case SessionState::Kind::Done: return palette.success;
    case SessionState::Kind::Idle: return palette.dim;
    }
    return palette.dim;
}

bool hasHalo(const Workspace::SessionState& state)
{
    return state.is<SessionState::Working>() || state.is<SessionState::Waiting>();
}

} // namespace TalvoCore::Workspace::SessionText
