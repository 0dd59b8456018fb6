#pragma once

// What the commands need of the application's windows, which sit above them
// and which they do not own: the sidebar, the settings, Claude and extensions
// windows, the palette, the file preview, the update check, the reaction to a
// session's state change and the beep. The composition root implements it
// once it has built the windows and hands itself over (CommandTargets);
// until then every call has a harmless default there.

#include "TalvoServices/ClaudeTab.h"
#include "TalvoServices/SettingsTab.h"
#include "TalvoServices/SidebarMode.h"

#include <QString>

#include <optional>

namespace TalvoCore::Workspace {
struct StateTransition;
}

class CommandShell {
public:
    virtual ~CommandShell() = default;

    virtual void toggleSidebar() = 0;
    /// Shows the sidebar when it is hidden, switches it to `mode` and puts the focus in it.
    virtual void showSidebar(SidebarMode mode) = 0;
    /// Brings the settings window to the front, on `tab` when one is given.
    virtual void showSettings(std::optional<SettingsTab> tab) = 0;
    virtual void showPalette() = 0;
    /// Brings the Claude window to the front, on `tab` when one is given.
    virtual void showClaudeWindow(std::optional<ClaudeTab> tab) = 0;
    /// "Rozszerzenia Claude (wtyczki i skille)…": the extensions window, refreshed.
    virtual void showExtensions() = 0;
    virtual void checkForUpdates() = 0;
    virtual void previewFile(const QString& path) = 0;
    /// A session's state changed other than through a hook message (its process ended).
    virtual void reportTransition(const TalvoCore::Workspace::StateTransition& transition) = 0;
    /// The beep of a command that found no target.
    virtual void beep() = 0;
};
