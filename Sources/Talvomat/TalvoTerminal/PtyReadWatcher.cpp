/*
 * One thread sleeps in epoll on every watched descriptor and on an eventfd that tells it to end.
 * For a ready descriptor it looks up the callback under the mutex, then runs a copy with the mutex
 * released, so the callback may itself call arm() or remove(). The descriptor being served is
 * noted in m_dispatching, which lets remove() on another thread wait until that callback has
 * returned.
 */
#include "TalvoTerminal/PtyReadWatcher.h"

#include <array>
#include <pthread.h>
#include <cerrno>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

PtyReadWatcher::PtyReadWatcher()
    : m_epoll(::epoll_create1(EPOLL_CLOEXEC))
    , m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = m_wake.get();
    if (!m_epoll || !m_wake || ::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, m_wake.get(), &event) != 0) {
        // Nothing can be watched: add() refuses every descriptor.
        m_epoll.reset();
        return;
    }
    m_thread = std::thread([this] { run(); });
}

PtyReadWatcher::~PtyReadWatcher()
{
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        // A wake lost to a signal would leave join() waiting for ever.
        while (::write(m_wake.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }
}

bool PtyReadWatcher::add(int descriptor, std::function<void()> ready)
{
    if (!m_epoll || descriptor < 0)
        return false;
    std::lock_guard lock(m_mutex);
    // Stored before epoll knows the descriptor, which may be readable at once; run() needs the
    // same mutex for its lookup, so it finds the callback.
    m_callbacks[descriptor] = std::move(ready);
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.fd = descriptor;
    if (::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, descriptor, &event) != 0) {
        m_callbacks.erase(descriptor);
        return false;
    }
    return true;
}

void PtyReadWatcher::arm(int descriptor)
{
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.fd = descriptor;
    std::lock_guard lock(m_mutex);
    // Arming after remove() does nothing. Input already waiting is reported again at once.
    if (m_callbacks.count(descriptor))
        ::epoll_ctl(m_epoll.get(), EPOLL_CTL_MOD, descriptor, &event);
}

void PtyReadWatcher::remove(int descriptor)
{
    std::unique_lock lock(m_mutex);
    if (!m_callbacks.erase(descriptor))
        return;
    ::epoll_ctl(m_epoll.get(), EPOLL_CTL_DEL, descriptor, nullptr);
    // On the watcher's own thread this would wait for the very callback that is calling.
    if (m_thread.get_id() != std::this_thread::get_id())
        m_done.wait(lock, [&] { return m_dispatching != descriptor; });
}

void PtyReadWatcher::run()
{
    // Named apart from the GUI thread, whose name it would carry, so that a
    // profile tells the terminals' reads from the GUI thread's work.
    ::pthread_setname_np(::pthread_self(), "talvo-pty-watch");
    std::array<epoll_event, 32> events{};
    while (true) {
        const int count = ::epoll_wait(m_epoll.get(), events.data(), static_cast<int>(events.size()), -1);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (int i = 0; i < count; ++i) {
            const int descriptor = events[static_cast<std::size_t>(i)].data.fd;
            if (descriptor == m_wake.get())
                return;
            std::function<void()> ready;
            {
                std::lock_guard lock(m_mutex);
                const auto found = m_callbacks.find(descriptor);
                // Removed since epoll_wait() returned this batch, perhaps by an earlier callback
                // in it.
                if (found == m_callbacks.end())
                    continue;
                ready = found->second;
                // Set under the same lock as the lookup: remove() either erases the entry first or
                // sees the callback as running.
                m_dispatching = descriptor;
            }
            ready();
            {
                std::lock_guard lock(m_mutex);
                m_dispatching = -1;
            }
            m_done.notify_all();
        }
    }
}
