// Work on the background pool hands its result back to an object on the GUI
// thread: the object gets it there, and an object destroyed in the meantime
// gets nothing, whenever it goes (the panes, the sidebar's models and the
// palette's lists go while their loads run).

#include "TalvoServices/BackgroundPool.h"

#include <QPointer>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <memory>

class BackgroundPoolTest : public QObject {
    Q_OBJECT

private slots:
    void resultReachesItsObjectOnTheGuiThread();
    void nothingReachesAGoneObject_data();
    void nothingReachesAGoneObject();
    void objectsGoWhileTheirResultsComeBack();
};

namespace {

// Bounds a hang only: the pool's thread gets there as soon as it runs at all.
constexpr int kHangMs = 60000;

} // namespace

void BackgroundPoolTest::resultReachesItsObjectOnTheGuiThread()
{
    QObject target;
    QThread* ranOn = nullptr;
    QObject* reached = nullptr;
    int runs = 0;
    backgroundPool().start([guard = QPointer<QObject>(&target), &ranOn, &reached, &runs] {
        deliverToGui(guard, [&ranOn, &reached, &runs](QObject* object) {
            ranOn = QThread::currentThread();
            reached = object;
            ++runs;
        });
    });
    QTRY_COMPARE_WITH_TIMEOUT(runs, 1, kHangMs);
    QCOMPARE(ranOn, QThread::currentThread());
    QCOMPARE(reached, &target);

    // Handed back on the GUI thread itself, it still arrives on a later turn.
    deliverToGui(QPointer<QObject>(&target), [&runs](QObject*) { ++runs; });
    QCOMPARE(runs, 1);
    QTRY_COMPARE(runs, 2);
    QVERIFY(backgroundPool().waitForDone(kHangMs));
}

void BackgroundPoolTest::nothingReachesAGoneObject_data()
{
    QTest::addColumn<bool>("goneFirst");
    QTest::newRow("gone before the work hands back") << true;
    QTest::newRow("gone while the result waits in the queue") << false;
}

void BackgroundPoolTest::nothingReachesAGoneObject()
{
    QFETCH(bool, goneFirst);
    auto target = std::make_unique<QObject>();
    QSemaphore gone;
    bool reached = false;
    backgroundPool().start([guard = QPointer<QObject>(target.get()), goneFirst, &gone, &reached] {
        if (goneFirst && !gone.tryAcquire(1, kHangMs))
            return;
        deliverToGui(guard, [&reached](QObject*) { reached = true; });
    });
    if (!goneFirst)
        QVERIFY(backgroundPool().waitForDone(kHangMs));
    target.reset();
    gone.release();
    QVERIFY(backgroundPool().waitForDone(kHangMs));
    QCoreApplication::sendPostedEvents();
    QVERIFY(!reached);
}

// The GUI thread destroys each object at the moment a pool thread hands its
// result back. The hand-back never touches the object, so however the two
// threads interleave, none is reached and nothing crashes. (A check of the
// guard on the pool's thread followed by a post to the object crashed here:
// the object went between the two, and the post read freed memory.)
void BackgroundPoolTest::objectsGoWhileTheirResultsComeBack()
{
    constexpr int kRounds = 500;
    int reached = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto* target = new QObject;
        QSemaphore ready;
        std::atomic<bool> go = false;
        backgroundPool().start([guard = QPointer<QObject>(target), &ready, &go, &reached] {
            ready.release();
            while (!go.load())
                QThread::yieldCurrentThread();
            deliverToGui(guard, [&reached](QObject*) { ++reached; });
        });
        QVERIFY(ready.tryAcquire(1, kHangMs));
        go = true;
        delete target;
        QVERIFY(backgroundPool().waitForDone(kHangMs));
    }
    QCoreApplication::sendPostedEvents();
    QCOMPARE(reached, 0);
}

QTEST_GUILESS_MAIN(BackgroundPoolTest)
#include "BackgroundPoolTest.moc"
