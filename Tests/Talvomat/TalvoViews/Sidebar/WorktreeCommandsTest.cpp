// The worktree copy commands against real git repositories in a temporary
// folder: creating a copy as a project, finishing it (nothing to merge, a
// fast-forward-able branch, a real merge, a conflict, a base that vanished)
// and discarding it, with the user's answers scripted; the sidebar's project
// header shows a copy operation while it runs.

#include "TalvoServices/Commands.h"
#include "Support/ScriptedShell.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoViews/Sidebar/SessionList.h"
#include "TalvoSettings/SettingsStore.h"
#include "Support/GitFixture.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "Support/ScriptedDialogs.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"
#include "TalvoSettings/Preferences.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::WorkspaceStore;

namespace {

// True only when every byte was accepted. The file is closed as the function returns, so a git
// command run afterwards sees the full text.
bool worktreeTestWrite(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

/// Writes `text` into `file` of `folder` and commits everything there.
bool worktreeTestCommit(const QString& folder, const QString& file, const QByteArray& text, const QString& message)
{
    // The chain stops at the first failure. "add ." stages everything in the folder, so earlier
    // uncommitted files go into the commit too.
    return worktreeTestWrite(folder + QLatin1Char('/') + file, text)
        && runGitIn(folder, {QStringLiteral("add"), QStringLiteral(".")})
        && runGitIn(folder, {QStringLiteral("commit"), QStringLiteral("-m"), message});
}

// Blocks until git ends and returns its standard output trimmed, so a single log line compares
// directly and a clean status is an empty string.
QString worktreeTestGitOutput(const QString& folder, const QStringList& arguments)
{
    QProcess git;
    git.setWorkingDirectory(folder);
    git.start(QStringLiteral("git"), arguments);
    git.waitForFinished();
    return QString::fromUtf8(git.readAllStandardOutput()).trimmed();
}

/// The commands over a store of their own, the user's answers scripted, for the repository `repo`.
struct WorktreeTestFixture {
    // Hands the commands references to the fixture's own store and preferences, which is why those
    // members are declared before commands.
    explicit WorktreeTestFixture(QString repository)
        : commands(store, preferences, "/tmp/s.json", "/tmp/b.sock")
        , repo(std::move(repository))
    {
    }

    /// Creates a copy of the repository through the command (adding the repository as a
    /// project first when there is none); the copy's project id and folder.
    std::optional<std::pair<Uuid, QString>> createCopy(const QString& name)
    {
        // A test that has already added its project keeps it; otherwise the repository becomes the
        // first project, since a copy can't be made without one.
        if (store.projects().empty())
            store.addProject(repo.toStdString());
        const std::size_t before = store.projects().size();
        // The answer is queued before the command runs, because the command asks for the name
        // during the call.
        dialogs.texts << name;
        commands.worktrees().newWorktreeSession();
        // git makes the copy in the background, so the event loop runs until the store has one
        // more project, or for 30 seconds at most; then the result is empty.
        if (!QTest::qWaitFor([&] { return store.projects().size() > before; }, 30000))
            return std::nullopt;
        // The new project is the last one. Its id and path are returned by value, so they stay
        // usable after the store changes or the copy is removed.
        const auto& copy = store.projects().back();
        return std::make_pair(copy.id, QString::fromStdString(copy.path));
    }

    // Members are built from top to bottom and destroyed in reverse: commands needs the store and
    // preferences, and shell needs the targets of commands.
    ScriptedDialogs dialogs;
    Preferences preferences;
    WorkspaceStore store;
    Commands commands;
    ScriptedShell shell{commands.targets()};
    QString repo;
};

} // namespace

// Each test gets a new repository from init(), makes a copy with the fixture's createCopy, then
// finishes or discards it. The outcome is checked from three sides: the alerts and prompts
// recorded by the scripted dialogs, the projects in the store, and the folders and branches git
// leaves. Finishing and removing go on after the call returns, so their results are awaited with
// the QTRY macros. The repository's main branch is called main, and the expected messages rely on
// that.
class WorktreeCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void createNamesTheCopyAndCopiesTheMainRepository();
    void finishWithNothingToMerge();
    void finishCommitsAndMerges_data();
    void finishCommitsAndMerges();
    void conflictKeepsTheCopy();
    void vanishedBaseKeepsTheCopy();
    void discardRemovesUncommittedWork();
    void runningOperationShowsOnTheHeader();

private:
    // Replaced in each init(), which deletes the folder of the test before, with its repository
    // and copies.
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_repo;
};

