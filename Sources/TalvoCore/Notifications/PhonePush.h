#pragma once

// Phone notifications through an ntfy server: whether a state change deserves
// a push, and the publish request for it. Nothing here sends anything.
//
// The title carries the project's and session's names and the topic is the
// only secret; the default server is public. Pushes are off until the user
// sets a topic.

#include "TalvoCore/Notifications/HttpRequest.h"
#include "TalvoCore/Notifications/PhonePushConfig.h"
#include "TalvoCore/Workspace/SessionState.h"

#include <optional>
#include <string>
#include <string_view>

namespace TalvoCore::Notifications::PhonePush {

/// The public ntfy service, used when no server is configured.
inline constexpr std::string_view defaultServer = "https://ntfy.sh";

/// Whether a change into `to` should be pushed now: the configuration is
/// enabled, `to` is waiting (or done with alsoDone), and the user has been
/// idle for at least max(idleMinutes, 0) minutes. The old state does not count.
bool shouldSend(const Workspace::SessionState& to, const PhonePushConfig& config, double idleSeconds);

/// The same rule for a state transition (anything with a `to` state).
template <typename Transition>
    requires requires(const Transition& transition) {
        { transition.to } -> std::convertible_to<const Workspace::SessionState&>;
    }
bool shouldSend(const Transition& transition, const PhonePushConfig& config, double idleSeconds)
{
    return shouldSend(transition.to, config, idleSeconds);
}

/// The publish request: POST to the server's root, JSON body with sorted keys
/// {"message", "priority", "tags", "title", "topic"}, 15 s time-out. Absent
/// when the topic is blank or the server is not a valid URL.
std::optional<HttpRequest> request(const PhonePushConfig& config, std::string_view title, std::string_view message,
                                   bool waiting);

/// "talvomat-" and 20 random characters of [a-z0-9] from a secure source.
std::string randomTopic();

/// A strict check of an absolute URL: a scheme, no blanks or controls, valid
/// %HH escapes, and a host when an authority is given.
bool isValidUrl(std::string_view url);

} // namespace TalvoCore::Notifications::PhonePush
