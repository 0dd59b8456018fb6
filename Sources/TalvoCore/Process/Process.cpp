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
    void closeBoth()
    {
        read.reset();
        write.reset();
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

Result run(const Options& options)
{
    Result result;
    if (options.arguments.empty()) {
        result.startError = EINVAL;
        return result;
    }

    // Everything the child needs is prepared before fork: after it, only
    // async-signal-safe calls are allowed.
    std::string pathValue;
    if (options.environment) {
        auto it = options.environment->find("PATH");
        pathValue = it == options.environment->end() ? "/usr/bin:/bin" : it->second;
    } else {
        const char* p = ::getenv("PATH");
        pathValue = p ? p : "/usr/bin:/bin";
    }
    auto executable = findExecutable(options.arguments[0], pathValue);
    if (!executable) {
        result.startError = ENOENT;
        return result;
    }
    std::vector<std::string> argStrings = options.arguments;
    std::vector<char*> argv = pointers(argStrings);
    std::vector<std::string> envStrings;
    std::vector<char*> envp;
    if (options.environment) {
        for (const auto& [key, value] : *options.environment)
            envStrings.push_back(key + "=" + value);
        envp = pointers(envStrings);
    }
    if (g_maxDescriptor.load(std::memory_order_relaxed) == 0)
        g_maxDescriptor.store(maxDescriptor(), std::memory_order_relaxed);

    Pipe in, out, err, status;
    Support::FileDescriptor nullDevice;
    // The fork path reports a failed exec through `status`; posix_spawn returns it.
    if (!in.open() || !out.open() || !err.open() || (!TALVO_SPAWN && !status.open())
        || (options.discardStandardError && (nullDevice.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC)), !nullDevice))) {
        result.startError = errno;
        in.closeBoth();
        out.closeBoth();
        err.closeBoth();
        status.closeBoth();
        nullDevice.reset();
        return result;
    }
    if (options.discardStandardError)
        err.read.reset();
    // Blocked before fork so the parent's input writes cannot raise it; the
    // child resets its mask anyway.
    std::optional<SigpipeBlock> sigpipeBlock;
    if (!options.input.empty())
        sigpipeBlock.emplace();

#if TALVO_SPAWN
    pid_t pid = -1;
    int spawnError = spawnChild(options, *executable, argv, envp, in.read.get(),
                                options.standardOutputDescriptor >= 0 ? options.standardOutputDescriptor : out.write.get(),
                                options.standardErrorDescriptor >= 0 ? options.standardErrorDescriptor
                                : options.discardStandardError ? nullDevice.get()
                                                                : err.write.get(),
                                pid);
    in.read.reset();
    out.write.reset();
    err.write.reset();
    nullDevice.reset();
    if (spawnError != 0) {
        in.write.reset();
        out.read.reset();
        err.read.reset();
        result.startError = spawnError;
        return result;
    }
