#pragma once

// The types of Claude Code's Notification hook that the application tells
// apart ("notification_type"), each with the name Claude Code gives it. Any
// other type is Other, its name kept (WireName).

#include "TalvoCore/Claude/WireName.h"

#include <array>
#include <string_view>

namespace TalvoCore::Claude {

enum class NotificationType {
    /// A permission question is on the screen.
    PermissionPrompt,
    /// Claude has waited for the user's input for a while.
    IdlePrompt,
    /// A login went through: nothing is asked.
    AuthSuccess,
    /// An elicitation was answered: nothing is asked any more.
    ElicitationComplete,
    ElicitationResponse,
    /// A type this application does not tell apart.
    Other,
};

constexpr std::array<NotificationType, 5> kNotificationTypes = {
    NotificationType::PermissionPrompt,    NotificationType::IdlePrompt,          NotificationType::AuthSuccess,
    NotificationType::ElicitationComplete, NotificationType::ElicitationResponse,
};

constexpr const std::array<NotificationType, 5>& knownValues(NotificationType)
{
    return kNotificationTypes;
}

/// The type's name on the wire; empty for Other, whose name is the message's.
constexpr std::string_view wireName(NotificationType type)
{
    switch (type) {
    case NotificationType::PermissionPrompt:
        return "permission_prompt";
    case NotificationType::IdlePrompt:
        return "idle_prompt";
    case NotificationType::AuthSuccess:
        return "auth_success";
    case NotificationType::ElicitationComplete:
        return "elicitation_complete";
    case NotificationType::ElicitationResponse:
        return "elicitation_response";
    case NotificationType::Other:
        return {};
    }
    return {};
}

/// A notification type as a message carries it.
using NotificationTypeName = WireName<NotificationType>;

} // namespace TalvoCore::Claude
