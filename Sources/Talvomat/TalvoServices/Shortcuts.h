#pragma once

// The menu bar's keyboard shortcuts: the key map that turns the commands'
// designed (macOS) shortcuts into Linux keys, the short text form stored for
// the user's own shortcuts, and the overrides applied to the live menu.
//
// Text form: modifier words and one key joined by "+", the words written in
// the order ctrl, alt, shift, cmd ("cmd" is the Super key here), the key as
// a name from a small table (enter, tab, space, escape, backspace, left,
// right, up, down, f1…f12, and delete, insert, home, end, pageup, pagedown)
// or as the character itself: "ctrl+shift+t", "alt+shift+left", "ctrl++".
// An upper-case letter implies shift. The empty text is "no shortcut".
//
// A command is identified by its path: the menu's title, "/", the item's
// title ("Plik/Nowy terminal"). Overrides name the physical Linux keys; the
// key map is applied only to the shortcuts the menu is built with.
//
// A letter with Ctrl, Alt or both, without Shift and Super, belongs to the
// program in the terminal (Ctrl+C, Ctrl+R, Alt+B…): never a menu shortcut.
//
// The user may give two commands one key. Only the first in menu order then
// answers it; the later ones still show it. Every change made here settles
// that again.
//
// GUI thread only.

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

enum class MenuCommand : std::uint8_t;
class QAction;
class QKeyEvent;
class QMenuBar;
class Preferences;

namespace Shortcuts {

// ---- The key map ----------------------------------------------------------

/// The Linux keys for a shortcut given as designed, in the text form with
/// macOS meanings ("cmd+t", "cmd+T", "alt+cmd+left", "ctrl+cmd+1", "f2").
/// `commandLetters` are the letters that some item uses with ⌘ alone: a ⌘⇧
/// letter among them gets Ctrl+Alt+Shift, any other ⌘⇧ letter Ctrl+Shift.
QKeySequence fromDesigned(const QString& designed, const QSet<QChar>& commandLetters);

/// The letters used with ⌘ alone among `designed` texts (for fromDesigned).
QSet<QChar> commandLetters(const QStringList& designed);

// ---- The text form ---------------------------------------------------------

/// Text to keys; the empty sequence when the text names no usable key
/// ("", "cmd", "+", an unknown name). Words are matched case-sensitively.
QKeySequence parse(const QString& spec);

/// Keys to text (only the first combination counts); the empty text for the
/// empty sequence or a key the text form cannot name.
QString serialize(const QKeySequence& keys);

/// "Ctrl+Shift+T": the shortcut as the menus show it; empty for no shortcut.
QString display(const QKeySequence& keys);

/// Makes Qt's own key texts (menus, tooltips, display()) call the Super key
/// "Super", as Linux desktops do, instead of Qt's "Meta". Install after Qt's
/// own translations: the last translator installed is asked first.
void nameSuperKey();

/// The shortcut a key press stands for (recording a new shortcut): Shift as
/// a flag, Enter as Return, Backtab as Shift+Tab. nullopt for a bare
/// modifier or a key the text form cannot name.
std::optional<QKeySequence> fromKeyEvent(const QKeyEvent& event);

/// Shift, Control, Alt, Super and the lock keys: keys that only modify others.
/// The terminal's key handling asks the same.
bool isModifierKey(int key);

/// True for a letter with Ctrl, Alt or both and neither Shift nor Super:
/// the terminal's, refused for every menu item.
bool belongsToTerminal(const QKeySequence& keys);

// ---- The live menu -------------------------------------------------------

/// A menu title without its mnemonic marks ("&Plik" → "Plik", "&&" → "&"):
/// paths, conflict texts and the palette name menus by their plain titles.
QString withoutMnemonic(const QString& title);

/// One command of the menu bar.
struct Entry {
    QString path;  ///< "Plik/Nowy terminal": also the identity
    QString menu;  ///< "Plik" (without the mnemonic mark)
    QString title; ///< "Nowy terminal"
    QPointer<QAction> action;
};

/// The commands of `menuBar` in menu order: every visible item of each
/// top-level menu that is no separator and no submenu, and is not one of
/// the window list's items. Deeper levels (the theme submenu) are not listed.
QList<Entry> entries(const QMenuBar* menuBar);

// The overrides are stored in `preferences`.

/// Records each item's built-in shortcut (once) and applies the stored
/// overrides. A stored shortcut that belongs to the terminal is ignored.
void apply(const Preferences& preferences, QMenuBar* menuBar);

/// Stores `keys` for the path and gives the live item that shortcut.
/// Refused (false, nothing changes) for the terminal's keys.
bool assign(Preferences& preferences, const QString& path, const QKeySequence& keys, QMenuBar* menuBar);
/// Drops the path's override; the item gets back its built-in shortcut.
void reset(Preferences& preferences, const QString& path, QMenuBar* menuBar);
/// reset() for every stored override: afterwards none is stored.
void resetAll(Preferences& preferences, QMenuBar* menuBar);
/// Stores "no shortcut" for the path and removes the item's shortcut.
void clear(Preferences& preferences, const QString& path, QMenuBar* menuBar);

/// The shortcut the item was built with (before overrides); empty when unknown.
QKeySequence builtin(const QAction* action);

/// Other commands (and other shortcuts of the main window, such as the
/// hidden twin of "Większa czcionka") using `keys`, as "Plik → Nowy terminal".
QStringList conflicts(const QKeySequence& keys, const QString& exceptPath, const QMenuBar* menuBar);

/// The main window's menu bar (set when it is built); nullptr before.
QMenuBar* mainMenu();
/// Announces the change (Notifier): the live shortcuts are now this menu's.
void setMainMenu(QMenuBar* menuBar);

/// The shortcut the main menu's command `path` has now, for texts that name
/// it (buttons, hints); `fallback` while there is no main menu or no such
/// command. Empty when the user took the command's shortcut away.
QKeySequence current(const QString& path, const QKeySequence& fallback);
/// The same for a command of the table, whose built-in keys are the fallback.
QKeySequence current(MenuCommand command);

/// Announces every change of a live shortcut made here (palette key caps,
/// the search button's hint, the empty state's buttons).
class Notifier : public QObject {
    Q_OBJECT
public:
    static Notifier* instance();
signals:
    void changed();
};

/// Marks an item that is not a command of its own (the window list of
/// "Okno"), so entries() leaves it out.
void markNotAnEntry(QAction* action);

/// Marks a command whose key works in every window of the application, not
/// only in the main window (while no modal dialog blocks it).
void markForEveryWindow(QAction* action);

} // namespace Shortcuts
