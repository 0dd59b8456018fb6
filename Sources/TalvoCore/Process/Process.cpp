#include "TalvoCore/Process/Process.h"

#include "TalvoCore/Support/FileDescriptor.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn starts a child without copying the parent's page tables, which
// fork does: with a few children started at once from a process with many
// threads, the copying and the write faults after it cost more than the
// children's own start. glibc 2.34 gives the two file actions it needs here
// (a working folder and closing every other descriptor); elsewhere fork stays.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
#define TALVO_SPAWN 1
#include <spawn.h>
extern char** environ;
#else
#define TALVO_SPAWN 0
#endif

namespace TalvoCore::Process {

namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
    Support::FileDescriptor read;
    Support::FileDescriptor write;
    bool open()
    {
#ifdef __linux__
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
#else
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#endif
        read.reset(fds[0]);
        write.reset(fds[1]);
        return true;
    }
};

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

int openPidfd(pid_t pid)
{
#if defined(__linux__) && defined(SYS_pidfd_open)
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

int remainingMs(std::optional<Clock::time_point> deadline, int cap)
{
    if (!deadline)
        return cap;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    return cap < 0 ? static_cast<int>(left) : static_cast<int>(std::min<long long>(left, cap));
}

int maxDescriptor()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1u << 16));
    return 1 << 16;
}

// Read in forked children (closeRange's fallback), so it must be lock-free.
std::atomic<int> g_maxDescriptor {0};

