// The empty state of the pane area: its two cases, what its buttons and
// Return start, the keys they name, an active project that is gone, and a
// broken theme colour.

#include "TalvoServices/Commands.h"
#include "TalvoServices/Shortcuts.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoViews/Panes/EmptyStateView.h"
#include "TalvoSettings/SettingsStore.h"
#include "Support/FixedAppearance.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "TalvoSettings/Preferences.h"

#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::WorkspaceStore;

namespace {

// Renders the widget into an image and returns at the first pixel that equals the colour exactly.
// Blended pixels at the edges of letters don't match, so text counts as found only where a glyph
// covers a whole pixel. An image without pixels gives false.
bool emptyStateShowsColour(QWidget* widget, const QColor& colour)
{
    const QImage image = widget->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}

} // namespace

class EmptyStateViewTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before and cleanup after each test slot below, also when the test fails,
    // so no test starts with the settings or home folder of the one before.
    void init();
    void cleanup();
    void emptyStateWithoutProject();
    void emptyStateOfAProject();
    void goneActiveProjectShowsTheNoProjectCase();
    void buttonsNameTheUsersShortcuts();
    void badTextColourPaintsTheTitleMagenta();

private:
    // Built once with the test object, before the first init has chosen a settings file, and then
    // handed to the themes, commands and shortcuts of the tests in turn.
    Preferences m_preferences;
    std::unique_ptr<QTemporaryDir> m_folder;
};

void EmptyStateViewTest::init()
{
    // The new directory is made before the assignment deletes the previous test's. Settings and
    // home both point inside it, which keeps the user's own files out of the tests.
    m_folder = std::make_unique<QTemporaryDir>();
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
    TalvoCore::Support::setHomeFolder(m_folder->filePath(QStringLiteral("home")).toStdString());
}

void EmptyStateViewTest::cleanup()
{
    // The directory itself outlives this call: it goes at the next init or with the test object.
    // The two overrides are therefore dropped while their paths still exist.
    TalvoCore::Support::setHomeFolder(std::nullopt);
    SettingsStore::useFile(QString());
}

void EmptyStateViewTest::emptyStateWithoutProject()
{
    // The locals are declared in the order they depend on each other. They are destroyed in
    // reverse, so the view goes before the commands, themes and adapter it was given, and the
    // store goes last.
    WorkspaceStore store;
    StoreAdapter adapter(store);
    FixedAppearance appearance{true};
    ThemeManager themes(m_preferences, &appearance);
    Commands commands(store, m_preferences, "/tmp/s.json", "/tmp/b.sock");
    EmptyStateView view(adapter, themes, &commands.sessions());
    QVERIFY(!view.isProjectCase());
    QCOMPARE(view.titleLabel()->text(), QStringLiteral("Talvomat"));
    QCOMPARE(view.lineLabel()->text(), QStringLiteral("Sesje startują z Twoją pełną pamięcią Claude."));
    QVERIFY(view.firstButton()->text().startsWith(QStringLiteral("Nowa sesja Claude  ")));
    QVERIFY(view.secondButton()->text().startsWith(QStringLiteral("Otwórz folder…  ")));
    QVERIFY(view.firstButton()->isDefault());
    view.show();
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    // Focus and key both go to the view itself, not to a button. A session in the store afterwards
    // therefore shows that Return on the view does what its default first button does.
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Return);
    QCOMPARE(store.sessions().size(), 1u);
    QCOMPARE(store.sessions()[0].kind, SessionKind::Claude);
}

void EmptyStateViewTest::emptyStateOfAProject()
{
    WorkspaceStore store;
    StoreAdapter adapter(store);
    FixedAppearance appearance{true};
    ThemeManager themes(m_preferences, &appearance);
    Commands commands(store, m_preferences, "/tmp/s.json", "/tmp/b.sock");
    const Uuid project = store.addProject("/tmp", std::string("Mój projekt")).id;
    // A second project makes the choice matter: the title has to be that of the project activated
    // on the next line, not that of the one added last.
    store.addProject("/usr");
    store.activateProject(project);
    EmptyStateView view(adapter, themes, &commands.sessions());
    QVERIFY(view.isProjectCase());
    QCOMPARE(view.titleLabel()->text(), QStringLiteral("Mój projekt"));
    QCOMPARE(view.lineLabel()->text(), QStringLiteral("Brak otwartych sesji w tym projekcie."));
    QVERIFY(view.secondButton()->text().startsWith(QStringLiteral("Terminal  ")));
    QVERIFY(!view.firstButton()->isDefault());
    view.show();
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Return);
    // This case has no default button, so Return must start nothing. The clicks below then add
    // exactly one session each, in the active project: the shell at index 0, the Claude session at
    // index 1.
    QCOMPARE(store.sessions().size(), 0u);
    view.secondButton()->click();
    QCOMPARE(store.sessionsIn(project).size(), 1u);
    QCOMPARE(store.sessionsIn(project)[0].kind, SessionKind::Shell);
    view.firstButton()->click();
    QCOMPARE(store.sessionsIn(project).size(), 2u);
    QCOMPARE(store.sessionsIn(project)[1].kind, SessionKind::Claude);
}

