// The menu bar: every item and its Linux key, no two enabled actions of a
// window on one key (of two commands the user put on one key, the first in
// menu order answers it), the standard edit items enabled as the focused
// widget allows, keys reaching their commands on an active window while
// plain Ctrl+letter still reaches the terminal's program, the theme menu,
// copy on select and clearing a pane.

#include "TalvoServices/AppearanceSource.h"
#include "TalvoViews/Palette/CommandPalette.h"
#include "TalvoServices/Commands.h"
#include "TalvoServices/MenuCommands.h"
#include "TalvoViews/Panes/PaneAreaView.h"
#include "Support/ScriptedPanes.h"
#include "Support/ScriptedShell.h"
#include "TalvomatApp/MainMenu.h"
#include "TalvomatApp/MainWindow.h"
#include "TalvoServices/Shortcuts.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoViews/ClaudeWindow/ClaudeWindowController.h"
#include "TalvoViews/ClaudeWindow/ClaudeWindowView.h"
#include "TalvoViews/Panes/TerminalPaneView.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoSettings/SettingsStore.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoViews/SettingsWindow/AppearanceTab.h"
#include "TalvoViews/SettingsWindow/SettingsView.h"
#include "TalvoViews/SettingsWindow/SettingsWindowController.h"
#include "TalvoViews/SettingsWindow/TerminalTab.h"
#include "Support/FixedAppearance.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "Support/MainWindowFixture.h"
#include "Support/ScriptedConversationDialogs.h"
#include "Support/ScriptedDialogs.h"
#include "TalvoCore/Support/TalvoCoreInfo.h"
#include "TalvoTerminal/TalvoTerminalView.h"
#include "TalvoCore/Themes/BuiltinThemes.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QDir>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::WorkspaceStore;

namespace {

/// The main window over an empty store, with a terminal pane of its own that
/// the commands find as the focused one, recording what the terminal's
/// program gets; the root's windows are scripted.
struct MenuFixture : MainWindowFixture {
    MenuFixture()
    {
        // The window is passed as the pane's parent, so a key pressed in the terminal is matched
        // against the shortcuts of the main window's menus before the terminal sees it.
        pane = new TerminalPaneView(Uuid::random(), {}, adapter, themes, preferences, &window);
        pane->setGeometry(0, 40, 600, 300);
        // The length is passed along with the pointer, so zero bytes are recorded too. The
        // terminal is also the context object, which ends the connection together with the sender.
        QObject::connect(pane->terminal(), &TalvoTerminalView::inputSent, pane->terminal(),
                         [this](QByteArrayView bytes) { input.append(bytes.data(), static_cast<std::size_t>(bytes.size())); });
        // The flag is read again at each call, so a test can set withPane to false halfway through
        // and the commands find no focused pane from then on. The QPointer gives null if the pane
        // has been destroyed.
        panes.focused = [this]() -> CommandPane* { return withPane ? pane.data() : nullptr; };
    }
    MainMenu& menu() { return *window.mainMenu(); }
    // Looks an action up by menu title and item title, both given without the mnemonic ampersand.
    // The Polish literals are read as UTF-8. A submenu is reached by its own title, as in
    // item("Motyw", ...), and a title that is not there gives null, which the theme test uses to
    // show that an item is gone.
    QAction* item(const char* menu, const char* title) { return this->menu().item(QString::fromUtf8(menu), QString::fromUtf8(title)); }
    /// Shows the window, makes it active and puts the focus in the terminal.
    bool activate()
    {
        // The order matters: hasFocus() is true only for the focus widget of the active window, so
        // the focus is set and checked after the window has become active. False means that key
        // presses would prove nothing, which is why callers wrap this in QVERIFY.
        window.show();
        QApplication::setActiveWindow(&window);
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        pane->terminal()->setFocus();
        return pane->terminal()->hasFocus();
    }

    // Members are built after the base class, so the commands and the window already exist when
    // the scripted shell and panes attach to them. The pane itself is made later still, in the
    // constructor's body.
    ScriptedShell shell{commands.targets()};
    ScriptedPanes panes{commands.targets(), window.paneArea()};
    QPointer<TerminalPaneView> pane;
    // Set to false to play a window without a focused pane; the pane stays alive and visible, the
    // commands just don't find it.
    bool withPane = true;
    // Every byte the terminal has sent since the fixture was built; tests compare it as a whole
    // and nothing resets it in between.
    std::string input;
};

/// "Menu/Item<TAB>keys" for every item of the menus, in order; submenus by their own title.
QStringList menuTestSnapshot(QMenuBar* bar)
{
    QStringList lines;
    for (QAction* top : bar->actions()) {
        if (!top->menu())
            continue;
        // Goes one level deep: a submenu gives a single line of its own and its items are not
        // listed, so "Motyw" appears as "Widok/Motyw", a tab and " ▸".
        for (QAction* item : top->menu()->actions()) {
            if (item->isSeparator())
                continue;
            // Only the top title loses its ampersand: "P&rzejdź" becomes "Przejdź", while the
            // item's text is taken as it stands. An item without a key ends right after the tab.
            // PortableText keeps the key names the same in every language.
            lines << Shortcuts::withoutMnemonic(top->text()) + QLatin1Char('/') + item->text() + QLatin1Char('\t')
                         + item->shortcut().toString(QKeySequence::PortableText) + (item->menu() ? QStringLiteral(" ▸") : QString());
        }
    }
    return lines;
}

} // namespace

