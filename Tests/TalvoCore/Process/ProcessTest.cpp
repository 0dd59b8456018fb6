/*
 * Starts real programs through Process::run and checks what comes back: exit code or signal, both
 * output streams, the time limit and start errors. Other tests look at the state a child inherits,
 * such as descriptors, signal settings, session, folder and environment, mostly by letting the
 * child print its own entries under /proc. The last ones fork by hand, to run with closed standard
 * descriptors and to try waitFor directly. Linux is needed because of /proc.
 */
#include "TalvoCore/Process/Process.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace TalvoCore;
using TalvoTest::TempFolder;
using TalvoTest::waitUntilGone;

namespace {

// Fills in just the three options most tests vary and leaves the others at their defaults. Without
// a timeout the run has no time limit from here.
Process::Result runArgs(std::vector<std::string> arguments, std::string input = {},
                        std::optional<double> timeout = std::nullopt)
{
    Process::Options options;
    options.arguments = std::move(arguments);
    options.input = std::move(input);
    options.timeout = timeout;
    return Process::run(options);
}

Process::Result shell(const std::string& script, std::string input = {}, std::optional<double> timeout = std::nullopt)
{
    return runArgs({"/bin/sh", "-c", script}, std::move(input), timeout);
}

// The value of a "Name:\tvalue" line of /proc/<pid>/status as printed by cat.
std::string statusField(const std::string& status, const std::string& name)
{
    // The name is matched with its colon at the start of the line, so a longer name with the same
    // beginning does not match. The value starts two characters after the name, past the colon and
    // the tab: for "SigIgn" that is position 8.
    std::istringstream lines(status);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(name + ":", 0) == 0)
            return line.substr(name.size() + 2);
    // No status value compared here looks like this, so a missing field fails the comparison
    // visibly.
    return "?";
}

} // namespace

TEST(Process, ExitCodesAndSignalsAreReported)
{
    struct Case {
        const char* name;
        const char* script;
        std::optional<int> exitCode;
        std::optional<int> signal;
        bool succeeded;
    };
    // Exit code and signal exclude each other: a child ended by a signal has no exit code, not
    // even the 128 + n a shell would show. In the signal cases $$ is the shell itself, so the
    // direct child is the one that dies.
    const Case cases[] = {
        {"exit 0 succeeds", "exit 0", 0, std::nullopt, true},
        {"exit 3 is kept", "exit 3", 3, std::nullopt, false},
        {"exit 255 is kept", "exit 255", 255, std::nullopt, false},
        {"a signal is not an exit code", "kill -TERM $$", std::nullopt, SIGTERM, false},
        {"SIGKILL is reported", "kill -KILL $$", std::nullopt, SIGKILL, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = shell(c.script);
        EXPECT_TRUE(result.started);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.signal, c.signal);
        EXPECT_EQ(result.succeeded(), c.succeeded);
    }
}

TEST(Process, StandardStreamsCarryExactBytes)
{
    // Larger than a pipe's buffer in both directions: writing and reading must
    // interleave or the two processes block each other.
    std::string big;
    // 7 and 256 share no factor, so the pattern runs through all 256 byte values, NUL and line
    // feed included. Treating the data as text or as a C string would therefore show up.
    for (int i = 0; i < 300'000; ++i)
        big += static_cast<char>(i * 7 % 256);
    auto echoed = runArgs({"cat"}, big);
    EXPECT_TRUE(echoed.succeeded());
    EXPECT_EQ(echoed.standardOutput.size(), big.size());
    // Compared with == inside EXPECT_TRUE so that a failure does not print both 300,000-byte
    // strings.
    EXPECT_TRUE(echoed.standardOutput == big) << "bytes changed on the way through cat";

    auto split = shell("printf out; printf 'err\\n' >&2; exit 1");
    EXPECT_EQ(split.standardOutput, "out");
    EXPECT_EQ(split.standardError, "err\n");

    // The cat ends only when its input is closed. If the writing end stayed open, this call would
    // hang, as it has no time limit.
    auto noInput = runArgs({"cat"});
    EXPECT_TRUE(noInput.succeeded()) << "empty input must reach the child as end of file";
    EXPECT_EQ(noInput.standardOutput, "");
}

TEST(Process, DiscardedStandardErrorIsNotCollected)
{
    // The same script writes to both streams, so the test shows that only standard error is
    // dropped and the exit code is unaffected.
    Process::Options options;
    options.arguments = {"/bin/sh", "-c", "echo visible; echo hidden >&2"};
    options.discardStandardError = true;
    auto result = Process::run(options);
    EXPECT_EQ(result.standardOutput, "visible\n");
    EXPECT_EQ(result.standardError, "");
    EXPECT_TRUE(result.succeeded());
}

TEST(Process, OutputBeyondTheLimitIsDropped)
{
    Process::Options options;
    options.arguments = {"/bin/sh", "-c", "head -c 200000 /dev/zero; echo done >&2"};
    // Of the 200,000 bytes 1000 are kept, and the rest must still be read and thrown away.
    // Otherwise head would block on the full pipe and the script would never reach its "done".
    options.outputLimit = 1000;
    auto result = Process::run(options);
    EXPECT_TRUE(result.succeeded()) << "the child must not block on a full pipe";
    EXPECT_EQ(result.standardOutput.size(), 1000u);
    EXPECT_EQ(result.standardError, "done\n");
}

TEST(Process, TimeLimitKillsTheWholeProcessGroup)
{
    // The shell starts a grandchild and reports its pid; both must be gone.
    // On a loaded machine the shell may not get as far as the report within
    // a short limit, so the limit grows until it does.
    Process::Result result;
    // Output means that the shell got as far as printing the pid, so the loop stops there. The
    // wait keeps the shell alive for the 30 seconds of the sleep, which is longer than the largest
    // limit, so each round ends by timeout.
    for (double limit : {0.3, 2.0, 10.0}) {
        result = shell("sleep 30 & echo $!; wait", {}, limit);
        if (!result.standardOutput.empty())
            break;
    }
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.succeeded());
    // The shell was killed and did not exit by itself, so there is no code to report.
    EXPECT_FALSE(result.exitCode.has_value());
    pid_t grandchild = std::atoi(result.standardOutput.c_str());
    // atoi gives 0 for empty output. Stopping here keeps the check below from asking about a pid
    // that is not the grandchild's.
    ASSERT_GT(grandchild, 1) << result.standardOutput;
    EXPECT_TRUE(waitUntilGone(grandchild)) << "the background sleep survived the time limit";
}