// Settings, home folder and git configuration all point into the temporary folder, so the tests
// neither read nor change those of the user running them.
void WorktreeCommandsTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
    QDir().mkpath(m_folder->filePath(QStringLiteral("home")));
    TalvoCore::Support::setHomeFolder(m_folder->filePath(QStringLiteral("home")).toStdString());
    // The commands run git commit themselves: an identity and no user configuration.
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    // Nothing creates this file, so git finds no global settings. The variables reach every git
    // process started from here, those of the commands included.
    qputenv("GIT_CONFIG_GLOBAL", m_folder->filePath(QStringLiteral("gitconfig")).toUtf8());
    qputenv("GIT_AUTHOR_NAME", "Test");
    qputenv("GIT_AUTHOR_EMAIL", "test@example.com");
    qputenv("GIT_COMMITTER_NAME", "Test");
    qputenv("GIT_COMMITTER_EMAIL", "test@example.com");
    m_repo = m_folder->filePath(QStringLiteral("repo"));
    QVERIFY(QDir().mkpath(m_repo));
    // The branch is named outright, because git's default name depends on its version and
    // configuration.
    QVERIFY(runGitIn(m_repo, {QStringLiteral("init"), QStringLiteral("-b"), QStringLiteral("main")}));
    // A copy needs a commit to branch from. The conflict test later changes the middle one of
    // these three lines on both sides.
    QVERIFY(worktreeTestCommit(m_repo, QStringLiteral("plik.txt"), "jeden\ndwa\ntrzy\n", QStringLiteral("start")));
}

// Runs after each test, failed ones too, and takes back the process-wide state set in init(), so
// the variable names must match those set there.
void WorktreeCommandsTest::cleanup()
{
    for (const char* name : {"GIT_CONFIG_NOSYSTEM", "GIT_CONFIG_GLOBAL", "GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL",
                             "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL"})
        qunsetenv(name);
    TalvoCore::Support::setHomeFolder(std::nullopt);
    SettingsStore::useFile(QString());
}

void WorktreeCommandsTest::createNamesTheCopyAndCopiesTheMainRepository()
{
    WorktreeTestFixture fixture(m_repo);
    auto& dialogs = fixture.dialogs;
    // With no project there is nothing to copy: an alert explains it and no prompt for a name is
    // scripted.
    fixture.commands.worktrees().newWorktreeSession();
    QCOMPARE(dialogs.alerts.size(), 1);
    QCOMPARE(dialogs.alerts.first().title, QStringLiteral("Talvomat"));
    QVERIFY(dialogs.alerts.first().info.startsWith(QStringLiteral("Najpierw otwórz folder z repozytorium git")));

    fixture.store.addProject(m_repo.toStdString());
    // A blank name falls back to "sesja", giving the project "repo · sesja" and the branch
    // "talvo/sesja".
    const auto first = fixture.createCopy(QStringLiteral("  "));
    QVERIFY(first);
    const Uuid firstID = first->first;
    QCOMPARE(dialogs.prompts.last().title, QStringLiteral("Sesja w osobnej kopii"));
    QVERIFY(dialogs.prompts.last().info.startsWith(QStringLiteral("Kopia „repo” powstanie obok")));
    auto copy = fixture.store.project(firstID);
    QCOMPARE(copy->name, std::string("repo · sesja"));
    QVERIFY(copy->worktree);
    QCOMPARE(copy->worktree->branch, std::string("talvo/sesja"));
    // Both sides are resolved to canonical paths, since the temporary folder may be reached
    // through a symbolic link and spelled differently by git.
    QCOMPARE(QFileInfo(QString::fromStdString(copy->worktree->repo)).canonicalFilePath(), QFileInfo(m_repo).canonicalFilePath());
    // The new copy becomes the active project, which the second half of this test builds on.
    QCOMPARE(fixture.store.activeProjectID(), std::optional<Uuid>(firstID));
    const auto sessions = fixture.store.sessionsIn(firstID);
    QCOMPARE(sessions.size(), std::size_t(1));
    QCOMPARE(sessions.front().kind, SessionKind::Claude);

    // With the copy active, the next copy is its sibling, made from the main repository.
    const auto second = fixture.createCopy(QStringLiteral("Nowy cennik"));
    QVERIFY(second);
    QVERIFY(dialogs.prompts.last().info.startsWith(QStringLiteral("Kopia „repo” powstanie obok")));
    const auto sibling = fixture.store.project(second->first);
    QCOMPARE(sibling->name, std::string("repo · Nowy cennik"));
    // Equal parent folders show that the second copy lies beside the first and not inside it.
    QCOMPARE(QFileInfo(QString::fromStdString(sibling->path)).dir().path(),
             QFileInfo(QString::fromStdString(copy->path)).dir().path());
}

