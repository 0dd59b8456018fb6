// The branch label follows the repository's HEAD file, the main folder's and
// a worktree copy's, without git; a long name is cut and shown whole on hover.
#include "TalvoSettings/SettingsStore.h"
#include "TalvoViews/Sidebar/BranchWatcher.h"
#include "TalvoViews/Sidebar/ChangesView.h"
#include "TalvoViews/Sidebar/FileTreeView.h"
#include "Support/GitFixture.h"
#include "TalvoWidgets/FittedLabel.h"
#include "TalvoCore/Git/ChangedFile.h"
#include "TalvoSettings/Preferences.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Runs real git commands in a temporary repository and checks that a BranchWatcher reports each
// move of HEAD, then that two sidebar views fed by one watcher fit its branch name. init gives
// each test a fresh folder with the settings file inside, and cleanup takes the store off that
// file before the folder goes. The watcher need not have caught up when a git command returns, so
// changes made after setFolder are awaited with the QTRY macros, while the state right after
// setFolder is compared at once.
class BranchWatcherTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void followsCheckoutsOutsideTheApplication();
    void aLongNameIsCutAndWholeOnHover();

private:
    QString repository(const QString& name);
    Preferences m_preferences;
    std::unique_ptr<QTemporaryDir> m_folder;
};

void BranchWatcherTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
}

void BranchWatcherTest::cleanup() { SettingsStore::useFile(QString()); }

QString BranchWatcherTest::repository(const QString& name)
{
    const QString root = m_folder->filePath(name);
    QDir().mkpath(root + QStringLiteral("/src"));
    QFile file(root + QStringLiteral("/src/a.txt"));
    // The write must report both bytes of "1\n". The helper stops with qFatal because QVERIFY
    // expands to a bare return, which a function returning QString cannot use.
    if (!file.open(QIODevice::WriteOnly) || file.write("1\n") != 2)
        qFatal("cannot write a fixture");
    file.close();
    // The && chain stops at the first command that fails. Naming the branch keeps the result
    // independent of the user's default branch setting, and the commit gives the later detach and
    // worktree commands something to point at.
    const bool made = runGitIn(root, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")})
                      && runGitIn(root, {QStringLiteral("add"), QStringLiteral(".")})
                      && runGitIn(root, {QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("one")});
    if (!made)
        qFatal("cannot make a repository");
    return root;
}

void BranchWatcherTest::followsCheckoutsOutsideTheApplication()
{
    const QString root = repository(QStringLiteral("repo"));
    BranchWatcher main;
    QSignalSpy changed(&main, &BranchWatcher::branchChanged);
    // The watcher gets a subfolder, so it has to find the repository above it.
    main.setFolder(root + QStringLiteral("/src"));
    QVERIFY(main.knowsHead());
    QCOMPARE(main.branch(), std::optional(QStringLiteral("main")));

    // As in a terminal outside the application.
    QVERIFY(runGitIn(root, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("druga")}));
    QTRY_COMPARE(main.branch(), std::optional(QStringLiteral("druga")));
    QVERIFY(runGitIn(root, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach")}));
    // A detached HEAD names no branch, so branch() is empty while knowsHead() stays true; outside
    // a repository both are negative.
    QTRY_COMPARE(main.branch(), std::optional<QString>());
    QVERIFY(main.knowsHead());
    QVERIFY(runGitIn(root, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")}));
    QTRY_COMPARE(main.branch(), std::optional(QStringLiteral("main")));

    // A worktree copy has a HEAD of its own, which moves alone.
    const QString copyPath = m_folder->filePath(QStringLiteral("repo-sesje/kopia"));
    // The copy needs a new branch because git refuses to check out one branch in two worktrees.
    QVERIFY(runGitIn(root, {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"),
                            QStringLiteral("talvo/kopia"), copyPath}));
    BranchWatcher copy;
    copy.setFolder(copyPath);
    QCOMPARE(copy.branch(), std::optional(QStringLiteral("talvo/kopia")));
    QVERIFY(runGitIn(copyPath, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("talvo/inna")}));
    QTRY_COMPARE(copy.branch(), std::optional(QStringLiteral("talvo/inna")));
    QCOMPARE(main.branch(), std::optional(QStringLiteral("main")));

    // Outside any repository: nothing known, nothing shown.
    const QString plain = m_folder->filePath(QStringLiteral("zwykly"));
    QDir().mkpath(plain);
    // The same watcher is moved here, so the "main" it held must be forgotten.
    main.setFolder(plain);
    QVERIFY(!main.knowsHead());
    QCOMPARE(main.branch(), std::optional<QString>());
}

void BranchWatcherTest::aLongNameIsCutAndWholeOnHover()
{
    const QString root = repository(QStringLiteral("dluga"));
    const QString longName = QStringLiteral("feature/bardzo-dluga-nazwa-galezi-ktora-sie-nie-miesci-w-naglowku");
    QVERIFY(runGitIn(root, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), longName}));
    BranchWatcher branch;
    branch.setFolder(root);

    ChangesModel changes;
    TalvoCore::Git::GitSnapshot snapshot;
    snapshot.root = root.toStdString();
    // The snapshot disagrees with HEAD on purpose: if the view shows longName, it took the name
    // from the watcher and not from the listing.
    snapshot.branch = "stara";  // what a listing said earlier
    changes.setChangesReader([snapshot](const std::string&) { return snapshot; });
    ChangesView view(&changes, {});
    view.setHasProject(true);
    view.setBranchSource(&branch);
    changes.setRoot(root);
    QTRY_COMPARE(view.branchText(), longName);

    FileTreeModel tree(m_preferences);
    FileTreeView files(&tree, {});
    files.setBranchSource(&branch);
    QCOMPARE(files.branchText(), longName);

    // The name has 65 characters and cannot fit 260 pixels. Cutting depends on the final layout,
    // so each view is shown first and the elision is waited for.
    for (QWidget* widget : {static_cast<QWidget*>(&view), static_cast<QWidget*>(&files)}) {
        widget->resize(260, 300);
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(widget));
        FittedLabel* label = nullptr;
        // The search goes by fullText(), since text() no longer holds the whole name once it is
        // cut.
        for (FittedLabel* candidate : widget->findChildren<FittedLabel*>())
            if (candidate->fullText().contains(longName))
                label = candidate;
        QVERIFY(label);
        QTRY_VERIFY(label->isElided());
        QVERIFY(label->text().endsWith(QStringLiteral("…")));
        QVERIFY(label->text().startsWith(QStringLiteral("⎇ feature/")));
        QVERIFY(label->toolTip().contains(longName));
        // QRect::right() is left + width - 1, so in a view 260 wide the label may reach pixel 259
        // at most.
        QVERIFY(label->geometry().right() < widget->width());
    }

    // A short name fits whole.
    QVERIFY(runGitIn(root, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("krotka")}));
    // No reload is asked for: the view has to follow the watcher by itself.
    QTRY_COMPARE(view.branchText(), QStringLiteral("krotka"));
    FittedLabel* label = nullptr;
    for (FittedLabel* candidate : view.findChildren<FittedLabel*>())
        if (candidate->fullText().contains(QStringLiteral("krotka")))
            label = candidate;
    QVERIFY(label);
    // Comparing the whole text proves that no ellipsis is left over from the long name.
    QTRY_COMPARE(label->text(), QStringLiteral("⎇ krotka"));
}

QTEST_MAIN(BranchWatcherTest)
#include "BranchWatcherTest.moc"
