// What a screen reader and a keyboard get of the main window: names and roles
// of its controls, session rows as list items whose new state is announced,
// the terminal as named text, the sidebar's keyboard route in and out, and
// focus rings that show.

#include "TalvomatApp/ApplicationSetup.h"
#include "TalvomatApp/MainWindow.h"
#include "TalvoViews/Panes/PaneAreaView.h"
#include "TalvoViews/Panes/PaneHeader.h"
#include "TalvoViews/Panes/TerminalPaneView.h"
#include "TalvoSettings/SettingsStore.h"
#include "TalvoViews/Sidebar/ChangesView.h"
#include "TalvoViews/Sidebar/FileTreeView.h"
#include "TalvoViews/Sidebar/ProjectHeader.h"
#include "TalvoViews/Sidebar/SessionList.h"
#include "TalvoViews/Sidebar/SessionRow.h"
#include "TalvoViews/Sidebar/SegmentedSwitch.h"
#include "TalvoViews/Sidebar/SidebarView.h"
#include "TalvoViews/SettingsWindow/AppearanceTab.h"
#include "TalvoViews/SettingsWindow/KeyCatcher.h"
#include "TalvoViews/SettingsWindow/SettingsModel.h"
#include "TalvoViews/SettingsWindow/ShortcutsTab.h"
#include "TalvomatApp/MainMenu.h"
#include "TalvoViews/ClaudeWindow/ChatView.h"
#include "TalvoViews/ClaudeWindow/ClaudeWindowController.h"
#include "TalvoViews/ClaudeWindow/ClaudeWindowView.h"
#include "TalvoViews/ClaudeWindow/WriterView.h"
#include "TalvoViews/Extensions/ExtensionsView.h"
#include "TalvoViews/Extensions/ExtensionsWindowController.h"
#include "TalvoViews/SettingsWindow/SettingsView.h"
#include "TalvoViews/SettingsWindow/SettingsWindowController.h"
#include "Support/ScriptedDialogs.h"
#include "Support/AccessibleEvents.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "Support/HookMessages.h"
#include "Support/MainWindowFixture.h"
#include "Support/SessionRows.h"
#include "TalvoTerminal/TalvoTerminalView.h"
#include "TalvoCore/Costs/CostFormat.h"
#include "TalvoWidgets/HeaderButton.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMenuBar>
#include <QPushButton>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::Session;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::SessionState;

namespace {

/// The main window with one project of two sessions (a Claude session and a
/// shell), shown and active.
struct Workspace : MainWindowFixture {
    // The shell is added last and then focused, so tests start with the shell's row selected and
    // the Claude row as the one that is not. Both flushes run before the constructor returns, so
    // that row() and pane() find widgets for the sessions just added.
    Workspace()
    {
        const auto project = store.addProject(QDir::tempPath().toStdString(), std::string("Projekt"));
        claude = store.addSession(project.id, SessionKind::Claude, std::string("Naprawa logowania")).id;
        shell = store.addSession(project.id, SessionKind::Shell, std::string("Powłoka")).id;
        store.focus(shell);
        window.resize(1100, 700);
        window.show();
        // Qt gives keyboard focus only to widgets of the active window, so without this the focus
        // checks would have nothing to look at.
        QApplication::setActiveWindow(&window);
        adapter.flush();
        window.sidebar()->sessions()->flush();
    }
    // Looked up on each call and not kept, because the list may make its rows anew after a change.
    SessionRow* row(const Uuid& id) const { return window.sidebar()->sessions()->rowOf(id); }
    // Follows the focus: once another session is focused and the adapter flushed, the same call
    // gives that session's pane. The cast gives null when no terminal pane has the focus.
    TerminalPaneView* pane() const { return qobject_cast<TerminalPaneView*>(window.paneArea()->focusedPane()); }
    Uuid claude;
    Uuid shell;
};

// Qt keeps and owns the interface it returns, so callers must not delete it. It is null for an
// object that has no accessible face, which is why namesAndRoles() checks it before use.
QAccessibleInterface* face(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

/// Pixels of exactly `colour` in a picture.
int pixelsOf(const QImage& image, const QColor& colour)
{
    int count = 0;
    // RGB32 has no transparency, so each pixel reads back as opaque and can equal an opaque theme
    // or palette colour. QColor's comparison takes alpha into account as well.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    // Only exact matches count. Pixels blended at rounded or smoothed edges differ slightly and
    // are left out, so the result is a lower bound for the painted shape.
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            count += rgb.pixelColor(x, y) == colour ? 1 : 0;
    return count;
}

} // namespace

// Qt Test pairs each slot with the slot of the same name ending in _data and runs it once for each
// row that one adds. init() and cleanup() run around each such run, so rows share no settings or
// home folder.
class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void namesAndRoles_data();
    void namesAndRoles();
    void sessionRowsAreListItems_data();
    void sessionRowsAreListItems();
    void newStateIsAnnounced();
    void sidebarRouteInAndOut();
    void rowMenuFromTheKeyboard_data();
    void rowMenuFromTheKeyboard();
    void focusRingsShow_data();
    void focusRingsShow();
    void renameKeyOnARowRenamesThatRow();
    void menusFromTheKeyboard_data();
    void menusFromTheKeyboard();
    void treeFollowsTheList_data();
    void treeFollowsTheList();
    void projectHeaderIsNamed();
    void tabStopsAreNamed_data();
    void tabStopsAreNamed();

private:
    // Holds the settings file and the home folder of the current run. Replaced in init(), which
    // removes the previous folder from the disk.
    std::unique_ptr<QTemporaryDir> m_folder;
};

