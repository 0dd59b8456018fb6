// The changes list's loading: delays, generations and real repositories.

#include "Support/GitFixture.h"
#include "TalvoViews/Sidebar/ChangesModel.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

using TalvoCore::Git::ChangedFile;
using TalvoCore::Git::GitSnapshot;

// Drives a ChangesModel through its load cycle: a new root or a reload schedules a read, the
// reader runs, and its snapshot is kept only if nothing newer was scheduled meanwhile. The first
// four tests inject readers that count calls, sleep or return a fixed snapshot; the last two keep
// the model's own reader and point it at a real repository and a plain folder. The sleeps and
// waits are chosen to overlap in a set order, so changing one means checking the others in the
// same test.
class ChangesModelTest : public QObject {
    Q_OBJECT

private slots:
    void burstOfReloadsRunsOnce();
    void lateResultAfterNewerScheduleIsDropped();
    void lateResultAfterRootClearedIsDropped();
    void sameRootChangesNothing();
    void realRepository();
    void notARepository();
};

namespace {

// Equal arguments give equal snapshots, which the check that an unchanged reload emits nothing
// relies on.
GitSnapshot snapshotOf(const std::string& root, const std::string& file)
{
    GitSnapshot snapshot;
    snapshot.root = root;
    snapshot.branch = "main";
    snapshot.files.push_back({root + "/" + file, file, "M", 1, 0});
    return snapshot;
}

} // namespace

void ChangesModelTest::burstOfReloadsRunsOnce()
{
    ChangesModel model;
    // The counter is shared by value with the reader, so it lives as long as either needs it, and
    // it is atomic because the reader may run on another thread.
    auto runs = std::make_shared<std::atomic<int>>(0);
    model.setChangesReader([runs](const std::string& folder) {
        ++*runs;
        return snapshotOf(folder, "a.c");
    });
    QSignalSpy started(&model, &ChangesModel::loadStarted);
    // Four requests in a row, the root and three reloads, must end in one run: each new one
    // replaces the one still waiting.
    model.setRoot(QStringLiteral("/r"));
    model.reload(0.6);
    model.reload(0.6);
    model.reload(0.6);
    QCOMPARE(started.size(), 0);  // never inside the call
    QTRY_COMPARE(model.snapshot().files.size(), std::size_t(1));
    // A surplus run would need time to show up before the counts are compared.
    QTest::qWait(100);
    QCOMPARE(started.size(), 1);
    QCOMPARE(runs->load(), 1);
    QVERIFY(!model.loading());

    QSignalSpy changed(&model, &ChangesModel::snapshotChanged);
    model.reload(0);
    QTRY_COMPARE(started.size(), 2);
    QTRY_VERIFY(!model.loading());
    QCOMPARE(changed.size(), 0);  // an equal snapshot redraws nothing
}

void ChangesModelTest::lateResultAfterNewerScheduleIsDropped()
{
    ChangesModel model;
    auto calls = std::make_shared<std::atomic<int>>(0);
    model.setChangesReader([calls](const std::string& folder) {
        const int call = ++*calls;
        if (call == 1) {
            QThread::msleep(300);
            return snapshotOf(folder, "old.c");
        }
        return snapshotOf(folder, "new.c");
    });
    model.setRoot(QStringLiteral("/r"));
    QTRY_VERIFY(model.loading());
    model.reload(0.4);  // newer generation scheduled while the first runs
    // The first read ends after about 300 ms and the newer one starts at 400. At 350 the old
    // result has therefore come in and been refused, while loading() is still true for the pending
    // run.
    QTest::qWait(350);
    QVERIFY(model.snapshot().files.empty());  // the first result was dropped
    QVERIFY(model.loading());
    QTRY_COMPARE(model.snapshot().files.size(), std::size_t(1));
    QCOMPARE(model.snapshot().files[0].relative, std::string("new.c"));
    QVERIFY(!model.loading());
}