// Each test builds its own MenuFixture on the settings file that init() has just chosen. Anything
// that must already be stored when the window starts is therefore written before the fixture is
// declared.
class MainMenuTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void everyMenuItemAndKey();
    void everyCommandOfTheTableIsAnEntryWithItsKeys();
    void noTwoEnabledActionsShareAKey();
    void keysReachTheirCommands_data();
    void keysReachTheirCommands();
    void terminalKeysReachTheProgram();
    void renameAndWaitingBeepWithoutTarget();
    void overridesApplyAtStartAndLive();
    void sharedKeyGoesToTheFirstInMenuOrder();
    void standardItemsFollowTheFocusedWidget();
    void copyOnSelectNoticeAndCheckMark();
    void openSettingsFollowTheMenu();
    void themeMenuFollowsTheUsersThemes();
    void clearPaneFeedsAndSendsOneControlL();
    void fontSizeSteps();
    void extensionsItemNeedsThemes();
    void aboutNamesTheVersion();
    void closeKeyClosesTheWindowInFront();
    void changesPageInTheMenuAndThePalette();

private:
    // Lives for the whole run and is separate from the fixture's own preferences. Both work on the
    // current settings file, so a change made by a menu command can be read back here, and a value
    // set here is seen by the commands.
    Preferences m_preferences;
    std::unique_ptr<QTemporaryDir> m_folder;
};

void MainMenuTest::init()
{
    // Qt Test calls init() before each test function and each data row. The new folder is created
    // first; the assignment then destroys the previous QTemporaryDir, which removes its directory
    // from the disk.
    m_folder = std::make_unique<QTemporaryDir>();
    // Has to come before a test builds its fixture, because the window takes its shortcut
    // overrides from the settings when it starts. A new folder has no settings file in it, so each
    // test begins with the defaults.
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
    QDir().mkpath(m_folder->filePath(QStringLiteral("home")));
    // The folder is created above so that the replaced home really exists. Code that looks for the
    // home folder then stays out of the home of whoever runs the tests.
    TalvoCore::Support::setHomeFolder(m_folder->filePath(QStringLiteral("home")).toStdString());
}

void MainMenuTest::cleanup()
{
    // Runs after a failed test as well, so the replaced home never leaks into the next one. The
    // temporary folder still exists at this point; it goes when init() replaces it or the test
    // object is destroyed.
    TalvoCore::Support::setHomeFolder(std::nullopt);
    SettingsStore::useFile(QString());
}

