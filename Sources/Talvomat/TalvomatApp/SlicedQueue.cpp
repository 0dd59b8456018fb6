/*
 * Keeps tasks in one mutex-guarded deque that post() fills and runSlice() empties. m_scheduled
 * stays true from the first post until a slice finds the deque empty, whether the next slice comes
 * from the queued call or from the zero timer. Tasks run outside the lock, so a task may itself
 * post.
 */
#include "TalvomatApp/SlicedQueue.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <memory>

namespace {

constexpr qint64 kSliceNanoseconds = 3'000'000;

} // namespace

SlicedQueue::SlicedQueue(QObject* parent)
    : QObject(parent)
{
    m_next.setSingleShot(true);
    m_next.setInterval(0);
    connect(&m_next, &QTimer::timeout, this, &SlicedQueue::runSlice);
    auto clock = std::make_shared<QElapsedTimer>();
    // Run 0 restarts the clock. A first task of 5 ms thus ends its slice at the next check.
    budget = [clock](int run) {
        if (run == 0) {
            clock->start();
            return false;
        }
        return clock->nsecsElapsed() >= kSliceNanoseconds;
    };
}

void SlicedQueue::post(Task task)
{
    std::vector<Task> one;
    one.push_back(std::move(task));
    post(std::move(one));
}

void SlicedQueue::post(std::vector<Task> tasks)
{
    if (tasks.empty())
        return;
    std::lock_guard lock(m_mutex);
    for (Task& task : tasks)
        m_tasks.push_back(std::move(task));
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &SlicedQueue::runSlice, Qt::QueuedConnection);
}

void SlicedQueue::runSlice()
{
    ++m_slices;
    // A task may delete the queue; after that no member may be touched.
    QPointer<SlicedQueue> alive(this);
    for (int run = 0;; ++run) {
        Task task;
        {
            std::lock_guard lock(m_mutex);
            if (m_tasks.empty()) {
                m_scheduled = false;
                return;
            }
            if (budget(run) && run > 0) {
                m_next.start();
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
        if (!alive)
            return;
    }
}
