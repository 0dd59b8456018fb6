// The command palette over an offscreen window: its sources in order with
// their ids, which menu commands it offers and with which key, the
// conversations read from a temporary Claude folder (open ones left out), the
// panel's keys, and a pick that runs only after the panel has closed.

#include "TalvoServices/AppearanceSource.h"
#include "TalvoServices/Commands.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoViews/Palette/CommandPalette.h"
#include "TalvoViews/Palette/PaletteList.h"
#include "TalvoViews/Palette/PaletteModel.h"
#include "TalvoViews/Palette/PalettePanel.h"
#include "TalvoSettings/SettingsStore.h"
#include "Support/AccessibleEvents.h"
#include "Support/ClaudeTranscripts.h"
#include "Support/FixedAppearance.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "Support/HookMessages.h"
#include "TalvoCore/Themes/BuiltinThemes.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"
#include "TalvoSettings/Preferences.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QAccessible>
#include <QTest>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::WorkspaceStore;

namespace {

// The setup that the palette tests share. Members are constructed in declaration order, so
// preferences, store and appearance must stay above themes and commands, which are built from
// them. The two menus cover the cases the palette has to tell apart: enabled, disabled, invisible,
// nested, and with or without a key.
struct CommandPaletteFixture {
    CommandPaletteFixture()
        : themes(preferences, &appearance)
        , commands(store, preferences, "/tmp/s.json", "/tmp/b.sock")
    {
        window.resize(900, 600);
        // The ampersand marks the mnemonic and is not part of the palette's text: the tests expect
        // the id "a-Plik/Nowa sesja" and the subtitle "Plik".
        QMenu* file = window.menuBar()->addMenu(QStringLiteral("&Plik"));
        newSession = file->addAction(QStringLiteral("Nowa sesja"));
        newSession->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
        QObject::connect(newSession, &QAction::triggered, [this] { ++newSessionRuns; });
        disabled = file->addAction(QStringLiteral("Zamknij panel"));
        disabled->setEnabled(false);
        hidden = file->addAction(QStringLiteral("Ukryty bliźniak"));
        hidden->setVisible(false);
        file->addSeparator();
        // A menu inside a menu. menuCommandsOffered checks that neither its title nor the action
        // in it becomes an item.
        QMenu* sub = file->addMenu(QStringLiteral("Motyw"));
        sub->addAction(QStringLiteral("Głęboko"));
        QMenu* view = window.menuBar()->addMenu(QStringLiteral("Widok"));
        overridden = view->addAction(QStringLiteral("Claude"));
        overridden->setShortcut(QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_L));
        commands.targets().setWindow(&window);
    }

    /// Shows the window with a focused field standing for a pane's terminal; nullptr when not exposed.
    QLineEdit* showWithTerminal()
    {
        auto* terminal = new QLineEdit(&window);
        window.setCentralWidget(terminal);
        window.show();
        // The wait gives up after a timeout. Callers check the returned pointer, because focus
        // checks mean nothing on a window that was not exposed.
        if (!QTest::qWaitForWindowExposed(&window))
            return nullptr;
        terminal->setFocus();
        return terminal;
    }

    // Sets the transcript root before show, so that this opening reads conversations under the
    // test's own folder. The returned panel belongs to this opening; a later show makes another
    // one, so tests that reopen must take the pointer again.
    PalettePanel* open(CommandPalette& palette, const QString& root)
    {
        palette.transcriptRoot = root.toStdString();
        palette.show(&window, store, commands.conversations(), themes);
        return palette.panel();
    }

    Preferences preferences;
    WorkspaceStore store;
    FixedAppearance appearance{true};
    ThemeManager themes;
    Commands commands;
    QMainWindow window;
    // The menus own these actions, and the window owns the menus; the pointers are valid as long
    // as the fixture's window.
    QAction* newSession = nullptr;
    QAction* disabled = nullptr;
    QAction* hidden = nullptr;
    QAction* overridden = nullptr;
    int newSessionRuns = 0;
};

