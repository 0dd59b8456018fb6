#pragma once

// The PATH the user's login shell sets up.
//
// A program started from the desktop gets the session's PATH, not the one the
// user's shell profile builds (~/.local/bin, version managers, …). The probe
// runs the shell once as an interactive login shell that prints its PATH
// between two markers; greetings and other noise around them are ignored.
// The shell runs in a session of its own: an interactive bash or zsh whose
// standard error is not a terminal would otherwise open the controlling
// terminal for job control and take it from the shell that started us.

#include "TalvoCore/Process/Process.h"

#include <optional>
#include <string>
#include <string_view>

namespace TalvoBridge::ShellEnvironment {

inline constexpr std::string_view marker = "__TMPATH__";

/// Runs `<shell> -l -i -c "printf '__TMPATH__%s__TMPATH__' \"$PATH\""` with
/// standard input and error on the null device and a limit of `timeout`
/// seconds. The PATH it printed, or nullopt when the shell cannot be started,
/// runs out of time (its process group is then killed) or prints no PATH.
/// `environment` is the shell's environment; nullopt inherits this process's.
/// Blocks the caller.
std::optional<std::string> loginPath(const std::string& shell, double timeout,
                                     const std::optional<TalvoCore::Support::Environment>& environment = std::nullopt);

/// The text between the first two markers, untrimmed; nullopt when there are
/// fewer than two markers or nothing between them.
std::optional<std::string> extractPath(std::string_view output);

} // namespace TalvoBridge::ShellEnvironment
