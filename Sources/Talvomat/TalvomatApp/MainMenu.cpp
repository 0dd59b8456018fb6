/*
 * Builds the window's menu bar once and gives its entries handlers that call the commands, the
 * workspace store or the shell when triggered. Entries with a MenuCommand take their title and
 * keys from MenuCommands, and item finds them again by that command. What changes later is brought
 * up to date in two ways: check marks, themes and the window list just before their menu opens,
 * and the standard edit entries also on focus, selection and clipboard changes, because a disabled
 * action does not answer its shortcut even while the menu is closed.
 */
#include "TalvomatApp/MainMenu.h"

#include "TalvoServices/Commands.h"
#include "TalvoServices/DialogService.h"
#include "TalvoServices/MenuCommands.h"
#include "TalvoServices/Shortcuts.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoServices/CommandPanes.h"
#include "TalvoServices/CommandTargets.h"
#include "TalvoCore/Themes/BuiltinThemes.h"
#include "TalvoViews/Updates/Updater.h"
#include "TalvoWidgets/LiteralMenuText.h"
#include "TalvoWidgets/WindowActivation.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>
#include <unordered_set>

using TalvoCore::Workspace::Direction;
using TalvoCore::Workspace::SplitAxis;

namespace {

/// A light theme's title ends with two blanks and the sun in its text form.
QString themeTitle(const QString& name, bool dark)
{
    return dark ? literalMenuText(name) : literalMenuText(name) + QStringLiteral("  \u2600\uFE0E");
}

/// Runs a text widget's own slot (copy, paste, selectAll) when it has one.
void invokeOnFocus(const char* slot)
{
    // The slot is looked up by its full signature, so "copy" is searched for as "copy()". A widget
    // without such a slot is left alone.
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->metaObject()->indexOfMethod(QByteArray(slot) + "()") >= 0)
        QMetaObject::invokeMethod(focus, slot);
}

} // namespace

// Null both when there are no panes and when no terminal holds the widget, so callers need a
// single check before their fallback.
TerminalAccess* MainMenu::terminalHolding(const QWidget* widget, bool orInside) const
{
    CommandPanes* panes = m_commands.targets().panes();
    return panes ? panes->terminalHolding(widget, orInside) : nullptr;
}

// The menu is a child of the window and goes with it. The handlers therefore may keep pointers to
// the window, but the commands and preferences are held by reference and must outlive it.
MainMenu::MainMenu(QMainWindow& window, Commands& commands, Preferences& preferences, std::function<void()> quit)
    : QObject(&window)
    , m_window(window)
    , m_commands(commands)
    , m_preferences(preferences)
{
    QMenuBar* bar = window.menuBar();
    // Each title has a mnemonic (Alt+letter outside the terminal, which
    // keeps Alt+letter for its program); F10 opens the first menu (MainWindow).
    buildAppMenu(bar->addMenu(QStringLiteral("&Talvomat")), std::move(quit));
    buildFileMenu(bar->addMenu(QStringLiteral("&Plik")));
    buildEditMenu(bar->addMenu(QStringLiteral("&Edycja")));
    buildViewMenu(bar->addMenu(QStringLiteral("&Widok")));
    // The mnemonic is R, as P already belongs to Plik.
    buildGoMenu(bar->addMenu(QStringLiteral("P&rzejdź")));
    m_windowMenu = bar->addMenu(QStringLiteral("&Okno"));
    buildWindowMenu(m_windowMenu);

    // Both are given the finished bar, after add has put the keys from MenuCommands on the
    // entries.
    Shortcuts::setMainMenu(bar);
    Shortcuts::apply(m_preferences, bar);
    // focusChanged reports only later changes, so the widget that has the keyboard now is taken up
    // by hand, once the entries it enables exist.
    watchFocus(QApplication::focusWidget());
}

