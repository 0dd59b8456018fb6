// Work handed to the GUI thread in slices: every task runs, in order, and the
// event loop gets its turn between slices, so a burst never runs in one go;
// the hook messages of one hand-over reach the views once.

#include "TalvomatApp/SlicedQueue.h"
#include "TalvoServices/Commands.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoSettings/SettingsStore.h"
#include "TalvoViews/Sidebar/SessionList.h"
#include "TalvoSettings/Preferences.h"
#include "Support/FixedAppearance.h"
#include "Support/HookMessages.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

class SlicedQueueTest : public QObject {
    Q_OBJECT

private slots:
    void aBurstRunsInOrderOverSeveralTurns();
    void postsFromAnotherThread();
    void batchesWakeTheLoopOnce();
    void aHandOverOfHookMessagesIsShownOnce_data();
    void aHandOverOfHookMessagesIsShownOnce();

private:
    Preferences m_preferences;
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

void SlicedQueueTest::aHandOverOfHookMessagesIsShownOnce_data()
{
    // The hand-over's messages, each "<session>:<event>"; what the views hear.
    QTest::addColumn<QString>("messages");
    QTest::addColumn<int>("sessionsMoved");
    QTest::newRow("one session's whole turn") << "0:UserPromptSubmit 0:PreToolUse 0:PostToolUse 0:Notification 0:Stop"
                                              << 1;
    QTest::newRow("five sessions, one message each")
        << "0:UserPromptSubmit 1:UserPromptSubmit 2:Notification 3:PreToolUse 4:UserPromptSubmit" << 5;
    QTest::newRow("three sessions interleaved") << "0:UserPromptSubmit 1:UserPromptSubmit 0:PreToolUse 2:Notification "
                                                   "1:Stop 0:Notification 2:Stop"
                                                << 3;
}

void SlicedQueueTest::aHandOverOfHookMessagesIsShownOnce()
{
    QFETCH(QString, messages);
    QFETCH(int, sessionsMoved);
    QTemporaryDir folder;
    SettingsStore::useFile(folder.filePath(QStringLiteral("Talvomat.json")));
    TalvoCore::Workspace::WorkspaceStore store;
    const auto project = store.addProject("/tmp/p");
    std::vector<TalvoCore::Support::Uuid> ids;
    for (int i = 0; i < 20; ++i)
        ids.push_back(store.addSession(project.id, TalvoCore::Workspace::SessionKind::Claude).id);
    StoreAdapter adapter(store);
    FixedAppearance appearance;
    ThemeManager themes(m_preferences, &appearance);
    Commands commands(store, m_preferences, "/tmp/s.json", "/tmp/b.sock");
    SessionList sidebar(adapter, commands);
    QTRY_VERIFY(sidebar.rowOf(ids.back()) != nullptr);
    adapter.flush();
    QCoreApplication::sendPostedEvents();
    const int rowsBefore = sidebar.rowUpdates();
    QSignalSpy listChanged(&adapter, &StoreAdapter::sessionsChanged);
    QSignalSpy sessionChanged(&adapter, &StoreAdapter::sessionChanged);

    // As the bridge hands them over: one batch from its thread, run in one
    // slice (a slice cut short by its budget is announced on its own).
    SlicedQueue queue;
    queue.budget = [](int) { return false; };
    std::vector<SlicedQueue::Task> tasks;
    const QStringList list = messages.split(QLatin1Char(' '));
    int handled = 0;
    for (const QString& message : list) {
        const auto session = ids[static_cast<std::size_t>(message.section(QLatin1Char(':'), 0, 0).toInt())];
        const std::string event = message.section(QLatin1Char(':'), 1).toStdString();
        tasks.push_back([&store, &handled, session, event] {
            store.handle(hookMessage(session, event.c_str()));
            ++handled;
        });
    }
    std::thread bridge([&queue, &tasks] { queue.post(std::move(tasks)); });
    bridge.join();
    QTRY_COMPARE(handled, int(list.size()));
    // The announcement queued by the batch's changes, and nothing after it.
    QCoreApplication::sendPostedEvents(&adapter, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(queue.slices(), 1);
    QCOMPARE(listChanged.size(), 1);
    QCOMPARE(sessionChanged.size(), sessionsMoved);
    QCOMPARE(sidebar.rowUpdates(), rowsBefore + sessionsMoved);
    SettingsStore::useFile(QString());
}

QTEST_MAIN(SlicedQueueTest)
#include "SlicedQueueTest.moc"
