// The shortcuts tab on a small menu bar of its own, with QTest key events
// delivered as the window system would (a ShortcutOverride first): refusals,
// a clash, Escape, Backspace, reset, and a recorded shortcut working in the
// window at once and after a restart.

#include "TalvoServices/Shortcuts.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoViews/SettingsWindow/KeyCatcher.h"
#include "TalvoViews/SettingsWindow/SettingsModel.h"
#include "TalvoViews/SettingsWindow/ShortcutRules.h"
#include "TalvoViews/SettingsWindow/ShortcutsTab.h"
#include "Support/TemporaryPrefs.h"

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <map>
#include <memory>

// A main window whose menu bar holds a few commands, each counting its triggers.
// Not in an anonymous namespace: the test class holds one, and a unity batch
// makes GCC warn about a member of such a type.
class ShortcutsTabWindow : public QMainWindow {
public:
    // The items get their default keys first, then apply() lays the stored overrides over them,
    // and only then is the tab built. A null model gives a window without the tab, which is enough
    // to play a restarted program.
    ShortcutsTabWindow(Preferences& preferences, SettingsModel* model)
    {
        QMenu* file = menuBar()->addMenu(QStringLiteral("Plik"));
        add(file, QStringLiteral("Nowa sesja Claude"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
        add(file, QStringLiteral("Nowy terminal"), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_T));
        file->addSeparator();
        add(file, QStringLiteral("Zamknij panel"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W));
        QMenu* edit = menuBar()->addMenu(QStringLiteral("Edycja"));
        // Ctrl+Shift+C is the combination the clash tests record on other rows, so changing it
        // here changes the messages they expect.
        add(edit, QStringLiteral("Kopiuj"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
        add(edit, QStringLiteral("Bez skrótu"), QKeySequence());
        add(edit, QStringLiteral("Szukaj w rozmowach…"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_F));
        Shortcuts::setMainMenu(menuBar());
        Shortcuts::apply(preferences, menuBar());
        if (model) {
            // The window owns the tab as its parent; the pointer stays null when no model is
            // given.
            tab = new ShortcutsTab(*model, this);
            setCentralWidget(tab);
        } else {
            setCentralWidget(new QWidget(this));
        }
        resize(600, 500);
    }
    // The body of a destructor runs before the base class deletes its children, so the registered
    // menu bar is withdrawn while it still exists.
    ~ShortcutsTabWindow() override { Shortcuts::setMainMenu(nullptr); }

    // A title that was never added makes at() throw instead of returning null.
    QAction* action(const QString& title) const { return m_actions.at(title); }
    // A title enters the map at its first trigger, so a missing entry means zero.
    int fired(const QString& title) const { return m_fired.count(title) ? m_fired.at(title) : 0; }
    ShortcutsTab* tab = nullptr;

private:
    // The title serves as the menu text and as the key of both maps. The tests' row paths join the
    // menu's title and this one with a slash, as in "Plik/Nowy terminal", so the three must agree.
    void add(QMenu* menu, const QString& title, const QKeySequence& keys)
    {
        QAction* action = menu->addAction(title);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, title] { ++m_fired[title]; });
        m_actions[title] = action;
    }
    std::map<QString, QAction*> m_actions;
    std::map<QString, int> m_fired;
};

class ShortcutsTabTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test function, and for each data row
    // too, so no recorded shortcut is meant to reach the next case.
    void init();
    void cleanup();
    void refusals_data();
    void refusals();
    void acceptedWithAClash();
    void escapeAndModifiersAlone();
    void backspaceTakesTheShortcutAwayAndResetBringsItBack();
    void recordingMovesBetweenRows();
    void menuKeysDoNotFireWhileRecording();
    void recordedShortcutWorksAtOnceAndAfterARestart();
    void resetAllClearsTheMessage();
    void keyColumnIsEven();

private:
    // Returns null on failure, because QVERIFY leaves a function with no value and cannot be used
    // in one that returns a pointer. Callers verify the result themselves.
    KeyCatcher* startRecording(const QString& path);