void MainMenuTest::everyMenuItemAndKey()
{
    MenuFixture fixture;
    QStringList themes;
    for (const auto& theme : TalvoCore::Themes::BuiltinThemes::all())
        themes << QString::fromStdString(theme.name);
    // The rows pin titles, order and keys together. Shortcut overrides are stored under the same
    // "Menu/Item" path, so changing a title here also means that an override saved under the old
    // title no longer names the item.
    const QStringList expected{
        "Talvomat/O Talvomat\t",
        "Talvomat/Ustawienia…\tCtrl+,",
        "Talvomat/Skróty klawiszowe…\t",
        "Talvomat/Sprawdź aktualizacje…\t",
        "Talvomat/Ukryj Talvomat\tCtrl+Shift+H",
        "Talvomat/Zakończ Talvomat\tCtrl+Shift+Q",
        "Plik/Nowa sesja Claude\tCtrl+Shift+T",
        "Plik/Nowy terminal\tCtrl+Alt+Shift+T",
        "Plik/Sesja w osobnej kopii (git)…\tAlt+Shift+T",
        "Plik/Wznów rozmowę…\tCtrl+Shift+R",
        "Plik/Szukaj w rozmowach…\tCtrl+Alt+Shift+F",
        "Plik/Rozszerzenia Claude (wtyczki i skille)…\tCtrl+Shift+X",
        "Plik/Otwórz folder…\tCtrl+Shift+O",
        "Plik/Zmień nazwę sesji…\tF2",
        "Plik/Zmień nazwę projektu…\t",
        "Plik/Zamknij projekt\t",
        "Plik/Pokaż folder w menedżerze plików\tCtrl+Alt+Shift+R",
        "Plik/Kopiuj ścieżkę folderu\tAlt+Shift+C",
        "Plik/Zamknij panel\tCtrl+Shift+W",
        "Edycja/Kopiuj\tCtrl+Shift+C",
        "Edycja/Kopiuj cały panel\tCtrl+Alt+Shift+C",
        "Edycja/Wklej\tCtrl+Shift+V",
        "Edycja/Napisz dłuższą wiadomość…\tCtrl+Shift+E",
        "Edycja/Pisarz tekstów (zwykły Claude)…\tCtrl+Alt+Shift+E",
        "Edycja/Czat ze zwykłym Claude…\tCtrl+Shift+L",
        "Edycja/Zaznacz wszystko\tCtrl+Shift+A",
        "Edycja/Kopiuj przy zaznaczaniu\t",
        "Edycja/Szukaj…\tCtrl+Shift+F",
        "Edycja/Znajdź następny\tF3",
        "Edycja/Znajdź poprzedni\tShift+F3",
        "Widok/Szukaj wszystkiego…\tCtrl+Shift+P",
        "Widok/Podziel w pionie\tCtrl+Shift+D",
        "Widok/Podziel w poziomie\tCtrl+Alt+Shift+D",
        "Widok/Powiększ panel\tCtrl+Shift+Return",
        "Widok/Panel boczny\tCtrl+Shift+B",
        "Widok/Panel boczny: sesje\tCtrl+Alt+1",
        "Widok/Panel boczny: pliki\tCtrl+Alt+2",
        "Widok/Panel boczny: zmiany\tCtrl+Alt+3",
        "Widok/Większa czcionka\tCtrl+=",
        "Widok/Mniejsza czcionka\tCtrl+-",
        "Widok/Domyślna czcionka\tCtrl+0",
        "Widok/Wyczyść panel\tCtrl+Shift+K",
        "Widok/Motyw\t ▸",
        "Widok/Pełny ekran\tF11",
        "Przejdź/Panel 1\tAlt+1",
        "Przejdź/Panel 2\tAlt+2",
        "Przejdź/Panel 3\tAlt+3",
        "Przejdź/Panel 4\tAlt+4",
        "Przejdź/Panel 5\tAlt+5",
        "Przejdź/Panel 6\tAlt+6",
        "Przejdź/Panel 7\tAlt+7",
        "Przejdź/Panel 8\tAlt+8",
        "Przejdź/Panel 9\tAlt+9",
        "Przejdź/Panel w lewo\tAlt+Shift+Left",
        "Przejdź/Panel w prawo\tAlt+Shift+Right",
        "Przejdź/Panel w górę\tAlt+Shift+Up",
        "Przejdź/Panel w dół\tAlt+Shift+Down",
        "Przejdź/Następna sesja\tCtrl+Tab",
        "Przejdź/Poprzednia sesja\tCtrl+Shift+Tab",
        "Przejdź/Sesja, która czeka\tCtrl+Shift+J",
        "Okno/Minimalizuj\tCtrl+Shift+M",
    };
    // Every title has its own mnemonic letter.
    QStringList titles;
    QSet<QString> letters;
    for (QAction* top : fixture.window.menuBar()->actions())
        if (top->menu()) {
            titles << top->text();
            // mnemonic() turns "&Plik" into Alt+P. "Przejdź" starts with the same letter, so it is
            // written "P&rzejdź" and gets Alt+R. A title without an ampersand gives an empty
            // sequence and fails here.
            const QKeySequence mnemonic = QKeySequence::mnemonic(top->text());
            QVERIFY2(!mnemonic.isEmpty() && !letters.contains(mnemonic.toString()), qPrintable(top->text()));
            letters.insert(mnemonic.toString());
        }
    QCOMPARE(titles, (QStringList{"&Talvomat", "&Plik", "&Edycja", "&Widok", "P&rzejdź", "&Okno"}));
    const QStringList actual = menuTestSnapshot(fixture.window.menuBar());
    // Runs to the end of the longer list. value() gives an empty string past the end, so a missing
    // or extra item fails with its own text in the message instead of a bare difference in size.
    for (qsizetype i = 0; i < std::max(actual.size(), expected.size()); ++i)
        QCOMPARE(actual.value(i), expected.value(i));
    // The hidden twin answers Ctrl++ and is no menu item.
    QCOMPARE(fixture.menu().biggerTwin()->shortcut(), QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_Plus)));
    // Qt matches an action's shortcut only if the action has been added to some widget. The twin
    // is in no menu, so it has to sit on the window itself for its key to work.
    QVERIFY(fixture.window.actions().contains(fixture.menu().biggerTwin()));

    QStringList themeItems;
    for (QAction* item : fixture.menu().themeMenu()->actions())
        themeItems << (item->isSeparator() ? QStringLiteral("—") : item->text());
    QStringList expectedThemes{QStringLiteral("Zgodnie z systemem (ciemny ↔ jasny)"), QStringLiteral("—")};
    // The list keeps the order of the built-in themes. A light one gets two spaces and a sun sign,
    // U+2600, followed by U+FE0E, which asks for the plain text form of the sign instead of the
    // emoji.
    for (const auto& theme : TalvoCore::Themes::BuiltinThemes::all())
        expectedThemes << QString::fromStdString(theme.name) + (theme.isDark ? QString() : QStringLiteral("  \u2600\uFE0E"));
    expectedThemes << QStringLiteral("—") << QStringLiteral("Importuj motyw…") << QStringLiteral("Więcej w Ustawieniach…");
    QCOMPARE(themeItems, expectedThemes);
    // Theme items, the twin and the window list are no shortcut entries.
    fixture.window.show();
    fixture.menu().updateWindowList();
    // The one row subtracted is "Widok/Motyw": it is in the expected list as an item of its menu,
    // but it only opens a submenu and can't be given a key.
    QCOMPARE(Shortcuts::entries(fixture.window.menuBar()).size(), expected.size() - 1);
}

// The menus hold the table's commands and nothing else of their own: the
// shortcut entries are the table's rows in order, each with the row's title
// and built-in keys, and found by its id; the hidden twin is the one row
// outside the menus.
void MainMenuTest::everyCommandOfTheTableIsAnEntryWithItsKeys()
{
    MenuFixture fixture;
    const QList<Shortcuts::Entry> entries = Shortcuts::entries(fixture.window.menuBar());
    // Counts the entries apart from the table's rows, because the twin has a row but no entry.
    // From the twin's row on, next is one behind i.
    qsizetype next = 0;
    for (std::size_t i = 0; i < MenuCommands::kCount; ++i) {
        const auto command = static_cast<MenuCommand>(i);
        const QString path = MenuCommands::path(command);
        QAction* action = fixture.menu().item(command);
        QVERIFY2(action, qPrintable(path));
        QCOMPARE(action->shortcut(), MenuCommands::keys(command));
        // A command designed with a key must not lose it on the way to a QKeySequence, and one
        // designed without must not gain any. A key text that could not be parsed would show up
        // here as an empty shortcut.
        QCOMPARE(action->shortcut().isEmpty(), MenuCommands::designed(command).isEmpty());
        if (MenuCommands::outsideMenus(command)) {
            QCOMPARE(action, fixture.menu().biggerTwin());
            continue;
        }
        // Checked before at(), which asserts on an index out of range; a missing entry is reported
        // with the path of the command that lacks it.
        QVERIFY2(next < entries.size(), qPrintable(path));
        const Shortcuts::Entry& entry = entries.at(next++);
        QCOMPARE(entry.path, path);
        QCOMPARE(entry.title, MenuCommands::title(command));
        QCOMPARE(entry.action.data(), action);
        // The lookup by command and the lookup by titles must end at the very same QAction,
        // otherwise a change made through one of them would not show through the other.
        QCOMPARE(fixture.menu().item(MenuCommands::menu(command), MenuCommands::title(command)), action);
    }
    // Every entry has been used up, so the menus hold no shortcut entry that the table doesn't
    // know.
    QCOMPARE(next, entries.size());
}

