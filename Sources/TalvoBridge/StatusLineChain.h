#pragma once

// Chains the user's own Claude Code status-line command behind the hook's.
//
// The application registers the hook as the status-line command of every
// Claude session; the user may have configured one of their own in Claude
// Code's settings files. The hook runs that command with the same JSON on its
// standard input and prints what it prints, so the user's status line keeps
// working. TALVOMAT_STATUSLINE, set for the user's command, stops a command
// that calls the hook again from recursing. Without a command, or when it
// fails or takes too long, a short fallback is printed instead.

#include "TalvoCore/Claude/BridgePaths.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TalvoBridge::StatusLineChain {

/// Set to "1" for the user's command; when present, no command is run.
inline constexpr const char* kGuardVariable = "TALVOMAT_STATUSLINE";
/// Seconds a user command may take.
inline constexpr double kTimeLimit = 2.0;

/// The settings files to search, in order: the project's
/// ".claude/settings.local.json" and ".claude/settings.json" when
/// `projectDir` is present and not empty, then `userSettings`. Reads nothing.
std::vector<std::string> settingsURLs(const std::optional<std::string>& projectDir, const std::string& userSettings);

/// "statusLine"."command" of one settings file, untrimmed; nullopt when the
/// file is missing, unreadable or not JSON, when the command is not a string,
/// is blank, or names talvomat-hook (the application's own command).
std::optional<std::string> userCommand(const std::string& settingsURL);

/// The command of the first file in the list that has one.
std::optional<std::string> userCommand(const std::vector<std::string>& settingsURLs);

/// The status line for the status-line JSON `input`: the output of the first
/// user command found (even when empty), else the fallback. With
/// kGuardVariable in `environment`, no file is read and the fallback returned.
std::string render(std::string_view input, const std::vector<std::string>& settingsURLs,
                   const TalvoCore::Support::Environment& environment);

/// The same for a single settings file.
std::string render(std::string_view input, const std::string& settingsURL,
                   const TalvoCore::Support::Environment& environment);

/// Runs `command` with /bin/sh -c, `input` on its standard input, standard
/// error to the null device, this process's environment plus
/// TALVOMAT_STATUSLINE=1 and a time limit of `timeout` seconds. Its output
/// decoded as UTF-8 with replacement, whatever its exit status; nullopt when it
/// cannot be started or runs out of time (its process group is then killed).
std::optional<std::string> run(const std::string& command, std::string_view input, double timeout);

/// Every byte readable from `fd` without waiting (the descriptor is made
/// non-blocking), read in 65,536-byte pieces.
std::string drain(int fd);

/// "<model.display_name> · <last component of workspace.current_dir>", with
/// either part alone when the other is missing, else "Talvomat".
std::string fallback(std::string_view statusLineJSON);

} // namespace TalvoBridge::StatusLineChain