    Preferences m_preferences;
    std::unique_ptr<TemporaryPrefs> m_prefs;
    std::unique_ptr<SettingsModel> m_model;
    std::unique_ptr<ShortcutsTabWindow> m_window;
};

void ShortcutsTabTest::init()
{
    // The order matters: the temporary preferences come before anything that reads them, and the
    // model before the window whose tab refers to it.
    m_prefs = std::make_unique<TemporaryPrefs>();
    m_model = std::make_unique<SettingsModel>(m_preferences, QStringList{}, nullptr);
    m_window = std::make_unique<ShortcutsTabWindow>(m_preferences, m_model.get());
    m_window->show();
    m_window->activateWindow();
    // Focus and menu shortcuts work only in an active window, so no test may send keys before
    // this.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void ShortcutsTabTest::cleanup()
{
    // Taken down in reverse order, since the tab holds on to the model.
    m_window.reset();
    m_model.reset();
    m_prefs.reset();
}

// Clicks the row's key button as a user would, then checks each stage: the model records this
// path, the row has a catcher, the catcher has the focus and the button shows its prompt. Any
// stage that fails gives null.
KeyCatcher* ShortcutsTabTest::startRecording(const QString& path)
{
    ShortcutRow* row = m_window->tab->row(path);
    if (!row)
        return nullptr;
    row->keyButton()->click();
    if (m_model->recording() != path)
        return nullptr;
    // Looked up again, so the helper does not rely on the click leaving the same row object in
    // place.
    row = m_window->tab->row(path);
    KeyCatcher* catcher = row ? row->catcher() : nullptr;
    if (!catcher)
        return nullptr;
    // The catcher asks for the focus one turn after it is made.
    if (!QTest::qWaitFor([catcher] { return catcher->hasFocus(); }))
        return nullptr;
    return row->keyButton()->text() == QStringLiteral("Naciśnij skrót…") ? catcher : nullptr;
}

void ShortcutsTabTest::refusals_data()
{
    // The text column is what the key event carries beside its code; the ą row needs it to look
    // like real typing.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("Ctrl+C") << int(Qt::Key_C) << int(Qt::ControlModifier) << QString() << ShortcutRules::kTerminalLetter;
    QTest::newRow("Alt+B") << int(Qt::Key_B) << int(Qt::AltModifier) << QString() << ShortcutRules::kTerminalLetter;
    QTest::newRow("ą without modifiers (AltGr+A)") << 0x104 << 0 << QStringLiteral("ą") << ShortcutRules::kNeedsModifier;
    QTest::newRow("F13") << int(Qt::Key_F13) << 0 << QString() << ShortcutRules::kNeedsModifier;
    QTest::newRow("Ctrl+F20") << int(Qt::Key_F20) << int(Qt::ControlModifier) << QString() << ShortcutRules::kNeedsModifier;
}

void ShortcutsTabTest::refusals()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(QString, message);
    const QString path = QStringLiteral("Plik/Nowy terminal");
    KeyCatcher* catcher = startRecording(path);
    QVERIFY(catcher);
    // What holds the focus while it records is named as the key cap is.
    QCOMPARE(QAccessible::queryAccessibleInterface(catcher)->text(QAccessible::Name),
             QStringLiteral("Nowy terminal: Naciśnij skrót…"));
    // A press without a release: the checks below find the recording already over, so the decision
    // falls on the press.
    QTest::sendKeyEvent(QTest::Press, catcher, Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(m_model->message(), std::optional(message));
    // A refusal ends the recording; it does not wait for a better key.
    QCOMPARE(m_model->recording(), std::nullopt);
    QVERIFY(m_preferences.shortcutOverrides().isEmpty());
    // The item keeps its default keys, because a refused key reaches neither the preferences nor
    // the menu.
    QCOMPARE(m_window->action(QStringLiteral("Nowy terminal"))->shortcut(), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_T));
    QCOMPARE(m_window->tab->messageLine()->text(), message);
    QVERIFY(m_window->tab->messageLine()->isVisible());
    QCOMPARE(m_window->fired(QStringLiteral("Kopiuj")), 0);
}