void MainMenuTest::noTwoEnabledActionsShareAKey()
{
    MenuFixture fixture;
    // The window is shown and its list refreshed first, so that the items added for open windows
    // are part of the check.
    fixture.window.show();
    fixture.menu().updateWindowList();
    // Every window the application has at this point, with all its actions and those of its menus.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // A QMenu is a top-level widget as well. It is skipped here because its actions are looked
        // at as part of the window that owns it.
        if (!top->isWindow() || qobject_cast<QMenu*>(top))
            continue;
        // Starts anew for each window: the same key may be used in two windows, as only the active
        // one answers it.
        QMap<QString, QString> seen;
        // Children are the actions owned somewhere below the window; actions() adds those attached
        // to the window itself. One action can be in both lists and is then visited twice.
        QList<QAction*> actions = top->findChildren<QAction*>();
        actions += top->actions();
        for (QAction* action : std::as_const(actions)) {
            // A command that shares its key with an earlier one keeps it in a context that never matches.
            if (!action->isEnabled() || action->shortcutContext() == Qt::WidgetShortcut)
                continue;
            // shortcuts() rather than shortcut(), so an action's further keys are compared too and
            // not only its first.
            for (const QKeySequence& keys : action->shortcuts()) {
                const QString text = keys.toString(QKeySequence::PortableText);
                // The stored value is the title plus the action's address. Meeting the same action
                // a second time therefore passes, while two different actions on one key fail even
                // if their titles are equal.
                QVERIFY2(!seen.contains(text) || seen.value(text) == action->text() + QString::number(quintptr(action)),
                         qPrintable(text + QStringLiteral(": ") + seen.value(text) + QStringLiteral(" / ") + action->text()));
                seen.insert(text, action->text() + QString::number(quintptr(action)));
            }
        }
    }
}

void MainMenuTest::keysReachTheirCommands_data()
{
    // Key and modifiers travel as plain ints and are cast back in the test. The port is the name
    // the scripted shell records for the command, except for "resume" and "search", which end in
    // the scripted conversation dialogs and are checked there.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("port");
    QTest::newRow("palette") << int(Qt::Key_P) << int(Qt::ControlModifier | Qt::ShiftModifier) << "palette";
    QTest::newRow("settings") << int(Qt::Key_Comma) << int(Qt::ControlModifier) << "settings";
    QTest::newRow("writer") << int(Qt::Key_E) << int(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier) << "writer";
    QTest::newRow("chat") << int(Qt::Key_L) << int(Qt::ControlModifier | Qt::ShiftModifier) << "chat";
    QTest::newRow("sidebar") << int(Qt::Key_B) << int(Qt::ControlModifier | Qt::ShiftModifier) << "sidebar";
    QTest::newRow("files") << int(Qt::Key_2) << int(Qt::ControlModifier | Qt::AltModifier) << "files";
    QTest::newRow("changes") << int(Qt::Key_3) << int(Qt::ControlModifier | Qt::AltModifier) << "changes";
    QTest::newRow("extensions") << int(Qt::Key_X) << int(Qt::ControlModifier | Qt::ShiftModifier) << "extensions";
    QTest::newRow("resume") << int(Qt::Key_R) << int(Qt::ControlModifier | Qt::ShiftModifier) << "resume";
    QTest::newRow("search") << int(Qt::Key_F) << int(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier) << "search";
}