// Runs before each data row. The settings file and home folder must be redirected here, before a
// test builds its window, or the window would read the settings of whoever runs the tests.
void AccessibilityTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
    TalvoCore::Support::setHomeFolder(m_folder->filePath(QStringLiteral("home")).toStdString());
}

// Undoes the redirection even when a test has failed, since Qt Test calls cleanup() after failures
// too. The temporary folder itself stays until the next init() or the end of the test object.
void AccessibilityTest::cleanup()
{
    TalvoCore::Support::setHomeFolder(std::nullopt);
    SettingsStore::useFile(QString());
}

// The first column is a key into the table of controls in namesAndRoles(), so a new row needs an
// entry there too. Roles travel as int and are cast back before they are compared.
void AccessibilityTest::namesAndRoles_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::newRow("the terminal, named after its session") << "terminal" << int(QAccessible::Terminal) << "Powłoka";
    QTest::newRow("pane header: split side by side") << "split columns" << int(QAccessible::Button) << "Podziel w pionie";
    QTest::newRow("pane header: split one over the other")
        << "split rows" << int(QAccessible::Button) << "Podziel w poziomie";
    QTest::newRow("pane header: zoom") << "zoom" << int(QAccessible::Button) << "Powiększ panel";
    QTest::newRow("pane header: close") << "close" << int(QAccessible::Button) << "Zamknij panel";
    QTest::newRow("project: new session menu") << "project +" << int(QAccessible::ButtonMenu) << "Nowa sesja w tym projekcie";
    QTest::newRow("project: its own menu")
        << "project ⋯" << int(QAccessible::ButtonMenu) << "Projekt: nazwa, menedżer plików, zamknięcie";
    QTest::newRow("new Claude session: a button") << "new session" << int(QAccessible::Button) << "+ Nowa sesja Claude";
    QTest::newRow("the rows' list") << "session list" << int(QAccessible::List) << "Sesje";
    QTest::newRow("files: hidden files") << "files: hidden" << int(QAccessible::Button) << "Pokaż ukryte pliki";
    QTest::newRow("files: refresh") << "files: refresh" << int(QAccessible::Button) << "Odśwież";
    QTest::newRow("changes: refresh") << "changes: refresh" << int(QAccessible::Button) << "Odśwież";
    // The empty name means that only the role is checked for this row.
    QTest::newRow("the main window") << "window" << int(QAccessible::Window) << "";
    QTest::newRow("files: the list") << "files: list" << int(QAccessible::List) << "Pliki";
    QTest::newRow("changes: the list") << "changes: list" << int(QAccessible::List) << "Zmiany";
    QTest::newRow("the sidebar's pages") << "page switch" << int(QAccessible::PageTabList) << "Strona paska bocznego";
    QTest::newRow("search in the menu bar's corner") << "search" << int(QAccessible::Button) << "Szukaj";
}

void AccessibilityTest::namesAndRoles()
{
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    Workspace w;
    SidebarView* sidebar = w.window.sidebar();
    ProjectHeader* project = sidebar->sessions()->headerOf(w.store.projects().front().id);
    // Each entry is a function, so only the control asked for is looked up; a pane or page that
    // another row needs plays no part. The functions capture the window and the sidebar by
    // reference and must be called while those are alive.
    const std::map<QString, std::function<QObject*()>> controls = {
        {"terminal", [&]() -> QObject* { return w.pane()->terminal(); }},
        {"split columns", [&]() -> QObject* { return w.pane()->header()->splitColumnsButton(); }},
        {"split rows", [&]() -> QObject* { return w.pane()->header()->splitRowsButton(); }},
        {"zoom", [&]() -> QObject* { return w.pane()->header()->zoomButton(); }},
        {"close", [&]() -> QObject* { return w.pane()->header()->closeButton(); }},
        {"project +", [&]() -> QObject* { return project->newSessionButton(); }},
        {"project ⋯", [&]() -> QObject* { return project->projectButton(); }},
        {"new session", [&]() -> QObject* { return sidebar->sessions()->newSessionButton(); }},
        {"session list", [&]() -> QObject* { return w.row(w.shell)->parentWidget(); }},
        {"files: hidden", [&]() -> QObject* { return sidebar->files()->hiddenButton(); }},
        {"files: refresh", [&]() -> QObject* {
             // The button is recognised by its tool tip. If the tip changes, the lookup gives null
             // and the test stops at QVERIFY(object) instead of querying a wrong button.
             for (auto* button : sidebar->files()->findChildren<QAbstractButton*>())
                 if (button->toolTip() == QStringLiteral("Odśwież"))
                     return button;
             return nullptr;
         }},
        {"changes: refresh", [&]() -> QObject* {
             for (auto* button : sidebar->changes()->findChildren<QToolButton*>())
                 if (button->toolTip() == QStringLiteral("Odśwież"))
                     return button;
             return nullptr;
         }},
        {"window", [&]() -> QObject* { return &w.window; }},
        {"files: list", [&]() -> QObject* { return sidebar->files()->list(); }},
        {"changes: list", [&]() -> QObject* { return sidebar->changes()->list(); }},
        {"page switch", [&]() -> QObject* { return sidebar->tabSwitch(); }},
        {"search", [&]() -> QObject* { return w.window.searchButton(); }},
    };
    // at() throws for a key the table lacks, so a misspelt row fails loudly and is not skipped.
    QObject* object = controls.at(control)();
    QVERIFY(object);
    QAccessibleInterface* accessible = face(object);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::Role(role));
    if (!name.isEmpty())
        QCOMPARE(accessible->text(QAccessible::Name), name);
    // Found by walking down from the window, as a screen reader's tree is built.
    if (object != &w.window) {
        // A depth-first search that stops at the first match. It is a std::function so that it can
        // call itself, and the limit of 40 levels ends the walk should the tree ever lead back
        // into itself.
        std::function<bool(QAccessibleInterface*, int)> reaches = [&](QAccessibleInterface* node, int depth) {
            if (!node || depth > 40)
                return false;
            // Compared by object and not by interface. Nodes without a QObject of their own, such
            // as items of a list view, give null here and never match, but their children are
            // still searched.
            if (node->object() == object)
                return true;
            for (int i = 0; i < node->childCount(); ++i)
                if (reaches(node->child(i), depth + 1))
                    return true;
            return false;
        };
        // Having an interface is not enough: a control whose parent does not list it as a child
        // would pass the checks above and still be out of reach for a screen reader.
        QVERIFY(reaches(face(&w.window), 0));
    }
}

