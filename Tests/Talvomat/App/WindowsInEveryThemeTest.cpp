// Every window as it is drawn, in every built-in theme: each visible text must
// stand out from what is really painted behind it, also after the theme is
// switched while the window is open, and at the windows' smallest sizes no
// text may be cut. The windows are opened as the application opens them.

#include "Services/Commands.h"
#include "App/MainWindow.h"
#include "ClaudeWindow/ClaudeWindowController.h"
#include "ClaudeWindow/ClaudeWindowView.h"
#include "Extensions/ExtensionsModel.h"
#include "Extensions/ExtensionsView.h"
#include "Extensions/ExtensionsWindowController.h"
#include "Palette/CommandPalette.h"
#include "Palette/PaletteConversationDialogs.h"
#include "Settings/SettingsStore.h"
#include "SettingsWindow/SettingsView.h"
#include "SettingsWindow/SettingsWindowController.h"
#include "Support/DrawnText.h"
#include "Support/HomeFolder.h"
#include "Support/MainWindowFixture.h"
#include "Support/ScriptedDialogs.h"
#include "Support/TemporaryPrefs.h"
#include "Themes/BuiltinThemes.h"
#include "Workspace/WorkspaceStore.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using TalvoCore::Workspace::SessionKind;

namespace {

/// Shows `window` and lets its first layouts and paints settle.
bool shown(QWidget* window)
{
    window->show();
    // Colours are judged from what is really painted, so a window that never gets exposed is of no
    // use to the checks, and the caller learns it from the result.
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    QTest::qWait(30);
    return true;
}

/// The top-level windows of the application that are shown now, menus and tooltips aside.
QList<QWidget*> shownWindows()
{
    QList<QWidget*> result;
    // Qt::Popup and Qt::ToolTip contain the Qt::Window bit, which top-level windows carry too.
    // Without masking it out, the test would reject every window.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && !(top->windowFlags() & (Qt::Popup | Qt::ToolTip) & ~Qt::Window))
            result << top;
    return result;
}

/// Every window the application opens, with a check run in each state worth looking at.
class WindowWalk {
public:
    using Check = std::function<void(QWidget* window, const QString& where)>;

    WindowWalk(const QString& folder, Check check)
        : m_folder(folder)
        , m_check(std::move(check))
    {
    }