void EmptyStateViewTest::goneActiveProjectShowsTheNoProjectCase()
{
    // A saved workspace whose active project is no longer among its projects.
    WorkspaceStore saved;
    const Uuid kept = saved.addProject("/tmp", std::string("Zostaje")).id;
    auto snapshot = saved.snapshot();
    // A fresh random id matches no project, so the snapshot now names an active project that it
    // does not contain. Both restores below start from this state.
    snapshot.activeProjectID = Uuid::random();

    WorkspaceStore store;
    StoreAdapter adapter(store);
    FixedAppearance appearance{true};
    ThemeManager themes(m_preferences, &appearance);
    Commands commands(store, m_preferences, "/tmp/s.json", "/tmp/b.sock");
    // A copy, because the unchanged snapshot, with its one project, is restored into a second
    // store further down. Without projects there is nothing to fall back on, and the view must
    // greet.
    auto lonely = snapshot;
    lonely.projects.clear();
    store.restore(lonely);
    EmptyStateView view(adapter, themes, &commands.sessions());
    QVERIFY(!view.isProjectCase());
    QCOMPARE(view.titleLabel()->text(), QStringLiteral("Talvomat"));
    QVERIFY(view.secondButton()->text().startsWith(QStringLiteral("Otwórz folder…  ")));

    // With projects left, the workspace opens on one that exists.
    WorkspaceStore other;
    StoreAdapter otherAdapter(other);
    other.restore(snapshot);
    EmptyStateView otherView(otherAdapter, themes, nullptr);
    QVERIFY(otherView.isProjectCase());
    QCOMPARE(otherView.titleLabel()->text(), QStringLiteral("Zostaje"));
    QCOMPARE(other.activeProjectID(), std::optional<Uuid>(kept));

    // The shown project closed under the view: the greeting, and its first
    // button starts a session without a project.
    const Uuid project = store.addProject("/usr", std::string("Chwilowy")).id;
    store.activateProject(project);
    // The flush hands on the store's changes now instead of at some later turn of the event loop.
    // QTRY_VERIFY then keeps the loop running until the view has followed.
    adapter.flush();
    QTRY_VERIFY(view.isProjectCase());
    QCOMPARE(view.titleLabel()->text(), QStringLiteral("Chwilowy"));
    store.closeProject(project);
    adapter.flush();
    QTRY_VERIFY(!view.isProjectCase());
    QCOMPARE(view.titleLabel()->text(), QStringLiteral("Talvomat"));
    QVERIFY(view.firstButton()->isDefault());
    view.firstButton()->click();
    QCOMPARE(store.sessions().size(), 1u);
    QCOMPARE(store.sessions()[0].kind, SessionKind::Claude);
    // The closed project must not linger as the target: a view that still held its id would start
    // the session in a project that is gone.
    QVERIFY(store.sessions()[0].projectID != project);
}