void MainMenuTest::keysReachTheirCommands()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, port);
    // Declared before the fixture, so it is destroyed after it and the conversation dialogs stay
    // scripted for the window's whole life.
    ScriptedConversationDialogs conversations;
    MenuFixture fixture;
    // A reference, not a copy, so the list shows the calls made by the key press further down.
    const QStringList& calls = fixture.shell.calls;
    QVERIFY(fixture.activate());
    QTest::keyClick(fixture.pane->terminal(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    if (port == QLatin1String("resume")) {
        QCOMPARE(conversations.resumeRequests.size(), 1);
        // No project yet: the resume list is that of "Sesje" at home.
        QCOMPARE(conversations.resumeRequests.first().projectName, QStringLiteral("Sesje"));
    } else if (port == QLatin1String("search")) {
        QCOMPARE(conversations.searches, 1);
    } else {
        // Compares the whole list: the key must run its command exactly once, and starting and
        // activating the window must not have called anything.
        QCOMPARE(calls, QStringList{port});
    }
    // The key was taken by the menu; had the terminal handled it as well, its bytes would be here.
    QVERIFY(fixture.input.empty());
}

void MainMenuTest::terminalKeysReachTheProgram()
{
    ScriptedConversationDialogs conversations;
    MenuFixture fixture;
    QVERIFY(fixture.activate());
    // The same letters with Shift added are the keys of copy, resume and palette. Without Shift
    // they belong to the program. Alt+B is free because no menu title has B as its mnemonic.
    QTest::keyClick(fixture.pane->terminal(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(fixture.pane->terminal(), Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(fixture.pane->terminal(), Qt::Key_P, Qt::ControlModifier);
    QTest::keyClick(fixture.pane->terminal(), Qt::Key_B, Qt::AltModifier);
    // Ctrl+letter is sent as the letter's place in the alphabet: C is 3, R is 18 or 0x12, P is 16
    // or 0x10. Alt+B is sent as escape followed by "b". The literal is split because "\x1bb" would
    // be read as one hexadecimal escape.
    QCOMPARE(fixture.input, std::string("\x03\x12\x10\x1b" "b"));
    QCOMPARE(conversations.resumeRequests.size(), 0);
    QCOMPARE(int(fixture.shell.calls.count(QStringLiteral("palette"))), 0);
}

void MainMenuTest::renameAndWaitingBeepWithoutTarget()
{
    ScriptedDialogs dialogs;
    MenuFixture fixture;
    QVERIFY(fixture.activate());
    // The store is empty, so there is no session to rename and none that waits. Each of the four
    // commands answers with one beep, which the count follows from 1 to 4, and none of them opens
    // a prompt.
    QTest::keyClick(fixture.pane->terminal(), Qt::Key_F2);
    QCOMPARE(fixture.shell.beeps, 1);
    QTest::keyClick(fixture.pane->terminal(), Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(fixture.shell.beeps, 2);
    fixture.item("Plik", "Zmień nazwę projektu…")->trigger();
    fixture.item("Plik", "Zamknij projekt")->trigger();
    QCOMPARE(fixture.shell.beeps, 4);
    QVERIFY(dialogs.prompts.isEmpty());

    const auto project = fixture.store.addProject(m_folder->path().toStdString(), std::string("P"));
    const auto session = fixture.store.addSession(project.id, SessionKind::File, std::string("Plik"));
    // Adding a session also focuses it, and that makes it the target of the rename below.
    QCOMPARE(fixture.store.focusedSessionID(), std::optional<Uuid>(session.id));
    fixture.item("Plik", "Zmień nazwę sesji…")->trigger();
    // The prompt is waited for because it may open only after the event loop has run. The beep
    // count staying at 4 shows that the command found its target this time.
    QTRY_COMPARE(dialogs.prompts.size(), 1);
    QCOMPARE(fixture.shell.beeps, 4);
    QCOMPARE(fixture.store.focusedSessionID(), std::optional<Uuid>(session.id));
}

void MainMenuTest::overridesApplyAtStartAndLive()
{
    // Stored before the fixture is built, so the window has to apply both at its start. The first
    // override takes the key away; the second is written in lower case and comes back as
    // "Alt+Shift+P".
    m_preferences.setShortcutOverrides({{QStringLiteral("Plik/Zamknij panel"), QString()},
                                 {QStringLiteral("Widok/Szukaj wszystkiego…"), QStringLiteral("alt+shift+p")}});
    MenuFixture fixture;
    QVERIFY(fixture.item("Plik", "Zamknij panel")->shortcut().isEmpty());
    QCOMPARE(fixture.item("Widok", "Szukaj wszystkiego…")->shortcut().toString(), QStringLiteral("Alt+Shift+P"));
    QVERIFY(fixture.window.searchButton()->text().contains(QStringLiteral("Alt+Shift+P")));
    // The calls below pass Shortcuts::mainMenu(), so it must be the bar of this fixture's window
    // and not that of an earlier test.
    QCOMPARE(Shortcuts::mainMenu(), fixture.window.menuBar());
    // Without a restart: the palette's own key again, and the search button says so.
    Shortcuts::reset(m_preferences, QStringLiteral("Widok/Szukaj wszystkiego…"), Shortcuts::mainMenu());
    QVERIFY(fixture.window.searchButton()->text().contains(QStringLiteral("Ctrl+Shift+P")));
    QVERIFY(fixture.activate());
    QTest::keyClick(fixture.pane->terminal(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    // The recorded call shows that the key really works again and not only the text on the button.
    QCOMPARE(int(fixture.shell.calls.count(QStringLiteral("palette"))), 1);
}

void MainMenuTest::sharedKeyGoesToTheFirstInMenuOrder()
{
    // Stored before the start: "Okno/Minimalizuj" takes the key of the earlier "Widok/Panel boczny".
    m_preferences.setShortcutOverrides({{QStringLiteral("Okno/Minimalizuj"), QStringLiteral("ctrl+shift+b")}});
    MenuFixture fixture;
    auto sidebar = [&fixture] { return int(fixture.shell.calls.count(QStringLiteral("sidebar"))); };
    int folder = 0;
    QAction* minimise = fixture.item("Okno", "Minimalizuj");
    // Counts activations of the action itself, so the test can tell that the item lost the key
    // without looking at the window's state.
    QSignalSpy minimised(minimise, &QAction::triggered);
    QVERIFY(fixture.activate());
    // Qt reports two matching enabled shortcuts as ambiguous and triggers neither. One call for
    // the sidebar therefore shows that the later item has been kept out of the matching.
    QTest::keyClick(fixture.pane->terminal(), Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(sidebar(), 1);
    QCOMPARE(minimised.count(), 0);
    // The later item still shows the key the user gave it, and the clash is named.
    QCOMPARE(minimise->shortcut().toString(), QStringLiteral("Ctrl+Shift+B"));
    const QKeySequence shared(QStringLiteral("Ctrl+Shift+B"));
    // The path passed in is the item being asked about, so it is not listed as a clash with
    // itself. The others are named for the user as "Menu → Item", unlike the stored form with a
    // slash.
    QCOMPARE(Shortcuts::conflicts(shared, QStringLiteral("Okno/Minimalizuj"), Shortcuts::mainMenu()),
             QStringList{QStringLiteral("Widok → Panel boczny")});

    // Assigned live to an item earlier still: that one answers now.
    QVERIFY(Shortcuts::assign(m_preferences, QStringLiteral("Plik/Otwórz folder…"), shared, Shortcuts::mainMenu()));
    // This counter is added to the item's own command and doesn't replace it. The command runs
    // too, so the dialogs are scripted before the key is pressed.
    connect(fixture.item("Plik", "Otwórz folder…"), &QAction::triggered, this, [&] { ++folder; });
    ScriptedDialogs dialogs;
    QTest::keyClick(fixture.pane->terminal(), Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(folder, 1);
    QCOMPARE(sidebar(), 1);
    // Back to one owner: the sidebar's key works again, also after the override goes.
    Shortcuts::reset(m_preferences, QStringLiteral("Plik/Otwórz folder…"), Shortcuts::mainMenu());
    Shortcuts::clear(m_preferences, QStringLiteral("Okno/Minimalizuj"), Shortcuts::mainMenu());
    QTest::keyClick(fixture.pane->terminal(), Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(sidebar(), 2);
    QCOMPARE(folder, 1);
    QCOMPARE(minimised.count(), 0);
    QVERIFY(fixture.input.empty());
}

void MainMenuTest::standardItemsFollowTheFocusedWidget()
{
    MenuFixture fixture;
    QAction* copy = fixture.item("Edycja", "Kopiuj");
    QAction* paste = fixture.item("Edycja", "Wklej");
    QAction* selectAll = fixture.item("Edycja", "Zaznacz wszystko");
    QAction* find = fixture.item("Edycja", "Szukaj…");
    QAction* next = fixture.item("Edycja", "Znajdź następny");
    QAction* own = fixture.item("Edycja", "Kopiuj cały panel");
    // The clipboard outlives a single test, so text left by an earlier one would make the paste
    // item enabled.
    QGuiApplication::clipboard()->clear();
    QVERIFY(fixture.activate());
    TalvoTerminalView* terminal = fixture.pane->terminal();
    // A terminal without a selection: nothing to copy, and its key still goes nowhere else.
    QTRY_VERIFY(!copy->isEnabled());
    QVERIFY(selectAll->isEnabled() && find->isEnabled() && next->isEnabled() && own->isEnabled());
    QVERIFY(!paste->isEnabled());
    // With the copy item disabled the key must not fall through to the terminal: there it could
    // arrive as Ctrl+C, which interrupts the running program.
    QTest::keyClick(terminal, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(fixture.input.empty());
    QGuiApplication::clipboard()->setText(QStringLiteral("schowek"));
    QTRY_VERIFY(paste->isEnabled());
    // Plays output coming from the program, so it appears on the screen and doesn't count as
    // input. The text may be drawn later, hence the wait.
    terminal->dataReceived("widoczny tekst");
    QTRY_VERIFY(terminal->allText().contains(QStringLiteral("widoczny tekst")));
    QTest::keyClick(terminal, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(copy->isEnabled());
    QTest::keyClick(terminal, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    // The whole pane was selected, yet the copied text is just the one line: the blank rest of the
    // screen must not end up in the clipboard.
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("widoczny tekst"));
    QVERIFY(fixture.input.empty());

    // A text field: copy with a selection only, paste unless it is read-only; the keys reach it.
    auto* field = new QLineEdit(&fixture.window);
    field->setGeometry(0, 360, 200, 24);
    field->show();
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    QVERIFY(!copy->isEnabled());
    QVERIFY(paste->isEnabled());
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // The text is the one copied from the terminal above, and it is there once, so the key was not
    // answered by both the menu and the field.
    QCOMPARE(field->text(), QStringLiteral("widoczny tekst"));
    // The first 8 characters of "widoczny tekst" are the word "widoczny", which the copy below
    // must give.
    field->setSelection(0, 8);
    QVERIFY(copy->isEnabled());
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("widoczny"));
    field->setReadOnly(true);
    // Emitted by hand as if the user opened the menu. Making the field read-only moves neither
    // focus nor selection, so the paste item is worked out again when the menu is about to show.
    fixture.menu().menu(QStringLiteral("Edycja"))->aboutToShow();
    QVERIFY(!paste->isEnabled());
    // The find items need a terminal: the focused one, else the focused pane's.
    QVERIFY(find->isEnabled());
    fixture.withPane = false;
    // Called directly, because changing the fixture's flag sends no signal. The focus is still in
    // the text field, so with the pane gone there is no terminal left to search.
    fixture.menu().updateStandardItems();
    QVERIFY(!find->isEnabled() && !next->isEnabled());
    QVERIFY(own->isEnabled());
    QVERIFY(fixture.input.empty());
}

void MainMenuTest::copyOnSelectNoticeAndCheckMark()
{
    MenuFixture fixture;
    QAction* item = fixture.item("Edycja", "Kopiuj przy zaznaczaniu");
    fixture.menu().updateEditMenu();
    // Nothing is stored yet, so this is the default: copy on select is on.
    QVERIFY(item->isChecked());
    item->trigger();
    QCOMPARE(fixture.pane->noticeText(), QStringLiteral("Kopiowanie przy zaznaczaniu: wył."));
    QVERIFY(!m_preferences.copyOnSelect());
    // Turning it off stores an explicit false. A missing value would be read as the default, which
    // is on.
    QCOMPARE(SettingsStore::object(Preferences::kCopyOnSelect), QVariant(false));
    fixture.menu().updateEditMenu();
    QVERIFY(!item->isChecked());
    fixture.withPane = false;
    // The setting belongs to the application, so it is switched even without a pane to show the
    // notice in, and this doesn't count as a missing target: no beep follows.
    item->trigger();
    QVERIFY(m_preferences.copyOnSelect());
    QCOMPARE(fixture.shell.beeps, 0);
}

void MainMenuTest::openSettingsFollowTheMenu()
{
    MenuFixture fixture;
    SettingsWindowController settings(fixture.themes, fixture.preferences, nullptr);
    settings.show(SettingsTab::Terminal);
    QCheckBox* copySwitch = settings.window()->terminalTab()->copyOnSelectSwitch();
    QAction* item = fixture.item("Edycja", "Kopiuj przy zaznaczaniu");
    QVERIFY(copySwitch->isChecked());
    // The menu's toggle moves the open window's switch at once, both ways.
    item->trigger();
    QVERIFY(!copySwitch->isChecked());
    item->trigger();
    QVERIFY(copySwitch->isChecked());
    // The switch moves the menu's check mark.
    copySwitch->click();
    QVERIFY(!m_preferences.copyOnSelect());
    // Checked without calling updateEditMenu(), so the mark has to follow the preference on its
    // own and not only when the menu opens.
    QVERIFY(!item->isChecked());
    // The font size commands move the size the appearance tab shows.
    fixture.item("Widok", "Większa czcionka")->trigger();
    // Nothing is stored for the size, so the command goes one step up from the default of 13.
    QCOMPARE(settings.window()->appearanceTab()->sizeText()->text(), QStringLiteral("Rozmiar: 14 pt"));
    QVERIFY(settings.window()->isVisible());
}

void MainMenuTest::themeMenuFollowsTheUsersThemes()
{
    MenuFixture fixture;
    QMenu* menu = fixture.menu().themeMenu();
    const auto& builtins = TalvoCore::Themes::BuiltinThemes::all();
    // Following the system on a dark desktop: two check marks.
    fixture.menu().updateThemeMenu();
    QStringList checked;
    for (QAction* item : menu->actions())
        if (item->isChecked())
            checked << item->text();
    QCOMPARE(checked.size(), 2);
    QCOMPARE(checked.first(), QStringLiteral("Zgodnie z systemem (ciemny ↔ jasny)"));
    QCOMPARE(checked.last(), QString::fromStdString(fixture.themes.current().name));

    // A theme imported while the menu was closed: after the built-in ones, before "Importuj motyw…".
    const QString file = m_folder->filePath(QStringLiteral("mine.json"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(R"({"name": "Mój motyw", "type": "light", "colors": {"editor.background": "#fafafa", "editor.foreground": "#202020"}})");
    // Closed before the import, so that the buffered text is on the disk when the theme is read
    // from the file.
    out.close();
    const auto imported = fixture.themes.importTheme(file.toStdString());
    fixture.menu().updateThemeMenu();
    QList<QAction*> items = menu->actions();
    // Position 0 is the item for following the system and 1 is a separator. With n built-in themes
    // at 2 to n + 1, the first theme of the user's own is at n + 2; with three built-in ones that
    // would be position 5.
    const qsizetype mine = 2 + static_cast<qsizetype>(builtins.size());
    QCOMPARE(items.at(mine)->text(), QStringLiteral("Mój motyw  \u2600\uFE0E"));
    QVERIFY(items.at(mine + 1)->isSeparator());
    // Choosing a theme by hand also ends following the system, which is checked below by the
    // missing mark on the first item.
    items.at(mine)->trigger();
    QCOMPARE(fixture.themes.current().id, imported.id);
    fixture.menu().updateThemeMenu();
    // The pointer was taken before the last update and is used again here, so updateThemeMenu()
    // has to keep the actions of themes that are still there instead of building the menu anew.
    QVERIFY(items.at(mine)->isChecked());
    QVERIFY(!fixture.item("Motyw", "Zgodnie z systemem (ciemny ↔ jasny)")->isChecked());
    // Opening again adds nothing twice; a removed theme is gone.
    fixture.menu().updateThemeMenu();
    QCOMPARE(menu->actions().size(), items.size());
    // The removed theme is also the current one. From here on items still holds the pointer of its
    // action, so the list is used only for its size.
    fixture.themes.removeCustom(imported.id);
    fixture.menu().updateThemeMenu();
    QCOMPARE(menu->actions().size(), items.size() - 1);
    QVERIFY(!fixture.item("Motyw", "Mój motyw  \u2600\uFE0E"));
    // Choosing a built-in theme from the menu.
    fixture.item("Motyw", QString::fromStdString(builtins.back().name + (builtins.back().isDark ? "" : "  \u2600\uFE0E")).toUtf8().constData())
        ->trigger();
    QCOMPARE(fixture.themes.current().id, builtins.back().id);
}

void MainMenuTest::clearPaneFeedsAndSendsOneControlL()
{
    MenuFixture fixture;
    QVERIFY(fixture.activate());
    TalvoTerminalView* terminal = fixture.pane->terminal();
    // Waits until the terminal has its real size, so the lines below are laid out for the pane as
    // it is shown.
    QTRY_VERIFY(terminal->rows() > 5);
    terminal->dataReceived("old line\r\n");
    // 200 lines are far more than a pane 300 pixels high can show, so "old line" ends up in the
    // scrollback. Clearing only the visible screen would leave it in allText().
    for (int i = 0; i < 200; ++i)
        terminal->dataReceived("more\r\n");
    QTRY_VERIFY(terminal->allText().contains(QStringLiteral("old line")));
    QTRY_VERIFY(terminal->lockCore()->canScroll());
    fixture.item("Widok", "Wyczyść panel")->trigger();
    QTRY_VERIFY(!terminal->allText().contains(QStringLiteral("old line")));
    QTRY_VERIFY(terminal->allText().trimmed().isEmpty());
    QVERIFY(!terminal->lockCore()->canScroll());
    // Ctrl+L is byte 0x0c, at which shells usually draw their prompt again. The comparison is with
    // the whole input, so the byte must be sent once and alone.
    QCOMPARE(fixture.input, std::string("\x0c"));
    fixture.withPane = false;
    fixture.item("Widok", "Wyczyść panel")->trigger();
    QCOMPARE(fixture.shell.beeps, 1);
}

void MainMenuTest::fontSizeSteps()
{
    MenuFixture fixture;
    // 28 is the upper limit: one step up stays at 28, and the notice still appears with the
    // unchanged size. The twin goes through the same limit.
    m_preferences.setFontSize(28);
    fixture.item("Widok", "Większa czcionka")->trigger();
    QCOMPARE(fixture.pane->noticeText(), QStringLiteral("Czcionka 28 pt"));
    fixture.menu().biggerTwin()->trigger();
    QCOMPARE(m_preferences.fontSize(), 28.0);
    fixture.item("Widok", "Mniejsza czcionka")->trigger();
    QCOMPARE(fixture.pane->noticeText(), QStringLiteral("Czcionka 27 pt"));
    fixture.item("Widok", "Domyślna czcionka")->trigger();
    QCOMPARE(fixture.pane->noticeText(), QStringLiteral("Czcionka 13 pt"));
    // Writes the value straight to the store. A stored 0 counts as no size at all, so the step
    // starts from the default: 13 - 1 = 12.
    SettingsStore::setDouble(Preferences::kFontSize, 0);
    fixture.item("Widok", "Mniejsza czcionka")->trigger();
    QCOMPARE(m_preferences.fontSize(), 12.0);
}

void MainMenuTest::extensionsItemNeedsThemes()
{
    MenuFixture fixture;
    auto opened = [&fixture] { return int(fixture.shell.calls.count(QStringLiteral("extensions"))); };
    QAction* item = fixture.item("Plik", "Rozszerzenia Claude (wtyczki i skille)…");
    item->trigger();
    item->trigger();
    QCOMPARE(opened(), 2);
    // Without themes the command does nothing when triggered, and the count stays at 2.
    fixture.commands.targets().setThemes(nullptr);
    item->trigger();
    QCOMPARE(opened(), 2);
}

void MainMenuTest::aboutNamesTheVersion()
{
    ScriptedDialogs dialogs;
    MenuFixture fixture;
    fixture.item("Talvomat", "O Talvomat")->trigger();
    QCOMPARE(dialogs.alerts.size(), 1);
    // Outside an install folder the build's own version is the one there is.
    QCOMPARE(dialogs.alerts.first().info, QStringLiteral("Wersja ") + QString::fromLatin1(TalvoCore::Support::TalvoCoreInfo::version));
    QCOMPARE(dialogs.alerts.first().style, DialogAlert::Style::Information);
}

// With the settings or the Claude window in front, the close key closes that
// window and leaves the main window's sessions alone; with the main window in
// front it closes the focused session.
void MainMenuTest::closeKeyClosesTheWindowInFront()
{
    MenuFixture fixture;
    const Uuid project = fixture.store.addProject("/tmp").id;
    // The new session becomes the focused one, so it is what the close key would hit if it reached
    // the main window.
    const Uuid session = fixture.store.addSession(project, SessionKind::Shell).id;
    QVERIFY(fixture.activate());
    SettingsWindowController settings(fixture.themes, fixture.preferences, nullptr);
    // The environment function returns an empty one, so nothing from the machine running the test
    // is passed to this window.
    ClaudeWindowController claude(fixture.themes.current(), [] { return TalvoCore::Support::Environment{}; }, fixture.preferences);
    // Each window is paired with the call that shows it, because the two controllers share no type
    // here through which the loop could call show().
    const std::pair<QWidget*, std::function<void()>> fronts[] = {{settings.window(), [&] { settings.show(); }},
                                                                 {claude.window(), [&] { claude.show(); }}};
    for (const auto& [front, show] : fronts) {
        show();
        QApplication::setActiveWindow(front);
        QVERIFY(QTest::qWaitForWindowActive(front));
        // The key goes to the widget that has the focus, as a real key press would, and to the
        // window itself if nothing inside it has the focus.
        QTest::keyClick(front->focusWidget() ? front->focusWidget() : front, Qt::Key_W,
                        Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(!front->isVisible());
        QVERIFY(fixture.window.isVisible());
        // Checked for each window in turn: a close key that also reached the main window's menu
        // would have removed this session.
        QVERIFY(fixture.store.session(session));
    }
    QCOMPARE(fixture.shell.beeps, 0);
    // Back to the main window, where the same key now has to close the session instead of the
    // window.
    QVERIFY(fixture.activate());
    QTest::keyClick(fixture.pane->terminal(), Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(!fixture.store.session(session));
}

// The changes page has its command beside those for sessions and files, in
// the menu and in the palette, with its key shown in both.
void MainMenuTest::changesPageInTheMenuAndThePalette()
{
    MenuFixture fixture;
    QAction* item = fixture.item("Widok", "Panel boczny: zmiany");
    QVERIFY(item);
    const auto items = CommandPalette::items(fixture.store, fixture.window.menuBar(), fixture.themes);
    const auto found = std::find_if(items.begin(), items.end(), [](const PaletteItem& candidate) {
        return candidate.title == QStringLiteral("Panel boczny: zmiany");
    });
    // Checked before found is dereferenced below; the end iterator points at no item.
    QVERIFY(found != items.end());
    QCOMPARE(found->subtitle, QStringLiteral("Widok"));
    QCOMPARE(found->shortcut, item->shortcut().toString(QKeySequence::NativeText));
    // Running the palette's item must lead to the same command as the menu's, and do so once: the
    // list of calls is compared as a whole.
    found->run();
    QCOMPARE(fixture.shell.calls, QStringList{QStringLiteral("changes")});
}

QTEST_MAIN(MainMenuTest)
#include "MainMenuTest.moc"