void MainMenu::buildAppMenu(QMenu* app, std::function<void()> quit)
{
    // The handlers run long after this method has returned, so they copy this pointer rather than
    // refer to the local variable.
    Commands* c = &m_commands;
    QMainWindow* w = &m_window;
    add(app, MenuCommand::About, [w] {
        dialogService().alert(w, DialogAlert{QStringLiteral("Talvomat"),
                                             QStringLiteral("Wersja %1").arg(QString::fromStdString(Updater::runningInstall().version)),
                                             {},
                                             DialogAlert::Style::Information});
    });
    app->addSeparator();
    add(app, MenuCommand::Settings, [c] { c->targets().shell().showSettings(std::nullopt); });
    add(app, MenuCommand::ShortcutSettings, [c] { c->targets().shell().showSettings(SettingsTab::Skroty); });
    add(app, MenuCommand::CheckForUpdates, [c] { c->targets().shell().checkForUpdates(); });
    app->addSeparator();
    // Linux has no hiding of an application: every window is minimised.
    add(app, MenuCommand::Hide, [] {
        // An open menu is a visible top-level widget as well and is passed over.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isWindow() && top->isVisible() && !qobject_cast<QMenu*>(top))
                top->showMinimized();
    });
    add(app, MenuCommand::Quit, std::move(quit));
}

void MainMenu::buildFileMenu(QMenu* file)
{
    Commands* c = &m_commands;
    // A handler that captures this reference refers to the store itself, not to the local name, so
    // it stays valid after the method returns as long as the store lives.
    auto& store = m_commands.store();
    add(file, MenuCommand::NewClaude, [c] { c->sessions().newClaude(); });
    add(file, MenuCommand::NewShell, [c] { c->sessions().newShell(); });
    add(file, MenuCommand::NewWorktreeSession, [c] { c->worktrees().newWorktreeSession(); });
    add(file, MenuCommand::Resume, [c] { c->conversations().showResume(); });
    add(file, MenuCommand::SearchConversations, [c] { c->conversations().showConversationSearch(); });
    add(file, MenuCommand::Extensions, [c] {
        // Without a theme manager the entry does nothing, not even a beep.
        if (c->targets().themes())
            c->targets().shell().showExtensions();
    });
    add(file, MenuCommand::OpenFolder, [c] { c->sessions().openProject(); });
    file->addSeparator();
    // The focused session is looked up at the moment of the click, not when the menu is built.
    // With none, the user hears a beep. The two project entries below work the same way with the
    // active project.
    add(file, MenuCommand::RenameSession, [c, &store] {
        if (auto focused = store.focusedSessionID())
            c->sessions().renameSession(*focused);
        else
            c->targets().beep();
    });
    add(file, MenuCommand::RenameProject, [c, &store] {
        if (auto active = store.activeProjectID())
            c->sessions().renameProject(*active);
        else
            c->targets().beep();
    });
    add(file, MenuCommand::CloseProject, [c, &store] {
        if (auto active = store.activeProjectID())
            c->sessions().closeProject(*active);
        else
            c->targets().beep();
    });
    file->addSeparator();
    add(file, MenuCommand::RevealFolder, [c] { c->panes().revealFolder(); });
    add(file, MenuCommand::CopyFolderPath, [c] { c->panes().copyFolderPath(); });
    file->addSeparator();
    // Its key also reaches the settings, extensions and Claude windows, which
    // the command closes when one of them is in front.
    Shortcuts::markForEveryWindow(add(file, MenuCommand::ClosePane, [c] { c->sessions().closeFocused(); }));
}