// Keeps the order of the items, so one comparison of lists checks content, order and the absence
// of extras.
QStringList commandPaletteIds(const std::vector<PaletteItem>& items)
{
    QStringList ids;
    for (const auto& item : items)
        ids << item.id;
    return ids;
}

// Returns the first item with this id, or nullptr. The pointer leads into the caller's vector and
// must not be used after that vector is replaced or destroyed.
const PaletteItem* commandPaletteFind(const std::vector<PaletteItem>& items, const QString& id)
{
    for (const auto& item : items)
        if (item.id == id)
            return &item;
    return nullptr;
}

} // namespace

// Qt Test runs the private slots as tests, apart from init, cleanup and the _data slot. It calls
// init before and cleanup after each one, and for the data-driven test once per row. The fixture
// is a local of each test that needs it, so no window or store is carried from one test to the
// next.
class CommandPaletteTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sourcesInOrder();
    void menuCommandsOffered();
    void conversationsOfTheActiveFolder();
    void panelKeys();
    void highlightedRowIsAnnounced();
    void rowsSayTheirKindAndShortcut_data();
    void rowsSayTheirKindAndShortcut();
    void typingAnnouncesTheTopRow();
    void returnOnAnEmptyListDoesNothing();
    void pickRunsAfterClose();
    void placement();
    void opensInsideTheShownWindowWithoutAGrab();
    void clickOutsideOrFocusElsewhereCloses();
    void searchFieldWritesInTheThemeTextColour();

private:
    // Held by pointer so that init can replace it: the assignment deletes the previous test's
    // folder with its contents. The last one goes with the test object.
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_root;
};

// Runs before the test body, so both redirections are in place when the fixture's preferences and
// store are constructed. Settings and home then lie inside the temporary folder.
void CommandPaletteTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
    TalvoCore::Support::setHomeFolder(m_folder->filePath(QStringLiteral("home")).toStdString());
    m_root = m_folder->filePath(QStringLiteral("home/.claude/projects"));
}

// The test's locals, fixture included, are already destroyed here, so the two overrides are
// dropped when none of those objects is left.
void CommandPaletteTest::cleanup()
{
    TalvoCore::Support::setHomeFolder(std::nullopt);
    SettingsStore::useFile(QString());
}

// Calls items() directly, without a panel. The expected order is sessions, then menu commands,
// then themes; conversations are not part of this list, since they are added to an open panel's
// model later.
void CommandPaletteTest::sourcesInOrder()
{
    CommandPaletteFixture f;
    const auto project = f.store.addProject("/home/u/sklep", std::string("sklep"));
    const auto claude = f.store.addSession(project.id, SessionKind::Claude);
    const auto shell = f.store.addSession(project.id, SessionKind::Shell);
    const auto orphanProject = f.store.addProject("/home/u/inne", std::string("inne"));
    // A session of a second project: it must be listed too, so the session source is not limited
    // to one project.
    const auto file = f.store.addSession(orphanProject.id, SessionKind::Shell);

    const auto items = CommandPalette::items(f.store, f.window.menuBar(), f.themes);
    const QStringList ids = commandPaletteIds(items);
    QStringList expected{QStringLiteral("s-") + QString::fromStdString(claude.id.text()),
                         QStringLiteral("s-") + QString::fromStdString(shell.id.text()),
                         QStringLiteral("s-") + QString::fromStdString(file.id.text()),
                         QStringLiteral("a-Plik/Nowa sesja"), QStringLiteral("a-Widok/Claude")};
    for (const auto& theme : TalvoCore::Themes::BuiltinThemes::all())
        expected << QStringLiteral("t-") + QString::fromStdString(theme.id);
    QCOMPARE(ids, expected);
    // Cuts off the two characters "s-" and checks that the rest of the id has no lower-case
    // letter.
    QVERIFY(ids[0].mid(2) == ids[0].mid(2).toUpper());

    // A Claude session has a third part after the project, so only the beginning is compared. The
    // shell's subtitle below ends with the project.
    QVERIFY(items[0].subtitle.startsWith(QStringLiteral("Claude · sklep · ")));
    QCOMPARE(items[1].subtitle, QStringLiteral("Terminal · sklep"));
    QCOMPARE(items[1].kind, PaletteItem::Kind::Session);
    const auto& firstTheme = TalvoCore::Themes::BuiltinThemes::all().front();
    const PaletteItem* theme = commandPaletteFind(items, QStringLiteral("t-") + QString::fromStdString(firstTheme.id));
    QCOMPARE(theme->title, QStringLiteral("Motyw: ") + QString::fromStdString(firstTheme.name));
    QCOMPARE(theme->subtitle, firstTheme.isDark ? QStringLiteral("ciemny") : QStringLiteral("jasny"));

    // A session item focuses its session; a theme item chooses its theme.
    items[0].run();
    // Two more sessions were added after this one, so running the item has to select it
    // explicitly. The expected id is wrapped in an optional to give both sides of the comparison
    // the same type.
    QCOMPARE(f.store.focusedSessionID(), std::optional<Uuid>(claude.id));
    const auto& last = TalvoCore::Themes::BuiltinThemes::all().back();
    commandPaletteFind(items, QStringLiteral("t-") + QString::fromStdString(last.id))->run();
    QCOMPARE(f.themes.current().id, last.id);
}

