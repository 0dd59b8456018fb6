#include "Process/Process.h"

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

namespace TalvoCore::Process {

namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
    int read = -1;
    int write = -1;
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
        read = fds[0];
        write = fds[1];
        return true;
    }
    void closeBoth()
    {
        if (read >= 0)
            ::close(read);
        if (write >= 0)
            ::close(write);
        read = write = -1;
    }
};

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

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
    int pidfd = openPidfd(pid);
    for (;;) {
        int status = 0;
        pid_t done = waitPid(pid, &status, WNOHANG);
        if (done == pid) {
            closeFd(pidfd);
            return status;
        }
        if (done < 0) {
            // Not (or no longer) a child of ours: there is no status to give.
            closeFd(pidfd);
            return std::nullopt;
        }
        int wait = remainingMs(deadline, pidfd >= 0 ? -1 : 10);
        if (deadline && wait == 0) {
            closeFd(pidfd);
            return std::nullopt;
        }
        if (pidfd >= 0) {
            struct pollfd p {pidfd, POLLIN, 0};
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
    int nullDevice = -1;
    if (!in.open() || !out.open() || !err.open() || !status.open()
        || (options.discardStandardError && (nullDevice = ::open("/dev/null", O_WRONLY | O_CLOEXEC)) < 0)) {
        result.startError = errno;
        in.closeBoth();
        out.closeBoth();
        err.closeBoth();
        status.closeBoth();
        closeFd(nullDevice);
        return result;
    }
    if (options.discardStandardError)
        closeFd(err.read);
    // Blocked before fork so the parent's input writes cannot raise it; the
    // child resets its mask anyway.
    std::optional<SigpipeBlock> sigpipeBlock;
    if (!options.input.empty())
        sigpipeBlock.emplace();

    pid_t pid = ::fork();
    if (pid < 0) {
        result.startError = errno;
        in.closeBoth();
        out.closeBoth();
        err.closeBoth();
        status.closeBoth();
        closeFd(nullDevice);
        return result;
    }
    if (pid == 0) {
        if (options.newSession)
            ::setsid();
        // When the parent runs with a standard descriptor closed, a pipe may
        // sit on 0, 1 or 2 itself: lift every source above 2 before placing
        // them, so no dup2 overwrites a source still to be placed.
        int childIn = ::fcntl(in.read, F_DUPFD_CLOEXEC, 3);
        int childOut = ::fcntl(options.standardOutputDescriptor >= 0 ? options.standardOutputDescriptor : out.write,
                               F_DUPFD_CLOEXEC, 3);
        int childErr = ::fcntl(options.standardErrorDescriptor >= 0 ? options.standardErrorDescriptor
                               : options.discardStandardError ? nullDevice
                                                               : err.write,
                               F_DUPFD_CLOEXEC, 3);
        int report = ::fcntl(status.write, F_DUPFD_CLOEXEC, 3);
        if (childIn < 0 || childOut < 0 || childErr < 0 || report < 0) {
            int code = errno;
            (void)!::write(report >= 0 ? report : status.write, &code, sizeof code);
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

    closeFd(in.read);
    closeFd(out.write);
    closeFd(err.write);
    closeFd(status.write);
    closeFd(nullDevice);

    int childError = 0;
    ssize_t got;
    do {
        got = ::read(status.read, &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    closeFd(status.read);
    if (got == static_cast<ssize_t>(sizeof childError)) {
        closeFd(in.write);
        closeFd(out.read);
        closeFd(err.read);
        waitPid(pid, nullptr, 0);
        result.startError = childError;
        return result;
    }
    result.started = true;

    std::optional<Clock::time_point> deadline;
    if (options.timeout)
        deadline = Clock::now()
            + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*options.timeout));

    setNonBlocking(in.write);
    setNonBlocking(out.read);
    if (err.read >= 0)
        setNonBlocking(err.read);
    if (options.input.empty())
        closeFd(in.write);
    int pidfd = openPidfd(pid);

    std::size_t written = 0;
    std::optional<int> waitStatus;
    std::optional<Clock::time_point> exitedAt;
    char buffer[65536];

    auto drain = [&](int& fd, std::string& sink, bool stopAtLimit) {
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                std::size_t room = options.outputLimit > sink.size() ? options.outputLimit - sink.size() : 0;
                sink.append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
                if (room < static_cast<std::size_t>(n) && &sink == &result.standardOutput) {
                    result.outputLimitReached = true;
                    if (stopAtLimit) {
                        closeFd(fd);
                        return;
                    }
                }
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            closeFd(fd);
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
                closeFd(pidfd);
            }
        }
        // After the child is gone, a grandchild may still hold the pipes:
        // read what is there for a moment, then stop.
        if (waitStatus && (out.read < 0 && err.read < 0))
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
            closeFd(pidfd);
            break;
        }

        struct pollfd fds[4];
        int count = 0;
        int outIndex = -1, errIndex = -1, inIndex = -1;
        if (out.read >= 0) {
            outIndex = count;
            fds[count++] = {out.read, POLLIN, 0};
        }
        if (err.read >= 0) {
            errIndex = count;
            fds[count++] = {err.read, POLLIN, 0};
        }
        if (in.write >= 0) {
            inIndex = count;
            fds[count++] = {in.write, POLLOUT, 0};
        }
        if (pidfd >= 0)
            fds[count++] = {pidfd, POLLIN, 0};
        int wait = remainingMs(deadline, (pidfd >= 0 && !waitStatus) ? 1000 : 10);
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
                closeFd(in.write);
            } else {
                ssize_t n = ::write(in.write, options.input.data() + written, options.input.size() - written);
                if (n > 0)
                    written += static_cast<std::size_t>(n);
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    closeFd(in.write);
                if (written >= options.input.size())
                    closeFd(in.write);
            }
        }
    }

    closeFd(in.write);
    closeFd(out.read);
    closeFd(err.read);
    closeFd(pidfd);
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