void MainMenu::buildEditMenu(QMenu* edit)
{
    Commands* c = &m_commands;
    // Copy, Paste and SelectAll share one order: the terminal that holds the focused widget comes
    // first, then a slot of that name on the widget itself. updateStandardItems decides with the
    // same lookups whether they are enabled, so the two must change together.
    add(edit, MenuCommand::Copy, [this] {
        if (TerminalAccess* terminal = terminalHolding(QApplication::focusWidget(), false))
            terminal->copy();
        else
            invokeOnFocus("copy");
    });
    add(edit, MenuCommand::CopyAll, [c] { c->panes().copyAll(); });
    add(edit, MenuCommand::Paste, [this] {
        if (TerminalAccess* terminal = terminalHolding(QApplication::focusWidget(), false))
            terminal->paste();
        else
            invokeOnFocus("paste");
    });
    add(edit, MenuCommand::Compose, [c] { c->panes().compose(); });
    add(edit, MenuCommand::Writer, [c] { c->targets().shell().showClaudeWindow(ClaudeTab::Pisarz); });
    add(edit, MenuCommand::Chat, [c] { c->targets().shell().showClaudeWindow(ClaudeTab::Czat); });
    add(edit, MenuCommand::SelectAll, [this] {
        if (TerminalAccess* terminal = terminalHolding(QApplication::focusWidget(), false))
            terminal->selectAll();
        else
            invokeOnFocus("selectAll");
    });
    edit->addSeparator();
    QAction* copyOnSelect = add(edit, MenuCommand::CopyOnSelect, [c] { c->panes().toggleCopyOnSelect(); });
    copyOnSelect->setCheckable(true);
    // A click flips the mark by itself and the handler toggles the preference; this connection
    // then sets the mark to what the preference really holds. setChecked does not emit triggered,
    // so no loop arises. The signal tells only of changes, so the first state comes from
    // updateEditMenu.
    connect(&m_preferences, &Preferences::copyOnSelectChanged, copyOnSelect, &QAction::setChecked);
    edit->addSeparator();
    // The focused terminal (or the one whose find bar has the keyboard),
    // else the focused pane's.
    auto terminalForFind = [this, c]() -> TerminalAccess* {
        if (TerminalAccess* terminal = terminalHolding(QApplication::focusWidget(), true))
            return terminal;
        CommandPane* pane = c->targets().focusedPane();
        return pane ? pane->terminalAccess() : nullptr;
    };
    // Each of the three find handlers holds its own copy of the lookup, since the local lambda
    // ends with this method. With no terminal found, they do nothing.
    add(edit, MenuCommand::Find, [terminalForFind] {
        if (TerminalAccess* terminal = terminalForFind())
            terminal->showFindBar();
    });
    add(edit, MenuCommand::FindNext, [terminalForFind] {
        if (TerminalAccess* terminal = terminalForFind())
            terminal->findNext();
    });
    add(edit, MenuCommand::FindPrevious, [terminalForFind] {
        if (TerminalAccess* terminal = terminalForFind())
            terminal->findPrevious();
    });
    connect(edit, &QMenu::aboutToShow, this, &MainMenu::updateEditMenu);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { watchFocus(now); });
    // A copy made anywhere can make Paste possible or impossible without any change of focus.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &MainMenu::updateStandardItems);
}

void MainMenu::buildViewMenu(QMenu* view)
{
    Commands* c = &m_commands;
    auto& store = m_commands.store();
    QMainWindow* w = &m_window;
    add(view, MenuCommand::Palette, [c] { c->targets().shell().showPalette(); });
    view->addSeparator();
    add(view, MenuCommand::SplitColumns, [c] { c->sessions().split(SplitAxis::Columns); });
    add(view, MenuCommand::SplitRows, [c] { c->sessions().split(SplitAxis::Rows); });
    add(view, MenuCommand::Zoom, [&store] { store.toggleZoom(); });
    add(view, MenuCommand::Sidebar, [c] { c->targets().shell().toggleSidebar(); });
    add(view, MenuCommand::SidebarSessions, [c] { c->targets().shell().showSidebar(SidebarMode::Sessions); });
    add(view, MenuCommand::SidebarFiles, [c] { c->targets().shell().showSidebar(SidebarMode::Files); });
    add(view, MenuCommand::SidebarChanges, [c] { c->targets().shell().showSidebar(SidebarMode::Changes); });
    view->addSeparator();
    add(view, MenuCommand::BiggerFont, [c] { c->panes().changeFontSize(1); });
    // The twin for Ctrl++ lives on the window: a hidden menu item answers no key.
    constexpr MenuCommand twin = MenuCommand::BiggerFontTwin;
    // Made without add, so it has no place in m_items, and item returns it through its own branch.
    m_biggerTwin = new QAction(MenuCommands::title(twin), &m_window);
    m_biggerTwin->setShortcut(MenuCommands::keys(twin));
    m_biggerTwin->setProperty("talvoConflictLabel", MenuCommands::menu(twin) + QStringLiteral(" → ") + MenuCommands::title(twin));
    m_biggerTwin->setShortcutContext(Qt::WindowShortcut);
    connect(m_biggerTwin, &QAction::triggered, this, [c] { c->panes().changeFontSize(1); });
    m_window.addAction(m_biggerTwin);
    add(view, MenuCommand::SmallerFont, [c] { c->panes().changeFontSize(-1); });
    add(view, MenuCommand::DefaultFont, [c] { c->panes().changeFontSize(0); });
    add(view, MenuCommand::ClearPane, [c] { c->panes().clearFocused(); });
    view->addSeparator();
    m_themeMenu = view->addMenu(QStringLiteral("Motyw"));
    // The theme manager must be there before the menu is constructed. Without it the submenu stays
    // empty for good, because the connection that refreshes it on opening is made in
    // buildThemeMenu too.
    if (m_commands.targets().themes())
        buildThemeMenu(m_themeMenu);
    view->addSeparator();
    add(view, MenuCommand::FullScreen, [w] {
        if (w->isFullScreen())
            w->showNormal();
        else
            w->showFullScreen();
    });
}