void CommandPaletteTest::menuCommandsOffered()
{
    CommandPaletteFixture f;
    auto items = CommandPalette::items(f.store, f.window.menuBar(), f.themes);
    const PaletteItem* newSession = commandPaletteFind(items, QStringLiteral("a-Plik/Nowa sesja"));
    QVERIFY(newSession);
    QCOMPARE(newSession->subtitle, QStringLiteral("Plik"));
    // Compared in the platform's native spelling, which differs between systems, so the expected
    // text is derived from the same key sequence instead of being written out.
    QCOMPARE(newSession->shortcut, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T).toString(QKeySequence::NativeText));
    QVERIFY(!commandPaletteFind(items, QStringLiteral("a-Plik/Zamknij panel")));
    QVERIFY(!commandPaletteFind(items, QStringLiteral("a-Plik/Ukryty bliźniak")));
    // Neither the submenu itself nor, under the submenu's title, the action inside it is offered.
    QVERIFY(!commandPaletteFind(items, QStringLiteral("a-Plik/Motyw")));
    QVERIFY(!commandPaletteFind(items, QStringLiteral("a-Motyw/Głęboko")));
    // Calling the item directly triggers the action at once. The delay until the panel has closed
    // belongs to the panel's pick, which pickRunsAfterClose covers.
    newSession->run();
    QCOMPARE(f.newSessionRuns, 1);

    // The live key sequence: a changed shortcut shows, a removed one shows no cap.
    f.overridden->setShortcut(QKeySequence(Qt::Key_F7));
    f.newSession->setShortcut(QKeySequence());
    f.disabled->setEnabled(true);
    // The items are a snapshot, so the list is built again to see the changes. The assignment
    // replaces the vector's contents, and the newSession pointer found above must not be used from
    // here on.
    items = CommandPalette::items(f.store, f.window.menuBar(), f.themes);
    QCOMPARE(commandPaletteFind(items, QStringLiteral("a-Widok/Claude"))->shortcut, QStringLiteral("F7"));
    QCOMPARE(commandPaletteFind(items, QStringLiteral("a-Plik/Nowa sesja"))->shortcut, QString());
    QVERIFY(commandPaletteFind(items, QStringLiteral("a-Plik/Zamknij panel")));
}

