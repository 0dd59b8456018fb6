#pragma once

#include "TalvoServices/Commands.h"
#include "TalvomatApp/MainWindow.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoSettings/Preferences.h"
#include "Support/FixedAppearance.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include <QApplication>

/// The root's side of the commands as far as the main window alone gives
/// it: the sidebar's commands reach the window; the other windows are not
/// made, and a command without a target beeps.
class MainWindowShell final : public CommandShell {
public:
    explicit MainWindowShell(MainWindow& window)
        : m_window(window)
    {
    }
    void toggleSidebar() override { m_window.toggleSidebar(); }
    void showSidebar(SidebarMode mode) override { m_window.showSidebar(mode); }
    void showSettings(std::optional<SettingsTab>) override {}
    void showPalette() override {}
    void showClaudeWindow(std::optional<ClaudeTab>) override {}
    void showExtensions() override {}
    void checkForUpdates() override {}
    void previewFile(const QString&) override {}
    void reportTransition(const TalvoCore::Workspace::StateTransition&) override {}
    void beep() override { QApplication::beep(); }

private:
    MainWindow& m_window;
};

/// The main window over an empty store, wired as the application builds it, on a dark desktop.
struct MainWindowFixture {
    MainWindowFixture()
        : adapter(store)
        , themes(preferences, &appearance)
        , commands(store, preferences, "/tmp/s.json", "/tmp/b.sock")
        , window(adapter, themes, commands, preferences)
        , shell(window)
    {
        commands.targets().setShell(&shell);
    }
    ~MainWindowFixture() { commands.targets().setShell(nullptr); }
    /// Over whatever file the test set up before it made the fixture.
    Preferences preferences;
    TalvoCore::Workspace::WorkspaceStore store;
    StoreAdapter adapter;
    FixedAppearance appearance{true};
    ThemeManager themes;
    Commands commands;
    MainWindow window;
    MainWindowShell shell;
};