void closeRange(int from, int to)
{
    if (from > to)
        return;
#if defined(__linux__) && defined(SYS_close_range)
    if (::syscall(SYS_close_range, static_cast<unsigned>(from), static_cast<unsigned>(to), 0) == 0)
        return;
#endif
    int last = std::min(to, g_maxDescriptor.load(std::memory_order_relaxed));
    for (int fd = from; fd <= last; ++fd)
        ::close(fd);
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Writing the child's input to a pipe whose reader has gone raises SIGPIPE.
// Both programs ignore it, but a caller that does not (a test, a tool) must
// not die of a child that exits without reading: SIGPIPE is blocked in this
// thread while writing, and one raised meanwhile is taken off the pending set.
class SigpipeBlock {
public:
    SigpipeBlock()
    {
        sigset_t pipeOnly;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &m_previous);
        sigset_t pending;
        sigemptyset(&pending);
        ::sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeBlock()
    {
        if (!m_wasPending) {
            sigset_t pending;
            sigemptyset(&pending);
            ::sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                sigset_t pipeOnly;
                sigemptyset(&pipeOnly);
                sigaddset(&pipeOnly, SIGPIPE);
                struct timespec zero {};
                while (::sigtimedwait(&pipeOnly, nullptr, &zero) < 0 && errno == EINTR) {
                }
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t m_previous;
    bool m_wasPending = false;
};

#if TALVO_SPAWN
// Starts the program with the three descriptors as its standard streams, in
// the state resetChildState leaves a forked child in. Returns 0, or the errno
// of the failed start (the working folder or the program itself).
int spawnChild(const Options& options, const std::string& executable, std::vector<char*>& argv,
               std::vector<char*>& envp, int input, int output, int error, pid_t& pid)
{
    // A source on 0, 1 or 2 (the parent runs with one closed) would be
    // overwritten by an earlier dup2 or lose its place: lift them above 2.
    Support::FileDescriptor lifted[3];
    int sources[3] = {input, output, error};
    for (int i = 0; i < 3; ++i) {
        if (sources[i] >= 0 && sources[i] <= 2) {
            lifted[i].reset(::fcntl(sources[i], F_DUPFD_CLOEXEC, 3));
            if (!lifted[i])
                return errno;
            sources[i] = lifted[i].get();
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (int failed = ::posix_spawn_file_actions_init(&actions); failed != 0)
        return failed;
    if (int failed = ::posix_spawnattr_init(&attributes); failed != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        return failed;
    }
    int failed = 0;
    for (int i = 0; i < 3 && failed == 0; ++i)
        failed = ::posix_spawn_file_actions_adddup2(&actions, sources[i], i);
    if (failed == 0 && !options.workingDirectory.empty())
        failed = ::posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    if (failed == 0)
        failed = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none, all;
    sigemptyset(&none);
    // Every signal, glibc's own two included: sigfillset leaves those out,
    // and posix_spawn then sets them to be ignored, which the program would
    // inherit. The defaults do not run a handler in the child either.
    std::memset(&all, 0xff, sizeof all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.newSession)
        flags |= POSIX_SPAWN_SETSID;
    if (failed == 0)
        failed = ::posix_spawnattr_setsigmask(&attributes, &none);
    if (failed == 0)
        failed = ::posix_spawnattr_setsigdefault(&attributes, &all);
    if (failed == 0)
        failed = ::posix_spawnattr_setflags(&attributes, flags);
    if (failed == 0)
        failed = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(),
                               options.environment ? envp.data() : environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    return failed;
}
#endif

} // namespace

void resetChildState(int keep)
{
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP)
            continue;
        ::sigaction(sig, &action, nullptr);
    }
    unsigned top = ~0u >> 1;
    if (keep < 0) {
        closeRange(3, static_cast<int>(top));
    } else {
        closeRange(3, keep - 1);
        closeRange(keep + 1, static_cast<int>(top));
    }
}

std::optional<std::string> findExecutable(const std::string& name, const std::string& path)
{
    if (name.empty())
        return std::nullopt;
    if (name.find('/') != std::string::npos)
        return name;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        std::string folder = path.substr(start, end - start);
        if (folder.empty())
            folder = ".";
        std::string candidate = folder + "/" + name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

int exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

pid_t waitPid(pid_t pid, int* status, int options)
{
    pid_t result;
    do {
        result = ::waitpid(pid, status, options);
    } while (result < 0 && errno == EINTR);
    return result;
}

std::optional<int> waitFor(pid_t pid, std::optional<double> timeout)
{
    std::optional<Clock::time_point> deadline;
    if (timeout)
        deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*timeout));
    Support::FileDescriptor pidfd(openPidfd(pid));
    for (;;) {
        int status = 0;
        pid_t done = waitPid(pid, &status, WNOHANG);
        if (done == pid) {
            pidfd.reset();
            return status;
        }
        if (done < 0) {
            // Not (or no longer) a child of ours: there is no status to give.
            pidfd.reset();
            return std::nullopt;
        }
        int wait = remainingMs(deadline, pidfd.valid() ? -1 : 10);
        if (deadline && wait == 0) {
            pidfd.reset();
            return std::nullopt;
        }
        if (pidfd.valid()) {
            struct pollfd p {pidfd.get(), POLLIN, 0};
            ::poll(&p, 1, wait);
        } else {
            ::usleep(static_cast<useconds_t>(std::min(wait < 0 ? 10 : wait, 10)) * 1000);
        }
    }
}

namespace {

// What the child is started with, made before it starts: after fork only
// async-signal-safe calls are allowed. argv and envp point into the strings.
struct Command {
    std::string executable;
    std::vector<std::string> argumentStrings;
    std::vector<char*> argv;
    std::vector<std::string> environmentStrings;
    std::vector<char*> envp;
};

/// Finds the program on the PATH the child gets and lays out its arguments
/// and environment; false when there is no such program.
bool prepareCommand(const Options& options, Command& command)
{
    std::string pathValue;
    if (options.environment) {
        auto it = options.environment->find("PATH");
        pathValue = it == options.environment->end() ? "/usr/bin:/bin" : it->second;
    } else {
        const char* p = ::getenv("PATH");
        pathValue = p ? p : "/usr/bin:/bin";
    }
    auto executable = findExecutable(options.arguments[0], pathValue);
    if (!executable)
        return false;
    command.executable = std::move(*executable);
    command.argumentStrings = options.arguments;
    command.argv = pointers(command.argumentStrings);
    if (options.environment) {
        for (const auto& [key, value] : *options.environment)
            command.environmentStrings.push_back(key + "=" + value);
        command.envp = pointers(command.environmentStrings);
    }
    if (g_maxDescriptor.load(std::memory_order_relaxed) == 0)
        g_maxDescriptor.store(maxDescriptor(), std::memory_order_relaxed);
    return true;
}

// The pipes between the two processes, and the null device for a discarded
// standard error. The fork path reports a failed exec through `status`;
// posix_spawn returns it.
struct Streams {
    Pipe in, out, err, status;
    Support::FileDescriptor nullDevice;

    /// Opens what `options` need; 0, or the errno of what failed.
    int open(const Options& options)
    {
        if (!in.open() || !out.open() || !err.open() || (!TALVO_SPAWN && !status.open())
            || (options.discardStandardError
                && (nullDevice.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC)), !nullDevice)))
            return errno;
        if (options.discardStandardError)
            err.read.reset();
        return 0;
    }
    /// Where the child's standard output and error come from.
    int childOutput(const Options& options) const
    {
        return options.standardOutputDescriptor >= 0 ? options.standardOutputDescriptor : out.write.get();
    }
    int childError(const Options& options) const
    {
        return options.standardErrorDescriptor >= 0 ? options.standardErrorDescriptor
            : options.discardStandardError          ? nullDevice.get()
                                                    : err.write.get();
    }
    /// The child's ends, closed here once the child has them.
    void closeChildEnds()
    {
        in.read.reset();
        out.write.reset();
        err.write.reset();
        status.write.reset();
        nullDevice.reset();
    }
    /// The parent's ends.
    void closeParentEnds()
    {
        in.write.reset();
        out.read.reset();
        err.read.reset();
    }
};