void ChangesModelTest::lateResultAfterRootClearedIsDropped()
{
    ChangesModel model;
    model.setChangesReader([](const std::string& folder) {
        QThread::msleep(200);
        return snapshotOf(folder, "a.c");
    });
    model.setRoot(QStringLiteral("/r"));
    QTRY_VERIFY(model.loading());
    model.setRoot(std::nullopt);
    // The wait outlasts the reader's 200 ms, so its result has had time to arrive and be ignored.
    QTest::qWait(350);
    QCOMPARE(model.snapshot(), GitSnapshot::none());

    // A reload without a root, too, outdates a run under way.
    model.setRoot(QStringLiteral("/s"));
    QTRY_VERIFY(model.loading());
    model.setRoot(std::nullopt);
    // With no root there is nothing to read, yet the call must not let the run for "/s" back in.
    model.reload(0);
    QTest::qWait(350);
    QCOMPARE(model.snapshot(), GitSnapshot::none());
}

void ChangesModelTest::sameRootChangesNothing()
{
    ChangesModel model;
    model.setChangesReader([](const std::string& folder) { return snapshotOf(folder, "a.c"); });
    model.setRoot(QStringLiteral("/r"));
    QTRY_VERIFY(!model.snapshot().files.empty());
    QSignalSpy started(&model, &ChangesModel::loadStarted);
    QSignalSpy changed(&model, &ChangesModel::snapshotChanged);
    model.setRoot(QStringLiteral("/r"));
    // Gives a wrongly scheduled read time to start before the signals are counted.
    QTest::qWait(250);
    QCOMPARE(started.size(), 0);
    QCOMPARE(changed.size(), 0);

    model.setRoot(QStringLiteral("/other"));
    // Checked without returning to the event loop: files of "/r" must not show under the new root,
    // even briefly.
    QVERIFY(model.snapshot().files.empty());  // emptied at once
}

void ChangesModelTest::realRepository()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Spaces and Polish letters are there because git quotes such names in its ordinary output,
    // and the model must return them plain.
    const QString root = folder.filePath(QStringLiteral("projekt z ą"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/kat alog")));
    const auto gitIn = [&root](const QStringList& arguments) { return runGitIn(root, arguments); };
    const auto write = [&root](const QString& name, const QByteArray& content) {
        QFile file(root + QLatin1Char('/') + name);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    };
    QVERIFY(gitIn({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")}));
    QVERIFY(write(QStringLiteral("kat alog/żółw.txt"), "a\nb\n"));
    QVERIFY(write(QStringLiteral("usuń.txt"), "x\n"));
    QVERIFY(gitIn({QStringLiteral("add"), QStringLiteral(".")}));
    QVERIFY(gitIn({QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("one")}));
    // Against the committed "a, b" this drops the line b and adds c and d, hence added 2 and
    // removed 1 below.
    QVERIFY(write(QStringLiteral("kat alog/żółw.txt"), "a\nc\nd\n"));
    QVERIFY(QFile::remove(root + QStringLiteral("/usuń.txt")));
    // The length is given because a C string would end at the leading zero byte and leave the file
    // empty.
    QVERIFY(write(QStringLiteral("nowy plik.bin"), QByteArray("\0\1\2", 3)));

    ChangesModel model;
    model.setRoot(root);
    QTRY_COMPARE(model.snapshot().files.size(), std::size_t(3));
    const auto& files = model.snapshot().files;
    // The files are expected in order of their relative paths, so the indexes below are fixed:
    // kat, nowy, usuń.
    QCOMPARE(files[0].relative, std::string("kat alog/żółw.txt"));
    QCOMPARE(files[0].status, std::string("M"));
    QCOMPARE(files[0].added, std::optional<int>(2));
    QCOMPARE(files[0].removed, std::optional<int>(1));
    QCOMPARE(files[1].relative, std::string("nowy plik.bin"));
    QCOMPARE(files[1].status, std::string("U"));
    QCOMPARE(files[2].relative, std::string("usuń.txt"));
    QCOMPARE(files[2].status, std::string("D"));
    QCOMPARE(model.snapshot().branch, std::optional<std::string>("main"));
    QVERIFY(!model.loading());
}

void ChangesModelTest::notARepository()
{
    QTemporaryDir folder;
    ChangesModel model;
    QSignalSpy loading(&model, &ChangesModel::loadingChanged);
    model.setRoot(folder.path());
    // Two signals make one full cycle, loading on and then off, so the second one marks the end of
    // the read.
    QTRY_COMPARE(loading.size(), 2);
    QVERIFY(!model.loading());
    QVERIFY(!model.snapshot().root);
}

QTEST_MAIN(ChangesModelTest)
#include "ChangesModelTest.moc"
