#pragma once

// The Claude Code hook events the application registers and acts on, each
// with the name Claude Code gives it in "hook_event_name" and on the
// registration. A new event is added here; the switches over it that the
// compiler then asks about (registration, session state, transcript reads)
// decide what it means. Any other name is Other, its text kept (WireName):
// a message names every event Claude Code sends, known or not.

#include "TalvoCore/Claude/WireName.h"

#include <array>
#include <optional>
#include <string_view>

namespace TalvoCore::Claude {

enum class HookEvent {
    SessionStart,
    UserPromptSubmit,
    PreToolUse,
    PostToolUse,
    PostToolUseFailure,
    PermissionDenied,
    Notification,
    Stop,
    StopFailure,
    /// Claude Code 2.1: comes as the permission question appears, about six
    /// seconds before the permission notification.
    PermissionRequest,
    /// An event this application does not act on (a newer Claude Code's).
    Other,
};

/// Every event but Other, in registration order.
inline constexpr std::array<HookEvent, 10> kHookEvents = {
    HookEvent::SessionStart,       HookEvent::UserPromptSubmit, HookEvent::PreToolUse,
    HookEvent::PostToolUse,        HookEvent::PostToolUseFailure, HookEvent::PermissionDenied,
    HookEvent::Notification,       HookEvent::Stop,             HookEvent::StopFailure,
    HookEvent::PermissionRequest,
};

constexpr const std::array<HookEvent, 10>& knownValues(HookEvent)
{
    return kHookEvents;
}

/// The event's name on the wire, exactly as Claude Code spells it; empty for
/// Other, whose name is the message's.
constexpr std::string_view wireName(HookEvent event)
{
    switch (event) {
    case HookEvent::SessionStart:
        return "SessionStart";
    case HookEvent::UserPromptSubmit:
        return "UserPromptSubmit";
    case HookEvent::PreToolUse:
        return "PreToolUse";
    case HookEvent::PostToolUse:
        return "PostToolUse";
    case HookEvent::PostToolUseFailure:
        return "PostToolUseFailure";
    case HookEvent::PermissionDenied:
        return "PermissionDenied";
    case HookEvent::Notification:
        return "Notification";
    case HookEvent::Stop:
        return "Stop";
    case HookEvent::StopFailure:
        return "StopFailure";
    case HookEvent::PermissionRequest:
        return "PermissionRequest";
    case HookEvent::Other:
        return {};
    }
    return {};
}

/// The event a wire name names, compared exactly; absent for any other name
/// (an event this application does not act on, or a misspelt one). Never Other.
constexpr std::optional<HookEvent> hookEvent(std::string_view name)
{
    for (HookEvent event : kHookEvents)
        if (wireName(event) == name)
            return event;
    return std::nullopt;
}

/// Whether the event is about one tool call: its registration matches every tool.
constexpr bool isToolEvent(HookEvent event)
{
    switch (event) {
    case HookEvent::PreToolUse:
    case HookEvent::PostToolUse:
    case HookEvent::PostToolUseFailure:
    case HookEvent::PermissionDenied:
    case HookEvent::PermissionRequest:
        return true;
    case HookEvent::SessionStart:
    case HookEvent::UserPromptSubmit:
    case HookEvent::Notification:
    case HookEvent::Stop:
    case HookEvent::StopFailure:
    case HookEvent::Other:
        return false;
    }
    return false;
}

/// A hook event as a message carries it.
using HookEventName = WireName<HookEvent>;

} // namespace TalvoCore::Claude
