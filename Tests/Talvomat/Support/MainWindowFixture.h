#pragma once

#include "TalvoServices/Commands.h"
#include "TalvomatApp/MainWindow.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoServices/ThemeManager.h"
#include "Support/FixedAppearance.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

/// The main window over an empty store, wired as the application builds it, on a dark desktop.
struct MainWindowFixture {
    MainWindowFixture()
        : adapter(store)
        , themes(&appearance)
        , commands(store, "/tmp/s.json", "/tmp/b.sock")
        , window(adapter, themes, commands)
    {
    }
    TalvoCore::Workspace::WorkspaceStore store;
    StoreAdapter adapter;
    FixedAppearance appearance{true};
    ThemeManager themes;
    Commands commands;
    MainWindow window;
};
