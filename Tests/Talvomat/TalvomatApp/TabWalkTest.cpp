// Tab through every window, as a keyboard and a screen reader go: from the
// first stop, each Tab must move the focus on, once round the window, and
// every stop must be named for what it is (a field or combo box by its label,
// not by the value it holds), with no other control of the window reporting
// the focus meanwhile. The terminal keeps Tab by design (the sidebar has its
// own key in and out): the walk steps past it as that key would.

#include "Support/FakeClaude.h"
#include "Support/MainWindowFixture.h"
#include "Support/ScriptedDialogs.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "TalvoCore/Themes/BuiltinThemes.h"
#include "TalvoCore/Workspace/CommandButton.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoSettings/SettingsStore.h"
#include "TalvoTerminal/TalvoTerminalView.h"
#include "TalvoViews/ClaudeWindow/ChatModel.h"
#include "TalvoViews/ClaudeWindow/ClaudeWindowController.h"
#include "TalvoViews/ClaudeWindow/ClaudeWindowView.h"
#include "TalvoViews/ClaudeWindow/WriterView.h"
#include "TalvoViews/Extensions/ExtensionsModel.h"
#include "TalvoViews/Extensions/ExtensionsView.h"
#include "TalvoViews/Extensions/ExtensionsWindowController.h"
#include "TalvoViews/Palette/PaletteConversationDialogs.h"
#include "TalvoViews/Panes/ComposeView.h"
#include "TalvoViews/SettingsWindow/SettingsModel.h"
#include "TalvoViews/SettingsWindow/SettingsView.h"
#include "TalvoViews/SettingsWindow/SettingsWindowController.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <functional>
#include <memory>

using TalvoCore::Workspace::SessionKind;

namespace {

// Gives the text by which fault messages know a widget: the class, then # and the object name if
// it has one, then the accessible name in quotes. A line edit called host and labelled Serwer
// reads QLineEdit#host "Serwer".
QString describe(const QWidget* widget)
{
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        text += QLatin1Char('#') + widget->objectName();
    // The cast is needed because queryAccessibleInterface takes a non-const QObject; here the
    // interface is only read.
    if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(widget)))
        text += QStringLiteral(" \"") + face->text(QAccessible::Name) + QLatin1Char('"');
    return text;
}

/// What a field holds, to see that Tab put nothing into it.
QString fieldText(const QWidget* widget)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return line->text();
    // QPlainTextEdit and QTextEdit are separate classes, neither derived from the other, so each
    // needs its own cast.
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return plain->toPlainText();
    if (const auto* rich = qobject_cast<const QTextEdit*>(widget))
        return rich->toPlainText();
    // Widgets of other kinds give an empty string before and after Tab, so the comparison in
    // walk() finds no change for them.
    return {};
}

/// The widget an accessible object belongs to: its own, or its nearest parent's.
QWidget* owner(QAccessibleInterface* face)
{
    // Parts of a widget, such as the items of a view, can have no QObject behind them, so the
    // climb goes on until an ancestor has a widget. The bound of 50 ends it if the parents run in
    // a circle.
    for (int depth = 0; face && depth < 50; ++depth, face = face->parent())
        if (auto* widget = qobject_cast<QWidget*>(face->object()))
            return widget;
    return nullptr;
}

/// Every object below `root` that says it has the focus and does not belong
/// to `focused`. Qt's item views say so of their current item whatever has
/// the focus; an item is a part of its view, not a control of its own, and
/// is left out.
void focusClaimedElsewhere(QAccessibleInterface* root, const QWidget* focused, QStringList& found, int depth = 0)
{
    // Children are passed in unchecked, so a null one ends here. The depth bound keeps a tree that
    // contains itself from recursing forever.
    if (!root || depth > 40)
        return;
    // An item is recognised by two signs together: no object of its own, and a parent whose object
    // is an item view. An object-less part of another kind of control is still examined.
    const bool item = !root->object() && root->parent() && qobject_cast<QAbstractItemView*>(root->parent()->object());
    if (root->state().focused && !item) {
        QWidget* widget = owner(root);
        // Widgets inside the focused one may report the focus too, since they are parts of the
        // same stop. An ancestor of the focused widget that claims the focus is still a fault.
        if (widget && widget != focused && !focused->isAncestorOf(widget))
            found << describe(widget) + QStringLiteral(" / ") + root->text(QAccessible::Name);
    }
    for (int i = 0; i < root->childCount(); ++i)
        focusClaimedElsewhere(root->child(i), focused, found, depth + 1);
}

