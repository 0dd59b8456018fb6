#include "TalvoTerminal/PtyProcess.h"

#include "TalvoCore/Process/ChildReaper.h"
#include "TalvoCore/Process/Process.h"
#include "TalvoCore/Support/FileDescriptor.h"
#include "TalvoCore/Support/UserError.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// A fork copies the page tables of the whole application, and until the
// child has replaced itself every page the GUI thread then writes faults:
// 15–25 ms of the GUI thread a start on a workspace of several panes, one after
// the other when a restored workspace starts. posix_spawn shares the memory
// with the child until it runs the program. glibc 2.34 gives the file
// actions it needs (a working folder, closing every other descriptor).
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
#define TALVO_PTY_SPAWN 1
#include <spawn.h>
#else
#define TALVO_PTY_SPAWN 0
#endif

namespace {

int openPidfd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

#if TALVO_PTY_SPAWN
// Starts the program on a new pseudo-terminal as its session's controlling
// terminal, as forkpty and a clean child would: a new session, the terminal's
// side opened by name (which makes it the controlling terminal), on 0, 1 and
// 2, no other descriptor, every signal at its default and none blocked.
// Returns the terminal's other side, or an invalid descriptor when anything
// fails: the caller then starts it the slow way, which also tells the user why.
TalvoCore::Support::FileDescriptor spawnOnPty(const std::string& executable, std::vector<char*>& argv,
                                              std::vector<char*>& envp, const char* directory, const winsize& size,
                                              pid_t& pid)
{
    TalvoCore::Support::FileDescriptor master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.valid() || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0)
        return {};
    char name[128];
    if (::ptsname_r(master.get(), name, sizeof name) != 0)
        return {};
    {
        // The size is the terminal's, set before the program can ask for it.
        TalvoCore::Support::FileDescriptor terminal(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!terminal.valid() || ::ioctl(terminal.get(), TIOCSWINSZ, &size) != 0)
            return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (::posix_spawn_file_actions_init(&actions) != 0)
        return {};
    if (::posix_spawnattr_init(&attributes) != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        return {};
    }
    int failed = ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, name, O_RDWR, 0);
    if (failed == 0)
        failed = ::posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
    if (failed == 0)
        failed = ::posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
    if (failed == 0 && directory)
        failed = ::posix_spawn_file_actions_addchdir_np(&actions, directory);
    if (failed == 0)
        failed = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none, all;
    sigemptyset(&none);
    // Every signal, glibc's own two included (sigfillset leaves them out, and
    // posix_spawn would then leave them ignored in the program).
    std::memset(&all, 0xff, sizeof all);
    if (failed == 0)
        failed = ::posix_spawnattr_setsigmask(&attributes, &none);
    if (failed == 0)
        failed = ::posix_spawnattr_setsigdefault(&attributes, &all);
    if (failed == 0)
        failed = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (failed == 0)
        failed = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), envp.data());
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return {};
    return master;
}
#endif

} // namespace

PtyProcess::PtyProcess(QObject* parent)
    : QObject(parent)
{
}

PtyProcess::~PtyProcess()
{
    terminate();
}