#if !TALVO_SPAWN
// In the forked child: places the streams, resets what the child inherits
// and executes the program; a failure's errno goes back through `status`.
[[noreturn]] void execChild(const Options& options, Command& command, const Streams& streams)
{
    if (options.newSession)
        ::setsid();
    // When the parent runs with a standard descriptor closed, a pipe may
    // sit on 0, 1 or 2 itself: lift every source above 2 before placing
    // them, so no dup2 overwrites a source still to be placed.
    int childIn = ::fcntl(streams.in.read.get(), F_DUPFD_CLOEXEC, 3);
    int childOut = ::fcntl(streams.childOutput(options), F_DUPFD_CLOEXEC, 3);
    int childErr = ::fcntl(streams.childError(options), F_DUPFD_CLOEXEC, 3);
    int report = ::fcntl(streams.status.write.get(), F_DUPFD_CLOEXEC, 3);
    if (childIn < 0 || childOut < 0 || childErr < 0 || report < 0) {
        int code = errno;
        (void)!::write(report >= 0 ? report : streams.status.write.get(), &code, sizeof code);
        ::_exit(127);
    }
    ::dup2(childIn, 0);
    ::dup2(childOut, 1);
    ::dup2(childErr, 2);
    resetChildState(report);
    if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) {
        int code = errno;
        (void)!::write(report, &code, sizeof code);
        ::_exit(127);
    }
    if (options.environment)
        ::execve(command.executable.c_str(), command.argv.data(), command.envp.data());
    else
        ::execv(command.executable.c_str(), command.argv.data());
    int code = errno;
    (void)!::write(report, &code, sizeof code);
    ::_exit(127);
}
#endif