// The name is the title, a comma and the state; the description is the state alone. They differ in
// the waiting row, where the name puts "czeka: " before the request and the description leaves it
// out.
void AccessibilityTest::sessionRowsAreListItems_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::newRow("working") << "working" << "Naprawa logowania, Pracuje…" << "Pracuje…";
    QTest::newRow("waiting for consent") << "waiting" << "Naprawa logowania, czeka: Zgoda: Bash(ls)" << "Zgoda: Bash(ls)";
    QTest::newRow("done") << "done" << "Naprawa logowania, Gotowe — Twoja kolej" << "Gotowe — Twoja kolej";
}

void AccessibilityTest::sessionRowsAreListItems()
{
    QFETCH(QString, state);
    QFETCH(QString, name);
    QFETCH(QString, description);
    Workspace w;
    // A copy, so the states set below reach the row only through showSession() and the store's own
    // session keeps its state.
    auto session = *w.store.session(w.claude);
    // Any text other than "working" or "waiting" ends up as done, so a new data row with another
    // state needs its own branch here.
    session.state = state == QStringLiteral("working") ? SessionState::working()
                    : state == QStringLiteral("waiting") ? SessionState::waiting("Zgoda: Bash(ls)")
                                                         : SessionState::done();
    w.row(w.claude)->showSession(session, false, std::nullopt, w.themes.current().ui, 0);
    QAccessibleInterface* row = face(w.row(w.claude));
    QCOMPARE(row->role(), QAccessible::ListItem);
    QCOMPARE(row->text(QAccessible::Name), name);
    QCOMPARE(row->text(QAccessible::Description), description);
    // With a cost, the cost line as painted follows the second line.
    TalvoCore::Costs::ConversationCost cost;
    // 10 tokens in and 5 out give the "15 tok." expected in the cost line below.
    cost.byModel["claude-sonnet-4-5"].input = 10;
    cost.byModel["claude-sonnet-4-5"].output = 5;
    w.row(w.claude)->showSession(session, false, cost, w.themes.current().ui, 0);
    // When there is no text for the cost, the line becomes empty and the next check fails cleanly,
    // where reading an empty optional would not.
    const QString costLine = QString::fromStdString(TalvoCore::Costs::CostFormat::shortText(cost).value_or(""));
    QVERIFY(costLine.contains(QStringLiteral("15 tok.")));
    // For the working row this is "Pracuje…, " followed by the cost line. The interface fetched
    // before the second showSession() is used again, so it has to read the row's present content
    // and not a copy of the old one.
    QCOMPARE(row->text(QAccessible::Description), description + QStringLiteral(", ") + costLine);
    // The row is a leaf: its painted parts are told through name and description and must not turn
    // up a second time as children.
    QCOMPARE(row->childCount(), 0);
    QVERIFY(!row->state().selected);
    QVERIFY(face(w.row(w.shell))->state().selected); // the focused session
    QCOMPARE(row->parent()->role(), QAccessible::List);
}

// Drives the row through the store, as real hook messages do, and compares the recorded events
// exactly. The recorder is made after the window, so events from building the window are not in
// its list.
void AccessibilityTest::newStateIsAnnounced()
{
    Workspace w;
    AccessibleEvents recorded;
    // Without a working recorder the later check for silence would pass for the wrong reason,
    // because nothing at all would be recorded.
    QVERIFY(recorded.active());
    // Narrows the record twice: first to name changes, then to those of session rows, so that
    // other widgets changing their names at the same time do not disturb the comparison.
    const auto rowNames = [&recorded] {
        return recorded.ofType({"NameChanged"}).filter(QStringLiteral("NameChanged SessionRow"));
    };
    // The message changes the session in the store, and the flush makes the list show it now
    // instead of later. Comparing with a list of one entry also fails if the same state is
    // announced twice.
    w.store.handle(hookMessage(w.claude, "UserPromptSubmit"));
    w.window.sidebar()->sessions()->flush();
    QCOMPARE(rowNames(), QStringList{"NameChanged SessionRow 'Naprawa logowania, Pracuje…'"});
    // Cleared before each step, so that the next comparison sees only the events of that step.
    recorded.events.clear();
    w.store.handle(hookMessage(w.claude, "Stop"));
    w.window.sidebar()->sessions()->flush();
    QCOMPARE(rowNames(), QStringList{"NameChanged SessionRow 'Naprawa logowania, Gotowe — Twoja kolej'"});
    // A repaint of the same state says nothing again.
    recorded.events.clear();
    w.window.sidebar()->sessions()->refreshBadges();
    QVERIFY(rowNames().isEmpty());
    // The focus moving to the row's session: it becomes the selected row.
    w.store.focus(w.claude);
    // Here the adapter is flushed and not the list, as the change is one of focus: it must reach
    // the window before the row can report itself as selected.
    w.adapter.flush();
    QVERIFY(recorded.ofType({"StateChanged"}).contains(QStringLiteral("StateChanged SessionRow")));
}

