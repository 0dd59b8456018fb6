/*
 * Builds a bridge message from a session's id and an event name, with a fixed timestamp; passing
 * std::nullopt as the conversation gives a message that belongs to no Claude conversation.
 */
#pragma once

#include "TalvoCore/Claude/BridgeMessage.h"
#include "TalvoCore/Support/Uuid.h"

#include <optional>
#include <string>

/// A hook message for one session, as talvomat-hook sends it.
inline TalvoCore::Claude::BridgeMessage hookMessage(const TalvoCore::Support::Uuid& session, const char* event,
                                                    std::optional<std::string> conversation = "conv-1")
{
    TalvoCore::Claude::BridgeMessage message;
    message.session = session.text();
    message.event = event;
    message.claudeSession = std::move(conversation);
    message.ts = 1;
    return message;
}
