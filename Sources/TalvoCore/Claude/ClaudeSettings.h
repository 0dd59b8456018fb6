#pragma once

// The Claude Code settings file through which the application registers
// talvomat-hook: the hook command of ten events and the status-line command.
// It is rebuilt at every launch (the hook's path may move with the install)
// and handed to every interactive Claude session with --settings.

#include <array>
#include <string>
#include <string_view>

namespace TalvoCore::Claude::ClaudeSettings {

/// The registered hook events, in registration order.
/// "PermissionRequest" (Claude Code 2.1) comes as the permission question
/// appears, about six seconds before the permission notification: a user who
/// answers at once would otherwise never see the session wait. The hook
/// prints nothing for it, so Claude Code asks its own question as usual.
inline constexpr std::array<std::string_view, 10> kHookEvents = {
    "SessionStart", "UserPromptSubmit", "PreToolUse", "PostToolUse", "PostToolUseFailure",
    "PermissionDenied", "Notification", "Stop", "StopFailure", "PermissionRequest",
};

/// The events about one tool call; their registration matches every tool ("*").
inline constexpr std::array<std::string_view, 5> kToolEvents = {
    "PreToolUse", "PostToolUse", "PostToolUseFailure", "PermissionDenied", "PermissionRequest",
};

bool isToolEvent(std::string_view event);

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
