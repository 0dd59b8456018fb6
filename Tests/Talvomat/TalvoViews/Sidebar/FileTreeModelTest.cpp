// The file tree's listing, its rows and its git marks, against temporary
// folders and real repositories.

#include "TalvoServices/NativePath.h"
#include "TalvoSettings/SettingsStore.h"
#include "TalvoViews/Sidebar/FileTreeGit.h"
#include "Support/GitFixture.h"
#include "TalvoViews/Sidebar/FileTreeModel.h"
#include "TalvoSettings/Preferences.h"
#include "Support/TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using Marks = std::map<std::string, std::string>;
// Tests the file tree at three levels: the parsing of git output, the plain listing of one folder,
// and a live model whose listings and marks arrive later. The first two are called directly and
// compared; the model gets a root, is waited for with the QTRY macros, and takes a scripted git
// reader where counts or timing matter. Tests that write files do so under m_root, which init
// makes anew. Marks is declared a metatype so that the parser's data rows can carry it to QFETCH.
Q_DECLARE_METATYPE(Marks)

class FileTreeModelTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void parseStatus_data();
    void parseStatus();
    void dirtyFoldersReachTheRoot();
    void readSkipsHomeRepositoryAndKeepsBranchOnFailedStatus();
    void sortsFoldersFirstThenNaturally();
    void hiddenAndIgnoredNames();
    void symbolicLinks();
    void unreadableAndVanishingFolders();
    void togglingReadsOnceUntilReload();
    void rowsStopAtTheLimit();
    void listingRunsOffTheGuiThreadAndStaleOnesAreDropped();
    void staleGitResultIsDropped();
    void marksFromARealRepository();

private:
    void write(const QString& relative, const QByteArray& content = "x\n");
    void git(const QStringList& arguments);
    Preferences m_preferences;
    std::unique_ptr<TemporaryFolder> m_folder;
    // Kept without a trailing slash, as the tests join paths to it with one.
    QString m_root;
};

// The root is a subfolder, so the settings file lies beside it and never turns up in a listing.
void FileTreeModelTest::init()
{
    m_folder = std::make_unique<TemporaryFolder>();
    QVERIFY(m_folder->isValid());
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
    m_root = m_folder->filePath(QStringLiteral("root"));
    QVERIFY(QDir().mkpath(m_root));
}

// The store writes what is left before it moves on: it must still find its
// folder, or it makes the folder again and leaves it behind.
void FileTreeModelTest::cleanup() { SettingsStore::useFile(QString()); }

// Makes the missing parent folders too, so one call is enough for a nested file. A failed QVERIFY
// here marks the test as failed but returns only from this helper; the caller goes on.
void FileTreeModelTest::write(const QString& relative, const QByteArray& content)
{
    const QString path = m_root + QLatin1Char('/') + relative;
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// As in write, a failed command fails the test without stopping its caller.
void FileTreeModelTest::git(const QStringList& arguments)
{
    QVERIFY(runGitIn(m_root, arguments));
}

void FileTreeModelTest::parseStatus_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<Marks>("expected");
    // Joins fields the way git's -z output does, with a zero byte after each one, the last
    // included.
    const auto z = [](std::initializer_list<const char*> fields) {
        QByteArray out;
        for (const char* f : fields)
            out += QByteArray(f) + '\0';
        return out;
    };
    QTest::newRow("untracked folder at the top") << z({"?? notes/"}) << QString() << Marks{{"/r/notes", "U"}};
    // The prefix is the root's place within the repository: "app/src/x.c" loses "app/" and is
    // keyed under /r as /r/src/x.c.
    QTest::newRow("inside the prefix") << z({" M app/src/x.c"}) << QStringLiteral("app/")
                                       << Marks{{"/r/src/x.c", "M"}};
    // A path that does not start with the prefix is keyed from the repository's top folder
    // instead, giving /top/lib/y.c.
    QTest::newRow("outside the prefix") << z({" M lib/y.c"}) << QStringLiteral("app/")
                                        << Marks{{"/top/lib/y.c", "M"}};
    // With -z a rename takes two fields, the new name and then the old. Unless the old one is
    // skipped, "old.c" would be read as an entry of its own.
    QTest::newRow("rename skips its source") << z({"R  new.c", "old.c", " M z.c"}) << QString()
                                             << Marks{{"/r/new.c", "M"}, {"/r/z.c", "M"}};
    // The source field is absent here, so the skip must not run past the end, and new.c still gets
    // its mark.
    QTest::newRow("rename as the last field") << z({" M a.c", "R  new.c"}) << QString()
                                              << Marks{{"/r/a.c", "M"}, {"/r/new.c", "M"}};
    // Two letters are reduced to one: an A on either side wins (AD gives A), then a D (MD gives
    // D), and the unmerged UU falls to M.
    QTest::newRow("pairs") << z({"AD a", "MD b", "UU c", "A  d"}) << QString()
                           << Marks{{"/r/a", "A"}, {"/r/b", "D"}, {"/r/c", "M"}, {"/r/d", "A"}};
    // "M " is too short to hold two status letters, a space and a name. Parsing ends there, so b.c
    // gets no mark while a.c keeps its own.
    QTest::newRow("short field stops") << z({" M a.c", "M ", " M b.c"}) << QString() << Marks{{"/r/a.c", "M"}};
    QTest::newRow("names with spaces and Polish letters")
        << z({"?? zdjęcia z wakacji/", " M żółw ą.txt"}) << QString()
        << Marks{{"/r/zdjęcia z wakacji", "U"}, {"/r/żółw ą.txt", "M"}};
}

