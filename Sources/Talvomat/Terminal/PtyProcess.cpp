/*
 * Runs a program on a pseudo-terminal and moves bytes both ways through the event loop. start()
 * forks the child and puts notifiers on the master: output goes to onOutput in bounded portions,
 * and write() queues input that flushPending() sends as the terminal takes it. The exit is watched
 * separately, and childExited() reads what is left, unless reading was handed over, before it
 * calls onExit. terminate() takes all of this down without a report of its own.
 */
#include "Terminal/PtyProcess.h"

#include "Process/ChildReaper.h"
#include "Process/Process.h"
#include "Support/FileDescriptor.h"
#include "Support/UserError.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Gives -1 when the kernel refuses, which sends watchExit() to its polling timer.
int openPidfd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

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
    // m_pid stays set after a normal exit, so a restart also clears the old notifiers, master and
    // queued input here.
    if (m_pid > 0)
        terminate();
    m_exited = false;
    m_readElsewhere = false;
    m_errorText.clear();

    // Everything the child needs is built before fork: between fork and exec
    // only async-signal-safe calls are allowed in a threaded program.
    std::string path;
    // The program is looked up in the PATH the child will get. With several PATH entries the last
    // one counts; a missing or empty one falls back to this process's own.
    for (const auto& entry : launch.environment)
        if (entry.rfind("PATH=", 0) == 0)
            path = entry.substr(5);
    if (path.empty())
        path = qEnvironmentVariable("PATH").toStdString();
    // execve does no PATH search. A name that is not found is passed on as it stands and normally
    // ends in the failedExec message.
    const std::string executable =
        TalvoCore::Process::findExecutable(launch.executable, path).value_or(launch.executable);
    std::vector<std::string> argumentTexts;
    argumentTexts.push_back(launch.executable);
    argumentTexts.insert(argumentTexts.end(), launch.arguments.begin(), launch.arguments.end());
    // argv borrows the strings' buffers, so argumentTexts must be complete before this loop and
    // unchanged until execve. envp depends on environmentTexts in the same way.
    std::vector<char*> argv;
    for (auto& argument : argumentTexts)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentTexts = launch.environment;
    std::vector<char*> envp;
    for (auto& entry : environmentTexts)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    // The child writes these to its stderr, which is the new terminal. A failed chdir or exec
    // therefore shows as terminal output and exit code 127, while start() has already returned
    // true.
    const std::string failedExec = "Nie można uruchomić programu " + launch.executable + "\r\n";
    const std::string failedChdir = "Nie można wejść do folderu " + launch.directory + "\r\n";
    const char* directory = launch.directory.empty() ? nullptr : launch.directory.c_str();

    struct winsize size {};
    // Sizes below 1 become 1: 0 rows by 80 columns gives 1 by 80.
    size.ws_row = static_cast<unsigned short>(std::max(rows, 1));
    size.ws_col = static_cast<unsigned short>(std::max(columns, 1));
    int master = -1;
    // forkpty makes the child the leader of a new session, so its pid is also its process group's
    // id; terminate() relies on that for killpg.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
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
    // The master becomes non-blocking, so that the read and write loops end with EAGAIN instead of
    // stalling the thread, and close-on-exec, so that programs started later do not hold this
    // terminal open.
    m_master.reset(master);
    ::fcntl(m_master.get(), F_SETFL, ::fcntl(m_master.get(), F_GETFL) | O_NONBLOCK);
    ::fcntl(m_master.get(), F_SETFD, FD_CLOEXEC);
    m_buffer.resize(kReadChunk);

    m_readNotifier = new QSocketNotifier(m_master.get(), QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, [this] { readAvailable(kReadBudget, true); });
    m_writeNotifier = new QSocketNotifier(m_master.get(), QSocketNotifier::Write, this);
    // A terminal can take input nearly all the time, so an enabled notifier would fire on every
    // turn. flushPending() enables it only while bytes wait.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { flushPending(); });

    watchExit();
    return true;
}

