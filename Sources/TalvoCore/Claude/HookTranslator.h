#pragma once

// Turns the JSON Claude Code writes on talvomat-hook's standard input into a
// bridge message: a hook event becomes a "hook" message, the status line a
// "usage" message with the account's rate-limit windows.
//
// Reading is tolerant: a missing, null or ill-typed key only leaves its field
// absent. Only three inputs give no message: a non-object, a hook input
// without a textual "hook_event_name", and a status line without any readable
// window (the usual case: "rate_limits" comes only for subscription accounts,
// after the session's first reply).
//
// This runs in the hook for every tool call, so it builds nothing expensive:
// ICU is touched only when a text is longer than the one-line limit.

#include "TalvoCore/Claude/BridgeMessage.h"
#include "TalvoCore/Claude/UsageWindow.h"
#include "TalvoCore/Json/Json.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace TalvoCore::Claude::HookTranslator {

/// Length of every one-line detail, in characters.
inline constexpr std::size_t kDetailLength = 80;

/// The "hook" message for a hook event's input, naming the application's
/// `session`; `now` is seconds since 1970.
std::optional<BridgeMessage> message(std::string_view hookJSON, const std::string& session, double now);

/// The "usage" message for a status-line input; absent without a readable window.
std::optional<BridgeMessage> usage(std::string_view statusLineJSON, double now);

/// One-line detail of a tool input: the first of "command", the last path
/// component of "file_path", "pattern", "url" and the first question's
/// "question" (in "questions") that holds text.
std::optional<std::string> summarize(const Json::Value& toolInput);

/// Lines joined by single spaces (empty lines dropped), cut to `max`
/// characters with "…". `max` must be at least 1.
std::string oneLine(std::string_view text, std::size_t max);

/// A window from {"used_percentage": number, "resets_at": number or RFC 3339
/// text}; absent when `value` is null, not an object or has no numeric
/// percentage. An unreadable reset time leaves only the reset time absent.
std::optional<UsageWindow> window(const Json::Value* value);

} // namespace TalvoCore::Claude::HookTranslator
