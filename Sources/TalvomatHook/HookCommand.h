#pragma once

// talvomat-hook: the program Claude Code runs for its hook events
// ("talvomat-hook event") and as its status-line command
// ("talvomat-hook statusline"), with JSON on standard input.
//
// Event mode sends one "hook" message to the application and prints nothing:
// Claude Code adds a hook's standard output to Claude's context on some
// events. Status-line mode sends the usage windows, then prints the user's own
// status line (or a short fallback). Whatever happens, the program writes
// nothing to standard error and exits with status 0, so a missing
// application or a broken input never surfaces in Claude Code. It is
// single-threaded and waits at most kSendTimeoutMs for the socket, and that
// only while the application is busy; twice that when the spool refuses the
// message too (plus the user's status-line command's 2 s limit).
//
// A message the socket did not take within that time goes to the spool
// beside it, which the application reads as soon as it can; a spool that
// refuses it sends it to the socket once more (TalvoBridge/HookDelivery.h).
// Every message carries the moment it was made on the monotonic clock, by
// which the application orders a session's messages whichever way they came.

#include "TalvoCore/Claude/BridgeMessage.h"
#include "TalvoCore/Claude/BridgePaths.h"

#include <optional>
#include <string>
#include <string_view>

namespace TalvomatHook {

using Environment = TalvoCore::Support::Environment;

/// Milliseconds the socket may take to accept the message in all: only a
/// server busy with a flood of connections takes more than a moment. What it
/// does not take by then is spooled; what the spool refuses is tried once
/// more, so the whole run stays within about a second.
inline constexpr int kSendTimeoutMs = 500;
/// Standard input kept; the rest is read and dropped so Claude Code's write
/// never fails (no real hook input comes near it).
inline constexpr std::size_t kMaxInputBytes = 64u << 20;

/// The whole program; returns the exit status (always 0).
int run(int argc, char** argv);

/// TALVOMAT_SOCKET whenever it is present, even empty; else the socket path
/// the application computes.
std::string socketPath(const Environment& environment);

/// The status line's project folder: "workspace"."project_dir" when the key
/// is present, else "workspace"."current_dir"; nullopt when the chosen value
/// is not a string or the input not a JSON object.
std::optional<std::string> projectFolder(std::string_view statusLineJSON);

/// Reads `fd` to end of file, keeping at most kMaxInputBytes.
std::string readAll(int fd);

/// Writes all of `bytes` to `fd`; gives up quietly when the reader is gone.
void writeAll(int fd, std::string_view bytes);

} // namespace TalvomatHook