// Writes five conversations and expects two. The other three carry the higher numbers 3000 to
// 5000, and each has its own reason to be left out: open in a session, a print-mode prompt, or
// another folder.
void CommandPaletteTest::conversationsOfTheActiveFolder()
{
    using namespace ClaudeTranscripts;
    CommandPaletteFixture f;
    const QString folder = QStringLiteral("/home/u/mój projekt");
    write(m_root, folder, QStringLiteral("older"), {prompt("stary cennik", folder), aiTitle("Stary cennik")}, 1000);
    write(m_root, folder, QStringLiteral("newer"), {prompt("nowy cennik", folder), aiTitle("Nowy cennik")}, 2000);
    write(m_root, folder, QStringLiteral("opened"), {prompt("otwarta", folder), aiTitle("Otwarta rozmowa")}, 3000);
    write(m_root, folder, QStringLiteral("printmode"), {printModePrompt("policz", folder)}, 4000);
    write(m_root, QStringLiteral("/home/u/inny"), QStringLiteral("elsewhere"),
          {prompt("gdzie indziej", "/home/u/inny"), aiTitle("Inny folder")}, 5000);

    // The session that holds "opened" sits in a different project from the one being shown, so
    // open conversations must be recognised across the whole store and not just in the active
    // project.
    const auto other = f.store.addProject("/home/u/inny", std::string("inny"));
    const auto holder = f.store.addSession(other.id, SessionKind::Claude);
    // The hook message is what ties the conversation "opened" to this session.
    f.store.handle(hookMessage(holder.id, "SessionStart", "opened"));
    const auto project = f.store.addProject(folder.toStdString(), std::string("mój projekt"));
    f.store.activateProject(project.id);

    // Declared after the fixture, here and in the other tests, so it is destroyed first, while the
    // store, themes and window handed to show still exist.
    CommandPalette palette;
    PaletteModel* model = f.open(palette, m_root)->model();
    // The number of items present at opening is also the index of the first conversation, because
    // conversations are appended: with 10 items, "newer" lands at 10 and "older" at 11.
    const auto before = model->items().size();
    // Typed before the conversations arrive: they are ranked into the list.
    QTest::keyClicks(palette.panel()->searchField(), QStringLiteral("cennik"));
    palette.waitForBackgroundWork();
    // Waiting for the background work is followed by a retrying check, which keeps the event loop
    // running until the result has reached the model.
    QTRY_COMPARE(model->items().size(), before + 2);
    QCOMPARE(model->items()[before].id, QStringLiteral("resume-newer"));
    QCOMPARE(model->items()[before].subtitle, QStringLiteral("Wznów rozmowę · mój projekt"));
    QCOMPARE(model->items()[before + 1].id, QStringLiteral("resume-older"));
    // Both titles match "cennik", and the newer one comes first. The query typed earlier must
    // survive the arrival of new items.
    QCOMPARE(model->filteredItem(0).id, QStringLiteral("resume-newer"));
    QCOMPARE(model->query(), QStringLiteral("cennik"));

    // Picking one resumes it in a new session of the active project.
    model->items()[before].run();
    // The project had no session before the pick, so the single one found here was made by it, and
    // it takes the conversation's title.
    const auto sessions = f.store.sessionsIn(project.id);
    QCOMPARE(sessions.size(), std::size_t(1));
    QCOMPARE(sessions[0].title, std::string("Nowy cennik"));
}

void CommandPaletteTest::highlightedRowIsAnnounced()
{
    CommandPaletteFixture f;
    CommandPalette palette;
    PalettePanel* panel = f.open(palette, m_root);
    // Created after the panel has opened, so that the events of opening are not in the record.
    AccessibleEvents recorded;
    QVERIFY(recorded.active());
    QTest::keyClick(panel->searchField(), Qt::Key_Down);
    QTest::keyClick(panel->searchField(), Qt::Key_Down);
    // The keyboard stays in the field; the row is announced as the list's focused child.
    QCOMPARE(panel->window()->focusWidget(), panel->searchField());
    // The number in brackets is the row. The highlight starts on row 0, so two presses of Down
    // announce rows 1 and 2.
    QCOMPARE(recorded.ofType({"Focus"}).filter(QStringLiteral("QListView")),
             (QStringList{"Focus QListView[1]", "Focus QListView[2]"}));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(panel->list());
    QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Wyniki"));
    QCOMPARE(list->child(2)->text(QAccessible::Name), panel->model()->filteredItem(2).title);
    // What the row's symbol, subtitle and key cap show, as words.
    QCOMPARE(list->child(2)->text(QAccessible::Description),
             PaletteListModel::spokenDetails(panel->model()->filteredItem(2)));
    // The comparison above would also hold if both texts were empty; this line rules that out.
    QVERIFY(!list->child(2)->text(QAccessible::Description).isEmpty());
    QCOMPARE(panel->list()->currentIndex().row(), 2);
}