// One long walk in which each part starts from where the previous one left the focus: into the
// session list, along its stops, through a project menu, back with Escape, out through another
// row, then to the files and changes pages. Moving or removing a step changes what the later ones
// start from.
void AccessibilityTest::sidebarRouteInAndOut()
{
    Workspace w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    TalvoTerminalView* terminal = w.pane()->terminal();
    // Polled, because focus may arrive only after the window's activation has been processed.
    QTRY_VERIFY(terminal->hasFocus());
    SessionList* sessions = w.window.sidebar()->sessions();
    const auto focusIsOn = [](QWidget* widget) { return QApplication::focusWidget() == widget; };
    // Sends the key to whatever has the focus at that moment, as a real keyboard does. Something
    // must hold the focus when it is called.
    const auto press = [](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    };
    // In with Ctrl+Alt+1: the focused session's row; Tab stays the terminal's.
    press(Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
    QVERIFY(focusIsOn(w.row(w.shell)));
    struct Step {
        int key;
        QWidget* expected;
    };
    // The project's two menu buttons above its rows, the footer's buttons below.
    ProjectHeader* header = sessions->headerOf(w.store.projects().front().id);
    // Starts on the shell's row. From top to bottom the stops are the new-session button, the
    // project button, the Claude row, the shell row, and the new, resume and open-folder buttons.
    // Up and Down move by one and stay put at either end; Home and End jump to the first and the
    // last.
    const Step walk[] = {
        {Qt::Key_Up, w.row(w.claude)},
        {Qt::Key_Up, header->projectButton()},
        {Qt::Key_Up, header->newSessionButton()},
        {Qt::Key_Up, header->newSessionButton()}, // clamped at the top
        {Qt::Key_Down, header->projectButton()},
        {Qt::Key_Down, w.row(w.claude)},
        {Qt::Key_Down, w.row(w.shell)},
        {Qt::Key_Down, sessions->newSessionButton()},
        {Qt::Key_Down, sessions->resumeButton()},
        {Qt::Key_Down, sessions->openFolderButton()},
        {Qt::Key_Down, sessions->openFolderButton()}, // and at the bottom
        {Qt::Key_Home, header->newSessionButton()},
        {Qt::Key_End, sessions->openFolderButton()},
        {Qt::Key_Up, sessions->resumeButton()},
        {Qt::Key_Up, sessions->newSessionButton()},
        {Qt::Key_Up, w.row(w.shell)},
    };
    for (const Step& step : walk) {
        press(step.key);
        // The message gives the key in hexadecimal, the way Qt's own list of key codes is written.
        QVERIFY2(focusIsOn(step.expected), qPrintable(QStringLiteral("after key %1").arg(step.key, 0, 16)));
    }
    // A project's menu by keyboard: Enter on its button opens it (and waits
    // in it until it closes, as a menu button's menu does).
    header->projectButton()->setFocus(Qt::TabFocusReason);
    // Stays null if no menu opened or none was closed by the timer, and the comparison below then
    // fails.
    QWidget* opened = nullptr;
    QTimer closer;
    // Closed once the platform has given it the keyboard, as a user's Escape
    // would be: closed earlier, the menu's activation, still queued on a
    // loaded machine, lands after the close and leaves the closed menu the
    // focused window.
    QObject::connect(&closer, &QTimer::timeout, &closer, [&] {
        QWidget* popup = QApplication::activePopupWidget();
        if (popup && QGuiApplication::focusWindow() == popup->windowHandle())
            (opened = popup)->close();
    });
    // Started before the key press, because press() does not return while the menu is open; the
    // timer fires inside the menu's own event loop and is what lets the test go on.
    closer.start(20);
    press(Qt::Key_Return);
    // Stopped at once, so that it cannot close a popup that a later step opens.
    closer.stop();
    QCOMPARE(opened, static_cast<QWidget*>(header->projectMenu()));
    w.row(w.shell)->setFocus(Qt::TabFocusReason);
    // Escape: back to the pane, the same session.
    press(Qt::Key_Escape);
    QVERIFY(focusIsOn(terminal));
    // Escape only gives the focus back. It must not choose the row it was pressed on or change the
    // store's focused session.
    QCOMPARE(*w.store.focusedSessionID(), w.shell);
    // Enter on another row opens its session and leaves the sidebar.
    press(Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
    press(Qt::Key_Up);
    press(Qt::Key_Return);
    // Brings the store's new focus to the pane area, so that the pane() call below gives the
    // Claude session's pane and not the shell's.
    w.adapter.flush();
    QCOMPARE(*w.store.focusedSessionID(), w.claude);
    QTRY_VERIFY(focusIsOn(w.pane()->terminal()));
    // Ctrl+Alt+2: the file tree's rows, the first current.
    const QString folder = m_folder->filePath(QStringLiteral("pliki"));
    QDir().mkpath(folder + QStringLiteral("/src"));
    press(Qt::Key_2, Qt::ControlModifier | Qt::AltModifier);
    QListView* files = w.window.sidebar()->files()->list();
    QVERIFY(focusIsOn(files));
    press(Qt::Key_Escape);
    QTRY_VERIFY(focusIsOn(w.pane()->terminal()));
    // Ctrl+Alt+3: the changes page and its list, from the terminal and from
    // the file tree alike.
    press(Qt::Key_3, Qt::ControlModifier | Qt::AltModifier);
    // The shortcut has to switch the page as well as move the focus; the mode and the focused
    // widget are checked separately.
    QCOMPARE(w.window.sidebar()->state()->mode(), SidebarMode::Changes);
    QVERIFY(focusIsOn(w.window.sidebar()->changes()->list()));
    // Straight from one page to the other, without passing through the terminal, so the shortcuts
    // must work while the sidebar itself has the focus.
    press(Qt::Key_2, Qt::ControlModifier | Qt::AltModifier);
    QVERIFY(focusIsOn(files));
    press(Qt::Key_3, Qt::ControlModifier | Qt::AltModifier);
    QVERIFY(focusIsOn(w.window.sidebar()->changes()->list()));
    press(Qt::Key_Escape);
    QTRY_VERIFY(focusIsOn(w.pane()->terminal()));
}

void AccessibilityTest::rowMenuFromTheKeyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("the context-menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
}

// Sends the key to the shell's row after takeFocus(), which puts the focus on the focused
// session's row. The same menu must open for both keys.
void AccessibilityTest::rowMenuFromTheKeyboard()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    Workspace w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.window.sidebar()->sessions()->takeFocus();
    QTest::keyClick(w.row(w.shell), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QMenu* menu = nullptr;
    // The assignment inside the condition is retried until a menu is the active popup, so the test
    // does not depend on the menu opening at once. The extra parentheses mark the assignment as
    // intended.
    QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
    QStringList texts;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            texts << action->text();
    // One known entry is enough to tell the row's menu from some other popup.
    QVERIFY(texts.contains(QStringLiteral("Zamknij sesję")));
    // Under the row, not somewhere the mouse happens to be.
    QVERIFY(w.row(w.shell)->rect().contains(w.row(w.shell)->mapFromGlobal(menu->pos())));
    // Closed here, since an open popup would take the keyboard from the tests that follow.
    menu->close();
}

void AccessibilityTest::focusRingsShow_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a text field") << "field";
    QTest::newRow("a check box") << "check box";
    QTest::newRow("a session row") << "row";
    QTest::newRow("a key cap in the shortcut settings") << "key cap";
    QTest::newRow("the terminal font's box") << "font box";
}

// Pictures the same widget before and after the keyboard reaches it and counts the pixels in the
// ring's colour. The branches differ only in how they build the target and make sure it does not
// have the focus yet.
void AccessibilityTest::focusRingsShow()
{
    QFETCH(QString, kind);
    // The application's style on a dark palette, a ring seen only after Tab.
    std::unique_ptr<QStyle> style(ApplicationSetup::makeStyle());
    Workspace w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    QWidget* target = nullptr;
    QWidget host;
    SettingsModel model(w.preferences);
    if (kind == QStringLiteral("row")) {
        target = w.row(w.claude);
    } else if (kind == QStringLiteral("key cap") || kind == QStringLiteral("font box")) {
        // The settings' own tabs, as the settings window holds them.
        host.setPalette(w.window.palette());
        auto* layout = new QVBoxLayout(&host);
        // Stays null for the font box, and that is how the lookup after showing tells the two tabs
        // apart.
        ShortcutsTab* keys = nullptr;
        if (kind == QStringLiteral("key cap"))
            layout->addWidget(keys = new ShortcutsTab(model, &host));
        else
            layout->addWidget(new AppearanceTab(w.themes, model, &host));
        host.resize(700, 500);
        host.show();
        QApplication::setActiveWindow(&host);
        QVERIFY(QTest::qWaitForWindowActive(&host));
        // Showing the shortcuts reads the menu again and makes its rows anew.
        target = keys ? static_cast<QWidget*>(keys->row(QStringLiteral("Plik/Nowy terminal"))->keyButton())
                      : host.findChild<AppearanceTab*>()->familyPicker();
        // Set on each widget in turn, because a style given to a parent does not pass to its
        // children.
        for (QWidget* widget : host.findChildren<QWidget*>())
            widget->setStyle(style.get());
        // The stop before it in the Tab order.
        QWidget* before = target->previousInFocusChain();
        while (before != target && (!before->isVisible() || !(before->focusPolicy() & Qt::TabFocus)))
            before = before->previousInFocusChain();
        before->setFocus(Qt::TabFocusReason);
        QVERIFY(!target->hasFocus());
    } else {
        host.setPalette(w.window.palette());
        auto* layout = new QVBoxLayout(&host);
        // Gives the focus a place to start from, so that the target gets it by Tab and not by
        // being the only field in the window.
        auto* before = new QLineEdit(&host);
        layout->addWidget(before);
        target = kind == QStringLiteral("field") ? static_cast<QWidget*>(new QLineEdit(&host))
                                                : new QCheckBox(QStringLiteral("Dźwięk"), &host);
        layout->addWidget(target);
        for (QWidget* widget : host.findChildren<QWidget*>())
            widget->setStyle(style.get());
        host.show();
        QApplication::setActiveWindow(&host);
        QVERIFY(QTest::qWaitForWindowActive(&host));
        before->setFocus(Qt::TabFocusReason);
    }
    // A session row paints its ring in the theme's accent colour, while the other widgets take the
    // highlight colour from their palette.
    const QColor ring = kind == QStringLiteral("row") ? QColor(QString::fromStdString(w.themes.current().ui.accent))
                                                      : target->palette().color(QPalette::Highlight);
    // The base count. The widget may already contain pixels of this colour for other reasons, and
    // only the increase counts as the ring.
    const int unfocused = pixelsOf(target->grab().toImage(), ring);
    // takeFocus() lands on the shell's row and Up moves on to the Claude row, the target. The
    // comma keeps both calls in the one statement under the if. For the other kinds, Tab goes on
    // from the stop before.
    if (kind == QStringLiteral("row"))
        w.window.sidebar()->sessions()->takeFocus(), QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    else
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_VERIFY(target->hasFocus());
    // For a widget 30 pixels high at least 60 more pixels must match. A ring two pixels wide has 4
    // × 30 = 120 on its left and right sides alone, so rounded corners and blended edges leave
    // enough, while a ring that is clipped away or missing fails.
    const int focused = pixelsOf(target->grab().toImage(), ring);
    // Two pixels all round, at the least most of the widget's height twice over.
    QVERIFY2(focused - unfocused >= 2 * target->height(),
             qPrintable(QStringLiteral("%1 ring pixels, %2 before").arg(focused).arg(unfocused)));
}

// F2 is also the menu's key for the focused pane's session: on a row under
// the focus ring it renames that row's session.
void AccessibilityTest::renameKeyOnARowRenamesThatRow()
{
    // Answers the rename prompt in place of a user. It must exist, with its answer queued, before
    // F2 is pressed.
    ScriptedDialogs dialogs;
    dialogs.texts << QStringLiteral("Drugi");
    Workspace w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    // The row to be renamed must not belong to the focused session, or the test could not tell
    // which of the two F2 had acted on.
    QCOMPARE(*w.store.focusedSessionID(), w.shell);
    w.window.sidebar()->sessions()->takeFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QVERIFY(w.row(w.claude)->hasFocus());
    QTest::keyClick(w.row(w.claude), Qt::Key_F2);
    QTRY_COMPARE(dialogs.prompts.size(), 1);
    // The prompt opens with the present title, which already shows whose session it is about
    // before the answer is applied.
    QCOMPARE(dialogs.prompts.front().value, QStringLiteral("Naprawa logowania"));
    QTRY_COMPARE(w.store.session(w.claude)->title, std::string("Drugi"));
    // The focused session keeps its title, so the key was handled by the row and did not reach the
    // menu's rename as well.
    QCOMPARE(w.store.session(w.shell)->title, std::string("Powłoka"));
    // In the terminal, F2 still renames the focused pane's session.
    dialogs.texts << QStringLiteral("Trzeci");
    w.pane()->terminal()->setFocus();
    QTest::keyClick(w.pane()->terminal(), Qt::Key_F2);
    // The prompts pile up over the whole test, so the second one makes the count 2 and is the last
    // in the list.
    QTRY_COMPARE(dialogs.prompts.size(), 2);
    QCOMPARE(dialogs.prompts.back().value, QStringLiteral("Powłoka"));
}

// An empty menu name means that the key belongs to the program in the terminal, and the last
// column then holds the bytes it must receive. Otherwise the key must open the named menu. In
// "\x1bp" the hex escape ends before the p, which is not a hex digit, so the text is ESC followed
// by p.
void AccessibilityTest::menusFromTheKeyboard_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QByteArray>("program");
    QTest::newRow("F10 on a session row: the first menu")
        << "row" << int(Qt::Key_F10) << int(Qt::NoModifier) << "Talvomat" << QByteArray();
    QTest::newRow("F10 in the file tree: the first menu")
        << "files" << int(Qt::Key_F10) << int(Qt::NoModifier) << "Talvomat" << QByteArray();
    QTest::newRow("F10 in a terminal: the program's key")
        << "terminal" << int(Qt::Key_F10) << int(Qt::NoModifier) << "" << QByteArray("\x1b[21~");
    QTest::newRow("Alt+P on a session row: Plik")
        << "row" << int(Qt::Key_P) << int(Qt::AltModifier) << "Plik" << QByteArray();
    QTest::newRow("Alt+R on a session row: Przejdź")
        << "row" << int(Qt::Key_R) << int(Qt::AltModifier) << "Przejdź" << QByteArray();
    QTest::newRow("Alt+P in a terminal: the program's key")
        << "terminal" << int(Qt::Key_P) << int(Qt::AltModifier) << "" << QByteArray("\x1bp");
}

