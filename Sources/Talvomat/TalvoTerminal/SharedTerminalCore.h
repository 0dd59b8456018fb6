#pragma once

// A terminal model shared between threads, its view's window onto it, and
// the lock that guards both: they are reached only through lock() or
// tryLock(), whose handle holds the lock for as long as it lives, so no use
// of them can forget the lock. The lock is not recursive: a function that
// needs the model while its caller holds it takes the caller's handle (or
// the model from it) as a parameter, and locks nothing itself. A thread
// that asks again for a lock it holds is stopped at once with a message
// (a plain mutex would wait for itself for ever); checking costs one atomic
// read and two writes per lock.

#include "TalvoTerminalModel/TerminalCore.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

namespace TerminalCoreLocking {

// A mutex that knows which thread holds it, so taking it twice fails loudly.
class OwnedMutex {
public:
    void lock()
    {
        refuseReentry();
        m_mutex.lock();
        m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    bool try_lock()
    {
        refuseReentry();
        if (!m_mutex.try_lock())
            return false;
        m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
        return true;
    }
    void unlock()
    {
        m_owner.store(std::thread::id(), std::memory_order_relaxed);
        m_mutex.unlock();
    }

private:
    // Only this thread writes its own id, and it clears it before unlocking,
    // so a relaxed read sees it exactly while this thread holds the mutex.
    void refuseReentry() const
    {
        if (m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
            std::fputs("Terminal model locked again by the thread that holds it: pass the held handle instead\n", stderr);
            std::abort();
        }
    }

    std::mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
};

} // namespace TerminalCoreLocking

class TerminalCoreLock {
public:
    TerminalCoreLock() = default;
    TerminalCore* operator->() const { return m_core; }
    TerminalCore& operator*() const { return *m_core; }
    TerminalWindow& window() const { return *m_window; }
    /// False for a tryLock() that found the model busy.
    explicit operator bool() const { return m_lock.owns_lock(); }

private:
    friend class SharedTerminalCore;
    using Mutex = TerminalCoreLocking::OwnedMutex;
    TerminalCoreLock(std::unique_lock<Mutex> lock, TerminalCore* core, TerminalWindow* window)
        : m_lock(std::move(lock))
        , m_core(m_lock.owns_lock() ? core : nullptr)
        , m_window(m_lock.owns_lock() ? window : nullptr)
    {
    }

    std::unique_lock<Mutex> m_lock;
    TerminalCore* m_core = nullptr;
    TerminalWindow* m_window = nullptr;
};

class SharedTerminalCore {
public:
    template <typename... Arguments>
    explicit SharedTerminalCore(Arguments&&... arguments)
        : m_core(std::forward<Arguments>(arguments)...)
    {
    }
    SharedTerminalCore(const SharedTerminalCore&) = delete;
    SharedTerminalCore& operator=(const SharedTerminalCore&) = delete;

    /// Waits for the model. Never while this thread holds it.
    TerminalCoreLock lock() const { return {std::unique_lock(m_mutex), &m_core, &m_window}; }
    /// The model if nobody else holds it; else an empty handle. Never while
    /// this thread holds it.
    TerminalCoreLock tryLock() const { return {std::unique_lock(m_mutex, std::try_to_lock), &m_core, &m_window}; }

private:
    mutable TerminalCoreLocking::OwnedMutex m_mutex;
    mutable TerminalCore m_core;
    mutable TerminalWindow m_window{m_core};
};
