// Work handed to the GUI thread in slices: every task runs, in order, and the
// event loop gets its turn between slices, so a burst never runs in one go.

#include "TalvomatApp/SlicedQueue.h"

#include <QTest>

#include <thread>
#include <vector>

class SlicedQueueTest : public QObject {
    Q_OBJECT

private slots:
    void aBurstRunsInOrderOverSeveralTurns();
    void postsFromAnotherThread();
    void batchesWakeTheLoopOnce();
};

void SlicedQueueTest::aBurstRunsInOrderOverSeveralTurns()
{
    SlicedQueue queue;
    queue.budget = [](int run) { return run >= 10; };
    std::vector<int> ran;
    int ranWhenOtherWorkCame = -1;
    for (int i = 0; i < 100; ++i)
        queue.post([&ran, i] { ran.push_back(i); });
    // Other work queued behind the burst: it must not wait for all of it.
    QMetaObject::invokeMethod(
        &queue, [&] { ranWhenOtherWorkCame = static_cast<int>(ran.size()); }, Qt::QueuedConnection);

    QTRY_COMPARE(ran.size(), std::size_t{100});
    for (int i = 0; i < 100; ++i)
        QCOMPARE(ran[static_cast<std::size_t>(i)], i);
    QCOMPARE(queue.slices(), 10);
    QVERIFY(ranWhenOtherWorkCame >= 10);
    QVERIFY(ranWhenOtherWorkCame < 100);

    // A slice runs at least one task whatever the budget says; later posts
    // start a new slice.
    queue.budget = [](int) { return true; };
    queue.post([&ran] { ran.push_back(100); });
    queue.post([&ran] { ran.push_back(101); });
    QTRY_COMPARE(ran.size(), std::size_t{102});
    QCOMPARE(ran.back(), 101);
    QCOMPARE(queue.slices(), 12);
}

void SlicedQueueTest::postsFromAnotherThread()
{
    SlicedQueue queue;
    std::vector<int> ran;
    std::thread poster([&queue, &ran] {
        for (int i = 0; i < 500; ++i)
            queue.post([&ran, i] { ran.push_back(i); });
    });
    poster.join();
    QTRY_COMPARE(ran.size(), std::size_t{500});
    for (int i = 0; i < 500; ++i)
        QCOMPARE(ran[static_cast<std::size_t>(i)], i);
}

void SlicedQueueTest::batchesWakeTheLoopOnce()
{
    SlicedQueue queue;
    queue.budget = [](int) { return false; };
    std::vector<int> ran;
    int wakeUps = 0;
    // What wakes the queue's thread: one queued call per hand-over that found
    // no slice due.
    class Counter : public QObject {
    public:
        int* count = nullptr;

    protected:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::MetaCall)
                ++*count;
            return false;
        }
    } counter;
    counter.count = &wakeUps;
    queue.installEventFilter(&counter);
    std::thread poster([&queue, &ran] {
        for (int batch = 0; batch < 3; ++batch) {
            std::vector<SlicedQueue::Task> tasks;
            for (int i = 0; i < 4; ++i)
                tasks.push_back([&ran, n = batch * 4 + i] { ran.push_back(n); });
            queue.post(std::move(tasks));
        }
        queue.post(std::vector<SlicedQueue::Task>{}); // nothing: no wake-up
    });
    poster.join();
    QTRY_COMPARE(ran.size(), std::size_t{12});
    for (int i = 0; i < 12; ++i)
        QCOMPARE(ran[static_cast<std::size_t>(i)], i);
    QCOMPARE(wakeUps, 1);
    QCOMPARE(queue.slices(), 1);
}

QTEST_MAIN(SlicedQueueTest)
#include "SlicedQueueTest.moc"