void FileTreeModelTest::parseStatus()
{
    QFETCH(QByteArray, output);
    QFETCH(QString, prefix);
    QFETCH(Marks, expected);
    // The size is passed because the output holds zero bytes, at which a view made from the
    // pointer alone would end.
    const auto marks = FileTreeGit::parseStatus(std::string_view(output.constData(), output.size()), "/r", "/top",
                                                prefix.toStdString());
    QCOMPARE(marks, expected);
}

void FileTreeModelTest::dirtyFoldersReachTheRoot()
{
    // Each marked file dirties the folders above it: /r/a/b/c.txt gives /r/a/b, /r/a and /r. The
    // file outside the root climbs to /top, and "/" itself is left out.
    const auto dirty = FileTreeGit::dirtyFolders({{"/r/a/b/c.txt", "M"}, {"/r/a/d.txt", "D"}, {"/top/lib/y.c", "M"}},
                                                 "/r");
    QCOMPARE(dirty, (std::set<std::string>{"/r", "/r/a", "/r/a/b", "/top", "/top/lib"}));
}

void FileTreeModelTest::readSkipsHomeRepositoryAndKeepsBranchOnFailedStatus()
{
    const auto scripted = [](std::optional<std::string> top, std::optional<std::string> status) {
        return [top, status](const std::vector<std::string>& args, const std::string&) -> std::optional<std::string> {
            if (args[0] == "rev-parse" && args[1] == "--show-toplevel")
                return top;
            if (args[0] == "branch")
                return std::string("main\n");
            if (args[0] == "rev-parse")
                return std::string("\n");
            return status;
        };
    };
    const std::string home = QDir::homePath().toStdString();
    // Length 5 keeps the closing zero byte of the field. The status does list a file, so the empty
    // result comes from the home folder being the repository's top.
    QVERIFY(FileTreeGit::read(home, home, scripted(home + "\n", std::string(" M a\0", 5))).files.empty());
    QVERIFY(!FileTreeGit::read(home, home, scripted(home + "\n", std::nullopt)).branch);

    // Outside the home folder a failed status costs only the marks: the branch, read by a separate
    // command, stays.
    const auto failed = FileTreeGit::read("/r", home, scripted(std::string("/r\n"), std::nullopt));
    QCOMPARE(failed.branch, std::optional<std::string>("main"));
    QVERIFY(failed.files.empty());
    // No top folder means no repository, and the result equals a default Status.
    QVERIFY(FileTreeGit::read("/r", home, scripted(std::nullopt, std::nullopt)) == FileTreeGit::Status{});
}

