#include "TalvoCore/Support/Executor.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

namespace TalvoCore::Support {

namespace {

class InlineExecutor final : public Executor {
public:
    void forEach(std::size_t count, const std::function<void(std::size_t)>& job) override
    {
        for (std::size_t i = 0; i < count; ++i)
            job(i);
    }
    std::size_t concurrency() const override { return 1; }
};

// One forEach call: its jobs are claimed one index at a time by the caller
// and by whichever helpers the pool starts while indices are left.
struct Batch {
    std::size_t count = 0;
    const std::function<void(std::size_t)>* job = nullptr;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t done = 0;
    std::exception_ptr error;

    // Runs jobs until none is left. A helper that starts after the caller
    // returned claims nothing, so it never touches the caller's job.
    void run()
    {
        for (std::size_t i = next++; i < count; i = next++) {
            if (!failed) {
                try {
                    (*job)(i);
                } catch (...) {
                    std::lock_guard lock(mutex);
                    if (!error)
                        error = std::current_exception();
                    failed = true;
                }
            }
            std::lock_guard lock(mutex);
            if (++done == count)
                finished.notify_all();
        }
    }
};

} // namespace

Executor& inlineExecutor()
{
    static InlineExecutor executor;
    return executor;
}

Executor& sharedExecutor()
{
    // Never destroyed: work may still be handed to it while the program ends.
    static ThreadPool* pool = new ThreadPool(std::max(1u, std::thread::hardware_concurrency()));
    return *pool;
}

ThreadPool::ThreadPool(std::size_t threads)
{
    for (std::size_t i = 1; i < threads; ++i)
        m_workers.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

void ThreadPool::work()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        task();
    }
}

void ThreadPool::forEach(std::size_t count, const std::function<void(std::size_t)>& job)
{
    if (count == 0)
        return;
    auto batch = std::make_shared<Batch>();
    batch->count = count;
    batch->job = &job;
    const std::size_t helpers = std::min(m_workers.size(), count - 1);
    if (helpers > 0) {
        {
            std::lock_guard lock(m_mutex);
            for (std::size_t i = 0; i < helpers; ++i)
                m_queue.push_back([batch] { batch->run(); });
        }
        m_wake.notify_all();
    }
    batch->run();
    std::unique_lock lock(batch->mutex);
    batch->finished.wait(lock, [&] { return batch->done == count; });
    if (batch->error)
        std::rethrow_exception(batch->error);
}

} // namespace TalvoCore::Support
