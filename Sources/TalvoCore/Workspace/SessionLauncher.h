#pragma once

// The exact process of every pane, built without starting anything: the
// user's login shell, which for a Claude session replaces itself with
// `claude --settings <file> [--resume <conversation>]`, in the project's
// folder, with the variables the hook needs to find its way back.
//
// The shell runs as a login shell so the user's profile sets PATH: Debian's
// /etc/profile replaces the PATH a login shell inherits, so whether `claude`
// is found depends on the profile (the default ~/.profile adds ~/.local/bin,
// where Claude Code's installer puts it), exactly as in the user's terminal.

#include "TalvoCore/Workspace/LaunchSpec.h"
#include "TalvoCore/Workspace/Project.h"
#include "TalvoCore/Workspace/Session.h"

#include <array>
#include "TalvoCore/Support/Environment.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace TalvoCore::Workspace::SessionLauncher {

using Support::Environment;

/// Claude Code's own variables: a `claude` started from inside a Claude
/// session (or from a program started by one) must not take them for its own.
inline constexpr std::array<std::string_view, 12> kStrippedVariables = {
    "CLAUDECODE",
    "CLAUDE_PID",
    "CLAUDE_EFFORT",
    "CLAUDE_CODE_ENTRYPOINT",
    "CLAUDE_CODE_SSE_PORT",
    "CLAUDE_CODE_SESSION_ID",
    "CLAUDE_CODE_CHILD_SESSION",
    "CLAUDE_CODE_SESSION_ATTENDED",
    "CLAUDE_CODE_MESSAGING_SOCKET",
    "CLAUDE_CODE_MESSAGING_TOKEN",
    "CLAUDE_CODE_EXECPATH",
    "CLAUDE_CODE_EXPERIMENTAL_AGENT_TEAMS",
};

/// LANG for a pane whose environment has none. C.UTF-8 exists on every
/// glibc system; a named locale may not be generated, and shells and tools
/// then warn on every start.
inline constexpr std::string_view kDefaultLang = "C.UTF-8";

/// The process of `session`'s pane. `resume` is the Claude conversation to
/// resume; it is ignored for shells and file views, and also when it is not a
/// safe conversation id (it reaches a shell command line). `claudeProgram`,
/// when given, is the absolute path a Claude session starts instead of the
/// `claude` that the login shell would look up along its own PATH.
LaunchSpec spec(const Session& session, const Project& project, std::string_view claudeSettingsPath,
                std::string_view socketPath, const Environment& baseEnvironment,
                const std::optional<std::string>& resume,
                const std::optional<std::string>& claudeProgram = std::nullopt);

/// `environment` without kStrippedVariables.
Environment withoutClaudeVariables(Environment environment);

/// True for 1 to 128 ASCII letters, digits, "-" and "_" (Claude Code's ids
/// are UUIDs). Ids arrive from the hook socket and from transcript file names,
/// which any local program can write; nothing else may reach a command line.
bool isSafeConversationID(std::string_view id);

/// The login shell: a non-empty SHELL, else `passwdShell` when non-empty,
/// else /bin/sh.
std::string loginShell(const Environment& environment, const std::optional<std::string>& passwdShell);
/// The same with the passwd entry of the running user.
std::string loginShell(const Environment& environment);

/// The PATH for sessions and the application's other children: ~/.local/bin
/// first, then the login shell's PATH when known, else the usual folders and
/// `base`; empty entries and repeats dropped, first occurrence kept.
std::string mergedPath(std::string_view base, const std::optional<std::string>& resolved, std::string_view home);

/// `path` followed by the entries of `fallback` it lacks, in their order;
/// empty entries and repeats dropped. A folder on the application's own PATH
/// that the login shell leaves out still comes last instead of not at all.
std::string withFallbackPath(std::string_view path, std::string_view fallback);

} // namespace TalvoCore::Workspace::SessionLauncher
