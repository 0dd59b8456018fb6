#pragma once

// A terminal model shared between threads, its view's window onto it, and
// the lock that guards both: they are reached only through lock() or
// tryLock(), whose handle holds the lock for as long as it lives, so no use
// of them can forget the lock. The lock is recursive: a holder may lock
// again (a method of the owner that locks calling another that locks).

#include "TalvoTerminalModel/TerminalCore.h"

#include <mutex>
#include <utility>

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
    TerminalCoreLock(std::unique_lock<std::recursive_mutex> lock, TerminalCore* core, TerminalWindow* window)
        : m_lock(std::move(lock))
        , m_core(m_lock.owns_lock() ? core : nullptr)
        , m_window(m_lock.owns_lock() ? window : nullptr)
    {
    }

    std::unique_lock<std::recursive_mutex> m_lock;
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

    /// Waits for the model.
    TerminalCoreLock lock() const { return {std::unique_lock(m_mutex), &m_core, &m_window}; }
    /// The model if nobody else holds it; else an empty handle.
    TerminalCoreLock tryLock() const { return {std::unique_lock(m_mutex, std::try_to_lock), &m_core, &m_window}; }

private:
    mutable std::recursive_mutex m_mutex;
    mutable TerminalCore m_core;
    mutable TerminalWindow m_window{m_core};
};
