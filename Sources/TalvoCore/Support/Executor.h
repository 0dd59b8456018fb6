#pragma once

// Where parallel work of the core runs. A library call never starts threads
// of its own: it takes an Executor from its caller, so work started from the
// application's bounded pool does not multiply the threads on the machine.
// Callers that pass none get sharedExecutor(), one pool sized to the machine
// and created on first use (the hook never uses it).
//
//     Support::ThreadPool pool(2);
//     auto index = ConversationIndex::refresh(previous, root, {}, nullptr, pool);
//     auto sameIndex = ConversationIndex::refresh(previous, root, {}, nullptr, Support::inlineExecutor());

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace TalvoCore::Support {

class Executor {
public:
    virtual ~Executor() = default;

    /// Runs job(i) once for every i in [0, count) and returns when all have
    /// run. The calling thread takes part, so a call made from inside the
    /// executor's own jobs cannot deadlock. When a job throws, the remaining
    /// ones are skipped and the first exception is rethrown here, on the
    /// calling thread.
    virtual void forEach(std::size_t count, const std::function<void(std::size_t)>& job) = 0;

    /// How many jobs may run at the same time, the calling thread included.
    virtual std::size_t concurrency() const = 0;
};

/// Runs every job on the calling thread, in order.
Executor& inlineExecutor();

/// The pool shared by everything that was given no executor: one thread per
/// core, created on the first call and kept to the end of the program.
Executor& sharedExecutor();

/// A fixed number of worker threads, joined when the pool is destroyed.
class ThreadPool final : public Executor {
public:
    /// `threads` counts the calling thread: ThreadPool(1) has no worker.
    explicit ThreadPool(std::size_t threads);
    ~ThreadPool() override;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void forEach(std::size_t count, const std::function<void(std::size_t)>& job) override;
    std::size_t concurrency() const override { return m_workers.size() + 1; }

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

} // namespace TalvoCore::Support
