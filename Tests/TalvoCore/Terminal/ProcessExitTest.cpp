/*
 * Checks how an optional wait status becomes a shell-style exit code, first with status words
 * built by hand and then with statuses the kernel reports for forked children. A normal exit gives
 * its own code, death by a signal gives 128 plus the signal number, and no status gives -1.
 */
#include "TalvoCore/Terminal/ProcessExit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace TalvoCore;

namespace {

// The wait status of a real child that runs `body`.
template <typename Body>
int statusOfChild(Body body)
{
    pid_t pid = fork();
    if (pid == 0) {
        body();
        // Reached only when the body returns; 99 matches no expected code, and _exit keeps the
        // child from running the parent's exit handlers.
        _exit(99);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return status;
}

} // namespace

TEST(ProcessExit, CodeFromWaitStatus)
{
    EXPECT_EQ(Terminal::ProcessExit::code(std::nullopt), -1);
    EXPECT_EQ(Terminal::ProcessExit::code(15), 143);
    // A normal exit keeps its code in the second byte, so 3 << 8 is exit(3), while a bare 15 is
    // death by signal 15.
    EXPECT_EQ(Terminal::ProcessExit::code(3 << 8), 3);
    EXPECT_EQ(Terminal::ProcessExit::code(0), 0);
    EXPECT_EQ(Terminal::ProcessExit::code(0x80 | SIGSEGV), 128 + SIGSEGV) << "core dump flag ignored";

    EXPECT_EQ(Terminal::ProcessExit::code(statusOfChild([] { _exit(3); })), 3);
    EXPECT_EQ(Terminal::ProcessExit::code(statusOfChild([] { _exit(255); })), 255);
    EXPECT_EQ(Terminal::ProcessExit::code(statusOfChild([] {
                  signal(SIGKILL, SIG_DFL);
                  raise(SIGKILL);
              })),
              137);
    EXPECT_EQ(Terminal::ProcessExit::code(statusOfChild([] {
                  // An ignored signal stays ignored across fork; without the reset, raise could
                  // return and the child would exit with 99.
                  signal(SIGTERM, SIG_DFL);
                  raise(SIGTERM);
              })),
              143);
}