/// The faults of one stop: no name, a name that is only the value shown,
/// another control that reports the focus.
QStringList stopFaults(QWidget* window, QWidget* stop)
{
    QStringList faults;
    // A stop without an accessible interface leaves name and value empty and is therefore reported
    // as unnamed.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(stop);
    const QString name = face ? face->text(QAccessible::Name).trimmed() : QString();
    const QString value = face ? face->text(QAccessible::Value).trimmed() : QString();
    const QComboBox* combo = qobject_cast<QComboBox*>(stop);
    // Only controls that hold a value are compared with it; for other kinds, a name equal to the
    // value is accepted.
    const bool holdsValue = combo || qobject_cast<QLineEdit*>(stop) || qobject_cast<QPlainTextEdit*>(stop)
                            || qobject_cast<QTextEdit*>(stop) || qobject_cast<QAbstractSpinBox*>(stop);
    // An empty value is never matched, so a labelled but blank field passes. A combo box is also
    // compared with its current text, which catches it even where its accessible value is empty or
    // differs.
    if (name.isEmpty())
        faults << QStringLiteral("unnamed: ") + describe(stop);
    else if (holdsValue && ((!value.isEmpty() && name == value) || (combo && name == combo->currentText())))
        faults << QStringLiteral("named by its value: ") + describe(stop);
    QStringList elsewhere;
    // The search starts from the whole window, not from the stop, because the false claim is by
    // definition somewhere else.
    focusClaimedElsewhere(QAccessible::queryAccessibleInterface(window), stop, elsewhere);
    for (const QString& other : elsewhere)
        faults << QStringLiteral("focus reported by ") + other + QStringLiteral(" while ") + describe(stop) + QStringLiteral(" has it");
    return faults;
}

// Tells whether Tab may land on the widget. The policy is tested by its bit, so StrongFocus and
// WheelFocus count and ClickFocus does not. The window() comparison leaves out widgets that belong
// to another top-level window.
bool isStop(QWidget* widget, QWidget* window)
{
    return widget->window() == window && widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
}

/// Walks Tab once round `window` from its first stop; the faults found, and
/// the stops passed in `stops` (described) and `names` (their accessible names).
QStringList walk(QWidget* window, QStringList& stops, QStringList& names)
{
    QStringList faults;
    window->activateWindow();
    // QApplication::focusWidget() only tells of the active window, so without this wait the checks
    // below could fail for a reason that has nothing to do with Tab.
    if (!QTest::qWaitForWindowActive(window))
        return {QStringLiteral("the window did not become active")};
    // The focus chain is a ring that includes the window itself, so coming back to the window
    // means that every widget was looked at and none is a stop.
    QWidget* first = window->nextInFocusChain();
    while (first != window && !isStop(first, window))
        first = first->nextInFocusChain();
    if (first == window)
        return {QStringLiteral("no stop at all")};
    first->setFocus(Qt::TabFocusReason);
    QWidget* stop = first;
    // The walk ends when it meets the first stop again. If Tab goes A, B, C and then B, C, B, it
    // never does, and the bound of 200 turns the endless circle into a fault.
    for (int count = 0; count < 200; ++count) {
        // This checks the setFocus calls, for the first stop and after a terminal: a focus proxy
        // or a refusal would leave the focus elsewhere. After a real Tab, stop was itself read
        // from focusWidget().
        if (QApplication::focusWidget() != stop)
            return faults << QStringLiteral("the focus is not where Tab put it: ") + describe(stop);
        stops << describe(stop);
        if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(stop))
            names << face->text(QAccessible::Name);
        // Faults of a stop are gathered and the walk goes on, so one run lists them for the whole
        // window; the returns below are for faults after which there is no next stop to trust.
        faults << stopFaults(window, stop);
        QWidget* next = nullptr;
        if (qobject_cast<TalvoTerminalView*>(stop)) {
            // The terminal's Tab is its program's.
            next = stop->nextInFocusChain();
            // If the terminal is the only stop, the search comes back to it; it is then also the
            // first stop, and the walk ends as a full round.
            while (next != stop && !isStop(next, window))
                next = next->nextInFocusChain();
            next->setFocus(Qt::TabFocusReason);
        } else {
            // Read before the key is sent, because a field that takes Tab as text shows it only by
            // the difference.
            const QString before = fieldText(stop);
            QTest::keyClick(stop, Qt::Key_Tab);
            next = QApplication::focusWidget();
            // Both signs are needed: a field may keep the focus, or insert the tab and still pass
            // the focus on. A window whose single stop is not a terminal also ends here, as Tab
            // can only return to it.
            if (next == stop || fieldText(stop) != before)
                return faults << QStringLiteral("keeps Tab: ") + describe(stop);
        }
        // Checked before next becomes the stop, since the following round would use it as a
        // widget.
        if (!next)
            return faults << QStringLiteral("Tab lost the focus after ") + describe(stop);
        if (next == first)
            return faults;
        stop = next;
    }
    return faults << QStringLiteral("Tab never came round");
}

} // namespace