void PtyProcess::watchExit()
{
    m_pidfd.reset(openPidfd(m_pid));
    if (m_pidfd.valid()) {
        ::fcntl(m_pidfd.get(), F_SETFD, FD_CLOEXEC);
        // A pidfd becomes readable when its process ends.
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

// Reads until the terminal is empty, the budget is spent or the master is gone. The budget is
// checked before each read, so the last chunk may overshoot it. With timeLimited it also stops
// after a chunk once reading is paused or 8 ms have passed; the notifier fires again for the rest
// as long as it is enabled.
void PtyProcess::readAvailable(std::size_t budget, bool timeLimited)
{
    if (!m_master.valid())
        return;
    QElapsedTimer clock;
    clock.start();
    std::size_t total = 0;
    while (total < budget) {
        const ssize_t count = ::read(m_master.get(), m_buffer.data(), m_buffer.size());
        if (count > 0) {
            total += static_cast<std::size_t>(count);
            if (onOutput)
                onOutput(m_buffer.data(), static_cast<std::size_t>(count));
            // onOutput may have called terminate(), which closes the master.
            if (!m_master.valid())
                return;
            if (timeLimited && (m_readingPaused || clock.elapsed() >= 8))
                return;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN)
            return;
        // EIO: no process holds the terminal any more. That is not the exit
        // (the exit comes from the pidfd); just stop listening.
        if (m_readNotifier)
            m_readNotifier->setEnabled(false);
        return;
    }
}

void PtyProcess::write(std::string_view bytes)
{
    if (!m_master.valid() || bytes.empty())
        return;
    // New bytes go behind those still waiting, which keeps the input in order.
    m_pending.append(bytes);
    flushPending();
}

void PtyProcess::flushPending()
{
    while (m_master.valid() && m_pendingOffset < m_pending.size()) {
        const ssize_t count = ::write(m_master.get(), m_pending.data() + m_pendingOffset, m_pending.size() - m_pendingOffset);
        if (count > 0) {
            // A write may take only part: after 4096 of 10000 bytes the offset is 4096 and the
            // loop tries the other 5904, without shifting the string.
            m_pendingOffset += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN) {
            if (m_writeNotifier)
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

void PtyProcess::setReadingPaused(bool paused)
{
    m_readingPaused = paused;
    // After handOverReading() a resume must not switch this notifier back on, or two readers would
    // share the output.
    if (m_readNotifier && m_master.valid() && !m_readElsewhere)
        m_readNotifier->setEnabled(!paused);
}

TalvoCore::Support::FileDescriptor PtyProcess::handOverReading()
{
    if (!m_master.valid())
        return {};
    m_readElsewhere = true;
    if (m_readNotifier)
        m_readNotifier->setEnabled(false);
    // The duplicate belongs to the caller and is closed on its own; m_master stays open here for
    // writing and resizing. Both share one file description, so the duplicate is non-blocking too.
    return TalvoCore::Support::FileDescriptor(::fcntl(m_master.get(), F_DUPFD_CLOEXEC, 0));
}

void PtyProcess::resize(int rows, int columns)
{
    if (!m_master.valid())
        return;
    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(std::max(rows, 1));
    size.ws_col = static_cast<unsigned short>(std::max(columns, 1));
    ::ioctl(m_master.get(), TIOCSWINSZ, &size);
}

void PtyProcess::childExited()
{
    if (m_exited || m_pid <= 0)
        return;
    int status = 0;
    const pid_t result = TalvoCore::Process::waitPid(m_pid, &status, WNOHANG);
    if (result == 0)
        return; // not yet: the notifier fires again
    // Set before the final read and the callback, so that a nested call returns at once and
    // terminate() does not signal a pid that is already reaped.
    m_exited = true;
    if (m_exitNotifier)
        m_exitNotifier->setEnabled(false);
    delete m_exitPoll;
    m_exitPoll = nullptr;
    m_pidfd.reset();
    // The last words of the program ("command not found") belong on screen
    // before the exit is reported.
    if (!m_readElsewhere)
        readAvailable(kFinalReadBudget, false);
    // Any result other than m_pid means no status could be collected; onExit then gets nullopt.
    const std::optional<int> waitStatus = result == m_pid ? std::optional<int>(status) : std::nullopt;
    if (onExit)
        onExit(waitStatus);
}

void PtyProcess::closeMaster()
{
    // The notifiers go before the descriptor closes, so they never watch a number that is closed
    // or already reused.
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    m_master.reset();
    m_pending.clear();
    m_pendingOffset = 0;
}

void PtyProcess::terminate()
{
    // With the exit watchers gone first, the end of a child hung up below is not reported.
    delete m_exitNotifier;
    m_exitNotifier = nullptr;
    delete m_exitPoll;
    m_exitPoll = nullptr;
    m_pidfd.reset();
    closeMaster();
    // Until it is waited for, a dead child keeps its pid, so the signal cannot hit a stranger.
    // SIGHUP goes to the whole group the child leads.
    if (m_pid > 0 && !m_exited) {
        ::killpg(m_pid, SIGHUP);
        TalvoCore::Process::reapInBackground(m_pid);
    }
    m_exited = true;
    m_pid = -1;
}