void EmptyStateViewTest::buttonsNameTheUsersShortcuts()
{
    WorkspaceStore empty;
    StoreAdapter emptyAdapter(empty);
    WorkspaceStore store;
    store.addProject("/tmp", std::string("Projekt"));
    StoreAdapter adapter(store);
    FixedAppearance appearance{true};
    ThemeManager themes(m_preferences, &appearance);
    EmptyStateView greeting(emptyAdapter, themes, nullptr);
    EmptyStateView ofProject(adapter, themes, nullptr);
    QVERIFY(ofProject.isProjectCase());
    // Expected labels go through the same display function as the buttons, so the test doesn't
    // depend on how modifier keys are spelled. A label is the title, two spaces and the key, as in
    // "Otwórz folder…  F4".
    auto ctrlShift = [](Qt::Key key) { return Shortcuts::display(QKeySequence(Qt::CTRL | Qt::SHIFT | key)); };

    // Before the menu exists: the built-in keys.
    QCOMPARE(greeting.firstButton()->text(), QStringLiteral("Nowa sesja Claude  ") + ctrlShift(Qt::Key_T));
    QCOMPARE(greeting.secondButton()->text(), QStringLiteral("Otwórz folder…  ") + ctrlShift(Qt::Key_O));

    // The user's own keys, stored before the menu is built.
    QMainWindow window;
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("Plik"));
    file->addAction(QStringLiteral("Nowa sesja Claude"))->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    file->addAction(QStringLiteral("Nowy terminal"))->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_T));
    file->addAction(QStringLiteral("Otwórz folder…"))->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    // A command is addressed by menu title and action text joined with a slash. The null menu bar
    // means this call can only store the key; the action gets it from apply below.
    QVERIFY(Shortcuts::assign(m_preferences, QStringLiteral("Plik/Otwórz folder…"), QKeySequence(Qt::Key_F4), nullptr));
    Shortcuts::setMainMenu(window.menuBar());
    Shortcuts::apply(m_preferences, window.menuBar());
    // Compared at once, without waiting for the event loop: the labels must already be right when
    // apply returns. The same holds for the assign, clear and resetAll calls below.
    QCOMPARE(greeting.secondButton()->text(), QStringLiteral("Otwórz folder…  F4"));

    // Changed while shown, in every view that names the command.
    QVERIFY(Shortcuts::assign(m_preferences, QStringLiteral("Plik/Nowa sesja Claude"), QKeySequence(Qt::Key_F5), window.menuBar()));
    QCOMPARE(greeting.firstButton()->text(), QStringLiteral("Nowa sesja Claude  F5"));
    QCOMPARE(ofProject.firstButton()->text(), QStringLiteral("Nowa sesja Claude  F5"));
    Shortcuts::assign(m_preferences, QStringLiteral("Plik/Nowy terminal"), QKeySequence(Qt::SHIFT | Qt::Key_F6), window.menuBar());
    // The button is titled "Terminal" but its menu action "Nowy terminal", so the key has to be
    // looked up by the command and not by the button's own text.
    QCOMPARE(ofProject.secondButton()->text(), QStringLiteral("Terminal  ") + Shortcuts::display(QKeySequence(Qt::SHIFT | Qt::Key_F6)));

    // Taken away: the title alone; reset: the built-in key again.
    Shortcuts::clear(m_preferences, QStringLiteral("Plik/Nowa sesja Claude"), window.menuBar());
    QCOMPARE(greeting.firstButton()->text(), QStringLiteral("Nowa sesja Claude"));
    // This also undoes the F4 stored before the menu was built, which is why the second button is
    // checked again as well.
    Shortcuts::resetAll(m_preferences, window.menuBar());
    QCOMPARE(greeting.firstButton()->text(), QStringLiteral("Nowa sesja Claude  ") + ctrlShift(Qt::Key_T));
    QCOMPARE(greeting.secondButton()->text(), QStringLiteral("Otwórz folder…  ") + ctrlShift(Qt::Key_O));
    // The window is declared after the views and so destroyed first. Withdrawing its menu bar here
    // leaves no pointer to a dead widget for the next test.
    Shortcuts::setMainMenu(nullptr);
}

void EmptyStateViewTest::badTextColourPaintsTheTitleMagenta()
{
    WorkspaceStore store;
    StoreAdapter adapter(store);
    FixedAppearance appearance{true};
    ThemeManager themes(m_preferences, &appearance);
    EmptyStateView view(adapter, themes, nullptr);
    view.resize(600, 400);
    view.show();
    const QColor magenta(255, 0, 255);
    // The check before the change gives the later one its meaning: magenta found afterwards can
    // only come from the broken colour.
    QVERIFY(!emptyStateShowsColour(view.titleLabel(), magenta));

    // This is a copy of the current colours, so the theme manager keeps its own intact. That is
    // what lets refresh below bring the real title colour back.
    auto ui = themes.current().ui;
    ui.text = "nie-kolor";
    view.applyColors(ui);
    QCOMPARE(view.titleLabel()->palette().color(QPalette::WindowText), magenta);
    QVERIFY(emptyStateShowsColour(view.titleLabel(), magenta));
    // The line under the title takes its colour from another entry, so one unreadable value must
    // spoil just the text that uses it.
    QVERIFY(!emptyStateShowsColour(view.lineLabel(), magenta));

    // The theme's own colours come back with the next refresh.
    view.refresh();
    QVERIFY(!emptyStateShowsColour(view.titleLabel(), magenta));
}

QTEST_MAIN(EmptyStateViewTest)
#include "EmptyStateViewTest.moc"
