#pragma once

// The commands of the main window's menu bar, one row each in the table of
// MenuCommands.cpp, indexed by MenuCommand: the menu and the item's title
// (together the command's path, "Plik/Nowy terminal", which is its identity
// and the key its stored override uses) and the shortcut it is designed
// with, in the text form with macOS meanings ("cmd+T"), which the shortcut
// layer's key map turns into Linux keys. The table is in menu order.
//
// The menus (MainMenu) add each command's item with its handler; whatever
// names a command's shortcut elsewhere (the terminal's context menu, the empty
// state's buttons, hints) looks it up here by its id. A new command is one
// enumerator, its row, and its item in the menu. GUI thread only (the texts
// are made once, at their first use).

#include <QKeySequence>
#include <QString>

#include <cstddef>
#include <cstdint>

enum class MenuCommand : std::uint8_t {
    // Talvomat
    About,
    Settings,
    ShortcutSettings,
    CheckForUpdates,
    Hide,
    Quit,
    // Plik
    NewClaude,
    NewShell,
    NewWorktreeSession,
    Resume,
    SearchConversations,
    Extensions,
    OpenFolder,
    RenameSession,
    RenameProject,
    CloseProject,
    RevealFolder,
    CopyFolderPath,
    ClosePane,
    // Edycja
    Copy,
    CopyAll,
    Paste,
    Compose,
    Writer,
    Chat,
    SelectAll,
    CopyOnSelect,
    Find,
    FindNext,
    FindPrevious,
    // Widok
    Palette,
    SplitColumns,
    SplitRows,
    Zoom,
    Sidebar,
    SidebarSessions,
    SidebarFiles,
    SidebarChanges,
    BiggerFont,
    /// The second key of "Większa czcionka", on the window and in no menu.
    BiggerFontTwin,
    SmallerFont,
    DefaultFont,
    ClearPane,
    FullScreen,
    // Przejdź
    Pane1,
    Pane2,
    Pane3,
    Pane4,
    Pane5,
    Pane6,
    Pane7,
    Pane8,
    Pane9,
    PaneLeft,
    PaneRight,
    PaneUp,
    PaneDown,
    NextSession,
    PreviousSession,
    WaitingSession,
    // Okno
    Minimize,
    Count
};

namespace MenuCommands {

inline constexpr std::size_t kCount = static_cast<std::size_t>(MenuCommand::Count);

/// The top-level menu's title, without a mnemonic mark ("Plik").
const QString& menu(MenuCommand command);
/// The item's title ("Nowy terminal").
const QString& title(MenuCommand command);
/// "Plik/Nowy terminal": the command's identity and the key of its stored override.
QString path(MenuCommand command);
/// The designed shortcut in the text form with macOS meanings; empty for none.
const QString& designed(MenuCommand command);
/// True for a command that is no item of a menu (the hidden twin of
/// "Większa czcionka"), so no shortcut entry either.
bool outsideMenus(MenuCommand command);
/// The Linux keys the command is built with: its designed shortcut through
/// the key map, against the letters the whole table uses with ⌘ alone.
QKeySequence keys(MenuCommand command);

} // namespace MenuCommands