void WorktreeCommandsTest::finishWithNothingToMerge()
{
    WorktreeTestFixture fixture(m_repo);
    auto& dialogs = fixture.dialogs;
    const auto created = fixture.createCopy(QStringLiteral("pusta"));
    QVERIFY(created);
    const auto [copyID, copyPath] = *created;
    // Creating the copy already asked for a name, so the count is taken here; finishing a clean
    // copy must add no prompt.
    const int prompts = dialogs.prompts.size();
    fixture.commands.worktrees().finishWorktree(copyID);
    QTRY_COMPARE(dialogs.alerts.size(), 1);
    QCOMPARE(dialogs.prompts.size(), prompts);
    QCOMPARE(dialogs.alerts.first().title, QStringLiteral("Gotowe"));
    QCOMPARE(dialogs.alerts.first().info, QStringLiteral("Nie było nic do scalenia — kopia usunięta."));
    QVERIFY(!fixture.store.project(copyID));
    QVERIFY(!QFileInfo::exists(copyPath));
    // The copy's branch goes as well as its folder, so the list of talvo branches is empty.
    QCOMPARE(worktreeTestGitOutput(m_repo, {QStringLiteral("branch"), QStringLiteral("--list"), QStringLiteral("talvo/*")}), QString());
}

void WorktreeCommandsTest::finishCommitsAndMerges_data()
{
    QTest::addColumn<bool>("mainMovesOn");
    QTest::newRow("only the copy changed") << false;
    QTest::newRow("both changed, a real merge") << true;
}

void WorktreeCommandsTest::finishCommitsAndMerges()
{
    QFETCH(bool, mainMovesOn);
    WorktreeTestFixture fixture(m_repo);
    auto& dialogs = fixture.dialogs;
    const auto created = fixture.createCopy(QStringLiteral("x"));
    QVERIFY(created);
    const auto [copyID, copyPath] = *created;
    // One commit of the session's own, then uncommitted work.
    QVERIFY(worktreeTestCommit(copyPath, QStringLiteral("nowy.txt"), "nowy\n", QStringLiteral("w kopii")));
    QVERIFY(worktreeTestWrite(copyPath + QStringLiteral("/drugi.txt"), "drugi\n"));
    // The main branch gets a commit in a different file, so the histories part without a conflict.
    if (mainMovesOn)
        QVERIFY(worktreeTestCommit(m_repo, QStringLiteral("inny.txt"), "inny\n", QStringLiteral("w głównym")));
    dialogs.texts << QString(); // an empty message: the default one
    fixture.commands.worktrees().finishWorktree(copyID);
    QTRY_COMPARE(dialogs.alerts.size(), 1);
    QCOMPARE(dialogs.prompts.last().title, QStringLiteral("Zapisać zmiany kopii?"));
    // The prompt offers this message, and the log below shows that it is used when the answer is
    // empty.
    QCOMPARE(dialogs.prompts.last().value, QStringLiteral("Zmiany z sesji repo · x"));
    QCOMPARE(dialogs.alerts.first().title, QStringLiteral("Gotowe"));
    QCOMPARE(dialogs.alerts.first().info, QStringLiteral("Zmiany z „repo · x” są w gałęzi main głównego folderu, kopia usunięta."));
    QVERIFY(!QFileInfo::exists(copyPath));
    QVERIFY(QFileInfo::exists(m_repo + QStringLiteral("/nowy.txt")));
    QVERIFY(QFileInfo::exists(m_repo + QStringLiteral("/drugi.txt")));
    const QString log = worktreeTestGitOutput(m_repo, {QStringLiteral("log"), QStringLiteral("--format=%s")});
    QVERIFY2(log.contains(QStringLiteral("Zmiany z sesji repo · x")), qPrintable(log));
    // The log lists the newest commit first. A merge commit is expected on top in both rows, even
    // where only the copy changed and git could have fast-forwarded.
    QVERIFY2(log.startsWith(QStringLiteral("Scalenie: repo · x (talvo/x)")), qPrintable(log));
    // Empty porcelain output means the merge left nothing modified or untracked in the main
    // folder.
    QCOMPARE(worktreeTestGitOutput(m_repo, {QStringLiteral("status"), QStringLiteral("--porcelain")}), QString());
}

