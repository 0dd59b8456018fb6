#pragma once

// The main window's menu bar: six menus (Talvomat, Plik, Edycja, Widok,
// Przejdź, Okno) whose items call the commands, the windows through the
// commands' shell, the store and the theme manager. Each item is a command of
// the table of MenuCommands, with its title and its designed shortcut turned
// into Linux keys by the shortcut layer's key map; the user's overrides are
// applied right after. Every shortcut is a window shortcut of the main
// window, so the other windows keep their own keys.
//
// Items the desktop would provide (copy, paste, select all, find) go to the
// widget with the keyboard focus: a terminal's own operations, or a text
// field's. They are enabled as that widget allows (copy with a selection,
// paste into what takes text when the clipboard holds some), kept current as
// the focus, the selection and the clipboard change; a disabled one leaves
// its key to the focused widget. "Motyw" lists the user's themes as they are when it opens, and
// "Edycja" refreshes its check mark when it opens; neither rebuilds the bar.

#include "TalvoServices/MenuCommands.h"

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPointer>

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class Commands;
class Preferences;
class QMainWindow;
class QMenuBar;
class TerminalAccess;

class MainMenu : public QObject {
    Q_OBJECT
public:
    /// Builds the menus into `window`'s menu bar. `quit` runs "Zakończ Talvomat".
    /// Copy on select and the shortcuts follow `preferences`.
    MainMenu(QMainWindow& window, Commands& commands, Preferences& preferences, std::function<void()> quit);

    QMenuBar* bar() const;
    /// A top-level menu by its title without the mnemonic mark ("Plik").
    QMenu* menu(const QString& title) const;
    /// The item of a top-level menu by title; nullptr when there is none.
    QAction* item(const QString& menuTitle, const QString& itemTitle) const;
    /// A command's item (the hidden twin's action for BiggerFontTwin).
    QAction* item(MenuCommand command) const;
    QMenu* themeMenu() const { return m_themeMenu; }
    /// The hidden twin of "Większa czcionka" (Ctrl++), outside the menus.
    QAction* biggerTwin() const { return m_biggerTwin; }

    /// What opening "Motyw" does: drops items of themes that are gone, adds the
    /// user's new ones after the built-in ones, sets the check marks.
    void updateThemeMenu();
    /// What opening "Edycja" does: the check mark of "Kopiuj przy zaznaczaniu".
    void updateEditMenu();
    /// What opening "Okno" does: the list of the application's open windows.
    void updateWindowList();
    /// Enables copy, paste, select all and the find items as the focused
    /// widget allows (also when "Edycja" opens and the focused pane changes).
    void updateStandardItems();
    /// Opens the first menu with its first item chosen, as F10 does.
    void openFirstMenu();

private:
    // The menus' items, one menu each, in the bar's order.
    void buildAppMenu(QMenu* app, std::function<void()> quit);
    void buildFileMenu(QMenu* file);
    void buildEditMenu(QMenu* edit);
    void buildViewMenu(QMenu* view);
    void buildGoMenu(QMenu* go);
    void buildWindowMenu(QMenu* menu);
    /// Adds the command's item to `menu`, the one the command's row names.
    QAction* add(QMenu* menu, MenuCommand command, std::function<void()> handler);
    void buildThemeMenu(QMenu* menu);
    QAction* makeThemeItem(const std::string& id, const QString& name, bool dark);
    void watchFocus(QWidget* now);
    /// The pane's terminal whose widget is `widget` (with `orInside`, also
    /// one holding it, as its find bar); null for any other widget.
    TerminalAccess* terminalHolding(const QWidget* widget, bool orInside) const;

    QMainWindow& m_window;
    Commands& m_commands;
    Preferences& m_preferences;
    QPointer<QMenu> m_themeMenu;
    QPointer<QAction> m_follow;
    /// Every command's item, by its place in the table.
    std::array<QPointer<QAction>, MenuCommands::kCount> m_items;
    /// The widget the standard items act on: the focus outside the menus.
    QPointer<QWidget> m_target;
    QList<QMetaObject::Connection> m_targetWatch;
    QPointer<QAction> m_biggerTwin;
    QPointer<QMenu> m_windowMenu;
    /// Theme items in menu order with the id each selects.
    std::vector<std::pair<QPointer<QAction>, std::string>> m_themeItems;
    QList<QPointer<QAction>> m_windowItems;
};


