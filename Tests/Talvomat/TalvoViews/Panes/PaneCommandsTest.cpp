// Command buttons reaching the right session's terminal and importing
// themes, with panes that record what their program gets.

#include "TalvoServices/AppearanceSource.h"
#include "TalvoServices/Commands.h"
#include "Support/ScriptedPanes.h"
#include "Support/ScriptedShell.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoViews/Panes/TerminalPaneView.h"
#include "TalvoSettings/SettingsStore.h"
#include "Support/FixedAppearance.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "Support/ScriptedDialogs.h"
#include "TalvoTerminal/TalvoTerminalView.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"
#include "TalvoSettings/Preferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::CommandButton;
using TalvoCore::Workspace::SessionKind;

namespace {

/// A store with one project, panes made on demand for its sessions, and what each pane's program got.
struct PaneCommandsFixture {
    // The two callbacks below capture this and are stored in scripted, so a fixture has to stay at
    // the address where it was built; moving one would leave them pointing at the old object.
    PaneCommandsFixture(const std::string& folder)
        : adapter(store)
        , themes(preferences, &appearance)
        , commands(store, preferences, "/tmp/s.json", "/tmp/b.sock")
    {
        project = store.addProject(folder, std::string("P")).id;
        // Builds a pane on the first request for an id and returns the same one afterwards. The
        // connection is therefore made once per pane, and input is not recorded twice.
        scripted.pane = [this](const Uuid& id) -> CommandPane* {
            auto& pane = panes[id];
            if (!pane) {
                pane = std::make_unique<TerminalPaneView>(id, TerminalPaneView::Launch{}, adapter, themes, preferences);
                QObject::connect(pane->terminal(), &TalvoTerminalView::inputSent, pane->terminal(), [this, id](QByteArrayView bytes) {
                    // A QByteArrayView need not end in a zero byte, so the length is passed along.
                    // Successive sends for one session join into one string.
                    input[id].append(bytes.data(), static_cast<std::size_t>(bytes.size()));
                });
            }
            return pane.get();
        };
        // Goes through scripted.pane, so asking for the focused pane also creates it if needed.
        // With no focused session the answer is null.
        scripted.focused = [this]() -> CommandPane* {
            auto focused = store.focusedSessionID();
            return focused ? scripted.pane(*focused) : nullptr;
        };
    }
    Uuid add(SessionKind kind) { return store.addSession(project, kind).id; }
    CommandButton button(CommandButton::Target target, const std::string& text)
    {
        CommandButton made{Uuid::random(), "Test", text, target};
        // A project without a button list starts from an empty one. The list is copied, extended
        // and handed back whole, which keeps earlier buttons in it.
        auto stored = store.project(project)->buttons.value_or(std::vector<CommandButton>{});
        stored.push_back(made);
        store.setButtons(project, stored);
        return made;
    }

    // Members are built in this order, and later ones take earlier ones: adapter needs store,
    // themes needs preferences and appearance, and shell and scripted need commands. Reordering
    // them would hand out objects that are not built yet.
    Preferences preferences;
    TalvoCore::Workspace::WorkspaceStore store;
    StoreAdapter adapter;
    FixedAppearance appearance{true};
    ThemeManager themes;
    Commands commands;
    ScriptedShell shell{commands.targets()};
    ScriptedPanes scripted{commands.targets()};
    Uuid project;
    std::map<Uuid, std::unique_ptr<TerminalPaneView>> panes;
    std::map<Uuid, std::string> input;
};

} // namespace

class PaneCommandsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init before each test slot and cleanup after each, so every test gets a new
    // folder.
    void init();
    void cleanup();
    void importSummarisesEveryFile();
    void claudeOutsideTheLoginShellsPath();

private:
    std::unique_ptr<QTemporaryDir> m_folder;
};

void PaneCommandsTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    // Settings and home are redirected before a test body builds its fixture, so its objects start
    // out with the temporary locations.
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
    QDir().mkpath(m_folder->filePath(QStringLiteral("home")));
    TalvoCore::Support::setHomeFolder(m_folder->filePath(QStringLiteral("home")).toStdString());
}

void PaneCommandsTest::cleanup()
{
    TalvoCore::Support::setHomeFolder(std::nullopt);
    SettingsStore::useFile(QString());
}

