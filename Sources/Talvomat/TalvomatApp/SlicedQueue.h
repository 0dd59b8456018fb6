#pragma once

// Work handed to the GUI thread from another thread, run in slices: each turn
// of the event loop runs queued tasks until the slice's budget is spent, then
// lets the loop serve timers, input and painting before the next slice. A
// burst of hook messages thus never holds the window for more than about a
// slice, however many arrive at once; one queued call per message would run
// them all in one pass over the posted events.
//
// post() may be called from any thread; tasks run on the context's thread in
// the order they were posted, and the thread is woken only for the first task
// posted while no slice is due. Tasks still queued when the queue is destroyed
// are dropped.

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

class SlicedQueue : public QObject {
    Q_OBJECT
public:
    using Task = std::function<void()>;
    /// Asked before each task with the number of tasks this slice has run so
    /// far (0 when the slice starts): true ends the slice. A slice always
    /// runs at least one task.
    using Budget = std::function<bool(int run)>;

    explicit SlicedQueue(QObject* parent = nullptr);

    void post(Task task);
    /// Queues the tasks in their order, waking the context's thread once for
    /// all of them (not at all while a slice is already due).
    void post(std::vector<Task> tasks);

    /// The default budget: about 3 ms of work per slice, a fifth of a frame.
    Budget budget;
    /// How many slices ran so far (a slice runs at least one task).
    int slices() const { return m_slices; }

private:
    void runSlice();

    // The next slice: a zero timer rather than another posted call, so that
    // the loop serves the events the slice posted and the due timers first.
    QTimer m_next;
    std::mutex m_mutex;
    std::deque<Task> m_tasks;
    bool m_scheduled = false;
    int m_slices = 0;
};