#else
    pid_t pid = ::fork();
    if (pid < 0) {
        result.startError = errno;
        in.closeBoth();
        out.closeBoth();
        err.closeBoth();
        status.closeBoth();
        nullDevice.reset();
        return result;
    }
    if (pid == 0) {
        if (options.newSession)
            ::setsid();
        // When the parent runs with a standard descriptor closed, a pipe may
        // sit on 0, 1 or 2 itself: lift every source above 2 before placing
        // them, so no dup2 overwrites a source still to be placed.
        int childIn = ::fcntl(in.read.get(), F_DUPFD_CLOEXEC, 3);
        int childOut = ::fcntl(options.standardOutputDescriptor >= 0 ? options.standardOutputDescriptor : out.write.get(),
                               F_DUPFD_CLOEXEC, 3);
        int childErr = ::fcntl(options.standardErrorDescriptor >= 0 ? options.standardErrorDescriptor
                               : options.discardStandardError ? nullDevice.get()
                                                               : err.write.get(),
                               F_DUPFD_CLOEXEC, 3);
        int report = ::fcntl(status.write.get(), F_DUPFD_CLOEXEC, 3);
        if (childIn < 0 || childOut < 0 || childErr < 0 || report < 0) {
            int code = errno;
            (void)!::write(report >= 0 ? report : status.write.get(), &code, sizeof code);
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
            ::execve(executable->c_str(), argv.data(), envp.data());
        else
            ::execv(executable->c_str(), argv.data());
        int code = errno;
        (void)!::write(report, &code, sizeof code);
        ::_exit(127);
    }

    in.read.reset();
    out.write.reset();
    err.write.reset();
    status.write.reset();
    nullDevice.reset();

    int childError = 0;
    ssize_t got;
    do {
        got = ::read(status.read.get(), &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    status.read.reset();
    if (got == static_cast<ssize_t>(sizeof childError)) {
        in.write.reset();
        out.read.reset();
        err.read.reset();
        waitPid(pid, nullptr, 0);
        result.startError = childError;
        return result;
    }
#endif
    result.started = true;

    std::optional<Clock::time_point> deadline;
    if (options.timeout)
        deadline = Clock::now()
            + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*options.timeout));

    setNonBlocking(in.write.get());
    setNonBlocking(out.read.get());
    if (err.read.valid())
        setNonBlocking(err.read.get());
    if (options.input.empty())
        in.write.reset();
    Support::FileDescriptor pidfd(openPidfd(pid));

    std::size_t written = 0;
    std::optional<int> waitStatus;
    std::optional<Clock::time_point> exitedAt;
    char buffer[65536];

    auto drain = [&](Support::FileDescriptor& fd, std::string& sink, bool stopAtLimit) {
        for (;;) {
            ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n > 0) {
                std::size_t room = options.outputLimit > sink.size() ? options.outputLimit - sink.size() : 0;
                sink.append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
                if (room < static_cast<std::size_t>(n) && &sink == &result.standardOutput) {
                    result.outputLimitReached = true;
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
    };

    for (;;) {
        if (!waitStatus) {
            int st = 0;
            pid_t done = waitPid(pid, &st, WNOHANG);
            if (done == pid) {
                waitStatus = st;
                exitedAt = Clock::now();
                pidfd.reset();
            }
        }
        // After the child is gone, a grandchild may still hold the pipes:
        // read what is there for a moment, then stop.
        if (waitStatus && (!out.read.valid() && !err.read.valid()))
            break;
        if (exitedAt && Clock::now() - *exitedAt > std::chrono::milliseconds(200))
            break;
        if (!waitStatus && deadline && Clock::now() >= *deadline) {
            result.timedOut = true;
            if (options.newSession)
                ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            int st = 0;
            if (waitPid(pid, &st, 0) == pid)
                waitStatus = st;
            pidfd.reset();
            // What the child wrote before it was stopped is still in the
            // pipes; a caller reporting the timeout wants it.
            if (out.read.valid())
                drain(out.read, result.standardOutput, options.stopAtOutputLimit);
            if (err.read.valid())
                drain(err.read, result.standardError, false);
            break;
        }

        struct pollfd fds[4];
        int count = 0;
        int outIndex = -1, errIndex = -1, inIndex = -1;
        if (out.read.valid()) {
            outIndex = count;
            fds[count++] = {out.read.get(), POLLIN, 0};
        }
        if (err.read.valid()) {
            errIndex = count;
            fds[count++] = {err.read.get(), POLLIN, 0};
        }
        if (in.write.valid()) {
            inIndex = count;
            fds[count++] = {in.write.get(), POLLOUT, 0};
        }
        if (pidfd.valid())
            fds[count++] = {pidfd.get(), POLLIN, 0};
        int wait = remainingMs(deadline, (pidfd.valid() && !waitStatus) ? 1000 : 10);
        if (exitedAt)
            wait = std::min(wait, 20);
        int ready = ::poll(fds, static_cast<nfds_t>(count), wait);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        if (outIndex >= 0 && fds[outIndex].revents)
            drain(out.read, result.standardOutput, options.stopAtOutputLimit);
        if (errIndex >= 0 && fds[errIndex].revents)
            drain(err.read, result.standardError, false);
        if (inIndex >= 0 && fds[inIndex].revents) {
            if (fds[inIndex].revents & (POLLERR | POLLHUP)) {
                in.write.reset();
            } else {
                ssize_t n = ::write(in.write.get(), options.input.data() + written, options.input.size() - written);
                if (n > 0)
                    written += static_cast<std::size_t>(n);
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    in.write.reset();
                if (written >= options.input.size())
                    in.write.reset();
            }
        }
    }

    in.write.reset();
    out.read.reset();
    err.read.reset();
    pidfd.reset();
    if (!waitStatus) {
        int st = 0;
        if (waitPid(pid, &st, 0) == pid)
            waitStatus = st;
    }
    // Without a status (the child was reaped elsewhere) neither is known.
    if (waitStatus && WIFEXITED(*waitStatus))
        result.exitCode = WEXITSTATUS(*waitStatus);
    else if (waitStatus && WIFSIGNALED(*waitStatus))
        result.signal = WTERMSIG(*waitStatus);
    return result;
}

} // namespace TalvoCore::Process