bool PtyProcess::start(const Launch& launch, int rows, int columns)
{
    if (m_pid > 0)
        terminate();
    m_exited = false;
    m_errorText.clear();

    // Everything the child needs is built before fork: between fork and exec
    // only async-signal-safe calls are allowed in a threaded program.
    std::string path;
    for (const auto& entry : launch.environment)
        if (entry.rfind("PATH=", 0) == 0)
            path = entry.substr(5);
    if (path.empty())
        path = qEnvironmentVariable("PATH").toStdString();
    const std::string executable =
        TalvoCore::Process::findExecutable(launch.executable, path).value_or(launch.executable);
    std::vector<std::string> argumentTexts;
    argumentTexts.push_back(launch.executable);
    argumentTexts.insert(argumentTexts.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argumentTexts)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentTexts = launch.environment;
    std::vector<char*> envp;
    for (auto& entry : environmentTexts)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string failedExec = "Nie można uruchomić programu " + launch.executable + "\r\n";
    const std::string failedChdir = "Nie można wejść do folderu " + launch.directory + "\r\n";
    const char* directory = launch.directory.empty() ? nullptr : launch.directory.c_str();

    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(std::max(rows, 1));
    size.ws_col = static_cast<unsigned short>(std::max(columns, 1));
    int master = -1;
    pid_t pid = -1;
#if TALVO_PTY_SPAWN
    if (TalvoCore::Support::FileDescriptor spawned = spawnOnPty(executable, argv, envp, directory, size, pid); spawned.valid())
        master = spawned.release();
    else
#endif
        pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        m_errorText = QStringLiteral("Nie udało się utworzyć terminala: %1").arg(QString::fromStdString(TalvoCore::Support::errnoText(errno)));
        return false;
    }
    if (pid == 0) {
        TalvoCore::Process::resetChildState();
        if (directory && ::chdir(directory) != 0) {
            (void)!::write(STDERR_FILENO, failedChdir.data(), failedChdir.size());
            ::_exit(127);
        }
        ::execve(executable.c_str(), argv.data(), envp.data());
        (void)!::write(STDERR_FILENO, failedExec.data(), failedExec.size());
        ::_exit(127);
    }

    m_pid = pid;
    m_master.reset(master);
    ::fcntl(m_master.get(), F_SETFL, ::fcntl(m_master.get(), F_GETFL) | O_NONBLOCK);
    ::fcntl(m_master.get(), F_SETFD, FD_CLOEXEC);

    // Watching needs the thread's event dispatcher: a start before the
    // QApplication exists watches from when its event loop runs.
    if (QAbstractEventDispatcher::instance())
        watchExit();
    else
        QMetaObject::invokeMethod(this, &PtyProcess::watchExit, Qt::QueuedConnection);
    return true;
}

void PtyProcess::watchExit()
{
    // A deferred call may come after the process was ended or watched.
    if (!isRunning() || m_exitNotifier || m_exitPoll)
        return;
    m_pidfd.reset(openPidfd(m_pid));
    if (m_pidfd.valid()) {
        ::fcntl(m_pidfd.get(), F_SETFD, FD_CLOEXEC);
        m_exitNotifier = new QSocketNotifier(m_pidfd.get(), QSocketNotifier::Read, this);
        connect(m_exitNotifier, &QSocketNotifier::activated, this, [this] { childExited(); });
        return;
    }
    // Kernels before 5.3 have no pidfd: ask for this one child, never "any".
    m_exitPoll = new QTimer(this);
    m_exitPoll->setInterval(100);
    connect(m_exitPoll, &QTimer::timeout, this, [this] { childExited(); });
    m_exitPoll->start();
}

void PtyProcess::write(std::string_view bytes)
{
    const std::lock_guard lock(m_writeMutex);
    if (!m_master.valid() || bytes.empty())
        return;
    m_pending.append(bytes);
    flushPendingLocked();
}

