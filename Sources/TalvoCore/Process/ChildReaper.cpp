#include "TalvoCore/Process/ChildReaper.h"

#include "TalvoCore/Process/Process.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace TalvoCore::Process {

namespace {

using Clock = std::chrono::steady_clock;

// How often waiting children are looked at; a hung-up child usually ends at
// once, so the first look comes soon.
constexpr std::chrono::milliseconds kPollInterval{50};

struct Child {
    pid_t pid;
    Clock::time_point killAt;
    bool killed = false;
};

class Reaper {
public:
    void add(pid_t pid, std::chrono::milliseconds grace)
    {
        std::lock_guard lock(m_mutex);
        m_children.push_back({pid, Clock::now() + grace});
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        m_wake.notify_one();
    }

    std::size_t pending()
    {
        std::lock_guard lock(m_mutex);
        return m_children.size();
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_children.empty(); });
            const auto now = Clock::now();
            std::erase_if(m_children, [now](Child& child) {
                const pid_t done = waitPid(child.pid, nullptr, WNOHANG);
                if (done == child.pid || (done < 0 && errno == ECHILD))
                    return true;
                if (!child.killed && now >= child.killAt) {
                    // The child leads its own session and group; whatever it
                    // started in that group goes with it.
                    ::killpg(child.pid, SIGKILL);
                    ::kill(child.pid, SIGKILL);
                    child.killed = true;
                }
                return false;
            });
            m_wake.wait_for(lock, kPollInterval);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Child> m_children;
    std::thread m_thread;
};

Reaper& reaper()
{
    // Never destroyed: panes closed while the program exits still hand their
    // children over, and the thread must not outlive its state.
    static Reaper* instance = new Reaper;
    return *instance;
}

} // namespace

void reapInBackground(pid_t pid, std::chrono::milliseconds grace)
{
    if (pid > 0)
        reaper().add(pid, grace);
}

std::size_t childrenAwaitingReaping()
{
    return reaper().pending();
}

} // namespace TalvoCore::Process
