#pragma once

// The Claude Code settings file through which the application registers
// talvomat-hook: the hook command of ten events and the status-line command.
// It is rebuilt at every launch (the hook's path may move with the install)
// and handed to every interactive Claude session with --settings.

#include <string>
#include <string_view>

namespace TalvoCore::Claude::ClaudeSettings {

// The registered events are Claude::kHookEvents. "PermissionRequest" comes
// as the permission question appears, about six seconds before the
// permission notification: a user who answers at once would otherwise never
// see the session wait. The hook prints nothing for it, so Claude Code asks
// its own question as usual. Tool events (Claude::isToolEvent) match every
// tool ("*").

/// One POSIX shell word: single quotes, each ' inside written as '\''.
std::string shellQuote(std::string_view text);

/// The settings document for the hook at `hookBinary`: pretty JSON with
/// sorted keys, ending with a line feed. The same path gives the same bytes.
std::string data(std::string_view hookBinary);

/// Replaces the settings file at `path` atomically with data(hookBinary),
/// creating its folder (0700) when needed; a file that already holds those
/// bytes is left as it is. Throws Files::FileError.
void write(const std::string& path, std::string_view hookBinary);

/// "talvomat-hook" in the folder of the running executable (/proc/self/exe);
/// empty when that cannot be read.
std::string hookBinaryBesideExecutable();

} // namespace TalvoCore::Claude::ClaudeSettings