std::size_t PtyProcess::writeNow(std::string_view bytes)
{
    const std::lock_guard lock(m_writeMutex);
    std::size_t written = 0;
    while (m_master.valid() && m_pending.empty() && written < bytes.size()) {
        const ssize_t count = ::write(m_master.get(), bytes.data() + written, bytes.size() - written);
        if (count > 0)
            written += static_cast<std::size_t>(count);
        else if (count < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return written;
}

void PtyProcess::flushPending()
{
    const std::lock_guard lock(m_writeMutex);
    flushPendingLocked();
}

void PtyProcess::flushPendingLocked()
{
    while (m_master.valid() && m_pendingOffset < m_pending.size()) {
        const ssize_t count = ::write(m_master.get(), m_pending.data() + m_pendingOffset, m_pending.size() - m_pendingOffset);
        if (count > 0) {
            m_pendingOffset += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN) {
            if (!m_writeNotifier) {
                m_writeNotifier = new QSocketNotifier(m_master.get(), QSocketNotifier::Write, this);
                connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { flushPending(); });
            }
            m_writeNotifier->setEnabled(true);
            return;
        }
        // The terminal is gone; what was queued can no longer arrive.
        m_pendingOffset = m_pending.size();
        break;
    }
    m_pending.clear();
    m_pendingOffset = 0;
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

TalvoCore::Support::FileDescriptor PtyProcess::readingDescriptor()
{
    if (!m_master.valid())
        return {};
    return TalvoCore::Support::FileDescriptor(::fcntl(m_master.get(), F_DUPFD_CLOEXEC, 0));
}

void PtyProcess::resize(int rows, int columns)
{
    if (m_master.valid())
        setWindowSize(m_master.get(), rows, columns);
}

void PtyProcess::setWindowSize(int terminal, int rows, int columns)
{
    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(std::max(rows, 1));
    size.ws_col = static_cast<unsigned short>(std::max(columns, 1));
    ::ioctl(terminal, TIOCSWINSZ, &size);
}

namespace {

// How long a program has, after the suspend key, to give the terminal back
// as it suspends itself (Claude Code takes a few milliseconds; a loaded
// machine, much longer), and how often it is looked at.
constexpr int kSuspendCheckInterval = 50; // ms
constexpr int kSuspendChecks = 100;

// The program in front reads the terminal a line at a time, as a shell
// leaves it for the program's `fg`.
bool inLineMode(int master)
{
    termios mode {};
    return ::tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) != 0;
}

} // namespace

void PtyProcess::suspendKeyTyped()
{
    if (!isRunning() || !m_master.valid())
        return;
    // A shell with job control puts its jobs in groups of their own, stops
    // and resumes them itself. A program in line mode gets the key as a
    // signal, which the kernel drops here: it goes on by itself.
    if (::tcgetpgrp(m_master.get()) != m_pid || inLineMode(m_master.get()))
        return;
    if (!m_suspendWatch) {
        m_suspendWatch = new QTimer(this);
        m_suspendWatch->setInterval(kSuspendCheckInterval);
        connect(m_suspendWatch, &QTimer::timeout, this, &PtyProcess::checkSuspended);
    }
    m_suspendChecks = 0;
    m_suspendContinued = false;
    m_suspendWatch->start();
}

void PtyProcess::checkSuspended()
{
    if (!isRunning() || !m_master.valid() || ++m_suspendChecks > kSuspendChecks) {
        m_suspendWatch->stop();
        return;
    }
    if (::tcgetpgrp(m_master.get()) != m_pid)
        return;
    if (!inLineMode(m_master.get())) {
        // Back in its own mode after being continued: done.
        if (m_suspendContinued)
            m_suspendWatch->stop();
        return;
    }
    // Again at every look while it stays in line mode: a program may give
    // the terminal back before it starts listening for the continue, and a
    // continue that comes first is lost on it.
    ::killpg(m_pid, SIGCONT);
    m_suspendContinued = true;
}

void PtyProcess::childExited()
{
    if (m_exited || m_pid <= 0)
        return;
    int status = 0;
    const pid_t result = TalvoCore::Process::waitPid(m_pid, &status, WNOHANG);
    if (result == 0)
        return; // not yet: the notifier fires again
    m_exited = true;
    if (m_exitNotifier)
        m_exitNotifier->setEnabled(false);
    delete m_exitPoll;
    m_exitPoll = nullptr;
    m_pidfd.reset();
    const std::optional<int> waitStatus = result == m_pid ? std::optional<int>(status) : std::nullopt;
    emit exited(waitStatus);
}

void PtyProcess::closeMaster()
{
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    const std::lock_guard lock(m_writeMutex);
    m_master.reset();
    m_pending.clear();
    m_pendingOffset = 0;
}

void PtyProcess::terminate()
{
    delete m_exitNotifier;
    m_exitNotifier = nullptr;
    delete m_exitPoll;
    m_exitPoll = nullptr;
    m_pidfd.reset();
    closeMaster();
    if (m_pid > 0 && !m_exited) {
        ::killpg(m_pid, SIGHUP);
        TalvoCore::Process::reapInBackground(m_pid);
    }
    m_exited = true;
    m_pid = -1;
}
