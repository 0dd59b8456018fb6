#include "TalvomatApp/MainMenu.h"

#include "TalvoServices/Commands.h"
#include "TalvoServices/DialogService.h"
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

constexpr const char* kDesignedProperty = "talvoDesigned";

/// A light theme's title ends with two blanks and the sun in its text form.
QString themeTitle(const QString& name, bool dark)
{
    return dark ? literalMenuText(name) : literalMenuText(name) + QStringLiteral("  \u2600\uFE0E");
}

/// Runs a text widget's own slot (copy, paste, selectAll) when it has one.
void invokeOnFocus(const char* slot)
{
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->metaObject()->indexOfMethod(QByteArray(slot) + "()") >= 0)
        QMetaObject::invokeMethod(focus, slot);
}

} // namespace

TerminalAccess* MainMenu::terminalHolding(const QWidget* widget, bool orInside) const
{
    CommandPanes* panes = m_commands.targets().panes();
    return panes ? panes->terminalHolding(widget, orInside) : nullptr;
}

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
    buildGoMenu(bar->addMenu(QStringLiteral("P&rzejdź")));
    m_windowMenu = bar->addMenu(QStringLiteral("&Okno"));
    buildWindowMenu(m_windowMenu);

    applyKeyMap();
    Shortcuts::setMainMenu(bar);
    Shortcuts::apply(m_preferences, bar);
    watchFocus(QApplication::focusWidget());
}

void MainMenu::buildAppMenu(QMenu* app, std::function<void()> quit)
{
    Commands* c = &m_commands;
    QMainWindow* w = &m_window;
    add(app, QStringLiteral("O Talvomat"), QString(), [w] {
        dialogService().alert(w, DialogAlert{QStringLiteral("Talvomat"),
                                             QStringLiteral("Wersja %1").arg(QString::fromStdString(Updater::runningInstall().version)),
                                             {},
                                             DialogAlert::Style::Information});
    });
    app->addSeparator();
    add(app, QStringLiteral("Ustawienia…"), QStringLiteral("cmd+,"), [c] { c->targets().shell().showSettings(std::nullopt); });
    add(app, QStringLiteral("Skróty klawiszowe…"), QString(), [c] { c->targets().shell().showSettings(SettingsTab::Skroty); });
    add(app, QStringLiteral("Sprawdź aktualizacje…"), QString(), [c] { c->targets().shell().checkForUpdates(); });
    app->addSeparator();
    // Linux has no hiding of an application: every window is minimised.
    add(app, QStringLiteral("Ukryj Talvomat"), QStringLiteral("cmd+h"), [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isWindow() && top->isVisible() && !qobject_cast<QMenu*>(top))
                top->showMinimized();
    });
    add(app, QStringLiteral("Zakończ Talvomat"), QStringLiteral("cmd+q"), std::move(quit));
}