void FileTreeModelTest::sortsFoldersFirstThenNaturally()
{
    QVERIFY(QDir(m_root).mkpath(QStringLiteral("Zdjęcia 10")));
    QVERIFY(QDir(m_root).mkpath(QStringLiteral("Zdjęcia 9")));
    QVERIFY(QDir(m_root).mkpath(QStringLiteral("zeta")));
    write(QStringLiteral("alpha"));
    write(QStringLiteral("Beta.txt"));
    write(QStringLiteral("beta2.txt"));
    QStringList names;
    for (const auto& entry : FileTreeModel::list(m_root, false))
        names << entry.name;
    // Numbers compare by value, so 9 comes before 10, and case is ignored, so Beta.txt falls
    // between alpha and beta2.txt. The folder zeta still precedes the file alpha.
    QCOMPARE(names, (QStringList{QStringLiteral("Zdjęcia 9"), QStringLiteral("Zdjęcia 10"), QStringLiteral("zeta"),
                                 QStringLiteral("alpha"), QStringLiteral("Beta.txt"), QStringLiteral("beta2.txt")}));
}

void FileTreeModelTest::hiddenAndIgnoredNames()
{
    write(QStringLiteral(".env"));
    write(QStringLiteral(".github/ci.yml"));
    write(QStringLiteral(".git/HEAD"));
    write(QStringLiteral(".DS_Store"));
    write(QStringLiteral("node_modules/x.js"));
    write(QStringLiteral("src/venv/bin/python"));
    write(QStringLiteral("src/main.c"));

    FileTreeModel model(m_preferences);
    QCOMPARE(model.showHidden(), false);
    model.setRoot(m_root);
    QTRY_VERIFY(model.loading().isEmpty());
    const auto names = [&model] {
        QStringList out;
        // Cuts each path after "/root/", six characters, so the rows can be compared as paths
        // relative to m_root.
        for (const auto& row : model.rows())
            out << row.entry->path.mid(row.entry->path.indexOf(QLatin1String("/root/")) + 6);
        return out;
    };
    // The dot names are hidden by the setting, and node_modules is missing although it has no dot.
    QCOMPARE(names(), QStringList{QStringLiteral("src")});
    model.toggle(m_root + QStringLiteral("/src"));
    QTRY_COMPARE(names(), (QStringList{QStringLiteral("src"), QStringLiteral("src/main.c")}));

    // Showing hidden names brings back .github and .env only: .git, .DS_Store, node_modules and
    // src/venv stay out. The folder src remains expanded through the new listing.
    model.setShowHidden(true);
    QTRY_COMPARE(names(), (QStringList{QStringLiteral(".github"), QStringLiteral("src"), QStringLiteral("src/main.c"),
                                   QStringLiteral(".env")}));
    QVERIFY(SettingsStore::boolValue(QStringLiteral("filesShowHidden")));
    // A model made later with the same preferences starts with the saved choice.
    FileTreeModel second(m_preferences);
    QVERIFY(second.showHidden());
}

void FileTreeModelTest::symbolicLinks()
{
    write(QStringLiteral("real/inside.txt"));
    QVERIFY(QFile::link(m_root + QStringLiteral("/real"), m_root + QStringLiteral("/link")));
    QVERIFY(QFile::link(m_root + QStringLiteral("/missing"), m_root + QStringLiteral("/dangling")));
    const auto entries = FileTreeModel::list(m_root, false);
    QCOMPARE(entries.size(), 3);
    // A link to a folder counts as a folder and sorts among them, but keeps its own path and not
    // that of its target.
    QCOMPARE(entries[0], (FileEntry{m_root + QStringLiteral("/link"), QStringLiteral("link"), true}));
    QCOMPARE(entries[1].name, QStringLiteral("real"));
    // A link whose target is missing is still listed, as a file, and so comes after both folders.
    QCOMPARE(entries[2], (FileEntry{m_root + QStringLiteral("/dangling"), QStringLiteral("dangling"), false}));
}

