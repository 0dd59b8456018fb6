/*
 * Holds the fixed table of menu commands and answers lookups by MenuCommand. The enumerator's
 * value is the row number, a match checked at compile time, so a lookup is plain indexing without
 * a search. The first call that needs a text or key converts the whole table to Qt types once;
 * later calls read that copy. outsideMenus() reads the table directly.
 */
#include "TalvoServices/MenuCommands.h"

#include "TalvoServices/Shortcuts.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <string_view>

namespace {

using C = MenuCommand;

// Holds only views and plain values, so the table can be constexpr and the checks below can run in
// static_assert.
struct MenuCommandRow {
    MenuCommand command;
    std::string_view menu;
    std::string_view title;
    /// The text form with macOS meanings; empty: no shortcut.
    std::string_view designed;
    // A true value exempts the row from the unique path check, which lets BiggerFontTwin repeat
    // the menu and title of BiggerFont.
    bool outsideMenus = false;
};

// The menu bar's commands, in menu order, with the shortcuts they are designed
// with. The menu adds them with their handlers (MainMenu.cpp).
constexpr std::array<MenuCommandRow, MenuCommands::kCount> kMenuCommandRows{{
    {C::About, "Talvomat", "O Talvomat", ""},
    {C::Settings, "Talvomat", "Ustawienia…", "cmd+,"},
    {C::ShortcutSettings, "Talvomat", "Skróty klawiszowe…", ""},
    {C::CheckForUpdates, "Talvomat", "Sprawdź aktualizacje…", ""},
    {C::Hide, "Talvomat", "Ukryj Talvomat", "cmd+h"},
    {C::Quit, "Talvomat", "Zakończ Talvomat", "cmd+q"},

    {C::NewClaude, "Plik", "Nowa sesja Claude", "cmd+t"},
    {C::NewShell, "Plik", "Nowy terminal", "cmd+T"},
    {C::NewWorktreeSession, "Plik", "Sesja w osobnej kopii (git)…", "alt+cmd+t"},
    {C::Resume, "Plik", "Wznów rozmowę…", "cmd+r"},
    {C::SearchConversations, "Plik", "Szukaj w rozmowach…", "cmd+F"},
    {C::Extensions, "Plik", "Rozszerzenia Claude (wtyczki i skille)…", "cmd+X"},
    {C::OpenFolder, "Plik", "Otwórz folder…", "cmd+o"},
    {C::RenameSession, "Plik", "Zmień nazwę sesji…", "f2"},
    {C::RenameProject, "Plik", "Zmień nazwę projektu…", ""},
    {C::CloseProject, "Plik", "Zamknij projekt", ""},
    {C::RevealFolder, "Plik", "Pokaż folder w menedżerze plików", "cmd+R"},
    {C::CopyFolderPath, "Plik", "Kopiuj ścieżkę folderu", "alt+cmd+c"},
    {C::ClosePane, "Plik", "Zamknij panel", "cmd+w"},

    {C::Copy, "Edycja", "Kopiuj", "cmd+c"},
    {C::CopyAll, "Edycja", "Kopiuj cały panel", "cmd+C"},
    {C::Paste, "Edycja", "Wklej", "cmd+v"},
    {C::Compose, "Edycja", "Napisz dłuższą wiadomość…", "cmd+e"},
    {C::Writer, "Edycja", "Pisarz tekstów (zwykły Claude)…", "cmd+E"},
    {C::Chat, "Edycja", "Czat ze zwykłym Claude…", "cmd+L"},
    {C::SelectAll, "Edycja", "Zaznacz wszystko", "cmd+a"},
    {C::CopyOnSelect, "Edycja", "Kopiuj przy zaznaczaniu", ""},
    {C::Find, "Edycja", "Szukaj…", "cmd+f"},
    {C::FindNext, "Edycja", "Znajdź następny", "cmd+g"},
    {C::FindPrevious, "Edycja", "Znajdź poprzedni", "cmd+G"},

    {C::Palette, "Widok", "Szukaj wszystkiego…", "cmd+P"},
    {C::SplitColumns, "Widok", "Podziel w pionie", "cmd+d"},
    {C::SplitRows, "Widok", "Podziel w poziomie", "cmd+D"},
    {C::Zoom, "Widok", "Powiększ panel", "shift+cmd+enter"},
    {C::Sidebar, "Widok", "Panel boczny", "cmd+b"},
    {C::SidebarSessions, "Widok", "Panel boczny: sesje", "ctrl+cmd+1"},
    {C::SidebarFiles, "Widok", "Panel boczny: pliki", "ctrl+cmd+2"},
    {C::SidebarChanges, "Widok", "Panel boczny: zmiany", "ctrl+cmd+3"},
    {C::BiggerFont, "Widok", "Większa czcionka", "cmd+="},
    // A hidden menu item answers no key: the twin lives on the window.
    {C::BiggerFontTwin, "Widok", "Większa czcionka", "cmd++", true},
    {C::SmallerFont, "Widok", "Mniejsza czcionka", "cmd+-"},
    {C::DefaultFont, "Widok", "Domyślna czcionka", "cmd+0"},
    {C::ClearPane, "Widok", "Wyczyść panel", "cmd+k"},
    {C::FullScreen, "Widok", "Pełny ekran", "ctrl+cmd+f"},

    {C::Pane1, "Przejdź", "Panel 1", "cmd+1"},
    {C::Pane2, "Przejdź", "Panel 2", "cmd+2"},
    {C::Pane3, "Przejdź", "Panel 3", "cmd+3"},
    {C::Pane4, "Przejdź", "Panel 4", "cmd+4"},
    {C::Pane5, "Przejdź", "Panel 5", "cmd+5"},
    {C::Pane6, "Przejdź", "Panel 6", "cmd+6"},
    {C::Pane7, "Przejdź", "Panel 7", "cmd+7"},
    {C::Pane8, "Przejdź", "Panel 8", "cmd+8"},
    {C::Pane9, "Przejdź", "Panel 9", "cmd+9"},
    {C::PaneLeft, "Przejdź", "Panel w lewo", "alt+cmd+left"},
    {C::PaneRight, "Przejdź", "Panel w prawo", "alt+cmd+right"},
    {C::PaneUp, "Przejdź", "Panel w górę", "alt+cmd+up"},
    {C::PaneDown, "Przejdź", "Panel w dół", "alt+cmd+down"},
    {C::NextSession, "Przejdź", "Następna sesja", "ctrl+tab"},
    {C::PreviousSession, "Przejdź", "Poprzednia sesja", "ctrl+shift+tab"},
    {C::WaitingSession, "Przejdź", "Sesja, która czeka", "cmd+j"},

    {C::Minimize, "Okno", "Minimalizuj", "cmd+m"},
}};

// An enumerator without its row leaves the array's last rows empty: every
// row must stand at its command's place.
constexpr bool everyRowAtItsCommand()
{
    // With the Settings row left out, for example, ShortcutSettings would stand at index 1, where
    // Settings is expected, and the build would stop. The title test also catches a row whose
    // command is right but whose text was left blank.
    for (std::size_t i = 0; i < kMenuCommandRows.size(); ++i)
        if (kMenuCommandRows[i].command != static_cast<MenuCommand>(i) || kMenuCommandRows[i].title.empty())
            return false;
    return true;
}
static_assert(everyRowAtItsCommand(), "MenuCommand and the rows of kMenuCommandRows must agree one by one");

// A path names one command: two items of one menu with one title would share
// a stored override.
constexpr bool everyPathOnce()
{
    // Starting j at i + 1 compares each pair once and never a row with itself.
    for (std::size_t i = 0; i < kMenuCommandRows.size(); ++i)
        for (std::size_t j = i + 1; j < kMenuCommandRows.size(); ++j) {
            const auto& a = kMenuCommandRows[i];
            const auto& b = kMenuCommandRows[j];
            if (!a.outsideMenus && !b.outsideMenus && a.menu == b.menu && a.title == b.title)
                return false;
        }
    return true;
}
static_assert(everyPathOnce(), "two commands of the menus share a path");

// The length is passed because a string_view need not end in a null byte. The bytes are read as
// UTF-8, which the Polish letters need.
QString menuCommandText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The rows' texts and keys as Qt takes them, made at the first use.
struct MenuCommandTexts {
    // The four arrays run in parallel: one command's index gives its entry in each.
    std::array<QString, MenuCommands::kCount> menus;
    std::array<QString, MenuCommands::kCount> titles;
    std::array<QString, MenuCommands::kCount> designed;
    std::array<QKeySequence, MenuCommands::kCount> keys;
};

const MenuCommandTexts& menuCommandTexts()
{
    // Built once, on the first call, and kept until exit, so the references that menu(), title()
    // and designed() return stay valid for the whole run.
    static const MenuCommandTexts texts = [] {
        MenuCommandTexts made;
        QStringList designed;
        for (std::size_t i = 0; i < kMenuCommandRows.size(); ++i) {
            made.menus[i] = menuCommandText(kMenuCommandRows[i].menu);
            made.titles[i] = menuCommandText(kMenuCommandRows[i].title);
            made.designed[i] = menuCommandText(kMenuCommandRows[i].designed);
            designed << made.designed[i];
        }
        // The letters come from all the designed shortcuts together, so the first loop must finish
        // before any key is converted. Merging the loops would convert early rows against an
        // incomplete set.
        const QSet<QChar> letters = Shortcuts::commandLetters(designed);
        for (std::size_t i = 0; i < kMenuCommandRows.size(); ++i)
            made.keys[i] = Shortcuts::fromDesigned(made.designed[i], letters);
        return made;
    }();
    return texts;
}

// Debug builds stop on a value that is no command. With assertions off, such a value is clamped to
// the last row, so Count would answer as Minimize instead of reading past the arrays.
std::size_t menuCommandIndex(MenuCommand command)
{
    Q_ASSERT(command < MenuCommand::Count);
    return std::min(static_cast<std::size_t>(command), MenuCommands::kCount - 1);
}

} // namespace

