#pragma once

// What the sidebar's rows and menus ask of the rest of the application. The
// main window fills these from the command controller and the opener; tests
// record the calls.

#include "Git/ChangedFile.h"

#include <QString>

#include <functional>

struct SidebarActions {
    std::function<void(const QString& path)> openFilePreview;
    std::function<void(const QString& path)> previewFile;
    /// Opens with the default application (asking first for programs).
    std::function<void(const QString& path)> openDefault;
    std::function<void(const QString& path)> insertPath;
    std::function<void(const QString& folder)> openTerminal;
    /// Shows the item selected in the file manager; never opens it.
    std::function<void(const QString& path)> reveal;
    std::function<void(const QString& path)> copyPath;
    std::function<void(const QString& path)> openDiff;
    /// Asks, discards and calls `done` after a confirmed discard (also a failed one).
    std::function<void(const TalvoCore::Git::ChangedFile& file, std::function<void()> done)> restoreFile;
};

/// Calls `action` with `argument` when it is set.
template <typename Action, typename... Arguments>
void callIfSet(const Action& action, Arguments&&... arguments)
{
    if (action)
        action(std::forward<Arguments>(arguments)...);
}
