#pragma once

// One thread that reaps every child nobody waits for any more, for example a
// pane's program after the pane was closed and its group hung up. A child
// that ignores the hang-up is killed (its process group, then itself) once
// its grace period is over, so nothing is left running or as a zombie.
//
// The thread starts with the first child handed over; a program that never
// hands one over (the hook) never starts it.

#include <chrono>
#include <cstddef>
#include <sys/types.h>

namespace TalvoCore::Process {

/// How long a hung-up child may take to end on its own.
inline constexpr std::chrono::milliseconds kHangUpGrace{5000};

/// Takes `pid` (a child of this process that no one else will wait for) and
/// reaps it in the background; if it has not ended `grace` after this call,
/// its process group and then itself get SIGKILL. Thread-safe; never blocks.
void reapInBackground(pid_t pid, std::chrono::milliseconds grace = kHangUpGrace);

/// Children handed over and not reaped yet (for tests and diagnostics).
std::size_t childrenAwaitingReaping();

} // namespace TalvoCore::Process