void ShortcutsTabTest::acceptedWithAClash()
{
    const QString path = QStringLiteral("Plik/Nowy terminal");
    KeyCatcher* catcher = startRecording(path);
    QVERIFY(catcher);
    QTest::keyClick(catcher, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    const QKeySequence keys(Qt::CTRL | Qt::SHIFT | Qt::Key_C);
    // A clash only warns. The message names the other owner of the keys, while the checks below
    // find the shortcut stored and in force.
    QCOMPARE(m_model->message(),
             std::optional(Shortcuts::display(keys) + QStringLiteral(" ma też: Edycja → Kopiuj. Zadziała pierwsza pozycja w menu.")));
    // Overrides are kept by row path, in lower case with plus signs.
    QCOMPARE(m_preferences.shortcutOverrides().value(path), QStringLiteral("ctrl+shift+c"));
    QCOMPARE(m_window->action(QStringLiteral("Nowy terminal"))->shortcut(), keys);
    QCOMPARE(m_model->recording(), std::nullopt);
    QCOMPARE(m_window->fired(QStringLiteral("Kopiuj")), 0); // swallowed while recording
    ShortcutRow* row = m_window->tab->row(path);
    QVERIFY(row);
    QCOMPARE(row->keyButton()->text(), Shortcuts::display(keys));
    // A row has a reset button only while it has an override; after a reset the pointer is null.
    QVERIFY(row->resetButton());
    QVERIFY(m_window->tab->resetAllButton()->isEnabled());

    // The item's own combination again is no clash with itself.
    catcher = startRecording(path);
    QVERIFY(catcher);
    QTest::keyClick(catcher, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    // Two items now hold Ctrl+Shift+C, this one and Kopiuj, and the message must name Kopiuj
    // alone.
    QCOMPARE(m_model->message(),
             std::optional(Shortcuts::display(keys) + QStringLiteral(" ma też: Edycja → Kopiuj. Zadziała pierwsza pozycja w menu.")));
    catcher = startRecording(QStringLiteral("Edycja/Bez skrótu"));
    QVERIFY(catcher);
    QCOMPARE(m_model->message(), std::nullopt); // a click empties it
    QTest::keyClick(catcher, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(m_model->message()->contains(QStringLiteral("Plik → Zamknij panel")));
}

void ShortcutsTabTest::escapeAndModifiersAlone()
{
    const QString path = QStringLiteral("Plik/Nowa sesja Claude");
    KeyCatcher* catcher = startRecording(path);
    QVERIFY(catcher);
    // Read after the recording has begun, so the click's own changes are not counted.
    const int revision = m_model->revision();
    // Shift and Ctrl go down on the way to any combination, so on their own they must neither end
    // the recording nor be taken for a shortcut.
    QTest::keyClick(catcher, Qt::Key_Shift, Qt::ShiftModifier);
    QTest::keyClick(catcher, Qt::Key_Control, Qt::ControlModifier);
    QCOMPARE(m_model->recording(), std::optional(path)); // swallowed, still recording
    QCOMPARE(m_model->revision(), revision);
    QTest::keyClick(catcher, Qt::Key_Escape);
    QCOMPARE(m_model->recording(), std::nullopt);
    // Escape counts as exactly one change, and the two modifier presses as none.
    QCOMPARE(m_model->revision(), revision + 1);
    QCOMPARE(m_model->message(), std::nullopt);
    QVERIFY(m_preferences.shortcutOverrides().isEmpty());
    QVERIFY(m_window->isVisible()); // Escape closes nothing
    QVERIFY(!m_window->tab->resetAllButton()->isEnabled());
}

void ShortcutsTabTest::backspaceTakesTheShortcutAwayAndResetBringsItBack()
{
    const QString path = QStringLiteral("Plik/Zamknij panel");
    KeyCatcher* catcher = startRecording(path);
    QVERIFY(catcher);
    QTest::keyClick(catcher, Qt::Key_Backspace);
    // An empty override means "no shortcut", while a missing one means "the default". The fallback
    // text tells them apart: plain value(path) would give an empty string in both cases.
    QCOMPARE(m_preferences.shortcutOverrides().value(path, QStringLiteral("brak wpisu")), QString());
    QVERIFY(m_window->action(QStringLiteral("Zamknij panel"))->shortcut().isEmpty());
    ShortcutRow* row = m_window->tab->row(path);
    QCOMPARE(row->keyButton()->text(), QStringLiteral("brak"));
    QVERIFY(row->resetButton());
    QVERIFY(m_window->tab->resetAllButton()->isEnabled());

    // Set by hand to show that resetting one row leaves the message alone, unlike resetting all.
    m_model->setMessage(QStringLiteral("zostaje"));
    row->resetButton()->click();
    // With the override gone the menu's default keys return, although the action's shortcut was
    // empty a moment ago.
    QCOMPARE(m_window->action(QStringLiteral("Zamknij panel"))->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W));
    QVERIFY(m_preferences.shortcutOverrides().isEmpty());
    QCOMPARE(m_model->message(), std::optional(QStringLiteral("zostaje")));
    row = m_window->tab->row(path);
    QVERIFY(!row->resetButton());
    QCOMPARE(row->keyButton()->text(), Shortcuts::display(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W)));
    QVERIFY(!m_window->tab->resetAllButton()->isEnabled());
}

void ShortcutsTabTest::recordingMovesBetweenRows()
{
    QVERIFY(startRecording(QStringLiteral("Plik/Nowa sesja Claude")));
    // A leftover message must disappear as soon as another row starts recording.
    m_model->setMessage(QStringLiteral("stary komunikat"));
    m_window->tab->row(QStringLiteral("Plik/Nowy terminal"))->keyButton()->click();
    QCOMPARE(m_model->recording(), std::optional(QStringLiteral("Plik/Nowy terminal")));
    QCOMPARE(m_model->message(), std::nullopt);
    // The old catcher may outlive the click for a moment, so this runs the event loop until it is
    // gone.
    QTRY_VERIFY(!m_window->tab->row(QStringLiteral("Plik/Nowa sesja Claude"))->catcher());
    // Losing the recording to another row changes nothing: the button shows the default keys
    // again.
    QCOMPARE(m_window->tab->row(QStringLiteral("Plik/Nowa sesja Claude"))->keyButton()->text(),
             Shortcuts::display(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T)));
    // A second click on the recording row stops it with no outcome.
    m_window->tab->row(QStringLiteral("Plik/Nowy terminal"))->keyButton()->click();
    QCOMPARE(m_model->recording(), std::nullopt);
}