void MainMenu::buildFileMenu(QMenu* file)
{
    Commands* c = &m_commands;
    auto& store = m_commands.store();
    add(file, QStringLiteral("Nowa sesja Claude"), QStringLiteral("cmd+t"), [c] { c->sessions().newClaude(); });
    add(file, QStringLiteral("Nowy terminal"), QStringLiteral("cmd+T"), [c] { c->sessions().newShell(); });
    add(file, QStringLiteral("Sesja w osobnej kopii (git)…"), QStringLiteral("alt+cmd+t"), [c] { c->worktrees().newWorktreeSession(); });
    add(file, QStringLiteral("Wznów rozmowę…"), QStringLiteral("cmd+r"), [c] { c->conversations().showResume(); });
    add(file, QStringLiteral("Szukaj w rozmowach…"), QStringLiteral("cmd+F"), [c] { c->conversations().showConversationSearch(); });
    add(file, QStringLiteral("Rozszerzenia Claude (wtyczki i skille)…"), QStringLiteral("cmd+X"), [c] {
        if (c->targets().themes())
            c->targets().shell().showExtensions();
    });
    add(file, QStringLiteral("Otwórz folder…"), QStringLiteral("cmd+o"), [c] { c->sessions().openProject(); });
    file->addSeparator();
    add(file, QStringLiteral("Zmień nazwę sesji…"), QStringLiteral("f2"), [c, &store] {
        if (auto focused = store.focusedSessionID())
            c->sessions().renameSession(*focused);
        else
            c->targets().beep();
    });
    add(file, QStringLiteral("Zmień nazwę projektu…"), QString(), [c, &store] {
        if (auto active = store.activeProjectID())
            c->sessions().renameProject(*active);
        else
            c->targets().beep();
    });
    add(file, QStringLiteral("Zamknij projekt"), QString(), [c, &store] {
        if (auto active = store.activeProjectID())
            c->sessions().closeProject(*active);
        else
            c->targets().beep();
    });
    file->addSeparator();
    add(file, QStringLiteral("Pokaż folder w menedżerze plików"), QStringLiteral("cmd+R"), [c] { c->panes().revealFolder(); });
    add(file, QStringLiteral("Kopiuj ścieżkę folderu"), QStringLiteral("alt+cmd+c"), [c] { c->panes().copyFolderPath(); });
    file->addSeparator();
    // Its key also reaches the settings, extensions and Claude windows, which
    // the command closes when one of them is in front.
    Shortcuts::markForEveryWindow(add(file, QStringLiteral("Zamknij panel"), QStringLiteral("cmd+w"), [c] { c->sessions().closeFocused(); }));
}

void MainMenu::buildEditMenu(QMenu* edit)
{
    Commands* c = &m_commands;
    m_copy = add(edit, QStringLiteral("Kopiuj"), QStringLiteral("cmd+c"), [this] {
        if (TerminalAccess* terminal = terminalHolding(QApplication::focusWidget(), false))
            terminal->copy();
        else
            invokeOnFocus("copy");
    });
    add(edit, QStringLiteral("Kopiuj cały panel"), QStringLiteral("cmd+C"), [c] { c->panes().copyAll(); });
    m_paste = add(edit, QStringLiteral("Wklej"), QStringLiteral("cmd+v"), [this] {
        if (TerminalAccess* terminal = terminalHolding(QApplication::focusWidget(), false))
            terminal->paste();
        else
            invokeOnFocus("paste");
    });
    add(edit, QStringLiteral("Napisz dłuższą wiadomość…"), QStringLiteral("cmd+e"), [c] { c->panes().compose(); });
    add(edit, QStringLiteral("Pisarz tekstów (zwykły Claude)…"), QStringLiteral("cmd+E"),
        [c] { c->targets().shell().showClaudeWindow(ClaudeTab::Pisarz); });
    add(edit, QStringLiteral("Czat ze zwykłym Claude…"), QStringLiteral("cmd+L"),
        [c] { c->targets().shell().showClaudeWindow(ClaudeTab::Czat); });
    m_selectAll = add(edit, QStringLiteral("Zaznacz wszystko"), QStringLiteral("cmd+a"), [this] {
        if (TerminalAccess* terminal = terminalHolding(QApplication::focusWidget(), false))
            terminal->selectAll();
        else
            invokeOnFocus("selectAll");
    });
    edit->addSeparator();
    m_copyOnSelect = add(edit, QStringLiteral("Kopiuj przy zaznaczaniu"), QString(), [c] { c->panes().toggleCopyOnSelect(); });
    m_copyOnSelect->setCheckable(true);
    connect(&m_preferences, &Preferences::copyOnSelectChanged, m_copyOnSelect, &QAction::setChecked);
    edit->addSeparator();
    // The focused terminal (or the one whose find bar has the keyboard),
    // else the focused pane's.
    auto terminalForFind = [this, c]() -> TerminalAccess* {
        if (TerminalAccess* terminal = terminalHolding(QApplication::focusWidget(), true))
            return terminal;
        CommandPane* pane = c->targets().focusedPane();
        return pane ? pane->terminalAccess() : nullptr;
    };
    m_findItems << add(edit, QStringLiteral("Szukaj…"), QStringLiteral("cmd+f"), [terminalForFind] {
        if (TerminalAccess* terminal = terminalForFind())
            terminal->showFindBar();
    });
    m_findItems << add(edit, QStringLiteral("Znajdź następny"), QStringLiteral("cmd+g"), [terminalForFind] {
        if (TerminalAccess* terminal = terminalForFind())
            terminal->findNext();
    });
    m_findItems << add(edit, QStringLiteral("Znajdź poprzedni"), QStringLiteral("cmd+G"), [terminalForFind] {
        if (TerminalAccess* terminal = terminalForFind())
            terminal->findPrevious();
    });
    connect(edit, &QMenu::aboutToShow, this, &MainMenu::updateEditMenu);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { watchFocus(now); });
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &MainMenu::updateStandardItems);
}