namespace MenuCommands {

const QString& menu(MenuCommand command)
{
    return menuCommandTexts().menus[menuCommandIndex(command)];
}

const QString& title(MenuCommand command)
{
    return menuCommandTexts().titles[menuCommandIndex(command)];
}

// Joins menu and title as shown to the user, so Zoom gives "Widok/Powiększ panel". Changing either
// text changes the path, and an override stored under the old one no longer matches. BiggerFont
// and BiggerFontTwin yield the same path, so a caller that uses it as a key has to tell them apart
// with outsideMenus().
QString path(MenuCommand command)
{
    return menu(command) + QLatin1Char('/') + title(command);
}

// The text as written in the table, before conversion to a QKeySequence; empty for a command
// without a shortcut, such as About.
const QString& designed(MenuCommand command)
{
    return menuCommandTexts().designed[menuCommandIndex(command)];
}

// Needs no converted texts, so asking this does not trigger the one-time build.
bool outsideMenus(MenuCommand command)
{
    return kMenuCommandRows[menuCommandIndex(command)].outsideMenus;
}

// Gives the designed shortcut as converted at the first use; stored overrides are not consulted
// here.
QKeySequence keys(MenuCommand command)
{
    return menuCommandTexts().keys[menuCommandIndex(command)];
}

} // namespace MenuCommands