    /// `theme` chosen before the windows are made; `switchTo`, when given, chosen after each is open.
    void run(const std::string& theme, const std::string& switchTo = {})
    {
        // Declared before the fixture, so it is destroyed after it and covers the main window's
        // whole life.
        ScriptedDialogs dialogs;
        MainWindowFixture fixture;
        fixture.themes.choose(theme);
        const std::string shownTheme = switchTo.empty() ? theme : switchTo;
        // Called once a window is open. In a switching run it selects the second theme at that
        // moment, so the window has to recolour itself; otherwise it only waits for pending
        // paints.
        const auto settle = [&] {
            if (!switchTo.empty())
                fixture.themes.choose(switchTo);
            QTest::qWait(30);
        };
        const QString name = QString::fromStdString(shownTheme);
        MainWindow& window = fixture.window;
        window.resize(1280, 800);
        // The rest of the walk hangs on the main window, so the run ends here and leaves a line in
        // failures.
        if (!shown(&window))
            return fail(name + QStringLiteral(": the main window was not shown"));

        // The empty state, then a project with a shell session and its sidebar tabs.
        settle();
        m_check(&window, name + QStringLiteral(" / pusty obszar"));
        const auto project = fixture.store.addProject(m_folder.toStdString(), std::string("Projekt"));
        fixture.store.addSession(project.id, SessionKind::Shell, std::string("Terminal"));
        fixture.store.addSession(project.id, SessionKind::Claude, std::string("Naprawa"));
        // Gives the new sessions time to build their panes and the sidebar before they are looked
        // at.
        QTest::qWait(100);
        m_check(&window, name + QStringLiteral(" / sesje"));
        fixture.commands.setSidebarMode(Commands::SidebarMode::Files);
        QTest::qWait(200);
        m_check(&window, name + QStringLiteral(" / pliki"));
        fixture.commands.setSidebarMode(Commands::SidebarMode::Changes);
        QTest::qWait(200);
        m_check(&window, name + QStringLiteral(" / zmiany"));
        fixture.commands.setSidebarMode(Commands::SidebarMode::Sessions);

        // The palette over the main window.
        {
            // The block destroys the palette before the theme is set back, so the steps that
            // follow do not find it among the shown windows.
            CommandPalette palette;
            palette.show(&window, fixture.store, fixture.commands, fixture.themes);
            QTest::qWait(50);
            settle();
            // Goes through the shown top-level windows instead of asking the palette for its own.
            // The main window is therefore checked again, under the palette's label.
            for (QWidget* top : shownWindows())
                m_check(top, name + QStringLiteral(" / paleta"));
        }
        // Back to the starting theme, so that the next window is again created in it and switched
        // only while open. Without this it would open in the second theme already, and a colour
        // kept from the first could not show. The same line returns after the later steps.
        fixture.themes.choose(theme);

        // The resume and search pickers.
        {
            PaletteConversationDialogs pickers(fixture.themes);
            // Points at a subfolder that init() does not create, so the pickers do not depend on
            // conversations stored on the machine.
            pickers.transcriptRoot = (m_folder + QStringLiteral("/brak")).toStdString();
            pickers.showResume(&window, ResumeRequest{QStringLiteral("Projekt"), m_folder, {}}, [](auto) {});
            if (QDialog* dialog = pickers.openDialog(); dialog && shown(dialog)) {
                settle();
                m_check(dialog, name + QStringLiteral(" / wznów rozmowę"));
                // Closed before the next picker is opened, as openDialog() is asked again for that
                // one.
                dialog->reject();
            }
            fixture.themes.choose(theme);
            pickers.showSearch(&window, [](auto) {});
            if (QDialog* dialog = pickers.openDialog(); dialog && shown(dialog)) {
                settle();
                m_check(dialog, name + QStringLiteral(" / szukaj w rozmowach"));
                dialog->reject();
            }
        }
        fixture.themes.choose(theme);

        // The button editor and the composer: sheets of the main window.
        fixture.commands.showButtonsEditor(project.id);
        QTest::qWait(50);
        // A sheet is a child of the main window, so it is looked up there rather than among the
        // top-level windows.
        if (auto* sheet = window.findChild<QDialog*>(); sheet && sheet->isVisible()) {
            settle();
            m_check(sheet, name + QStringLiteral(" / przyciski poleceń"));
            sheet->reject();
        }
        fixture.themes.choose(theme);
        QTest::qWait(50);
        // Composing needs a pane to write to, so the step runs only when one has the focus.
        if (fixture.commands.focusedPane()) {
            fixture.commands.compose();
            QTest::qWait(50);
            // findChildren() also returns dialogs that are closed but not yet deleted, hence the
            // visibility test inside the loop.
            for (QDialog* sheet : window.findChildren<QDialog*>())
                if (sheet->isVisible()) {
                    settle();
                    m_check(sheet, name + QStringLiteral(" / wiadomość"));
                    sheet->reject();
                }
        }
        fixture.themes.choose(theme);

        // Settings, each tab.
        {
            SettingsWindowController settings(fixture.themes, nullptr);
            settings.show();
            QWidget* view = settings.window();
            if (shown(view)) {
                settle();
                const auto tabs = view->findChildren<QTabWidget*>();
                // Walks every tab widget found at any depth. Pages other than the current one are
                // hidden, so each is brought to the front and given time for its layout before the
                // check.
                for (QTabWidget* tab : tabs)
                    for (int i = 0; i < tab->count(); ++i) {
                        tab->setCurrentIndex(i);
                        QTest::qWait(30);
                        m_check(view, name + QStringLiteral(" / ustawienia / ") + tab->tabText(i));
                    }
                // With no tab widget the loop above makes no check, so the view is checked once as
                // a whole.
                if (tabs.isEmpty())
                    m_check(view, name + QStringLiteral(" / ustawienia"));
            }
        }
        fixture.themes.choose(theme);

        // The extensions window, each pane. It keeps the theme of its first opening.
        {
            const auto current = fixture.themes.current();
            // The environment handed over is empty, so it carries no variables of the machine that
            // runs the test.
            ExtensionsWindowController extensions(current, [] { return TalvoCore::Support::Environment{}; });
            ExtensionsView* view = extensions.window();
            if (shown(view)) {
                for (auto tab : {ExtensionsModel::Tab::Wtyczki, ExtensionsModel::Tab::Skille, ExtensionsModel::Tab::Marketplace}) {
                    // The pane is changed through the model and the view follows; there is no
                    // settle() here, as this window does not follow a switch.
                    extensions.model()->setTab(tab);
                    QTest::qWait(50);
                    m_check(view, name + QStringLiteral(" / rozszerzenia / %1").arg(int(tab)));
                }
            }
        }

        // The Claude window, both tabs, following theme changes as the application wires it.
        {
            ClaudeWindowController claude(fixture.themes.current(), [] { return ClaudeRunner::Environment{}; });
            // The controller is also the context object of the connection, so the connection ends
            // with it. Without that, a later theme change would call the lambda with a reference
            // to a destroyed controller.
            QObject::connect(&fixture.themes, &ThemeManager::currentChanged, &claude,
                             [&] { claude.setTheme(fixture.themes.current()); });
            claude.show(ClaudeTab::czat);
            if (shown(claude.window())) {
                settle();
                m_check(claude.window(), name + QStringLiteral(" / Claude / czat"));
                // A second show() on the open window changes its tab. The theme was already
                // switched by settle() above, so this tab is seen in the second theme too.
                claude.show(ClaudeTab::pisarz);
                QTest::qWait(50);
                m_check(claude.window(), name + QStringLiteral(" / Claude / pisarz"));
            }
        }
    }