void MainMenu::buildViewMenu(QMenu* view)
{
    Commands* c = &m_commands;
    auto& store = m_commands.store();
    QMainWindow* w = &m_window;
    add(view, QStringLiteral("Szukaj wszystkiego…"), QStringLiteral("cmd+P"), [c] { c->targets().shell().showPalette(); });
    view->addSeparator();
    add(view, QStringLiteral("Podziel w pionie"), QStringLiteral("cmd+d"), [c] { c->sessions().split(SplitAxis::Columns); });
    add(view, QStringLiteral("Podziel w poziomie"), QStringLiteral("cmd+D"), [c] { c->sessions().split(SplitAxis::Rows); });
    add(view, QStringLiteral("Powiększ panel"), QStringLiteral("shift+cmd+enter"), [&store] { store.toggleZoom(); });
    add(view, QStringLiteral("Panel boczny"), QStringLiteral("cmd+b"), [c] { c->targets().shell().toggleSidebar(); });
    add(view, QStringLiteral("Panel boczny: sesje"), QStringLiteral("ctrl+cmd+1"),
        [c] { c->targets().shell().showSidebar(SidebarMode::Sessions); });
    add(view, QStringLiteral("Panel boczny: pliki"), QStringLiteral("ctrl+cmd+2"),
        [c] { c->targets().shell().showSidebar(SidebarMode::Files); });
    add(view, QStringLiteral("Panel boczny: zmiany"), QStringLiteral("ctrl+cmd+3"),
        [c] { c->targets().shell().showSidebar(SidebarMode::Changes); });
    view->addSeparator();
    add(view, QStringLiteral("Większa czcionka"), QStringLiteral("cmd+="), [c] { c->panes().changeFontSize(1); });
    // The twin for Ctrl++ lives on the window: a hidden menu item answers no key.
    m_biggerTwin = new QAction(QStringLiteral("Większa czcionka"), &m_window);
    m_biggerTwin->setProperty(kDesignedProperty, QStringLiteral("cmd++"));
    m_biggerTwin->setProperty("talvoConflictLabel", QStringLiteral("Widok → Większa czcionka"));
    m_biggerTwin->setShortcutContext(Qt::WindowShortcut);
    connect(m_biggerTwin, &QAction::triggered, this, [c] { c->panes().changeFontSize(1); });
    m_window.addAction(m_biggerTwin);
    add(view, QStringLiteral("Mniejsza czcionka"), QStringLiteral("cmd+-"), [c] { c->panes().changeFontSize(-1); });
    add(view, QStringLiteral("Domyślna czcionka"), QStringLiteral("cmd+0"), [c] { c->panes().changeFontSize(0); });
    add(view, QStringLiteral("Wyczyść panel"), QStringLiteral("cmd+k"), [c] { c->panes().clearFocused(); });
    view->addSeparator();
    m_themeMenu = view->addMenu(QStringLiteral("Motyw"));
    if (m_commands.targets().themes())
        buildThemeMenu(m_themeMenu);
    view->addSeparator();
    add(view, QStringLiteral("Pełny ekran"), QStringLiteral("ctrl+cmd+f"), [w] {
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
    for (int n = 1; n <= 9; ++n)
        add(go, QStringLiteral("Panel %1").arg(n), QStringLiteral("cmd+%1").arg(n), [&store, n] { store.focusPane(n); });
    go->addSeparator();
    const std::pair<const char*, Direction> directions[] = {
        {"left", Direction::Left}, {"right", Direction::Right}, {"up", Direction::Up}, {"down", Direction::Down}};
    const QString words[] = {QStringLiteral("w lewo"), QStringLiteral("w prawo"), QStringLiteral("w górę"), QStringLiteral("w dół")};
    for (int i = 0; i < 4; ++i) {
        const Direction direction = directions[i].second;
        add(go, QStringLiteral("Panel ") + words[i], QStringLiteral("alt+cmd+") + QLatin1String(directions[i].first),
            [&store, direction] { store.focusNeighbor(direction); });
    }
    go->addSeparator();
    add(go, QStringLiteral("Następna sesja"), QStringLiteral("ctrl+tab"), [&store] { store.cycleSession(true); });
    add(go, QStringLiteral("Poprzednia sesja"), QStringLiteral("ctrl+shift+tab"), [&store] { store.cycleSession(false); });
    add(go, QStringLiteral("Sesja, która czeka"), QStringLiteral("cmd+j"), [c, &store] {
        if (auto waiting = store.nextWaitingSessionID())
            store.focus(*waiting);
        else
            c->targets().beep();
    });
}

void MainMenu::buildWindowMenu(QMenu* menu)
{
    QMainWindow* w = &m_window;
    add(menu, QStringLiteral("Minimalizuj"), QStringLiteral("cmd+m"), [w] { w->showMinimized(); });
    connect(menu, &QMenu::aboutToShow, this, &MainMenu::updateWindowList);
}

QAction* MainMenu::add(QMenu* menu, const QString& title, const QString& designed, std::function<void()> handler)
{
    QAction* action = menu->addAction(title);
    action->setProperty(kDesignedProperty, designed);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
    return action;
}

void MainMenu::applyKeyMap()
{
    QList<QAction*> actions = m_window.actions();
    for (QAction* top : bar()->actions())
        if (QMenu* menu = top->menu())
            actions += menu->actions();
    QStringList designed;
    for (QAction* action : std::as_const(actions))
        designed << action->property(kDesignedProperty).toString();
    const QSet<QChar> letters = Shortcuts::commandLetters(designed);
    for (QAction* action : std::as_const(actions)) {
        const QVariant spec = action->property(kDesignedProperty);
        if (spec.isValid())
            action->setShortcut(Shortcuts::fromDesigned(spec.toString(), letters));
    }
}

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

QMenu* MainMenu::menu(const QString& title) const
{
    for (QAction* top : bar()->actions())
        if (top->menu() && Shortcuts::withoutMnemonic(top->text()) == title)
            return top->menu();
    return nullptr;
}

QAction* MainMenu::item(const QString& menuTitle, const QString& itemTitle) const
{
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
    QPointer<ThemeManager> themes = m_commands.targets().themes();
    m_follow = menu->addAction(QStringLiteral("Zgodnie z systemem (ciemny ↔ jasny)"));
    m_follow->setCheckable(true);
    connect(m_follow, &QAction::triggered, this, [themes] {
        if (!themes)
            return;
        themes->setFollowsSystem(!themes->followsSystem());
        themes->save();
    });
    menu->addSeparator();
    for (const auto& theme : TalvoCore::Themes::BuiltinThemes::all()) {
        QAction* item = makeThemeItem(theme.id, QString::fromStdString(theme.name), theme.isDark);
        menu->addAction(item);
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

QAction* MainMenu::makeThemeItem(const std::string& id, const QString& name, bool dark)
{
    auto* item = new QAction(themeTitle(name, dark), m_themeMenu);
    item->setCheckable(true);
    QPointer<ThemeManager> themes = m_commands.targets().themes();
    connect(item, &QAction::triggered, this, [themes, id] {
        if (themes)
            themes->choose(id);
    });
    return item;
}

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
    std::erase_if(m_themeItems, [&known](const auto& pair) {
        if (pair.first && known.contains(pair.second))
            return false;
        delete pair.first.data();
        return true;
    });
    if (!m_themeItems.empty()) {
        const QList<QAction*> actions = m_themeMenu->actions();
        qsizetype index = actions.indexOf(m_themeItems.back().first.data()) + 1;
        std::unordered_set<std::string> listed;
        for (const auto& pair : m_themeItems)
            listed.insert(pair.second);
        for (const auto& theme : custom) {
            if (listed.contains(theme.id))
                continue;
            QAction* item = makeThemeItem(theme.id, QString::fromStdString(theme.name), theme.isDark);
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
    for (const auto& [item, id] : m_themeItems)
        if (item)
            item->setChecked(id == current);
}

// MARK: Edycja, Okno

void MainMenu::updateEditMenu()
{
    if (m_copyOnSelect)
        m_copyOnSelect->setChecked(m_preferences.copyOnSelect());
    updateStandardItems();
}

void MainMenu::watchFocus(QWidget* now)
{
    // An open menu holds the keyboard only for a moment: the items still act on the widget before it.
    if (!now || qobject_cast<QMenu*>(now) || qobject_cast<QMenuBar*>(now))
        return;
    if (now != m_target) {
        for (const auto& connection : std::as_const(m_targetWatch))
            disconnect(connection);
        m_targetWatch.clear();
        m_target = now;
        auto update = [this] { updateStandardItems(); };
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

void MainMenu::updateStandardItems()
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus || qobject_cast<QMenu*>(focus) || qobject_cast<QMenuBar*>(focus))
        focus = m_target;
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    const bool clipboardText = clipboard && clipboard->hasText();
    bool copy = false;
    bool paste = false;
    bool selectAll = false;
    if (TerminalAccess* terminal = terminalHolding(focus, false)) {
        copy = terminal->hasSelection();
        paste = clipboard && (clipboardText || clipboard->hasUrls() || clipboard->hasImage());
        selectAll = true;
    } else if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        copy = line->hasSelectedText() && line->echoMode() == QLineEdit::Normal;
        paste = !line->isReadOnly() && clipboardText;
        selectAll = true;
    } else if (auto* text = qobject_cast<QTextEdit*>(focus)) {
        copy = text->textCursor().hasSelection();
        paste = !text->isReadOnly() && text->canPaste();
        selectAll = true;
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        copy = plain->textCursor().hasSelection();
        paste = !plain->isReadOnly() && plain->canPaste();
        selectAll = true;
    } else if (focus) {
        // Another widget with the slots of its own (a list that copies its rows, …).
        const QMetaObject* meta = focus->metaObject();
        copy = meta->indexOfMethod("copy()") >= 0;
        paste = meta->indexOfMethod("paste()") >= 0 && clipboardText;
        selectAll = meta->indexOfMethod("selectAll()") >= 0;
    }
    // The find items search the focused terminal, else the focused pane's.
    CommandPane* pane = m_commands.targets().focusedPane();
    const bool find = terminalHolding(QApplication::focusWidget(), true) || (pane && pane->terminalAccess());
    const std::pair<QAction*, bool> states[] = {{m_copy, copy}, {m_paste, paste}, {m_selectAll, selectAll}};
    for (const auto& [item, enabled] : states)
        if (item && item->isEnabled() != enabled)
            item->setEnabled(enabled);
    for (const QPointer<QAction>& item : std::as_const(m_findItems))
        if (item && item->isEnabled() != find)
            item->setEnabled(find);
}

void MainMenu::updateWindowList()
{
    for (const QPointer<QAction>& item : std::as_const(m_windowItems))
        delete item.data();
    m_windowItems.clear();
    QList<QWidget*> windows;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isWindow() && top->isVisible() && !qobject_cast<QMenu*>(top) && !top->windowTitle().isEmpty()
            && (top->windowType() == Qt::Window || top->windowType() == Qt::Dialog))
            windows << top;
    if (windows.isEmpty())
        return;
    QAction* separator = m_windowMenu->addSeparator();
    m_windowItems << separator;
    for (QWidget* top : std::as_const(windows)) {
        QAction* item = m_windowMenu->addAction(literalMenuText(top->windowTitle()));
        Shortcuts::markNotAnEntry(item);
        item->setCheckable(true);
        item->setChecked(top->isActiveWindow());
        QPointer<QWidget> target(top);
        connect(item, &QAction::triggered, this, [target] {
            WindowActivation::bringForward(target);
        });
        m_windowItems << item;
    }
}