// Qt Test calls init() and cleanup() around each data row of everyWindowOnce() as well as around
// aTabStillGoesIn(), so no row sees the settings or home folder of another.
class TabWalkTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void everyWindowOnce_data();
    void everyWindowOnce();
    void aTabStillGoesIn();

private:
    // Outlives cleanup() and is replaced by the next init(); the QTemporaryDir removes its folder
    // from the disk when it is destroyed.
    std::unique_ptr<QTemporaryDir> m_folder;
};

// Points the settings and the home folder into a new temporary folder before the test body builds
// any window. Neither path is created here.
void TabWalkTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
    TalvoCore::Support::setHomeFolder(m_folder->filePath(QStringLiteral("home")).toStdString());
}

// Qt Test runs this after a failed row too, so the home folder override does not outlast the row
// that set it.
void TabWalkTest::cleanup()
{
    TalvoCore::Support::setHomeFolder(std::nullopt);
    SettingsStore::useFile(QString());
}

// The row name does double duty: everyWindowOnce() picks the window by the words before the colon
// and the page or tab by those after it, so a renamed row must be matched there.
void TabWalkTest::everyWindowOnce_data()
{
    QTest::addColumn<QString>("window");
    // Stops each window must have among others: the ones found missing, named or reached.
    QTest::addColumn<QStringList>("among");
    // The row names contain Polish letters, hence fromUtf8 for the fetched column.
    const auto row = [](const char* window, const QStringList& among) {
        QTest::newRow(window) << QString::fromUtf8(window) << among;
    };
    // The main window's Tab goes from terminal to terminal; the sidebar has keys of its own.
    row("main", {QStringLiteral("Powłoka"), QStringLiteral("Naprawa logowania")});
    row("settings: Wygląd", {QStringLiteral("Strony ustawień"), QStringLiteral("Krój czcionki terminala")});
    row("settings: Terminal", {QStringLiteral("Strony ustawień"), QStringLiteral("Migający tekst")});
    row("settings: Powiadomienia", {QStringLiteral("Strony ustawień"), QStringLiteral("Temat"), QStringLiteral("Serwer"),
                                    QStringLiteral("Wysyłaj, gdy nie ruszasz komputera od")});
    row("settings: Skróty", {QStringLiteral("Strony ustawień")});
    row("extensions: wtyczki", {QStringLiteral("Szukaj wtyczki")});
    // With an empty list only the checks of walk() apply: at least one stop, no faults and a full
    // round.
    row("extensions: skille", {});
    row("extensions: marketplace", {});
    // Nothing to send and nothing to clear: both buttons are stops all the same, as their keys are.
    row("claude: czat", {QStringLiteral("Model czatu"), QStringLiteral("Nowa rozmowa"), QStringLiteral("Wiadomość do Claude"),
                         QStringLiteral("Wyślij")});
    row("claude: czat, a conversation", {QStringLiteral("Nowa rozmowa"), QStringLiteral("Wiadomość do Claude"), QStringLiteral("Wyślij")});
    row("claude: pisarz", {QStringLiteral("Wiadomość klienta / materiał (opcjonalnie)"), QStringLiteral("Co napisać"),
                           QStringLiteral("Gotowy tekst (możesz poprawić albo wkleić tu tekst z innego czatu)")});
    // The label ends in the name of the shell session, which everyWindowOnce() focuses before it
    // opens the composer.
    row("composer", {QStringLiteral("Wiadomość do: Powłoka"), QStringLiteral("Wyślij")});
    row("resume", {QStringLiteral("Szukaj po tytule")});
    row("search", {QStringLiteral("Szukaj w rozmowach")});
    row("buttons editor", {QStringLiteral("Przyciski poleceń"), QStringLiteral("Nazwa"), QStringLiteral("Gdzie"),
                           QStringLiteral("Tekst wiadomości")});
}