void FileTreeModelTest::unreadableAndVanishingFolders()
{
    write(QStringLiteral("closed/secret.txt"));
    write(QStringLiteral("gone/a.txt"));
    const QString closed = m_root + QStringLiteral("/closed");
    // Done after the file inside is written, since without permissions nothing more could be made
    // there.
    QCOMPARE(::chmod(QFile::encodeName(closed).constData(), 0), 0);
    FileTreeModel model(m_preferences);
    model.setRoot(m_root);
    // Both folders are toggled before the root's listing has arrived; they are to be open once it
    // does.
    model.toggle(closed);
    model.toggle(m_root + QStringLiteral("/gone"));
    QTRY_VERIFY(model.loading().isEmpty());
    if (::geteuid() != 0)  // root reads everything
        QVERIFY(model.children().value(closed).isEmpty());
    // The rows are closed, gone and gone/a.txt; root can also read closed/secret.txt, which makes
    // four.
    QCOMPARE(model.rows().size(), ::geteuid() == 0 ? 4 : 3);

    QVERIFY(QDir(m_root + QStringLiteral("/gone")).removeRecursively());
    write(QStringLiteral("new.txt"));
    model.reload();
    QTRY_VERIFY(model.loading().isEmpty());
    // The path stays marked as expanded although its folder is gone and no row shows it.
    QVERIFY(model.expanded().contains(m_root + QStringLiteral("/gone")));
    QStringList names;
    for (const auto& row : model.rows())
        names << row.entry->name;
    QVERIFY(!names.contains(QStringLiteral("gone")));
    QVERIFY(names.contains(QStringLiteral("new.txt")));
    ::chmod(QFile::encodeName(closed).constData(), 0700);
}

void FileTreeModelTest::togglingReadsOnceUntilReload()
{
    write(QStringLiteral("src/a.c"));
    FileTreeModel model(m_preferences);
    // An empty git result keeps the test to folder listings alone.
    model.setGitReader([](const QString&) { return FileTreeGit::Status{}; });
    QSignalSpy loads(&model, &FileTreeModel::folderLoaded);
    model.setRoot(m_root);
    // Setting the same root again must not read it a second time, so one load is expected.
    model.setRoot(m_root);
    QTRY_COMPARE(loads.size(), 1);
    const QString src = m_root + QStringLiteral("/src");
    // Toggled twice more while its listing is under way, and after: one read.
    model.toggle(src);
    // After three toggles the folder is open, so its listing is wanted when it arrives; with the
    // root's that makes two loads.
    model.toggle(src);
    model.toggle(src);
    QTRY_COMPARE(loads.size(), 2);
    // Closed and opened again, the folder shows the children already held, and the count stays at
    // two.
    model.toggle(src);
    model.toggle(src);
    QTRY_COMPARE(model.rows().size(), 2);
    QCOMPARE(model.rows()[1].depth, 1);
    QCOMPARE(loads.size(), 2);
    model.reload();
    // A reload reads the root and the open folder again: 2 + 2 = 4.
    QTRY_COMPARE(loads.size(), 4);
    QTRY_VERIFY(model.loading().isEmpty());
    QCOMPARE(loads.size(), 4);
}

void FileTreeModelTest::rowsStopAtTheLimit()
{
    // 60 folders of 90 files make 5400 files and 60 folder rows, 5460 in all. This has to stay
    // above kRowLimit, or the last comparison no longer tests the cut.
    for (int i = 0; i < 60; ++i)
        for (int j = 0; j < 90; ++j)
            write(QStringLiteral("d%1/f%2").arg(i).arg(j), QByteArray());
    FileTreeModel model(m_preferences);
    model.setRoot(m_root);
    QTRY_VERIFY(model.loading().isEmpty());
    for (int i = 0; i < 60; ++i)
        model.toggle(m_root + QStringLiteral("/d%1").arg(i));
    QTRY_VERIFY(model.loading().isEmpty());
    QCOMPARE(model.rows().size(), FileTreeModel::kRowLimit);
}

void FileTreeModelTest::listingRunsOffTheGuiThreadAndStaleOnesAreDropped()
{
    write(QStringLiteral("a/one.txt"));
    write(QStringLiteral("b/two.txt"));
    FileTreeModel model(m_preferences);
    model.setGitReader([](const QString&) { return FileTreeGit::Status{}; });
    QSignalSpy rows(&model, &FileTreeModel::rowsChanged);
    model.setRoot(m_root + QStringLiteral("/a"));
    // The listing has not arrived inside the call: it is read on the pool.
    QVERIFY(model.rows().isEmpty());
    QVERIFY(model.loading().contains(m_root + QStringLiteral("/a")));
    // The root moves on while the listing of "a" is still under way, so that listing arrives for a
    // folder no longer shown.
    model.setRoot(m_root + QStringLiteral("/b"));
    QTRY_VERIFY(model.loading().isEmpty());
    QTest::qWait(50);
    QCOMPARE(model.rows().size(), 1);
    QCOMPARE(model.rows()[0].entry->name, QStringLiteral("two.txt"));
    // The late listing must not be stored either, besides not being shown.
    QVERIFY(!model.children().contains(m_root + QStringLiteral("/a")));

    // A reload keeps the rows shown until the new listing replaces them.
    write(QStringLiteral("b/three.txt"));
    model.reload();
    // Compared right after the call: the old row is still there, so the tree does not blink empty
    // during a reload.
    QCOMPARE(model.rows().size(), 1);
    QTRY_COMPARE(model.rows().size(), 2);
}