void WorktreeCommandsTest::conflictKeepsTheCopy()
{
    WorktreeTestFixture fixture(m_repo);
    auto& dialogs = fixture.dialogs;
    const auto created = fixture.createCopy(QStringLiteral("konflikt"));
    QVERIFY(created);
    const auto [copyID, copyPath] = *created;
    // The copy changes the second line without committing, and the main branch commits another
    // text for the same line. The copy's work is committed first, under the message scripted
    // below, and then the merge conflicts.
    QVERIFY(worktreeTestWrite(copyPath + QStringLiteral("/plik.txt"), "jeden\nDWA z kopii\ntrzy\n"));
    QVERIFY(worktreeTestCommit(m_repo, QStringLiteral("plik.txt"), "jeden\nDWA z głównego\ntrzy\n",
                               QStringLiteral("główny")));
    dialogs.texts << QStringLiteral("moje zmiany");
    // Button 1 is the second one of the alert; it is queued ahead because the alert comes up while
    // the test waits.
    dialogs.buttons << 1; // "Kopiuj prośbę dla Claude"
    fixture.commands.worktrees().finishWorktree(copyID);
    QTRY_COMPARE(dialogs.alerts.size(), 1);
    const DialogAlert alert = dialogs.alerts.first();
    QCOMPARE(alert.title, QStringLiteral("Nie scalono — kopia zostaje"));
    QVERIFY(alert.info.startsWith(QStringLiteral("Te same miejsca zmieniono w obu gałęziach")));
    QVERIFY(alert.info.endsWith(QStringLiteral("\n\nNajprościej: w sesji tej kopii poproś Claude: „scal gałąź main do tej gałęzi i "
                                               "rozwiąż konflikty”, potem spróbuj jeszcze raz.")));
    QCOMPARE(alert.buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Kopiuj prośbę dla Claude")}));
    // Proves that the chosen button was acted on.
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("Scal gałąź main do tej gałęzi i rozwiąż konflikty, potem zrób commit."));
    QVERIFY(fixture.store.project(copyID));
    QVERIFY(QFileInfo::exists(copyPath));
    // The copy must not stay marked as busy after a failed merge, or trying again would only beep.
    QVERIFY(!fixture.commands.worktrees().isWorktreeBusy(copyID));
    // The main folder is as git left it after the aborted merge: clean, on its own commit.
    QCOMPARE(worktreeTestGitOutput(m_repo, {QStringLiteral("status"), QStringLiteral("--porcelain")}), QString());
    QCOMPARE(worktreeTestGitOutput(m_repo, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")}),
             QStringLiteral("główny"));
}

void WorktreeCommandsTest::vanishedBaseKeepsTheCopy()
{
    WorktreeTestFixture fixture(m_repo);
    auto& dialogs = fixture.dialogs;
    const auto created = fixture.createCopy(QStringLiteral("baza"));
    QVERIFY(created);
    const auto [copyID, copyPath] = *created;
    // Renaming main takes away the branch the copy was made from. The copy itself is clean, so no
    // commit message has to be scripted.
    QVERIFY(runGitIn(m_repo, {QStringLiteral("branch"), QStringLiteral("-m"), QStringLiteral("main"), QStringLiteral("glowna")}));
    fixture.commands.worktrees().finishWorktree(copyID);
    QTRY_COMPARE(dialogs.alerts.size(), 1);
    QCOMPARE(dialogs.alerts.first().title, QStringLiteral("Nie scalono — kopia zostaje"));
    QVERIFY(fixture.store.project(copyID));
    QVERIFY(QFileInfo::exists(copyPath));
}

void WorktreeCommandsTest::discardRemovesUncommittedWork()
{
    WorktreeTestFixture fixture(m_repo);
    auto& dialogs = fixture.dialogs;
    const auto created = fixture.createCopy(QStringLiteral("wyrzuc"));
    QVERIFY(created);
    const auto [copyID, copyPath] = *created;
    QVERIFY(worktreeTestWrite(copyPath + QStringLiteral("/brudny.txt"), "brudny\n"));
    // The question is answered within the call, so a refusal can be checked at once: folder,
    // project and sessions are all still there.
    dialogs.buttons << 1; // "Anuluj"
    fixture.commands.worktrees().discardWorktree(copyID);
    QVERIFY(QFileInfo::exists(copyPath));
    QVERIFY(fixture.store.project(copyID));
    QVERIFY(!fixture.store.sessionsIn(copyID).empty());
    dialogs.buttons << 0; // "Usuń kopię"
    fixture.commands.worktrees().discardWorktree(copyID);
    // One question for the refused attempt and one for the confirmed one.
    QCOMPARE(dialogs.alerts.size(), 2);
    QCOMPARE(dialogs.alerts.last().title, QStringLiteral("Usunąć kopię „repo · wyrzuc” bez scalania?"));
    QCOMPARE(dialogs.alerts.last().info, QStringLiteral("Folder kopii i gałąź talvo/wyrzuc znikną razem ze wszystkimi zmianami, "
                                                        "których nie scalono. Tego nie da się cofnąć."));
    // git removes it on the pool: the sessions end at once, the project stays marked until git is done.
    QVERIFY(fixture.store.sessionsIn(copyID).empty());
    QCOMPARE(fixture.commands.worktrees().worktreeActivity(copyID), QStringLiteral("Usuwanie kopii…"));
    // The first removal is still marked as running, since the test hasn't gone back to the event
    // loop. The second call beeps and asks nothing, so the alert count stays at two further down.
    fixture.commands.worktrees().discardWorktree(copyID);
    QCOMPARE(fixture.shell.beeps, 1);
    // Here the event loop runs and git's result arrives; only then does the project leave the
    // store.
    QTRY_VERIFY(!fixture.store.project(copyID));
    QVERIFY(!QFileInfo::exists(copyPath));
    QVERIFY(!fixture.commands.worktrees().isWorktreeBusy(copyID));
    QCOMPARE(dialogs.alerts.size(), 2);
    // Not a copy: nothing happens.
    fixture.commands.worktrees().discardWorktree(fixture.store.projects().front().id);
    QCOMPARE(dialogs.alerts.size(), 2);
}

void WorktreeCommandsTest::runningOperationShowsOnTheHeader()
{
    WorktreeTestFixture fixture(m_repo);
    ScriptedDialogs& dialogs = fixture.dialogs;
    // The repository is added before the list is built, so its header is there from the start.
    const auto repo = fixture.store.addProject(m_repo.toStdString());
    StoreAdapter adapter(fixture.store);
    SessionList list(adapter, fixture.commands);
    QCOMPARE(list.headerOf(repo.id)->activityText(), QString());

    // What the repository's header says at each start and end.
    QStringList shown;
    // The text is recorded at each signal, because "Tworzenie kopii…" may be gone again by the
    // time the wait below looks. Signals for other projects are left out.
    connect(&fixture.commands.worktrees(), &WorktreeCommands::worktreeBusyChanged, this, [&](const Uuid& id) {
        if (id == repo.id)
            shown << list.headerOf(repo.id)->activityText();
    });
    dialogs.texts << QStringLiteral("zajęta");
    // The project is named by its id, so the copy doesn't depend on which project is active.
    fixture.commands.worktrees().newWorktreeSession(repo.id);
    QTRY_COMPARE(fixture.store.projects().size(), std::size_t(2));
    // Exactly two signals for the repository: the text at the start, and an empty one at the end.
    QCOMPARE(shown, (QStringList{QStringLiteral("Tworzenie kopii…"), QString()}));
    QCOMPARE(fixture.commands.worktrees().worktreeActivity(repo.id), QString());

    const Uuid copyID = fixture.store.projects().back().id;
    // Makes the list take up the store's change now, so that the copy has a header to look up.
    list.flush();
    QVERIFY(list.headerOf(copyID));
    // A clean copy merges without a question: the work starts within the call.
    fixture.commands.worktrees().finishWorktree(copyID);
    // Checked right after the call, before any event is processed: the mark must be set by
    // finishWorktree itself, and on the copy's header, not the repository's.
    QCOMPARE(list.headerOf(copyID)->activityText(), QStringLiteral("Scalanie kopii…"));
    QCOMPARE(list.headerOf(repo.id)->activityText(), QString());
    // Another finish or discard meanwhile only beeps.
    fixture.commands.worktrees().finishWorktree(copyID);
    fixture.commands.worktrees().discardWorktree(copyID);
    // One beep for each refused call. Neither starts a second operation, so a single alert follows
    // from the first finish.
    QCOMPARE(fixture.shell.beeps, 2);
    QTRY_COMPARE(dialogs.alerts.size(), 1);
    QCOMPARE(dialogs.alerts.first().title, QStringLiteral("Gotowe"));
    QVERIFY(!fixture.commands.worktrees().isWorktreeBusy(copyID));
    QCOMPARE(fixture.commands.worktrees().worktreeActivity(copyID), QString());
}

// Starts a QApplication, which the sidebar's widgets and the clipboard need, and runs the slots
// with init() and cleanup() around each one and each data row.
QTEST_MAIN(WorktreeCommandsTest)
#include "WorktreeCommandsTest.moc"