/// Starts the child on the streams, whose child ends are closed here after.
/// 0, or the errno of a failed start (the working folder or the program
/// itself); a child that failed to execute is reaped.
int startChild(const Options& options, Command& command, Streams& streams, pid_t& pid)
{
#if TALVO_SPAWN
    const int spawnError = spawnChild(options, command.executable, command.argv, command.envp,
                                      streams.in.read.get(), streams.childOutput(options),
                                      streams.childError(options), pid);
    streams.closeChildEnds();
    return spawnError;
#else
    pid = ::fork();
    if (pid < 0)
        return errno;
    if (pid == 0)
        execChild(options, command, streams);
    streams.closeChildEnds();
    int childError = 0;
    ssize_t got;
    do {
        got = ::read(streams.status.read.get(), &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    streams.status.read.reset();
    if (got != static_cast<ssize_t>(sizeof childError))
        return 0;
    streams.closeParentEnds();
    waitPid(pid, nullptr, 0);
    return childError;
#endif
}

// The running child's side of run(): its input written, its output read
// (within the limits), until it has ended and its pipes are read, or its
// time is up.
class Exchange {
public:
    Exchange(const Options& options, pid_t pid, Streams& streams, Result& result)
        : m_options(options)
        , m_pid(pid)
        , m_streams(streams)
        , m_result(result)
    {
        if (options.timeout)
            m_deadline = Clock::now()
                + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*options.timeout));
        setNonBlocking(streams.in.write.get());
        setNonBlocking(streams.out.read.get());
        if (streams.err.read.valid())
            setNonBlocking(streams.err.read.get());
        if (options.input.empty())
            streams.in.write.reset();
        m_pidfd.reset(openPidfd(pid));
    }

    /// Runs to the end; the child's raw wait status, when there is one.
    std::optional<int> run()
    {
        for (;;) {
            if (!m_waitStatus)
                reapIfEnded();
            // After the child is gone, a grandchild may still hold the pipes:
            // read what is there for a moment, then stop.
            if (m_waitStatus && (!m_streams.out.read.valid() && !m_streams.err.read.valid()))
                break;
            if (m_exitedAt && Clock::now() - *m_exitedAt > std::chrono::milliseconds(200))
                break;
            if (!m_waitStatus && m_deadline && Clock::now() >= *m_deadline) {
                stopAtDeadline();
                break;
            }
            if (!exchangeOnce())
                break;
        }
        m_streams.closeParentEnds();
        m_pidfd.reset();
        if (!m_waitStatus) {
            int st = 0;
            if (waitPid(m_pid, &st, 0) == m_pid)
                m_waitStatus = st;
        }
        return m_waitStatus;
    }

private:
    void reapIfEnded()
    {
        int st = 0;
        if (waitPid(m_pid, &st, WNOHANG) == m_pid) {
            m_waitStatus = st;
            m_exitedAt = Clock::now();
            m_pidfd.reset();
        }
    }

    void stopAtDeadline()
    {
        m_result.timedOut = true;
        if (m_options.newSession)
            ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
        int st = 0;
        if (waitPid(m_pid, &st, 0) == m_pid)
            m_waitStatus = st;
        m_pidfd.reset();
        // What the child wrote before it was stopped is still in the
        // pipes; a caller reporting the timeout wants it.
        if (m_streams.out.read.valid())
            drain(m_streams.out.read, m_result.standardOutput, m_options.stopAtOutputLimit);
        if (m_streams.err.read.valid())
            drain(m_streams.err.read, m_result.standardError, false);
    }

    /// One wait for the pipes and the child, and what it allows; false when
    /// the wait itself failed.
    bool exchangeOnce()
    {
        struct pollfd fds[4];
        int count = 0;
        int outIndex = -1, errIndex = -1, inIndex = -1;
        if (m_streams.out.read.valid()) {
            outIndex = count;
            fds[count++] = {m_streams.out.read.get(), POLLIN, 0};
        }
        if (m_streams.err.read.valid()) {
            errIndex = count;
            fds[count++] = {m_streams.err.read.get(), POLLIN, 0};
        }
        if (m_streams.in.write.valid()) {
            inIndex = count;
            fds[count++] = {m_streams.in.write.get(), POLLOUT, 0};
        }
        if (m_pidfd.valid())
            fds[count++] = {m_pidfd.get(), POLLIN, 0};
        int wait = remainingMs(m_deadline, (m_pidfd.valid() && !m_waitStatus) ? 1000 : 10);
        if (m_exitedAt)
            wait = std::min(wait, 20);
        int ready = ::poll(fds, static_cast<nfds_t>(count), wait);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            return true;
        if (outIndex >= 0 && fds[outIndex].revents)
            drain(m_streams.out.read, m_result.standardOutput, m_options.stopAtOutputLimit);
        if (errIndex >= 0 && fds[errIndex].revents)
            drain(m_streams.err.read, m_result.standardError, false);
        if (inIndex >= 0 && fds[inIndex].revents)
            writeInput(fds[inIndex].revents);
        return true;
    }

    /// Reads `fd` until it would block, keeping up to the output limit;
    /// closes it at its end (or, with `stopAtLimit`, at the limit).
    void drain(Support::FileDescriptor& fd, std::string& sink, bool stopAtLimit)
    {
        for (;;) {
            ssize_t n = ::read(fd.get(), m_buffer, sizeof m_buffer);
            if (n > 0) {
                std::size_t room = m_options.outputLimit > sink.size() ? m_options.outputLimit - sink.size() : 0;
                sink.append(m_buffer, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
                if (room < static_cast<std::size_t>(n) && &sink == &m_result.standardOutput) {
                    m_result.outputLimitReached = true;
                    if (stopAtLimit) {
                        fd.reset();
                        return;
                    }
                }
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            fd.reset();
            return;
        }
    }

    /// Writes what the pipe takes of the input; closes it when all is
    /// written or the child no longer reads.
    void writeInput(short revents)
    {
        Support::FileDescriptor& in = m_streams.in.write;
        if (revents & (POLLERR | POLLHUP)) {
            in.reset();
            return;
        }
        ssize_t n = ::write(in.get(), m_options.input.data() + m_written, m_options.input.size() - m_written);
        if (n > 0)
            m_written += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            in.reset();
        if (m_written >= m_options.input.size())
            in.reset();
    }

    const Options& m_options;
    const pid_t m_pid;
    Streams& m_streams;
    Result& m_result;
    std::optional<Clock::time_point> m_deadline;
    Support::FileDescriptor m_pidfd;
    std::size_t m_written = 0;
    std::optional<int> m_waitStatus;
    std::optional<Clock::time_point> m_exitedAt;
    char m_buffer[65536];
};

} // namespace

Result run(const Options& options)
{
    Result result;
    if (options.arguments.empty()) {
        result.startError = EINVAL;
        return result;
    }
    Command command;
    if (!prepareCommand(options, command)) {
        result.startError = ENOENT;
        return result;
    }
    Streams streams;
    if (const int failed = streams.open(options); failed != 0) {
        result.startError = failed;
        return result;
    }
    // Blocked before the start so the parent's input writes cannot raise it;
    // the child resets its mask anyway.
    std::optional<SigpipeBlock> sigpipeBlock;
    if (!options.input.empty())
        sigpipeBlock.emplace();
    pid_t pid = -1;
    if (const int failed = startChild(options, command, streams, pid); failed != 0) {
        result.startError = failed;
        return result;
    }
    result.started = true;

    const std::optional<int> waitStatus = Exchange(options, pid, streams, result).run();
    // Without a status (the child was reaped elsewhere) neither is known.
    if (waitStatus && WIFEXITED(*waitStatus))
        result.exitCode = WEXITSTATUS(*waitStatus);
    else if (waitStatus && WIFSIGNALED(*waitStatus))
        result.signal = WTERMSIG(*waitStatus);
    return result;
}

} // namespace TalvoCore::Process