TEST(Process, ChildThatEndsWithinTheLimitIsNotTimedOut)
{
    // The limit is far above what an echo needs, so a slow machine does not turn this into a
    // timeout.
    auto result = shell("echo quick", {}, 10.0);
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.standardOutput, "quick\n");
}

TEST(Process, DescriptorsOfTheParentDoNotLeakIntoTheChild)
{
    // Opened without close-on-exec, as a careless library would.
    int plain = ::open("/dev/null", O_RDONLY);
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    // With a number below 3 the descriptor would hide among the child's standard streams and the
    // listing could not show a leak.
    ASSERT_GE(plain, 3);
    // ls itself holds one more descriptor (3) while it reads the folder.
    auto result = runArgs({"ls", "-1", "/proc/self/fd"});
    ::close(plain);
    ::close(sockets[0]);
    ::close(sockets[1]);
    // 0, 1 and 2 are the standard streams and 3 belongs to ls. A leaked descriptor would add a
    // further line.
    EXPECT_EQ(result.standardOutput, "0\n1\n2\n3\n");
}

TEST(Process, SignalDispositionsAndMaskAreResetInTheChild)
{
    // An ignored signal and a blocked one both survive fork and exec, so a child would inherit
    // them unless they are reset. The old settings are kept and put back before the checks, so
    // that later tests in this program do not run with them.
    struct sigaction previous {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    sigset_t blocked, oldMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &oldMask);

    // Both children must be started while the parent still ignores SIGPIPE and blocks SIGUSR1,
    // otherwise there would be nothing to reset.
    auto status = runArgs({"cat", "/proc/self/status"});
    // What the reset is for: `yes | head -1` ends because yes dies of SIGPIPE.
    // With SIGPIPE ignored, yes would complain about the broken pipe instead.
    auto pipeline = shell("yes | head -n 1", {}, 10.0);

    ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    ::sigaction(SIGPIPE, &previous, nullptr);

    // The kernel prints these masks as 16 hex digits with one bit per signal, so all zeros means
    // that no signal is ignored, and in the next line that none is blocked.
    EXPECT_EQ(statusField(status.standardOutput, "SigIgn"), "0000000000000000");
    EXPECT_EQ(statusField(status.standardOutput, "SigBlk"), "0000000000000000");
    EXPECT_FALSE(pipeline.timedOut);
    EXPECT_EQ(pipeline.standardOutput, "y\n");
    EXPECT_EQ(pipeline.standardError, "");
}

TEST(Process, NewSessionDetachesTheChild)
{
    // Field 6 of /proc/<pid>/stat is the session id, field 1 the pid.
    auto sessionOf = [](const std::string& stat) {
        // The command name in brackets may itself hold blanks or brackets, so splitting starts
        // after the last ")". From "42 (cat) R 1 42 42" the rest is "R 1 42 42": state, parent,
        // group, session.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string state, parent, group, session;
        fields >> state >> parent >> group >> session;
        return std::make_pair(std::atoi(group.c_str()), std::atoi(session.c_str()));
    };
    auto detached = runArgs({"cat", "/proc/self/stat"});
    pid_t detachedPid = std::atoi(detached.standardOutput.c_str());
    auto [group, session] = sessionOf(detached.standardOutput);
    // A process that calls setsid becomes leader of both a new session and a new group, so both
    // ids equal its own pid.
    EXPECT_EQ(session, detachedPid);
    EXPECT_EQ(group, detachedPid);

    Process::Options options;
    options.arguments = {"cat", "/proc/self/stat"};
    // Without a new session the child stays in the session of the test itself, which getsid(0)
    // names.
    options.newSession = false;
    auto attached = Process::run(options);
    EXPECT_EQ(sessionOf(attached.standardOutput).second, ::getsid(0));
}

