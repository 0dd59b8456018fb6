#pragma once

// What runs in a pane. Stored as its raw value.

#include <array>
#include <optional>
#include <string_view>

namespace TalvoCore::Workspace {

enum class SessionKind {
    Claude, ///< "claude": Claude Code, started through the user's login shell
    Shell,  ///< "shell": the user's login shell
    File,   ///< "file": a read-only view of one file or its git diff; no process
};

inline constexpr std::array<SessionKind, 3> kAllSessionKinds = {SessionKind::Claude, SessionKind::Shell,
                                                                SessionKind::File};

/// Whether a program runs in the session's pane (and so its command buttons
/// and its exit apply); a file preview runs none.
bool runsProgram(SessionKind kind);

/// "claude", "shell" or "file".
std::string_view rawValue(SessionKind kind);
/// The kind of an exact raw value; nullopt for anything else (other letter case too).
std::optional<SessionKind> sessionKindFromRawValue(std::string_view raw);

} // namespace TalvoCore::Workspace
