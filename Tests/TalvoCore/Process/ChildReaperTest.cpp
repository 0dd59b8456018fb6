#include "TalvoCore/Process/ChildReaper.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace Process = TalvoCore::Process;

namespace {

// A child in its own session and group, as a pane's program is. Returns once
// the child has set itself up, so a hang-up sent next finds it ignoring it.
pid_t startChild(bool ignoreHangUp, int exitAfterMs)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::setsid();
        if (ignoreHangUp)
            ::signal(SIGHUP, SIG_IGN);
        char byte = 1;
        [[maybe_unused]] ssize_t written = ::write(ready[1], &byte, 1);
        ::close(ready[1]);
        ::usleep(static_cast<useconds_t>(exitAfterMs) * 1000);
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    while (pid > 0 && ::read(ready[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    return pid;
}

// Gone and reaped: kill() still finds a zombie.
bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

bool goneWithin(pid_t pid, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (gone(pid))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return gone(pid);
}

} // namespace

TEST(ChildReaper, ChildThatEndsOnItsOwnIsReaped)
{
    pid_t pid = startChild(false, 50);
    ASSERT_GT(pid, 0);
    Process::reapInBackground(pid, std::chrono::seconds(30));
    EXPECT_TRUE(goneWithin(pid, std::chrono::seconds(60)));
}

TEST(ChildReaper, ChildIgnoringHangUpIsKilledAfterTheGracePeriod)
{
    pid_t pid = startChild(true, 60000);
    ASSERT_GT(pid, 0);
    ::killpg(pid, SIGHUP);
    // A grace period far longer than the pause before the check, so that a slow
    // machine cannot make the check come after it.
    Process::reapInBackground(pid, std::chrono::seconds(3));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(gone(pid)) << "killed before its grace period was over";
    EXPECT_TRUE(goneWithin(pid, std::chrono::seconds(60)));
}

TEST(ChildReaper, ManyChildrenShareOneReaper)
{
    std::vector<pid_t> children;
    for (int i = 0; i < 8; ++i) {
        children.push_back(startChild(i % 2 == 0, i % 2 == 0 ? 60000 : 20));
        ASSERT_GT(children.back(), 0);
        Process::reapInBackground(children.back(), std::chrono::milliseconds(200));
    }
    for (pid_t pid : children)
        EXPECT_TRUE(goneWithin(pid, std::chrono::seconds(60))) << pid;
    EXPECT_EQ(Process::childrenAwaitingReaping(), 0u);
}