// The kind travels as an int and is cast back in the test, so the enum itself need not be a column
// type.
void CommandPaletteTest::rowsSayTheirKindAndShortcut_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<QString>("spoken");
    // The kind's word comes first, and each " · " of the subtitle becomes a comma. The colons
    // inside the state stay as they are.
    QTest::newRow("a session: its project and state")
        << int(PaletteItem::Kind::Session) << "Claude · sklep · czeka: Pytanie: Który kolor?" << ""
        << "sesja, Claude, sklep, czeka: Pytanie: Który kolor?";
    QTest::newRow("a menu command: its menu and its keys")
        << int(PaletteItem::Kind::Action) << "Plik" << "Ctrl+Shift+T" << "polecenie, Plik, skrót Ctrl+Shift+T";
    // An empty shortcut adds nothing: no trailing comma and no "skrót".
    QTest::newRow("a command without keys") << int(PaletteItem::Kind::Action) << "Widok" << "" << "polecenie, Widok";
    QTest::newRow("a theme") << int(PaletteItem::Kind::Theme) << "ciemny" << "" << "motyw, ciemny";
    QTest::newRow("a conversation to resume")
        << int(PaletteItem::Kind::Resume) << "Wznów rozmowę · sklep" << "" << "rozmowa do wznowienia, Wznów rozmowę, sklep";
}

void CommandPaletteTest::rowsSayTheirKindAndShortcut()
{
    QFETCH(int, kind);
    QFETCH(QString, subtitle);
    QFETCH(QString, shortcut);
    QFETCH(QString, spoken);
    PaletteItem item;
    item.kind = PaletteItem::Kind(kind);
    // The title is set but must not appear in the spoken details, since a reader already gets it
    // as the row's name.
    item.title = QStringLiteral("Tytuł");
    item.subtitle = subtitle;
    item.shortcut = shortcut;
    QCOMPARE(PaletteListModel::spokenDetails(item), spoken);
}

// Each keystroke in the field changes what the top row is, and Enter picks
// that row: a reader hears it after every keystroke, also when the highlight
// stays on the top row (the row's number is the same, its content is not).
void CommandPaletteTest::typingAnnouncesTheTopRow()
{
    CommandPaletteFixture f;
    CommandPalette palette;
    PalettePanel* panel = f.open(palette, m_root);
    AccessibleEvents recorded;
    QVERIFY(recorded.active());
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(panel->searchField());
    QCOMPARE(field->role(), QAccessible::EditableText);
    QCOMPARE(field->text(QAccessible::Name), QStringLiteral("Szukaj"));
    // The placeholder stays what it says more.
    QCOMPARE(field->text(QAccessible::Description), panel->searchField()->placeholderText());

    PaletteModel* model = panel->model();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(panel->list());
    // Keeps just the focus events of the list, so that events of the search field do not disturb
    // the counts.
    const auto announced = [&] {
        QStringList rows;
        for (const QString& event : recorded.ofType({"Focus"}).filter(QStringLiteral("QListView")))
            rows << event;
        return rows;
    };
    QStringList tops;
    // One letter at a time, with the record emptied before each. The exact comparison then demands
    // one announcement per keystroke, neither none nor two, although the highlighted row stays
    // number 0.
    for (const QString& key : {QStringLiteral("n"), QStringLiteral("o"), QStringLiteral("w")}) {
        recorded.events.clear();
        QTest::keyClicks(panel->searchField(), key);
        QCOMPARE(model->selection(), 0);
        QCOMPARE(announced(), QStringList{"Focus QListView[0]"});
        QCOMPARE(list->child(0)->text(QAccessible::Name), model->filteredItem(0).title);
        tops << model->filteredItem(0).title;
    }
    QCOMPARE(tops.last(), QStringLiteral("Nowa sesja"));
    // Back to the whole list, then an arrow: each announced once.
    recorded.events.clear();
    // Selecting all first makes the deletion a single edit, so one announcement is expected. Three
    // separate Backspaces would change the query three times.
    panel->searchField()->selectAll();
    QTest::keyClick(panel->searchField(), Qt::Key_Backspace);
    QCOMPARE(model->query(), QString());
    QCOMPARE(announced(), QStringList{"Focus QListView[0]"});
    recorded.events.clear();
    QTest::keyClick(panel->searchField(), Qt::Key_Down);
    QCOMPARE(announced(), QStringList{"Focus QListView[1]"});
}

