#pragma once

// The Polish status texts, badge and colour of a session, shared by the pane
// header, the status dot, the sidebar, the palette and notifications.

#include "TalvoCore/Themes/UIPalette.h"
#include "TalvoCore/Workspace/Session.h"
#include "TalvoCore/Workspace/SessionState.h"

#include <string>

namespace TalvoCore::Workspace::SessionText {

/// Whole minutes from `from` to `to` (seconds since 1970): "teraz" under one
/// minute (also when `to` lies before `from`), "N min" up to 59, then "N h".
std::string elapsed(double from, double to);

/// The state a session is shown in: a restored session whose process has not
/// started (its project not shown yet) is shown at rest, not starting, so a
/// workspace of many projects does not look busy after a restart.
Workspace::SessionState shownState(const Workspace::Session& session);

/// A session's title as it is shown: its control characters (a direction
/// override in a file's name, say) shown as "?", never obeyed.
std::string title(const Workspace::Session& session);

/// The short state label of a sidebar row: how long a working session has
/// worked ("może nieaktualne" when nothing tells it still does), "czeka",
/// "koniec", "start", "gotowe", or nothing when idle.
std::string badge(const Workspace::Session& session, double now);

/// The line under a session's title.
std::string subtitle(const Workspace::Session& session);

/// The palette colour of a state, so that it follows the theme.
std::string colorHex(const Workspace::SessionState& state, const Themes::UIPalette& palette);

/// Whether the status dot shows its halo: while working or waiting.
bool hasHalo(const Workspace::SessionState& state);

} // namespace TalvoCore::Workspace::SessionText