void MainMenu::buildGoMenu(QMenu* go)
{
    Commands* c = &m_commands;
    auto& store = m_commands.store();
    // The commands are listed by name, so the loop does not depend on how the enum orders them.
    constexpr MenuCommand panes[] = {MenuCommand::Pane1, MenuCommand::Pane2, MenuCommand::Pane3,
                                     MenuCommand::Pane4, MenuCommand::Pane5, MenuCommand::Pane6,
                                     MenuCommand::Pane7, MenuCommand::Pane8, MenuCommand::Pane9};
    // Panes count from 1 and the array from 0: n = 3 takes panes[2], which is Pane3, and calls
    // focusPane(3). Each handler keeps its own copy of n.
    for (int n = 1; n <= 9; ++n)
        add(go, panes[n - 1], [&store, n] { store.focusPane(n); });
    go->addSeparator();
    constexpr std::pair<MenuCommand, Direction> directions[] = {{MenuCommand::PaneLeft, Direction::Left},
                                                                {MenuCommand::PaneRight, Direction::Right},
                                                                {MenuCommand::PaneUp, Direction::Up},
                                                                {MenuCommand::PaneDown, Direction::Down}};
    // The direction is copied into the handler, as the array is gone once this method returns.
    for (const auto& [command, direction] : directions)
        add(go, command, [&store, direction] { store.focusNeighbor(direction); });
    go->addSeparator();
    add(go, MenuCommand::NextSession, [&store] { store.cycleSession(true); });
    add(go, MenuCommand::PreviousSession, [&store] { store.cycleSession(false); });
    add(go, MenuCommand::WaitingSession, [c, &store] {
        if (auto waiting = store.nextWaitingSessionID())
            store.focus(*waiting);
        else
            c->targets().beep();
    });
}

void MainMenu::buildWindowMenu(QMenu* menu)
{
    QMainWindow* w = &m_window;
    add(menu, MenuCommand::Minimize, [w] { w->showMinimized(); });
    connect(menu, &QMenu::aboutToShow, this, &MainMenu::updateWindowList);
}