void FileTreeModelTest::staleGitResultIsDropped()
{
    write(QStringLiteral("a.txt"));
    FileTreeModel model(m_preferences);
    const QString root = m_root;
    model.setGitReader([root](const QString& dir) {
        QThread::msleep(150);
        return FileTreeGit::Status{{{(dir + QStringLiteral("/a.txt")).toStdString(), "M"}}, std::string("main")};
    });
    QSignalSpy git(&model, &FileTreeModel::gitChanged);
    model.setRoot(m_root);
    QTest::qWait(260);  // the read has started
    model.setRoot(std::nullopt);
    // The reader sleeps for 150 ms, so by now its result has come, and it must not bring back
    // marks for a cleared root.
    QTest::qWait(300);
    QVERIFY(model.git().isEmpty());
    QVERIFY(!model.branch());

    model.setRoot(m_root);
    // The same reader's answer is accepted while its root is still set, which shows that the empty
    // result above came from the change of root.
    QTRY_COMPARE(model.git().value(m_root + QStringLiteral("/a.txt")), QStringLiteral("M"));
    QCOMPARE(model.branch(), std::optional<QString>(QStringLiteral("main")));
    QVERIFY(model.dirtyDirs().contains(m_root));
}

void FileTreeModelTest::marksFromARealRepository()
{
    git({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("główna")});
    write(QStringLiteral("app/src/x c.c"));
    write(QStringLiteral("lib/y.c"));
    git({QStringLiteral("add"), QStringLiteral(".")});
    git({QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("one")});
    write(QStringLiteral("app/src/x c.c"), "changed\n");
    // The whole notes folder is untracked, so git reports the folder and not the file in it; the
    // mark is therefore looked up on app/notes below.
    write(QStringLiteral("app/notes/n.txt"));
    write(QStringLiteral("lib/y.c"), "changed\n");
    // A name that is not UTF-8: its mark is keyed by its own bytes, as its row is.
    std::FILE* odd = std::fopen((QFile::encodeName(m_root) + "/app/bad\xff.txt").constData(), "w");
    QVERIFY(odd);
    std::fclose(odd);

    // The tree reaches the repository through a link: keys follow the link.
    const QString viaLink = m_folder->filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(m_root, viaLink));
    FileTreeModel model(m_preferences);
    // The root is both a subfolder and reached through the link, while git names the repository by
    // its real path. Marks must be moved onto the path the model was given, or they match no row.
    model.setRoot(viaLink + QStringLiteral("/app"));
    QTRY_VERIFY(!model.git().isEmpty());
    QCOMPARE(model.git().value(viaLink + QStringLiteral("/app/src/x c.c")), QStringLiteral("M"));
    QCOMPARE(model.git().value(viaLink + QStringLiteral("/app/notes")), QStringLiteral("U"));
    // The expected key goes through NativePath::decode because the byte 0xff is not valid UTF-8
    // and an ordinary conversion would lose it.
    QCOMPARE(model.git().value(viaLink + QStringLiteral("/app/") + NativePath::decode(QByteArray("bad\xff.txt"))),
             QStringLiteral("U"));
    QVERIFY(model.dirtyDirs().contains(viaLink + QStringLiteral("/app/src")));
    QCOMPARE(model.branch(), std::optional<QString>(QStringLiteral("główna")));

    git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach")});
    // The reload has to ask git again as well as list the folders: with HEAD detached, the earlier
    // branch name must go.
    model.reload();
    QTRY_VERIFY(!model.branch());
}

QTEST_MAIN(FileTreeModelTest)
#include "FileTreeModelTest.moc"