// Builds the same main window with one project and two sessions for each row, opens the window the
// row names, walks it, and then looks for the required stops. The second step matters because
// walk() cannot notice a control that Tab passes over.
void TabWalkTest::everyWindowOnce()
{
    QFETCH(QString, window);
    QFETCH(QStringList, among);
    ScriptedDialogs dialogs;
    FakeClaude fake;
    MainWindowFixture w;
    QDir().mkpath(m_folder->filePath(QStringLiteral("projekt")));
    const auto project = w.store.addProject(m_folder->filePath(QStringLiteral("projekt")).toStdString(), std::string("Projekt"));
    // The names of this session and the next are the stops that the "main" row asks for.
    w.store.addSession(project.id, SessionKind::Claude, std::string("Naprawa logowania"));
    const auto shell = w.store.addSession(project.id, SessionKind::Shell, std::string("Powłoka"));
    w.store.focus(shell.id);
    w.store.setButtons(project.id, {TalvoCore::Workspace::CommandButton{TalvoCore::Support::Uuid::random(), "Testy", "npm test",
                                                                        TalvoCore::Workspace::CommandButton::Target::Claude}});
    w.window.resize(1100, 700);
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    w.adapter.flush();

    // Declared outside the branches so that the chosen window lives through the walk, and after
    // the fixture so that the controllers go before the themes and preferences they were given.
    std::unique_ptr<SettingsWindowController> settings;
    std::unique_ptr<ExtensionsWindowController> extensions;
    std::unique_ptr<ClaudeWindowController> claude;
    std::unique_ptr<PaletteConversationDialogs> pickers;
    // The "main" row matches no branch below and keeps this value.
    QWidget* top = &w.window;
    if (window.startsWith(QLatin1String("settings"))) {
        settings = std::make_unique<SettingsWindowController>(w.themes, w.preferences, nullptr);
        // For "settings: Terminal" this gives "Terminal".
        const QString page = window.section(QStringLiteral(": "), 1);
        // Any page not named here, "Wygląd" among them, opens SettingsTab::Wyglad, so a new
        // settings row needs its own case.
        const SettingsTab tab = page == QLatin1String("Terminal")        ? SettingsTab::Terminal
                                : page == QLatin1String("Powiadomienia") ? SettingsTab::Powiadomienia
                                : page == QLatin1String("Skróty")        ? SettingsTab::Skroty
                                                                         : SettingsTab::Wyglad;
        settings->show(tab);
        top = settings->window();
    } else if (window.startsWith(QLatin1String("extensions"))) {
        extensions = std::make_unique<ExtensionsWindowController>(w.themes.current(),
                                                                  [] { return TalvoCore::Support::Environment{}; });
        const QString tab = window.section(QStringLiteral(": "), 1);
        extensions->model()->setTab(tab == QLatin1String("skille")        ? ExtensionsModel::Tab::Skille
                                    : tab == QLatin1String("marketplace") ? ExtensionsModel::Tab::Marketplace
                                                                          : ExtensionsModel::Tab::Wtyczki);
        top = extensions->window();
        top->show();
    } else if (window.startsWith(QLatin1String("claude"))) {
        // The script is set before the chat can send anything, so the answer is ready when send()
        // asks for it.
        fake.setScript(QStringLiteral("stdout Dzień dobry."));
        claude = std::make_unique<ClaudeWindowController>(w.themes.current(), fake.environmentSource(), w.preferences);
        claude->show(window.contains(QLatin1String("pisarz")) ? ClaudeTab::Pisarz : ClaudeTab::Czat);
        // "claude: czat, a conversation" does not contain "pisarz", so it opens the chat tab above
        // and then gets its exchange here.
        if (window.contains(QLatin1String("conversation"))) {
            // A reply on the screen and a question typed: both buttons of the chat at work.
            claude->chat()->setInput(QStringLiteral("Dzień dobry"));
            claude->chat()->send();
            // Keeps the event loop running until the chat is no longer busy, for at most 30
            // seconds, so the walk meets a finished exchange and not one in progress.
            QTRY_VERIFY_WITH_TIMEOUT(!claude->chat()->busy(), 30000);
            claude->chat()->setInput(QStringLiteral("Co dalej?"));
        }
        top = claude->window();
    } else if (window == QLatin1String("composer")) {
        w.commands.panes().compose();
        // Finds the dialog as a child of the main window; if none was opened the result is null
        // and the check after the branches fails the row.
        top = w.window.findChild<QDialog*>();
    } else if (window == QLatin1String("resume") || window == QLatin1String("search")) {
        pickers = std::make_unique<PaletteConversationDialogs>(w.themes);
        // Nothing creates this folder, so the pickers have no transcripts to list from it and the
        // walk does not depend on conversations on the machine.
        pickers->transcriptRoot = m_folder->filePath(QStringLiteral("brak")).toStdString();
        if (window == QLatin1String("resume"))
            pickers->showResume(&w.window, ResumeRequest{QStringLiteral("Projekt"), m_folder->filePath(QStringLiteral("projekt")), {}},
                                [](auto) {});
        else
            pickers->showSearch(&w.window, [](auto) {});
        top = pickers->openDialog();
    } else if (window == QLatin1String("buttons editor")) {
        w.commands.buttons().showButtonsEditor(project.id);
        top = w.window.findChild<QDialog*>();
    }
    // Has to come before the wait, which needs a real widget.
    QVERIFY(top);
    QVERIFY(QTest::qWaitForWindowExposed(top));
    QStringList stops;
    QStringList names;
    const QStringList faults = walk(top, stops, names);
    // The message lists the stops in the order Tab reached them, up to where the walk ended, which
    // shows where a broken order begins.
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n')) + QStringLiteral("\nstops: ") + stops.join(QStringLiteral(", "))));
    // The whole name must match, and names are compared as the controls give them, without the
    // trimming done in stopFaults().
    for (const QString& name : among)
        QVERIFY2(names.contains(name), qPrintable(name + QStringLiteral(" is no stop; stops: ") + stops.join(QStringLiteral(", "))));
}