// A `claude` that the application's own PATH finds but the login shell's does
// not is named by its path; one the login shell finds is left to it.
void PaneCommandsTest::claudeOutsideTheLoginShellsPath()
{
    PaneCommandsFixture f(m_folder->path().toStdString());
    const QString login = m_folder->filePath(QStringLiteral("login"));
    const QString own = m_folder->filePath(QStringLiteral("own"));
    // QVERIFY expands to a plain return, so this lambda has to return void. A failed check leaves
    // only the lambda, though the test is still marked as failed.
    auto place = [](const QString& folder, QFileDevice::Permissions permissions) {
        QVERIFY(QDir().mkpath(folder));
        QFile program(folder + QStringLiteral("/claude"));
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\n");
        program.close();
        QVERIFY(program.setPermissions(permissions));
    };
    const auto runnable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // The first path is the login shell's, the second the application's own. With "login" and
    // "login:own", a program in login is on both and one in own only on the second. Neither folder
    // exists yet, so the answers below depend on the lookup seeing files placed later.
    f.commands.start().setLoginPath(login.toStdString(), (login + QStringLiteral(":") + own).toStdString());

    QCOMPARE(f.commands.start().claudeOutsideLoginPath(), std::nullopt); // nowhere: the shell says so itself
    place(own, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(f.commands.start().claudeOutsideLoginPath(), std::nullopt); // not runnable
    // Only the permissions change here, so the different answer comes from the execute bit alone.
    QVERIFY(QFile::setPermissions(own + QStringLiteral("/claude"), runnable));
    QCOMPARE(f.commands.start().claudeOutsideLoginPath(), std::optional((own + QStringLiteral("/claude")).toStdString()));
    // The copy in own stays in place; finding one in login is enough to clear the answer.
    place(login, runnable);
    QCOMPARE(f.commands.start().claudeOutsideLoginPath(), std::nullopt);
}

void PaneCommandsTest::importSummarisesEveryFile()
{
    ScriptedDialogs dialogs;
    PaneCommandsFixture f(m_folder->path().toStdString());
    // The file closes when the lambda returns, so its text is written out before the path is used.
    auto write = [this](const char* name, const QByteArray& text) {
        const QString path = m_folder->filePath(QString::fromUtf8(name));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(text);
        return path;
    };
    const QString first = write("Jeden.json", R"({"name": "Jeden", "type": "dark", "colors": {"editor.background": "#101010", "editor.foreground": "#eeeeee"}})");
    // The unreadable file sits between two good ones, to show that a failure does not stop the
    // files after it.
    const QString broken = write("zepsuty.json", "{ to nie json");
    const QString second = write("Dwa.json", R"({"name": "Dwa", "type": "dark", "colors": {"editor.background": "#202020", "editor.foreground": "#dddddd"}})");
    dialogs.paths << QStringList{first, broken, second};
    PaneCommands::importTheme(f.themes, nullptr);
    QCOMPARE(dialogs.choices.size(), 1);
    QVERIFY(dialogs.choices.first().multiple);
    QCOMPARE(dialogs.alerts.size(), 1);
    QCOMPARE(dialogs.alerts.first().title, QStringLiteral("Nie wszystko się udało"));
    // Of the two good themes the later one, Dwa, ends up switched on. Only the start is compared,
    // since the parse error's wording follows the file name.
    QVERIFY2(dialogs.alerts.first().info.startsWith(QStringLiteral("Włączony: Dwa.\nzepsuty.json: ")), qPrintable(dialogs.alerts.first().info));
    // Importing Jeden again, now alone, gives the success title and no failure lines. The dialogs
    // object keeps earlier alerts, hence last() below.
    dialogs.paths << QStringList{first};
    PaneCommands::importTheme(f.themes, nullptr);
    QCOMPARE(dialogs.alerts.last().title, QStringLiteral("Zaimportowano: Jeden"));
    QCOMPARE(dialogs.alerts.last().info, QStringLiteral("Włączony: Jeden.\n"));
}

// Supplies a main() that creates the Qt application before any test builds a terminal view.
QTEST_MAIN(PaneCommandsTest)
#include "PaneCommandsTest.moc"