// Makes an entry from the MenuCommands table and files it under its command. Add each command
// once: a second action would take the first one's place in m_items, and item could no longer
// reach the first.
QAction* MainMenu::add(QMenu* menu, MenuCommand command, std::function<void()> handler)
{
    // In debug builds this stops when an entry is added to another menu than the table names,
    // which would make the two disagree about where it is found.
    Q_ASSERT(Shortcuts::withoutMnemonic(menu->title()) == MenuCommands::menu(command));
    QAction* action = menu->addAction(MenuCommands::title(command));
    action->setShortcut(MenuCommands::keys(command));
    action->setShortcutContext(Qt::WindowShortcut);
    // With `this` as the context, the handlers are disconnected when the menu object goes.
    connect(action, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
    m_items[static_cast<std::size_t>(command)] = action;
    return action;
}

// Null for Count and beyond, and for a command whose action was not made or has been deleted, so
// callers check the result.
QAction* MainMenu::item(MenuCommand command) const
{
    if (command == MenuCommand::BiggerFontTwin)
        return m_biggerTwin;
    return command < MenuCommand::Count ? m_items[static_cast<std::size_t>(command)].data() : nullptr;
}

// Opens the first menu that can be used and highlights its first usable entry, so that the
// keyboard can go on from there. A menu with no such entry is still opened, with nothing
// highlighted.
void MainMenu::openFirstMenu()
{
    for (QAction* top : bar()->actions()) {
        QMenu* menu = top->menu();
        if (!menu || !top->isVisible() || !top->isEnabled())
            continue;
        bar()->setActiveAction(top);
        for (QAction* item : menu->actions())
            if (item->isVisible() && item->isEnabled() && !item->isSeparator()) {
                menu->setActiveAction(item);
                break;
            }
        return;
    }
}

QMenuBar* MainMenu::bar() const
{
    return m_window.menuBar();
}

// The title is compared without its mnemonic: "Przejdź" finds the menu made as "P&rzejdź". Only
// menus directly on the bar are searched.
QMenu* MainMenu::menu(const QString& title) const
{
    for (QAction* top : bar()->actions())
        if (top->menu() && Shortcuts::withoutMnemonic(top->text()) == title)
            return top->menu();
    return nullptr;
}

QAction* MainMenu::item(const QString& menuTitle, const QString& itemTitle) const
{
    // Motyw is a submenu of Widok and so not among the bar's own menus; it is reached through its
    // own pointer.
    QMenu* found = menuTitle == QLatin1String("Motyw") ? m_themeMenu.data() : menu(menuTitle);
    if (!found)
        return nullptr;
    for (QAction* action : found->actions())
        if (action->text() == itemTitle)
            return action;
    return nullptr;
}

// MARK: Motyw

void MainMenu::buildThemeMenu(QMenu* menu)
{
    // Guarded, because the handler may outlive the manager; it then does nothing.
    QPointer<ThemeManager> themes = m_commands.targets().themes();
    m_follow = menu->addAction(QStringLiteral("Zgodnie z systemem (ciemny ↔ jasny)"));
    m_follow->setCheckable(true);
    connect(m_follow, &QAction::triggered, this, [themes] {
        if (!themes)
            return;
        // The new state is the opposite of the manager's, not the mark on the entry, which can be
        // out of date between two openings.
        themes->setFollowsSystem(!themes->followsSystem());
        themes->save();
    });
    menu->addSeparator();
    for (const auto& theme : TalvoCore::Themes::BuiltinThemes::all()) {
        QAction* item = makeThemeItem(theme.id, QString::fromStdString(theme.name), theme.isDark);
        menu->addAction(item);
        // Kept in the order of the menu, so the last pair is also the lowest theme entry.
        // updateThemeMenu relies on this to place new ones.
        m_themeItems.emplace_back(item, theme.id);
    }
    menu->addSeparator();
    Commands* c = &m_commands;
    QWidget* window = &m_window;
    menu->addAction(QStringLiteral("Importuj motyw…"), this, [c, window] {
        if (ThemeManager* themes = c->targets().themes())
            PaneCommands::importTheme(*themes, window);
    });
    menu->addAction(QStringLiteral("Więcej w Ustawieniach…"), this, [c] { c->targets().shell().showSettings(SettingsTab::Wyglad); });
    connect(menu, &QMenu::aboutToShow, this, &MainMenu::updateThemeMenu);
}

// Only makes the action; the caller puts it in the menu and records it in m_themeItems.
// m_themeMenu must already be set, as it becomes the parent.
QAction* MainMenu::makeThemeItem(const std::string& id, const QString& name, bool dark)
{
    auto* item = new QAction(themeTitle(name, dark), m_themeMenu);
    item->setCheckable(true);
    QPointer<ThemeManager> themes = m_commands.targets().themes();
    // A click also flips the entry's own mark, even on the theme in use. updateThemeMenu sets the
    // marks again before the menu is next shown.
    connect(item, &QAction::triggered, this, [themes, id] {
        if (themes)
            themes->choose(id);
    });
    return item;
}

// Brings the entries into step with the custom themes in three steps: those of vanished themes go,
// new ones are inserted after the rest, then the marks are set. Entries are matched by theme id,
// and those still valid keep their place.
void MainMenu::updateThemeMenu()
{
    ThemeManager* themes = m_commands.targets().themes();
    if (!themes || !m_themeMenu)
        return;
    const auto& custom = themes->custom();
    std::unordered_set<std::string> known;
    for (const auto& theme : TalvoCore::Themes::BuiltinThemes::all())
        known.insert(theme.id);
    for (const auto& theme : custom)
        known.insert(theme.id);
    // Deleting an action also takes it out of the menu, and deleting null does nothing. A pair
    // whose action has already gone is dropped as well, and a custom theme then gets a new entry
    // below.
    std::erase_if(m_themeItems, [&known](const auto& pair) {
        if (pair.first && known.contains(pair.second))
            return false;
        delete pair.first.data();
        return true;
    });
    if (!m_themeItems.empty()) {
        const QList<QAction*> actions = m_themeMenu->actions();
        // The place just after the last theme entry. If that one is at 9, index is 10, where the
        // separator stands; the first new theme is inserted before it, the separator moves to 11,
        // and index follows to 11 for the next.
        qsizetype index = actions.indexOf(m_themeItems.back().first.data()) + 1;
        std::unordered_set<std::string> listed;
        for (const auto& pair : m_themeItems)
            listed.insert(pair.second);
        // Ids are added to `listed` on the way, so a custom theme that repeats an id, a built-in
        // one included, gets no second entry.
        for (const auto& theme : custom) {
            if (listed.contains(theme.id))
                continue;
            QAction* item = makeThemeItem(theme.id, QString::fromStdString(theme.name), theme.isDark);
            // Read again on each round, since every insertion shifts the positions. Past the end,
            // null makes insertAction append.
            const QList<QAction*> now = m_themeMenu->actions();
            m_themeMenu->insertAction(index < now.size() ? now[index] : nullptr, item);
            m_themeItems.emplace_back(item, theme.id);
            listed.insert(theme.id);
            ++index;
        }
    }
    if (m_follow)
        m_follow->setChecked(themes->followsSystem());
    const std::string& current = themes->current().id;
    // Independent of the mark above: while the system is followed, the theme in use is ticked too.
    for (const auto& [item, id] : m_themeItems)
        if (item)
            item->setChecked(id == current);
}

// MARK: Edycja, Okno

void MainMenu::updateEditMenu()
{
    if (QAction* copyOnSelect = item(MenuCommand::CopyOnSelect))
        copyOnSelect->setChecked(m_preferences.copyOnSelect());
    updateStandardItems();
}

// Remembers the widget the edit entries act on and watches its selection, so that Copy turns on
// and off as text is selected. Null arrives when no widget of the application has the keyboard;
// the last target is then kept.
void MainMenu::watchFocus(QWidget* now)
{
    // An open menu holds the keyboard only for a moment: the items still act on the widget before it.
    if (!now || qobject_cast<QMenu*>(now) || qobject_cast<QMenuBar*>(now))
        return;
    // Coming back to the same widget, as after a menu closes, keeps the connections it has.
    if (now != m_target) {
        // Without this, every widget visited before would go on triggering updates, and a return
        // to one would connect it twice.
        for (const auto& connection : std::as_const(m_targetWatch))
            disconnect(connection);
        m_targetWatch.clear();
        m_target = now;
        auto update = [this] { updateStandardItems(); };
        // Asked before the casts, as in updateStandardItems. A widget of none of these kinds gets
        // no selection watch; its entries are refreshed on focus and clipboard changes and when
        // the Edycja menu opens.
        if (TerminalAccess* terminal = terminalHolding(now, false))
            m_targetWatch << terminal->watchSelection(this, update);
        else if (auto* line = qobject_cast<QLineEdit*>(now))
            m_targetWatch << connect(line, &QLineEdit::selectionChanged, this, update);
        else if (auto* text = qobject_cast<QTextEdit*>(now))
            m_targetWatch << connect(text, &QTextEdit::copyAvailable, this, update);
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(now))
            m_targetWatch << connect(plain, &QPlainTextEdit::copyAvailable, this, update);
    }
    updateStandardItems();
}

