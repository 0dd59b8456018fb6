// Command buttons reaching the right session's terminal, restoring a file
// and importing themes, with panes that record what their program gets.

#include "TalvoServices/AppearanceSource.h"
#include "TalvoServices/Commands.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoViews/Panes/TerminalPaneView.h"
#include "TalvoSettings/SettingsStore.h"
#include "Support/FixedAppearance.h"
#include "Support/GitFixture.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "Support/ScriptedDialogs.h"
#include "TalvoTerminal/TalvoTerminalView.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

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
    // Members are built in the order of their declaration, so the store stands before the adapter
    // and commands that take it, and the appearance before the themes. Destruction runs backwards:
    // the panes go before the adapter and themes they were given.
    PaneCommandsFixture(const std::string& folder)
        : adapter(store)
        , themes(&appearance)
        , commands(store, "/tmp/s.json", "/tmp/b.sock")
    {
        project = store.addProject(folder, std::string("P")).id;
        // Counts the beeps instead of sounding them.
        commands.beep = [this] { ++beeps; };
        // Makes a pane at the first request for a session and returns the same one afterwards, so
        // whatever is sent to a session gathers under one id. The fixture owns the panes; callers
        // get a plain pointer.
        commands.paneFor = [this](const Uuid& id) -> TerminalPaneView* {
            auto& pane = panes[id];
            if (!pane) {
                pane = std::make_unique<TerminalPaneView>(id, TerminalPaneView::Launch{}, adapter, themes);
                QObject::connect(pane->terminal(), &TalvoTerminalView::inputSent, pane->terminal(), [this, id](QByteArrayView bytes) {
                    // Appends with an explicit size, so zero bytes in the input are kept and
                    // successive sends join into one string.
                    input[id].append(bytes.data(), static_cast<std::size_t>(bytes.size()));
                });
            }
            return pane.get();
        };
        commands.focusedPane = [this]() -> CommandPane* {
            // Without a focused session the commands get null, otherwise the pane that paneFor
            // keeps for it.
            auto focused = store.focusedSessionID();
            return focused ? commands.paneFor(*focused) : nullptr;
        };
    }
    Uuid add(SessionKind kind) { return store.addSession(project, kind).id; }
    CommandButton button(CommandButton::Target target, const std::string& text)
    {
        CommandButton made{Uuid::random(), "Test", text, target};
        // setButtons takes the whole list, so the stored buttons are read first and the new one is
        // put at the end. A project without a list yet starts from an empty one.
        auto stored = store.project(project)->buttons.value_or(std::vector<CommandButton>{});
        stored.push_back(made);
        store.setButtons(project, stored);
        return made;
    }

    // The order of these members matters: later ones hold on to earlier ones, so moving the store
    // or the themes down would break construction and destruction.
    TalvoCore::Workspace::WorkspaceStore store;
    StoreAdapter adapter;
    FixedAppearance appearance{true};
    ThemeManager themes;
    Commands commands;
    Uuid project;
    std::map<Uuid, std::unique_ptr<TerminalPaneView>> panes;
    std::map<Uuid, std::string> input;
    int beeps = 0;
};

} // namespace

class PaneCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void restoreAsksWithTheRightWords();
    void importSummarisesEveryFile();
    void claudeOutsideTheLoginShellsPath();

private:
    std::unique_ptr<QTemporaryDir> m_folder;
};

// Runs before every test. Settings and home folder both lie in a new temporary folder, so a test
// neither reads nor changes those of the user who runs it.
void PaneCommandsTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
    QDir().mkpath(m_folder->filePath(QStringLiteral("home")));
    TalvoCore::Support::setHomeFolder(m_folder->filePath(QStringLiteral("home")).toStdString());
}

// Runs after every test, also a failed one. The overrides are dropped here because the next init()
// deletes the old folder when it replaces m_folder.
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
    // Creates the folder as well, so until the first call neither directory on the search path
    // exists, and the first check covers that case too.
    auto place = [](const QString& folder, QFileDevice::Permissions permissions) {
        QVERIFY(QDir().mkpath(folder));
        QFile program(folder + QStringLiteral("/claude"));
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\n");
        program.close();
        // Set after writing, because creating a file does not make it executable.
        QVERIFY(program.setPermissions(permissions));
    };
    const auto runnable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    f.commands.loginSearchPath = login.toStdString();
    // The application's path holds both folders, the login shell's only the first. A program in
    // `own` is thus found by one and not by the other.
    f.commands.sessionEnvironment["PATH"] = (login + QStringLiteral(":") + own).toStdString();

    QCOMPARE(f.commands.claudeOutsideLoginPath(), std::nullopt); // nowhere: the shell says so itself
    place(own, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(f.commands.claudeOutsideLoginPath(), std::nullopt); // not runnable
    // Only the permissions change between this check and the last, so the different result comes
    // from the executable bit alone.
    QVERIFY(QFile::setPermissions(own + QStringLiteral("/claude"), runnable));
    QCOMPARE(f.commands.claudeOutsideLoginPath(), std::optional((own + QStringLiteral("/claude")).toStdString()));
    // Now both folders hold a runnable program. The login shell finds its own, so no path has to
    // be named although `own` still has one.
    place(login, runnable);
    QCOMPARE(f.commands.claudeOutsideLoginPath(), std::nullopt);
}