TEST(Process, MissingOrUnusableProgramIsReportedNotRun)
{
    TempFolder folder;
    std::string notExecutable = folder.write("plain.txt", "echo hi\n");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int error;
    };
    // The errors separate two situations: ENOENT when nothing is found, EACCES when something is
    // there but cannot be executed. The folder's path contains a slash, so it is used directly and
    // not searched for on the PATH.
    const Case cases[] = {
        {"absolute path that does not exist", {"/nonexistent/talvo-program"}, ENOENT},
        {"name not on the PATH", {"talvo-no-such-program-anywhere"}, ENOENT},
        {"file without execute permission", {notExecutable}, EACCES},
        {"a folder is no program", {folder.path() + "/"}, EACCES},
        {"empty argument vector", {}, EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Input is passed although no child will read it: the start error must still come back
        // instead of a failed or endless write.
        auto result = runArgs(c.arguments, "input nobody reads");
        EXPECT_FALSE(result.started);
        EXPECT_EQ(result.startError, c.error);
        EXPECT_FALSE(result.succeeded());
    }
}

TEST(Process, WorkingFolderAndEnvironmentAreTheChildsOwn)
{
    TempFolder folder;
    Process::Options options;
    options.arguments = {"/bin/sh", "-c", "pwd; echo \"[$ONLY]\" \"[${HOME:-unset}]\""};
    options.workingDirectory = folder.path();
    // The given environment replaces the parent's and does not add to it. HOME is not in the list,
    // so the script prints "unset".
    options.environment = TalvoCore::Support::Environment {{"ONLY", "jedyna wartość"}, {"PATH", "/usr/bin:/bin"}};
    auto result = Process::run(options);
    EXPECT_EQ(result.standardOutput, folder.path() + "\n[jedyna wartość] [unset]\n");

    options.workingDirectory = folder.path() + "/missing";
    // A working folder that cannot be entered counts as a failed start, with the same ENOENT as a
    // missing program.
    auto missing = Process::run(options);
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.startError, ENOENT);
}

TEST(Process, ProgramIsLookedUpInTheChildsPath)
{
    TempFolder folder;
    folder.write("talvo-probe", "#!/bin/sh\necho found\n", 0755);
    Process::Options options;
    options.arguments = {"talvo-probe"};
    // The probe's folder is named only in the child's PATH, so a search through the parent's would
    // fail. The nonexistent first entry checks that the search goes on past it.
    options.environment = TalvoCore::Support::Environment {{"PATH", "/nonexistent:" + folder.path()}};
    EXPECT_EQ(Process::run(options).standardOutput, "found\n");

    EXPECT_EQ(Process::findExecutable("talvo-probe", folder.path()), folder.path() + "/talvo-probe");
    // A name with a slash is returned as it is and not searched for, so even an empty search path
    // does not matter.
    EXPECT_EQ(Process::findExecutable("./relative/x", ""), "./relative/x");
    EXPECT_EQ(Process::findExecutable("", folder.path()), std::nullopt);
    ::mkdir((folder.path() + "/dir").c_str(), 0755);
    EXPECT_EQ(Process::findExecutable("dir", folder.path()), std::nullopt) << "a folder is not a program";
}

TEST(Process, ClosedStandardDescriptorsOfTheParentDoNotConfuseTheChild)
{
    // Runs in a forked copy of this test, which closes its own standard input
    // and output first: the pipes then land on 0 and 1 in the parent.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(0);
        ::close(1);
        // New descriptors take the lowest free numbers, so here the pipe ends can be the very
        // numbers that the child needs for its own streams. The copy reports through its exit
        // code, because a failed expectation in it would not reach the parent's test run.
        auto result = runArgs({"cat"}, "through");
        ::_exit(result.succeeded() && result.standardOutput == "through" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A copy that crashed has no exit code, so how it ended is checked before the code is.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Process, WaitForHonoursItsTimeLimit)
{
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Needed because the fork copies the parent's signal settings. SIGTERM must end the sleep
        // for the checks below.
        Process::resetChildState();
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Running out of time must neither kill nor reap the child, as the same pid is signalled and
    // waited for again below.
    EXPECT_EQ(Process::waitFor(pid, 0.1), std::nullopt) << "the child is still sleeping";
    ::kill(pid, SIGTERM);
    auto status = Process::waitFor(pid, std::nullopt);
    ASSERT_TRUE(status.has_value());
    // Here a signal does become a number, in the shell's manner: SIGTERM is 15, so the result is
    // 143.
    EXPECT_EQ(Process::exitCodeOf(*status), 128 + SIGTERM);

    pid_t quick = ::fork();
    if (quick == 0)
        ::_exit(7);
    // The limit is an upper bound and not a pause: the wait returns as soon as the child has
    // ended.
    auto quickStatus = Process::waitFor(quick, 120.0);
    ASSERT_TRUE(quickStatus.has_value());
    EXPECT_EQ(Process::exitCodeOf(*quickStatus), 7);
}