// Works out what the target can do by its kind, then sets the six entries at the end. With no
// target at all, Copy, Paste and SelectAll stay off.
void MainMenu::updateStandardItems()
{
    QWidget* focus = QApplication::focusWidget();
    // The same cases that watchFocus ignores: the entries are judged by the widget that had the
    // keyboard before the menu.
    if (!focus || qobject_cast<QMenu*>(focus) || qobject_cast<QMenuBar*>(focus))
        focus = m_target;
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    const bool clipboardText = clipboard && clipboard->hasText();
    bool copy = false;
    bool paste = false;
    bool selectAll = false;
    if (TerminalAccess* terminal = terminalHolding(focus, false)) {
        copy = terminal->hasSelection();
        // A terminal also takes copied files and images, where a line edit needs text.
        paste = clipboard && (clipboardText || clipboard->hasUrls() || clipboard->hasImage());
        selectAll = true;
    } else if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        // QLineEdit copies nothing unless its echo mode is Normal, so a password field with a
        // selection keeps Copy off.
        copy = line->hasSelectedText() && line->echoMode() == QLineEdit::Normal;
        paste = !line->isReadOnly() && clipboardText;
        selectAll = true;
    } else if (auto* text = qobject_cast<QTextEdit*>(focus)) {
        copy = text->textCursor().hasSelection();
        // The editor itself says whether it can take the clipboard's content, which need not be
        // plain text.
        paste = !text->isReadOnly() && text->canPaste();
        selectAll = true;
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        copy = plain->textCursor().hasSelection();
        paste = !plain->isReadOnly() && plain->canPaste();
        selectAll = true;
    } else if (focus) {
        // Another widget with the slots of its own (a list that copies its rows, …).
        const QMetaObject* meta = focus->metaObject();
        // There is no common way to ask such a widget for its selection, so having the slot is
        // enough. The lookup matches that of invokeOnFocus, so an enabled entry has a slot to
        // call.
        copy = meta->indexOfMethod("copy()") >= 0;
        paste = meta->indexOfMethod("paste()") >= 0 && clipboardText;
        selectAll = meta->indexOfMethod("selectAll()") >= 0;
    }
    // The find items search the focused terminal, else the focused pane's.
    CommandPane* pane = m_commands.targets().focusedPane();
    // Follows the order of terminalForFind, so the find entries are on exactly when that lookup
    // has a terminal to give.
    const bool find = terminalHolding(QApplication::focusWidget(), true) || (pane && pane->terminalAccess());
    const std::pair<MenuCommand, bool> states[] = {{MenuCommand::Copy, copy},           {MenuCommand::Paste, paste},
                                                   {MenuCommand::SelectAll, selectAll}, {MenuCommand::Find, find},
                                                   {MenuCommand::FindNext, find},       {MenuCommand::FindPrevious, find}};
    for (const auto& [command, enabled] : states)
        if (QAction* action = item(command); action && action->isEnabled() != enabled)
            action->setEnabled(enabled);
}

