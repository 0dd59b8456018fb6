#pragma once

// A child process on a pseudo-terminal, driven by the GUI thread's event loop.
//
// Its output is not read here: the owner takes a duplicate of the terminal
// (readingDescriptor()) and reads it on threads of its own. Input goes
// through a queue written without blocking: a large paste into a program that
// is itself blocked writing output we have not read yet would otherwise
// deadlock the window. The exit is watched with a pidfd (never SIGCHLD) and
// reported once. A process may be started before the QApplication exists:
// its exit is then watched from when the event loop runs.

#include "TalvoCore/Support/FileDescriptor.h"

#include <QObject>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

class QSocketNotifier;
class QTimer;

class PtyProcess : public QObject {
    Q_OBJECT
public:
    struct Launch {
        std::string executable; ///< absolute, or a name looked up in the environment's PATH
        std::vector<std::string> arguments; ///< without the program name
        std::vector<std::string> environment; ///< "NAME=value" entries, the child's whole environment
        std::string directory; ///< working folder; empty keeps ours
    };

    /// What the reader still reads after the exit: enough for the last words, bounded
    /// because a left-over background job may keep writing.
    static constexpr std::size_t kFinalReadBudget = 4 * 1024 * 1024;

    explicit PtyProcess(QObject* parent = nullptr);
    ~PtyProcess() override;

    /// Starts the child on a new pseudo-terminal of the given size. Returns
    /// false (with errorText()) when no terminal or process could be made; a
    /// program that cannot be executed still starts and ends with code 127.
    bool start(const Launch& launch, int rows, int columns);
    const QString& errorText() const { return m_errorText; }

    pid_t pid() const { return m_pid; }
    bool isRunning() const { return m_pid > 0 && !m_exited; }

    /// Queues bytes for the child; never blocks.
    void write(std::string_view bytes);
    /// From any thread: as much of the bytes as the terminal takes at once,
    /// when nothing queued by write() waits before them; returns how much
    /// that was (0 when something waits). The rest is the caller's to
    /// write(). Never blocks.
    std::size_t writeNow(std::string_view bytes);
    std::size_t pendingBytes() const { return m_pending.size() - m_pendingOffset; }
    /// A duplicate of the terminal's descriptor for the reader of the output
    /// (non-blocking, close-on-exec; invalid when there is no terminal). The
    /// exit is reported as soon as it happens; reading what is left is the
    /// reader's. Close the duplicate before terminate(), or the hang-up waits
    /// for it.
    TalvoCore::Support::FileDescriptor readingDescriptor();

    /// Tells the child its new window size.
    void resize(int rows, int columns);
    /// The same through `terminal`, a duplicate of the terminal's
    /// descriptor, from any thread.
    static void setWindowSize(int terminal, int rows, int columns);

    /// The suspend key (Ctrl+Z) is about to be sent (before it is, so that
    /// the program's mode is seen as it was). A program started here with no
    /// shell in between cannot be stopped: its group has no parent in the
    /// session, so the kernel drops the stop. One that suspends itself
    /// (Claude Code does: it gives the terminal back and waits for the
    /// shell's `fg`) would then wait for good. When the program in front is
    /// the one started here and it goes back to line mode within a few
    /// seconds, it is continued, as `fg` would, until it takes the terminal
    /// back.
    void suspendKeyTyped();

    /// Closes the terminal (hanging up the session), sends SIGHUP to the
    /// child's group and hands the child to the shared reaper, which kills
    /// the group if it is still there after TalvoCore::Process::kHangUpGrace.
    /// No exit is reported.
    void terminate();

signals:
    /// The child ended: its raw wait status, or nullopt when none could be
    /// had. Once; never after terminate().
    void exited(std::optional<int> waitStatus);

private:
    void watchExit();
    void flushPending();
    void flushPendingLocked();
    void childExited();
    void closeMaster();
    void checkSuspended();

    /// Guards the writes to the terminal and what waits to be written:
    /// writeNow() comes from other threads.
    std::mutex m_writeMutex;
    TalvoCore::Support::FileDescriptor m_master; ///< closed under m_writeMutex
    TalvoCore::Support::FileDescriptor m_pidfd;
    pid_t m_pid = -1;
    bool m_exited = false;
    QSocketNotifier* m_writeNotifier = nullptr;
    QSocketNotifier* m_exitNotifier = nullptr;
    QTimer* m_exitPoll = nullptr; ///< only where pidfd_open is missing
    QTimer* m_suspendWatch = nullptr; ///< after the suspend key, see suspendKeyTyped
    int m_suspendChecks = 0;
    bool m_suspendContinued = false;
    std::string m_pending;
    std::size_t m_pendingOffset = 0;
    QString m_errorText;
};
