// A watcher that rests after each batch: a file written many times during a
// rest is told once, at the rest's end or when the caller takes the waiting
// changes, and the watcher listens again once a rest finds nothing.

#include "TalvoServices/NativeFileWatcher.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class NativeFileWatcherTest : public QObject {
    Q_OBJECT

private slots:
    void changesDuringARestAreToldTogether();
    void aRestThatFindsNothingListensAgain();
    void aTakeWhileListeningStartsARest();
};

namespace {

void append(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A watched file with one line, and what the watcher tells of it.
struct WatchedFile {
    explicit WatchedFile(int rest)
        : path(folder.filePath(QStringLiteral("a.jsonl")))
    {
        append(path, "{}\n");
        watcher.setRest(rest);
        watched = watcher.addPath(path);
    }

    QTemporaryDir folder;
    const QString path;
    NativeFileWatcher watcher;
    bool watched = false;
    QSignalSpy told{&watcher, &NativeFileWatcher::fileChanged};
    QSignalSpy batches{&watcher, &NativeFileWatcher::batchTold};
};

constexpr int kRestForever = 3'600'000; // never over within a test

} // namespace

void NativeFileWatcherTest::changesDuringARestAreToldTogether()
{
    WatchedFile file(kRestForever);
    auto& [folder, path, watcher, watched, told, batches] = file;
    QVERIFY(watched);

    append(path, "{\"n\":1}\n");
    QTRY_COMPARE(told.count(), 1);
    QCOMPARE(told.first().first().toString(), path);
    QCOMPARE(batches.count(), 1);

    // Resting: nothing is read, however often the file is written.
    for (int i = 0; i < 5; ++i)
        append(path, "{\"n\":2}\n");
    QCoreApplication::processEvents();
    QCOMPARE(told.count(), 1);

    // The caller takes them: one change for the path.
    watcher.takeWaiting();
    QCOMPARE(told.count(), 2);
    QCOMPARE(told.last().first().toString(), path);
    QCOMPARE(batches.count(), 2);
    watcher.takeWaiting();
    QCOMPARE(told.count(), 2);
    QCOMPARE(batches.count(), 2);
}

void NativeFileWatcherTest::aTakeWhileListeningStartsARest()
{
    // The caller, awake anyway, takes a change before the loop reads it: the
    // watcher rests after that batch as after one it read itself.
    WatchedFile file(kRestForever);
    auto& [folder, path, watcher, watched, told, batches] = file;
    QVERIFY(watched);

    append(path, "{\"n\":1}\n");
    watcher.takeWaiting();
    QCOMPARE(told.count(), 1);
    append(path, "{\"n\":2}\n");
    QCoreApplication::processEvents();
    QCOMPARE(told.count(), 1);
    watcher.takeWaiting();
    QCOMPARE(told.count(), 2);
}

void NativeFileWatcherTest::aRestThatFindsNothingListensAgain()
{
    WatchedFile file(5);
    auto& [folder, path, watcher, watched, told, batches] = file;
    QVERIFY(watched);

    append(path, "{\"n\":1}\n");
    QTRY_COMPARE(told.count(), 1);
    append(path, "{\"n\":2}\n"); // during the rest, or after it: told either way
    QTRY_COMPARE(told.count(), 2);
    // However the two rests went, the watcher listens by now or after its
    // rest: a later write is told too.
    append(path, "{\"n\":3}\n");
    QTRY_COMPARE(told.count(), 3);
}

QTEST_MAIN(NativeFileWatcherTest)
#include "NativeFileWatcherTest.moc"
