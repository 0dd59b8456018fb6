/*
 * Watches descriptors for input on one detached thread and runs the callback of each that becomes
 * readable. EPOLLONESHOT silences a descriptor after one report until arm() is called, so the loop
 * does not spin while its input is still unread. m_mutex guards the callback table and
 * m_dispatching, the descriptor whose callback is running.
 */
#include "TalvoTerminal/PtyReadWatcher.h"

#include <array>
#include <cerrno>
#include <sys/epoll.h>
#include <thread>
#include <unistd.h>

namespace {

std::uint64_t currentThreadId()
{
    return static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

} // namespace

PtyReadWatcher& PtyReadWatcher::shared()
{
    // Never destroyed: its thread may still wait when static objects go.
    static PtyReadWatcher* const watcher = new PtyReadWatcher;
    return *watcher;
}

PtyReadWatcher::PtyReadWatcher()
    : m_epoll(::epoll_create1(EPOLL_CLOEXEC))
{
    std::thread([this] { run(); }).detach();
}

bool PtyReadWatcher::add(int descriptor, std::function<void()> ready)
{
    if (m_epoll < 0 || descriptor < 0)
        return false;
    // Held across both steps: an event that comes at once waits in run() until the entry is
    // settled.
    std::lock_guard lock(m_mutex);
    m_callbacks[descriptor] = std::move(ready);
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.fd = descriptor;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, descriptor, &event) != 0) {
        m_callbacks.erase(descriptor);
        return false;
    }
    return true;
}

// Input that is already waiting is reported straight away, so nothing that came between the last
// read and this call is lost.
void PtyReadWatcher::arm(int descriptor)
{
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.fd = descriptor;
    std::lock_guard lock(m_mutex);
    if (m_callbacks.count(descriptor))
        ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, descriptor, &event);
}

void PtyReadWatcher::remove(int descriptor)
{
    std::unique_lock lock(m_mutex);
    if (!m_callbacks.erase(descriptor))
        return;
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, descriptor, nullptr);
    // Waits out a running callback, so that it has finished when the caller goes on. A callback
    // that removes its own descriptor is on the watcher's thread and would wait for itself.
    if (m_threadId != currentThreadId())
        m_done.wait(lock, [&] { return m_dispatching != descriptor; });
}

void PtyReadWatcher::run()
{
    {
        std::lock_guard lock(m_mutex);
        m_threadId = currentThreadId();
    }
    std::array<epoll_event, 32> events{};
    while (true) {
        const int count = ::epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), -1);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (int i = 0; i < count; ++i) {
            const int descriptor = events[static_cast<std::size_t>(i)].data.fd;
            std::function<void()> ready;
            {
                std::lock_guard lock(m_mutex);
                const auto found = m_callbacks.find(descriptor);
                if (found == m_callbacks.end())
                    continue;
                // Copied and then called without the lock: the callback may call arm() or
                // remove(), and the entry may be erased meanwhile.
                ready = found->second;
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
