#pragma once

// A thread that waits for pseudo-terminals to become readable, so that the
// GUI thread never reads program output. TerminalScheduler owns the one all
// terminals share.
//
// A descriptor is watched one-shot: its callback runs once, on the watcher's
// thread, when the descriptor is readable (or hung up), and the descriptor is
// then left alone until arm() is called again, normally after the caller has
// read it empty. Callbacks must be short (read a little, queue work).

#include "TalvoCore/Support/FileDescriptor.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

class PtyReadWatcher {
public:
    PtyReadWatcher();
    /// Stops the thread; no callback runs any more.
    ~PtyReadWatcher();
    PtyReadWatcher(const PtyReadWatcher&) = delete;
    PtyReadWatcher& operator=(const PtyReadWatcher&) = delete;

    /// Starts watching `descriptor` (not owned); `ready` runs once it is
    /// readable. Returns false when the descriptor cannot be watched.
    bool add(int descriptor, std::function<void()> ready);
    /// Watch again, after the descriptor was read until it would block.
    void arm(int descriptor);
    /// Stops watching. When it returns the callback is not running and will
    /// not run again, unless the caller is that callback itself.
    void remove(int descriptor);

private:
    void run();

    TalvoCore::Support::FileDescriptor m_epoll;
    TalvoCore::Support::FileDescriptor m_wake; ///< an eventfd that ends the thread
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::unordered_map<int, std::function<void()>> m_callbacks;
    int m_dispatching = -1; ///< descriptor whose callback is running
    std::thread m_thread;
};