// The counterpart of the walk: fields that let Tab move the focus must still have a way to receive
// a tab character.
void TabWalkTest::aTabStillGoesIn()
{
    // The multi-line fields that pass Tab on take a tab from Ctrl+I.
    FakeClaude fake;
    Preferences preferences;
    ClaudeWindowController claude(TalvoCore::Themes::BuiltinThemes::talvoNoc(), fake.environmentSource(), preferences);
    claude.show(ClaudeTab::Pisarz);
    QVERIFY(QTest::qWaitForWindowActive(claude.window()));
    ComposeView composer(QString(), QStringLiteral("Sesja"), preferences);
    QList<QPlainTextEdit*> fields{claude.window()->writerView()->materialEditor(), claude.window()->writerView()->resultEditor(),
                                  composer.editor()};
    // The fields do not all share a window, so each round shows and activates the window of its
    // own field before giving it the focus.
    for (QPlainTextEdit* field : fields) {
        field->window()->show();
        field->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(field->window()));
        field->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(field, QStringLiteral("a"));
        // The letters on either side show where the tab lands: a key that did nothing would leave
        // "ab". The comparison also relies on the field being empty at the start.
        QTest::keyClick(field, Qt::Key_I, Qt::ControlModifier);
        QTest::keyClicks(field, QStringLiteral("b"));
        QCOMPARE(field->toPlainText(), QStringLiteral("a\tb"));
        QCOMPARE(QApplication::focusWidget(), field);
    }
}

// Supplies main() with a QApplication. The moc file is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_MAIN(TabWalkTest)
#include "TabWalkTest.moc"