void CommandPaletteTest::panelKeys()
{
    CommandPaletteFixture f;
    CommandPalette palette;
    PalettePanel* panel = f.open(palette, m_root);
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->size(), QSize(600, 380));
    QLineEdit* field = panel->searchField();
    PaletteModel* model = panel->model();

    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Down);
    QCOMPARE(model->selection(), 2);
    QTest::keyClick(field, Qt::Key_Up);
    QCOMPARE(model->selection(), 1);
    QCOMPARE(field->cursorPosition(), 0); // the keys do not move the caret

    QTest::keyClicks(field, QStringLiteral("nowa"));
    QCOMPARE(model->query(), QStringLiteral("nowa"));
    QCOMPARE(model->selection(), 0);
    QCOMPARE(model->filteredItem(0).id, QStringLiteral("a-Plik/Nowa sesja"));
    // More presses than the short filtered list needs: the highlight must stop on the last row and
    // not wrap round to the first.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(field, Qt::Key_Down);
    QCOMPARE(model->selection(), model->filteredCount() - 1);

    QTest::keyClick(field, Qt::Key_Escape);
    // The closed panel is still asked for its state, here and in other tests, so closing has to
    // hide it and must not delete it on the spot.
    QVERIFY(!panel->isVisible());
    QCOMPARE(f.newSessionRuns, 0);

    // Opening again gives a fresh panel with an empty query.
    palette.show(&f.window, f.store, f.commands.conversations(), f.themes);
    QVERIFY(palette.panel() != panel);
    QCOMPARE(palette.panel()->model()->query(), QString());
    QVERIFY(palette.panel()->searchField()->text().isEmpty());
}

void CommandPaletteTest::returnOnAnEmptyListDoesNothing()
{
    CommandPaletteFixture f;
    CommandPalette palette;
    PalettePanel* panel = f.open(palette, m_root);
    QTest::keyClicks(panel->searchField(), QStringLiteral("qqqzzz"));
    QCOMPARE(panel->model()->filteredCount(), 0);
    // The label starts hidden from view while rows match, so this asks for its own visibility
    // relative to the panel.
    QVERIFY(panel->emptyLabel()->isVisibleTo(panel));
    QCOMPARE(panel->emptyLabel()->text(), QStringLiteral("Nic nie pasuje"));
    // The spy starts after the typing, so it counts what Return alone causes.
    QSignalSpy picks(panel, &PalettePanel::picked);
    QTest::keyClick(panel->searchField(), Qt::Key_Return);
    QVERIFY(panel->isVisible());
    QCOMPARE(picks.count(), 0);
}