void ShortcutsTabTest::menuKeysDoNotFireWhileRecording()
{
    // This item has no keys of its own, and the ones sent next belong to Zamknij panel, so a leak
    // to the menu would show in that item's count.
    KeyCatcher* catcher = startRecording(QStringLiteral("Edycja/Bez skrótu"));
    QVERIFY(catcher);
    // Through the window system's path: the shortcut map asks the focus widget first.
    QTest::keyClick(m_window->windowHandle(), Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(m_window->fired(QStringLiteral("Zamknij panel")), 0);
    QCOMPARE(m_preferences.shortcutOverrides().value(QStringLiteral("Edycja/Bez skrótu")), QStringLiteral("ctrl+shift+w"));
    // Not recording: the same keys reach the menu.
    QTest::keyClick(m_window->windowHandle(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    // Ctrl+Shift+T still has a single owner. Ctrl+Shift+W would not do here, as two items share it
    // by now.
    QCOMPARE(m_window->fired(QStringLiteral("Nowa sesja Claude")), 1);
}

void ShortcutsTabTest::recordedShortcutWorksAtOnceAndAfterARestart()
{
    KeyCatcher* catcher = startRecording(QStringLiteral("Plik/Nowa sesja Claude"));
    QVERIFY(catcher);
    QTest::keyClick(catcher, Qt::Key_F5);
    // No other item uses F5, so there is no clash to report.
    QCOMPARE(m_model->message(), std::nullopt);
    QTest::keyClick(m_window->windowHandle(), Qt::Key_F5);
    // The first F5 was recorded and the second triggered the item; a count of 2 would mean that
    // the recording press had leaked through.
    QCOMPARE(m_window->fired(QStringLiteral("Nowa sesja Claude")), 1);
    QTest::keyClick(m_window->windowHandle(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(m_window->fired(QStringLiteral("Nowa sesja Claude")), 1); // the old keys are gone

    // A new run builds its menu and applies the stored overrides.
    m_window.reset();
    // The same preferences carry the override over. The old window has to be gone first, because
    // its destructor would otherwise withdraw the menu bar this one registers.
    ShortcutsTabWindow restarted(m_preferences, nullptr);
    restarted.show();
    restarted.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&restarted));
    // Nothing was recorded in this window, so F5 can only come from the stored override.
    QCOMPARE(restarted.action(QStringLiteral("Nowa sesja Claude"))->shortcut(), QKeySequence(Qt::Key_F5));
    QTest::keyClick(restarted.windowHandle(), Qt::Key_F5);
    // Each window counts its own triggers, so this starts again from zero.
    QCOMPARE(restarted.fired(QStringLiteral("Nowa sesja Claude")), 1);
}

void ShortcutsTabTest::resetAllClearsTheMessage()
{
    QVERIFY(!m_window->tab->resetAllButton()->isEnabled());
    KeyCatcher* catcher = startRecording(QStringLiteral("Plik/Nowy terminal"));
    QVERIFY(catcher);
    // These keys clash with Kopiuj on purpose: without a message there would be nothing for the
    // reset to clear.
    QTest::keyClick(catcher, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(m_model->message());
    QVERIFY(m_window->tab->resetAllButton()->isEnabled());
    m_window->tab->resetAllButton()->click();
    QCOMPARE(m_model->message(), std::nullopt);
    QVERIFY(m_preferences.shortcutOverrides().isEmpty());
    QCOMPARE(m_window->action(QStringLiteral("Nowy terminal"))->shortcut(), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_T));
    // The button is enabled only while some override exists, so it goes grey again after its own
    // click.
    QVERIFY(!m_window->tab->resetAllButton()->isEnabled());
}

// Short, long and missing keys alike: the key buttons form one even column.
void ShortcutsTabTest::keyColumnIsEven()
{
    // Sets drop duplicates, so one element left at the end means that all the rows agree.
    QSet<int> widths;
    QSet<int> rights;
    for (auto* row : m_window->tab->findChildren<ShortcutRow*>()) {
        QPushButton* key = row->keyButton();
        // Keeps more than 8 px free beside the text: on a button 120 px wide the text must take
        // less than 112, or a long combination could be cut off.
        QVERIFY(key->fontMetrics().horizontalAdvance(key->text()) < key->width() - 8);
        widths << key->width();
        // Right edges are measured in the window's coordinates, since a position inside each row
        // would not show that the rows line up.
        rights << key->mapTo(m_window.get(), QPoint(key->width(), 0)).x();
    }
    // This also fails when no rows are found, as the set is then empty and the loop has checked
    // nothing.
    QVERIFY(widths.size() == 1);
    QCOMPARE(rights.size(), 1);
}

QTEST_MAIN(ShortcutsTabTest)
#include "ShortcutsTabTest.moc"