void PaneCommandsTest::restoreAsksWithTheRightWords()
{
    // Answers the dialogs from queues filled beforehand and records what each one said, so nothing
    // waits for a user.
    ScriptedDialogs dialogs;
    PaneCommandsFixture f(m_folder->path().toStdString());
    const QString repo = m_folder->filePath(QStringLiteral("repo"));
    QVERIFY(QDir().mkpath(repo));
    // The branch is named so that the repository does not depend on the default in the user's Git
    // configuration.
    QVERIFY(runGitIn(repo, {QStringLiteral("init"), QStringLiteral("-b"), QStringLiteral("main")}));
    QFile tracked(repo + QStringLiteral("/a.txt"));
    QVERIFY(tracked.open(QIODevice::WriteOnly));
    tracked.write("pierwotny\n");
    tracked.close();
    QVERIFY(runGitIn(repo, {QStringLiteral("add"), QStringLiteral(".")}));
    QVERIFY(runGitIn(repo, {QStringLiteral("commit"), QStringLiteral("-m"), QStringLiteral("a")}));
    // Opening for writing only empties the file first, so the committed line is replaced and not
    // added to.
    QVERIFY(tracked.open(QIODevice::WriteOnly));
    tracked.write("zmieniony\n");
    tracked.close();
    int done = 0;
    const TalvoCore::Git::ChangedFile modified{(repo + QStringLiteral("/a.txt")).toStdString(), "a.txt", "M", 1, 1};
    // Button 1 declines: the callback must not run, and `done` stays 0.
    dialogs.buttons << 1;
    f.commands.restoreFile(modified, [&] { ++done; });
    QCOMPARE(done, 0);
    QCOMPARE(dialogs.alerts.last().title, QStringLiteral("Cofnąć zmiany w „a.txt”?"));
    QVERIFY(dialogs.alerts.last().info.startsWith(QStringLiteral("Plik wróci do stanu z ostatniego commita.")));
    // Button 0 confirms. The count is checked straight after the call, so the restore has to
    // finish before restoreFile returns.
    dialogs.buttons << 0;
    f.commands.restoreFile(modified, [&] { ++done; });
    QCOMPARE(done, 1);
    QVERIFY(tracked.open(QIODevice::ReadOnly));
    // Read from the disk, which proves that the committed content is back and not merely that the
    // callback ran.
    QCOMPARE(tracked.readAll(), QByteArray("pierwotny\n"));
    tracked.close();
    // A new file has no committed state to return to, so the dialog must use other words. Its
    // title shows only the last part of the path: "dir/nowy.txt" becomes "nowy.txt".
    const TalvoCore::Git::ChangedFile untracked{(repo + QStringLiteral("/dir/nowy.txt")).toStdString(), "dir/nowy.txt", "U", {}, {}};
    // Declined, so the file need not exist on the disk and `done` keeps its 1 from the confirmed
    // restore.
    dialogs.buttons << 1;
    f.commands.restoreFile(untracked, [&] { ++done; });
    QCOMPARE(dialogs.alerts.last().title, QStringLiteral("Cofnąć zmiany w „nowy.txt”?"));
    QVERIFY(dialogs.alerts.last().info.startsWith(QStringLiteral("To nowy plik, którego nie ma w ostatnim commicie")));
    QCOMPARE(done, 1);
}

void PaneCommandsTest::importSummarisesEveryFile()
{
    ScriptedDialogs dialogs;
    PaneCommandsFixture f(m_folder->path().toStdString());
    auto write = [this](const char* name, const QByteArray& text) {
        const QString path = m_folder->filePath(QString::fromUtf8(name));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(text);
        // The file closes as the lambda returns, so its content is on the disk before the import
        // reads it.
        return path;
    };
    const QString first = write("Jeden.json", R"({"name": "Jeden", "type": "dark", "colors": {"editor.background": "#101010", "editor.foreground": "#eeeeee"}})");
    const QString broken = write("zepsuty.json", "{ to nie json");
    const QString second = write("Dwa.json", R"({"name": "Dwa", "type": "dark", "colors": {"editor.background": "#202020", "editor.foreground": "#dddddd"}})");
    // The broken file stands between two good ones, so the test sees whether the import goes on
    // after a failure.
    dialogs.paths << QStringList{first, broken, second};
    Commands::importTheme(f.themes, nullptr);
    QCOMPARE(dialogs.choices.size(), 1);
    QVERIFY(dialogs.choices.first().multiple);
    // Three files give one alert, not one each.
    QCOMPARE(dialogs.alerts.size(), 1);
    QCOMPARE(dialogs.alerts.first().title, QStringLiteral("Nie wszystko się udało"));
    // Of the good files the last, Dwa, ends up switched on. The failed file follows on its own
    // line with a reason, whose wording is not compared.
    QVERIFY2(dialogs.alerts.first().info.startsWith(QStringLiteral("Włączony: Dwa.\nzepsuty.json: ")), qPrintable(dialogs.alerts.first().info));
    // Importing the same file again keeps its name, Jeden, and switches back to it from Dwa.
    dialogs.paths << QStringList{first};
    Commands::importTheme(f.themes, nullptr);
    QCOMPARE(dialogs.alerts.last().title, QStringLiteral("Zaimportowano: Jeden"));
    // The text ends after the line break because no file failed.
    QCOMPARE(dialogs.alerts.last().info, QStringLiteral("Włączony: Jeden.\n"));
}

QTEST_MAIN(PaneCommandsTest)
#include "PaneCommandsTest.moc"