void CommandPaletteTest::pickRunsAfterClose()
{
    CommandPaletteFixture f;
    CommandPalette palette;
    PalettePanel* panel = f.open(palette, m_root);
    // Starts as true, so the check below fails if the action's handler never runs.
    bool panelVisibleWhenRun = true;
    // Captures the panel variable by reference, so after the reopening below it looks at the
    // second panel. The fixture's counter was connected earlier and both handlers run in one
    // signal, so the flag is set by the time the count is seen to be 1.
    QObject::connect(f.newSession, &QAction::triggered, [&] { panelVisibleWhenRun = panel->isVisible(); });
    QTest::keyClicks(panel->searchField(), QStringLiteral("nowa ses"));
    QTest::keyClick(panel->searchField(), Qt::Key_Return);
    QVERIFY(!panel->isVisible());
    QCOMPARE(f.newSessionRuns, 0); // not yet: on the next turn
    QTRY_COMPARE(f.newSessionRuns, 1);
    QVERIFY(!panelVisibleWhenRun);

    // One click on a row picks it at once.
    panel = f.open(palette, m_root);
    QTest::keyClicks(panel->searchField(), QStringLiteral("nowa ses"));
    QListView* list = panel->list();
    // The rectangle is in the viewport's coordinates, so the click has to go to the viewport and
    // not to the list widget.
    const QRect row = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QVERIFY(!panel->isVisible());
    QTRY_COMPARE(f.newSessionRuns, 2);
}

void CommandPaletteTest::searchFieldWritesInTheThemeTextColour()
{
    // A dark theme under a light application palette: the field must take the panel's colours.
    const auto& theme = TalvoCore::Themes::BuiltinThemes::tokyoNight();
    PalettePanel panel(new PaletteModel, theme);
    panel.show();
    QCOMPARE(panel.searchField()->palette().color(QPalette::Text), ThemePalette::color(theme.ui.text));
    QCOMPARE(panel.searchField()->palette().color(QPalette::Base), ThemePalette::color(theme.ui.sidebar));
    // Wide letters with many strokes give the grabbed image enough pixels in the text colour. The
    // checks above cover the palette's values; the image shows what is really painted.
    QTest::keyClicks(panel.searchField(), QStringLiteral("WWWWWWWW"));
    const QImage image = panel.searchField()->grab().toImage();
    int brightest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            brightest = std::max(brightest, qGray(image.pixel(x, y)));
    // Grey values run from 0 to 255. Dark letters on the dark field would leave the maximum low,
    // and the message prints the value that was reached.
    QVERIFY2(brightest > 150, qPrintable(QString::number(brightest)));
}

void CommandPaletteTest::placement()
{
    QMainWindow window;
    window.setGeometry(100, 200, 900, 600);
    // The panel is 600 wide, so 300 is half of it. Without a frame the centre is (100 + 999) / 2 =
    // 549, which gives x = 249, and y = 200 + 70 = 270.
    const QPoint at = PalettePanel::placement(&window, QRect(0, 0, 1920, 1080));
    QCOMPARE(at.x(), window.frameGeometry().center().x() - 300);
    QCOMPARE(at.y(), window.frameGeometry().top() + 70);
    // With no window the panel is centred on the screen: 960 - 300 = 660 and 540 - 190 = 350. This
    // is half the width, not QRect::center(), which would give 959 because the last column is
    // 1919.
    QCOMPARE(PalettePanel::placement(nullptr, QRect(0, 0, 1920, 1080)), QPoint(960 - 300, 540 - 190));
}

