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
};

namespace {

void append(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

void NativeFileWatcherTest::changesDuringARestAreToldTogether()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("a.jsonl"));
    append(path, "{}\n");
    NativeFileWatcher watcher;
    watcher.setRest(3'600'000); // never over within the test
    QVERIFY(watcher.addPath(path));
    QSignalSpy told(&watcher, &NativeFileWatcher::fileChanged);

    append(path, "{\"n\":1}\n");
    QTRY_COMPARE(told.count(), 1);
    QCOMPARE(told.first().first().toString(), path);

    // Resting: nothing is read, however often the file is written.
    for (int i = 0; i < 5; ++i)
        append(path, "{\"n\":2}\n");
    QCoreApplication::processEvents();
    QCOMPARE(told.count(), 1);

    // The caller takes them: one change for the path.
    watcher.takeWaiting();
    QCOMPARE(told.count(), 2);
    QCOMPARE(told.last().first().toString(), path);
    watcher.takeWaiting();
    QCOMPARE(told.count(), 2);
}

void NativeFileWatcherTest::aRestThatFindsNothingListensAgain()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("a.jsonl"));
    append(path, "{}\n");
    NativeFileWatcher watcher;
    watcher.setRest(5);
    QVERIFY(watcher.addPath(path));
    QSignalSpy told(&watcher, &NativeFileWatcher::fileChanged);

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
