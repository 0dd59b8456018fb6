#pragma once

// The one way this program starts a child process.
//
// Arguments are an argument vector, never a shell string (a shell is run only
// where a shell is the point, by naming it as the executable). In the child,
// every descriptor but the three standard ones is closed, signal dispositions
// and the signal mask are reset (both programs ignore SIGPIPE; a child must
// not inherit that), and by default the child starts a new session, so it has
// no controlling terminal and can be killed as a process group. The parent
// waits with a pidfd and a time limit; it never installs a SIGCHLD handler and
// never waits for "any child".

#include "TalvoCore/Support/Environment.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace TalvoCore::Process {

struct Options {
    /// arguments[0] is the program: an absolute path, or a name looked up in
    /// the PATH of `environment` (else the process's own PATH).
    std::vector<std::string> arguments;
    /// The child's whole environment; nullopt inherits the parent's.
    std::optional<Support::Environment> environment;
    /// Empty keeps the parent's working folder.
    std::string workingDirectory;
    /// Bytes written to the child's standard input, which is then closed.
    std::string input;
    /// Seconds; on expiry the child's process group is killed.
    std::optional<double> timeout;
    /// Output beyond this many bytes per stream is read and dropped.
    std::size_t outputLimit = 64u << 20;
    /// Instead, standard output is closed once the limit is reached: a child
    /// that goes on writing gets SIGPIPE, so it is not left computing output
    /// nobody reads.
    bool stopAtOutputLimit = false;
    /// A new session: no controlling terminal, and its own process group.
    bool newSession = true;
    /// When set, the child's standard output (error) goes straight to this
    /// descriptor, for example a memfd read after the child is gone, and is
    /// not collected into the result. The descriptor stays the caller's.
    int standardOutputDescriptor = -1;
    int standardErrorDescriptor = -1;
    /// The child's standard error goes to the null device instead of being captured.
    bool discardStandardError = false;
};

struct Result {
    bool started = false;       ///< false when the program could not be executed
    int startError = 0;         ///< errno of the failed start
    bool timedOut = false;
    std::optional<int> exitCode; ///< set when the child exited normally
    std::optional<int> signal;   ///< set when a signal ended it
    bool outputLimitReached = false; ///< standard output held more than the limit
    std::string standardOutput;
    std::string standardError;

    bool succeeded() const { return started && !timedOut && exitCode == 0; }
};

/// Runs a child to its end (or its time limit) and collects its output.
Result run(const Options& options);

/// Looks `name` up in a PATH value; a name with a slash is returned as it is.
std::optional<std::string> findExecutable(const std::string& name, const std::string& path);

/// For children started another way (a pseudo-terminal): call in the child
/// after fork, before exec. Resets signals and the mask and closes every
/// descriptor above 2 except `keep` (-1 for none). Async-signal-safe.
void resetChildState(int keep = -1);

/// waitpid, retried while a signal interrupts it.
pid_t waitPid(pid_t pid, int* status, int options);

/// Waits for `pid` up to `timeout` seconds (nullopt: forever). Returns the raw
/// wait status; nullopt when the time ran out (the child is left running) or
/// when `pid` is not a child this process can wait for.
std::optional<int> waitFor(pid_t pid, std::optional<double> timeout);

/// Raw wait status → exit code (normal exit) or 128 + signal number.
int exitCodeOf(int waitStatus);

} // namespace TalvoCore::Process