void CommandPaletteTest::opensInsideTheShownWindowWithoutAGrab()
{
    // A separate popup needs a keyboard grab that a Wayland compositor may
    // refuse: over a shown window the panel is drawn inside it.
    CommandPaletteFixture f;
    CommandPalette palette;
    QLineEdit* terminal = f.showWithTerminal();
    QVERIFY(terminal);
    PalettePanel* panel = f.open(palette, m_root);
    QVERIFY(panel->isOverlay());
    QVERIFY(!panel->isWindow());
    QCOMPARE(panel->parentWidget(), &f.window);
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->size(), QSize(600, 380));
    QCOMPARE(QApplication::focusWidget(), panel->searchField());
    // Centred, 70 below the frame's top edge (the client area's, offscreen).
    const QRect frame = f.window.frameGeometry();
    const QRect client = f.window.geometry();
    // An overlay's position is relative to the window, so the client area's origin is subtracted
    // from the frame-based point. The maximum keeps the panel from starting above the client area
    // when the title bar is taller than 70.
    QCOMPARE(panel->pos(), QPoint(frame.center().x() - 300 - client.x(), std::max(0, frame.top() + 70 - client.top())));

    // Drawn over the window's contents: the panel's colour at its place.
    const auto& theme = f.themes.current();
    // Grabbing the window paints it with its child widgets; a separate popup would not appear in
    // this image.
    const QImage shot = f.window.grab().toImage();
    // The point lies 150 below the centre of a panel 380 high, about 40 above its lower edge,
    // where its background is expected. The corner pixel below belongs to the border.
    QCOMPARE(shot.pixelColor(panel->geometry().center() + QPoint(0, 150)), ThemePalette::color(theme.ui.sidebar));
    QCOMPARE(shot.pixelColor(panel->geometry().topLeft()), ThemePalette::color(theme.ui.line));

    // It follows the window's size, and stays inside a window too small for it.
    f.window.resize(1300, 700);
    QTRY_COMPARE(panel->pos().x(), f.window.frameGeometry().center().x() - 300 - f.window.geometry().x());
    // At a width of 1300 the centre is 649 and x becomes 349, while at 900 it was 149. The bound
    // therefore fails if the panel has stayed where it was.
    QVERIFY(panel->pos().x() > 300);
    // The panel just fits, 600 by 380 in 640 by 400. The usual 70 from the top would put its lower
    // edge at 450, so it has to move up to 20 or less.
    f.window.resize(640, 400);
    QTRY_VERIFY(f.window.rect().contains(panel->geometry()));

    // Typing and Esc act in the panel; the terminal gets its focus back.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("nowa"));
    QCOMPARE(panel->model()->query(), QStringLiteral("nowa"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!panel->isVisible());
    QCOMPARE(QApplication::focusWidget(), terminal);
    QVERIFY(terminal->text().isEmpty());
}

void CommandPaletteTest::clickOutsideOrFocusElsewhereCloses()
{
    CommandPaletteFixture f;
    CommandPalette palette;
    QLineEdit* terminal = f.showWithTerminal();
    QVERIFY(terminal);

    // A click on the panel's own list keeps it (it picks); one outside closes it.
    PalettePanel* panel = f.open(palette, m_root);
    QTest::mouseClick(panel->searchField(), Qt::LeftButton);
    QVERIFY(panel->isVisible());
    // Five pixels from the right end of the menu bar, past the menu titles, so the click lands
    // outside the panel without opening a menu.
    QTest::mouseClick(f.window.menuBar(), Qt::LeftButton, {}, QPoint(f.window.menuBar()->width() - 5, 5));
    QVERIFY(!panel->isVisible());
    QCOMPARE(QApplication::focusWidget(), terminal);

    // A pick closes it first, and what it runs finds the terminal focused.
    panel = f.open(palette, m_root);
    // Null until the action runs, so the comparison with the terminal cannot pass by accident.
    QWidget* focusWhenRun = nullptr;
    QObject::connect(f.newSession, &QAction::triggered, [&] { focusWhenRun = QApplication::focusWidget(); });
    QTest::keyClicks(panel->searchField(), QStringLiteral("nowa ses"));
    QTest::keyClick(panel->searchField(), Qt::Key_Return);
    QVERIFY(!panel->isVisible());
    QTRY_COMPARE(f.newSessionRuns, 1);
    QCOMPARE(focusWhenRun, terminal);

    // Another window of the program taking the focus closes it too.
    panel = f.open(palette, m_root);
    QVERIFY(panel->isVisible());
    // Has no parent and is therefore a window of its own, not a child of the fixture's window.
    QLineEdit other;
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    other.activateWindow();
    other.setFocus();
    // The change of active window arrives through the event loop, so the check retries.
    QTRY_VERIFY(!panel->isVisible());
}

// Supplies main with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(CommandPaletteTest)
#include "CommandPaletteTest.moc"