// Puts the focus in one of three places, presses the key there and checks both sides: which menu
// opened and what the terminal sent.
void AccessibilityTest::menusFromTheKeyboard()
{
    QFETCH(QString, from);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, menu);
    QFETCH(QByteArray, program);
    Workspace w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    TalvoTerminalView* terminal = w.pane()->terminal();
    // Collects the bytes in the order they are sent. Connected before any key is pressed, so
    // nothing is missed.
    QByteArray sent;
    QObject::connect(terminal, &TalvoTerminalView::inputSent, terminal,
                     [&sent](QByteArrayView bytes) { sent.append(bytes.data(), bytes.size()); });
    if (from == QStringLiteral("row")) {
        w.window.sidebar()->sessions()->takeFocus();
    } else if (from == QStringLiteral("files")) {
        w.window.showSidebar(SidebarMode::Files);
        QVERIFY(w.window.sidebar()->files()->list()->hasFocus());
    } else {
        terminal->setFocus();
    }
    // The key goes to the focused widget, so there has to be one first.
    QTRY_VERIFY(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    if (menu.isEmpty()) {
        QCOMPARE(sent, program);
        // A terminal key must not do both: the bytes go out and no menu opens.
        QVERIFY(!QApplication::activePopupWidget());
        return;
    }
    // The opposite case: a key that opens a menu must not reach the program as well.
    QVERIFY(sent.isEmpty());
    QMenu* open = nullptr;
    QTRY_VERIFY((open = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
    // Compared with the menu object itself, so another popup with the same entries would not pass.
    QCOMPARE(open, w.window.mainMenu()->menu(menu));
    // Its first item chosen, so Enter runs it and the arrows go on from there.
    QVERIFY(open->activeAction());
    QCOMPARE(open->activeAction(), open->actions().front());
    // Escape must close the menu again, which also leaves no open popup for the next data row.
    QTest::keyClick(open, Qt::Key_Escape);
    QTRY_VERIFY(!open->isVisible());
}

namespace {

/// Every item under `node` that can take the keyboard and has no name, as
/// "Role at depth" lines, walking the tree as a screen reader does.
QStringList unnamedFocusable(QAccessibleInterface* node, int depth = 0)
{
    QStringList found;
    // An invisible node ends the walk for everything beneath it as well, since a screen reader
    // does not offer what is hidden.
    if (!node || depth > 40 || node->state().invisible)
        return found;
    // A name of spaces only counts as no name, as nothing would be read out for it.
    if (node->state().focusable && node->text(QAccessible::Name).trimmed().isEmpty()) {
        QObject* object = node->object();
        // Gives class name, object name and role number, for instance "QToolButton#refresh (role
        // 43)". Items of a view have no QObject of their own and are called "item".
        found << QStringLiteral("%1 (role %2)")
                     .arg(object ? QString::fromLatin1(object->metaObject()->className()) + QLatin1Char('#')
                                       + object->objectName()
                                 : QStringLiteral("item"))
                     .arg(int(node->role()));
    }
    // Goes on below each visible node, named or not, so one unnamed control does not hide others
    // inside it.
    for (int i = 0; i < node->childCount(); ++i)
        found << unnamedFocusable(node->child(i), depth + 1);
    return found;
}

} // namespace

void AccessibilityTest::treeFollowsTheList_data()
{
    QTest::addColumn<QString>("change");
    // From a project of three sessions and another of one, as the issue found it.
    QTest::newRow("a fourth session in the first project") << "add";
    QTest::newRow("a new project") << "project";
    QTest::newRow("a session in the middle closed") << "close";
    QTest::newRow("the first project closed: the second's rows move up") << "close project";
}

// Changes the list after it has been shown and checks that the accessible order still matches the
// order on the screen. Widgets added later come last among their parent's children, so a tree that
// simply followed creation order would go wrong here.
void AccessibilityTest::treeFollowsTheList()
{
    QFETCH(QString, change);
    MainWindowFixture w;
    auto& store = w.store;
    const auto first = store.addProject((QDir::tempPath() + QStringLiteral("/pierwszy")).toStdString(), std::string("Pierwszy"));
    // The ids are kept so that the middle session, "Dwa" at index 1, can be closed.
    std::vector<Uuid> sessions;
    for (const char* title : {"Jeden", "Dwa", "Trzy"})
        sessions.push_back(store.addSession(first.id, SessionKind::Shell, std::string(title)).id);
    const auto second = store.addProject((QDir::tempPath() + QStringLiteral("/drugi")).toStdString(), std::string("Drugi"));
    store.addSession(second.id, SessionKind::Shell, std::string("Obcy"));
    SessionList* list = w.window.sidebar()->sessions();
    w.window.resize(1100, 700);
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    // The starting list must be fully laid out before the change. Otherwise all the widgets would
    // be made in one go, in the right order, and the test would prove nothing.
    w.adapter.flush();
    list->flush();
    // Made with the list as it was: now the change.
    if (change == QStringLiteral("add")) {
        // Created after "Obcy" of the second project, yet it belongs above that project's header
        // in the column.
        store.addSession(first.id, SessionKind::Shell, std::string("Cztery"));
    } else if (change == QStringLiteral("project")) {
        const auto third = store.addProject((QDir::tempPath() + QStringLiteral("/trzeci")).toStdString(), std::string("Trzeci"));
        store.addSession(third.id, SessionKind::Shell, std::string("Nowa"));
        store.addSession(first.id, SessionKind::Shell, std::string("Cztery"));
    } else if (change == QStringLiteral("close")) {
        // Closing and adding together: one row leaves the middle and a newer one joins the same
        // project, still above the second project.
        store.closeSession(sessions[1]);
        store.addSession(first.id, SessionKind::Shell, std::string("Cztery"));
    } else if (change == QStringLiteral("close project")) {
        store.addSession(second.id, SessionKind::Shell, std::string("Druga obca"));
        store.closeProject(first.id);
    }
    w.adapter.flush();
    list->flush();
    // Lets the event loop run for a moment, so that work the widgets have put off is done before
    // the tree is read.
    QTest::qWait(20);

    // The tree lists the column's widgets as the column shows them, top to bottom.
    QCOMPARE(accessibleOrder(*list), shownOrder(*list));
    // Each header and row named as it reads; the tree in the store's order.
    QStringList expected;
    QStringList names;
    // Groups the sessions by project, because the store's list holds those of all projects. For
    // the first data row the result begins with "Pierwszy", "Jeden", "Dwa", "Trzy".
    for (const auto& project : store.projects()) {
        expected << QString::fromStdString(project.name);
        for (const auto& session : store.sessions())
            if (session.projectID == project.id)
                expected << QString::fromStdString(session.title);
    }
    // Only headers and rows are compared, so the footer's buttons are passed over. The text before
    // the first ", " is the title, which means the titles used in this test must not contain that
    // sequence themselves.
    for (QObject* object : accessibleOrder(*list)) {
        if (!qobject_cast<ProjectHeader*>(object) && !qobject_cast<SessionRow*>(object))
            continue;
        // A row's name is its title, then its state.
        names << QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name).section(QStringLiteral(", "), 0, 0);
    }
    QCOMPARE(names, expected);
    // Checks the whole window and not just the list, since a change in the list must not leave an
    // unnamed control anywhere.
    const QStringList anonymous = unnamedFocusable(QAccessible::queryAccessibleInterface(&w.window));
    QVERIFY2(anonymous.isEmpty(), qPrintable(QStringLiteral("unnamed: ") + anonymous.join(QStringLiteral(", "))));
}

void AccessibilityTest::projectHeaderIsNamed()
{
    Workspace w;
    ProjectHeader* header = w.window.sidebar()->sessions()->headerOf(w.store.projects().front().id);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(header);
    // The name as the project is called (not spelt in capitals), the folder as
    // its description, plain: no tool tip's markup.
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Projekt"));
    // The folder is the temporary path because Workspace adds its project there.
    QCOMPARE(face->text(QAccessible::Description), QDir::tempPath());
    QStringList children;
    // Hidden children are left out of the list, so the comparison below covers only what a screen
    // reader would offer.
    for (int i = 0; i < face->childCount(); ++i)
        if (QAccessibleInterface* child = face->child(i); !child->state().invisible)
            children << child->text(QAccessible::Name);
    // The order matters as much as the texts. The count reads "2 sesje" because Workspace adds two
    // sessions.
    QCOMPARE(children, (QStringList{QStringLiteral("Projekt"), QStringLiteral("2 sesje"),
                                    QStringLiteral("Nowa sesja w tym projekcie"),
                                    QStringLiteral("Projekt: nazwa, menedżer plików, zamknięcie")}));
    // Both menus take the keyboard.
    for (QToolButton* button : {header->newSessionButton(), header->projectButton()})
        QVERIFY(QAccessible::queryAccessibleInterface(button)->state().focusable);
}

void AccessibilityTest::tabStopsAreNamed_data()
{
    QTest::addColumn<QString>("window");
    for (const char* window : {"main", "settings", "extensions", "claude"})
        QTest::newRow(window) << QString::fromLatin1(window);
}

// Checks each window in two ways: along the Tab order, for the stops a keyboard user reaches, and
// through the accessible tree, which also holds items that are not widgets.
void AccessibilityTest::tabStopsAreNamed()
{
    QFETCH(QString, window);
    Workspace w;
    // Declared after the workspace, so the controllers and their windows go first and the themes
    // and preferences they were given outlive them.
    std::unique_ptr<SettingsWindowController> settings;
    std::unique_ptr<ExtensionsWindowController> extensions;
    std::unique_ptr<ClaudeWindowController> claude;
    QWidget* top = &w.window;
    // Combo boxes named for what they choose, not by the value they show.
    QList<std::pair<QWidget*, QString>> named;
    if (window == QStringLiteral("settings")) {
        settings = std::make_unique<SettingsWindowController>(w.themes, w.preferences, nullptr);
        settings->show();
        top = settings->window();
        named << std::pair<QWidget*, QString>{top->findChild<AppearanceTab*>()->familyPicker(),
                                              QStringLiteral("Krój czcionki terminala")};
    } else if (window == QStringLiteral("extensions")) {
        extensions = std::make_unique<ExtensionsWindowController>(w.themes.current(),
                                                                  [] { return TalvoCore::Support::Environment{}; });
        top = extensions->window();
        top->show();
    } else if (window == QStringLiteral("claude")) {
        claude = std::make_unique<ClaudeWindowController>(w.themes.current(), [] { return ClaudeRunner::Environment{}; },
                                                          w.preferences);
        claude->show(ClaudeTab::Czat);
        top = claude->window();
        ClaudeWindowView* view = claude->window();
        named << std::pair<QWidget*, QString>{view->chatView()->findChild<QComboBox*>(), QStringLiteral("Model czatu")};
        const auto writer = view->writerView()->findChildren<QComboBox*>();
        // Must hold before the loop below indexes three boxes.
        QCOMPARE(writer.size(), 3);
        // Names are matched by position, so this relies on findChildren() giving the boxes in the
        // order they were added to their parents: kind, tone, model.
        for (int i = 0; i < 3; ++i)
            named << std::pair<QWidget*, QString>{writer[i], QStringList{QStringLiteral("Rodzaj"), QStringLiteral("Ton"),
                                                                          QStringLiteral("Model")}[i]};
    }
    QVERIFY(QTest::qWaitForWindowExposed(top));
    QTest::qWait(30);
    // Every stop Tab lands on, once round the window.
    QStringList unnamed;
    QWidget* stop = top;
    // The focus chain is a ring, so the walk normally ends on coming back to the window. The limit
    // of 500 ends it even if the chain does not return there.
    for (int i = 0; i < 500; ++i) {
        stop = stop->nextInFocusChain();
        if (stop == top)
            break;
        // The chain also holds widgets that Tab passes over: hidden, disabled, without Tab focus
        // or belonging to another window. Only real stops need a name.
        if (stop->window() != top || !stop->isVisible() || !stop->isEnabled() || !(stop->focusPolicy() & Qt::TabFocus))
            continue;
        if (QAccessible::queryAccessibleInterface(stop)->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << QString::fromLatin1(stop->metaObject()->className()) + QLatin1Char('#') + stop->objectName();
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(QStringLiteral("unnamed stops: ") + unnamed.join(QStringLiteral(", "))));
    for (const auto& [widget, name] : named) {
        // The boxes come from searches by type that give null when nothing is found, so each is
        // checked before it is used.
        QVERIFY(widget);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        QCOMPARE(face->text(QAccessible::Name), name);
        // Still a combo box whose value is its item.
        QCOMPARE(face->role(), QAccessible::ComboBox);
        // Name and value must stay apart: giving the box a name must not replace the chosen item,
        // which a screen reader reads as the value.
        QCOMPARE(face->text(QAccessible::Value), static_cast<QComboBox*>(widget)->currentText());
    }
    // Catches what the Tab walk cannot see, such as focusable items inside a list, which are no
    // widgets and so are not in the focus chain.
    const QStringList anonymous = unnamedFocusable(QAccessible::queryAccessibleInterface(top));
    QVERIFY2(anonymous.isEmpty(), qPrintable(QStringLiteral("unnamed: ") + anonymous.join(QStringLiteral(", "))));
}

// Supplies main() with a QApplication, which widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