// Rebuilt on every opening rather than kept up to date, so titles, new windows and closed ones
// need no signals of their own.
void MainMenu::updateWindowList()
{
    // The separator is in this list too; otherwise each opening would leave one more behind. An
    // action that has already gone is null here, which delete accepts.
    for (const QPointer<QAction>& item : std::as_const(m_windowItems))
        delete item.data();
    m_windowItems.clear();
    QList<QWidget*> windows;
    // Tool tips and popups have other window types and drop out, as does a window without a title,
    // which would give a blank entry. Qt counts a minimised window as visible, so it stays listed
    // and can be called back.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isWindow() && top->isVisible() && !qobject_cast<QMenu*>(top) && !top->windowTitle().isEmpty()
            && (top->windowType() == Qt::Window || top->windowType() == Qt::Dialog))
            windows << top;
    // Returning before the separator is added keeps it from standing alone at the end of the menu.
    if (windows.isEmpty())
        return;
    QAction* separator = m_windowMenu->addSeparator();
    m_windowItems << separator;
    for (QWidget* top : std::as_const(windows)) {
        QAction* item = m_windowMenu->addAction(literalMenuText(top->windowTitle()));
        Shortcuts::markNotAnEntry(item);
        item->setCheckable(true);
        item->setChecked(top->isActiveWindow());
        // The window may be deleted before the entry is clicked; the guarded pointer is then null
        // instead of dangling.
        QPointer<QWidget> target(top);
        connect(item, &QAction::triggered, this, [target] {
            WindowActivation::bringForward(target);
        });
        m_windowItems << item;
    }
}