    // Problems of the walk itself, as opposed to those found by the check. The caller reads it
    // after run().
    QStringList failures;

private:
    void fail(const QString& text) { failures << text; }

    QString m_folder;
    Check m_check;
};

} // namespace

// Each test takes one or more walks through all the windows. Qt Test calls init() and cleanup()
// around every data row, so each walk gets a fresh home folder and preferences, and nothing one
// theme left behind reaches the next.
class WindowsInEveryThemeTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void everyTextIsReadable_data();
    void everyTextIsReadable();
    void readableAfterSwitchingWhileOpen_data();
    void readableAfterSwitchingWhileOpen();
    void noTextIsCutAtTheSmallestSizes();

private:
    void walk(const std::string& theme, const std::string& switchTo, bool smallest);

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<TemporaryPrefs> m_prefs;
};

// Has to run before any window is made, because the project folder and the home setting must be in
// place by then.
void WindowsInEveryThemeTest::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_prefs = std::make_unique<TemporaryPrefs>();
    // Creates the home folder and the project inside it in one call; opening the file below would
    // fail without them.
    QDir(m_home->path()).mkpath(QStringLiteral("home/projekt"));
    QFile file(m_home->filePath(QStringLiteral("home/projekt/README.md")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Gives the project folder one file, so the sidebar's file mode has something to show.
    file.write("# Projekt\n");
    TalvoCore::Support::setHomeFolder(m_home->filePath(QStringLiteral("home")).toStdString());
}

void WindowsInEveryThemeTest::cleanup()
{
    // The override is lifted first, while the folder still exists; afterwards it would point at a
    // deleted path.
    TalvoCore::Support::setHomeFolder(std::nullopt);
    m_prefs.reset();
    m_home.reset();
}

// Runs one whole walk and fails once at the end with every finding listed, so a single run shows
// all the texts that need work. With `smallest` set, it looks for cut texts instead of unreadable
// ones.
void WindowsInEveryThemeTest::walk(const std::string& theme, const std::string& switchTo, bool smallest)
{
    const auto check = [smallest](QWidget* window, const QString& where) -> QStringList {
        if (!smallest)
            return DrawnText::unreadableTexts(window, where);
        // The main window is checked in many states, so its size has to be put back for the states
        // that follow.
        const QSize before = window->size();
        // Takes the larger of the layout's minimum and the explicit one, in each direction. This
        // also covers a widget without a layout, whose hint is invalid and negative.
        window->resize(window->minimumSizeHint().expandedTo(window->minimumSize()));
        QTest::qWait(30);
        QStringList found = DrawnText::cutTexts(window, where);
        window->resize(before);
        return found;
    };
    QStringList failures;
    // The callback appends to the local list by reference, so the walk must not outlive this
    // method.
    WindowWalk walk(m_home->filePath(QStringLiteral("home/projekt")),
                    [&](QWidget* window, const QString& where) { failures << check(window, where); });
    walk.run(theme, switchTo);
    failures << walk.failures;
    // The same window can be checked twice under one label, as in the palette step, and would
    // otherwise repeat its lines.
    failures.removeDuplicates();
    // On failure the macro returns only from this method, which is why it stands last and why
    // callers do nothing after the call.
    QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("\n") + failures.join(QLatin1Char('\n'))));
}

void WindowsInEveryThemeTest::everyTextIsReadable_data()
{
    QTest::addColumn<QString>("theme");
    // One row per built-in theme, named by its id, so a theme added to the list is covered without
    // a change here.
    for (const auto& theme : TalvoCore::Themes::BuiltinThemes::all())
        QTest::newRow(theme.id.c_str()) << QString::fromStdString(theme.id);
}

void WindowsInEveryThemeTest::everyTextIsReadable()
{
    QFETCH(QString, theme);
    // An empty second theme means no switch: settle() then only waits.
    walk(theme.toStdString(), {}, false);
}

void WindowsInEveryThemeTest::readableAfterSwitchingWhileOpen_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    // From light to dark and back: what keeps a colour of the first theme shows in the second.
    QTest::newRow("to dark") << "talvo-dzien" << "talvo-noc";
    QTest::newRow("to light") << "talvo-noc" << "talvo-dzien";
}

void WindowsInEveryThemeTest::readableAfterSwitchingWhileOpen()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    // The first theme is the one each window is created in, the second the one chosen while it is
    // open.
    walk(from.toStdString(), to.toStdString(), false);
}

void WindowsInEveryThemeTest::noTextIsCutAtTheSmallestSizes()
{
    // Sizes are checked in one theme and without a switch, so this is a single walk.
    walk("talvo-dzien", {}, true);
}

QTEST_MAIN(WindowsInEveryThemeTest)
#include "WindowsInEveryThemeTest.moc"
