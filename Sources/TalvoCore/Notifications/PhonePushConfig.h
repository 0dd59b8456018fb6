#pragma once

// The user's phone-push settings, as stored in the preferences.

#include <cstdint>
#include <string>

namespace TalvoCore::Notifications {

struct PhonePushConfig {
    /// Base address of the ntfy server as typed; normalised when a request is built.
    std::string server;
    /// The topic the phone subscribes to; blank turns pushes off.
    std::string topic;
    /// Push also when a session becomes done, not only when it waits.
    bool alsoDone = false;
    /// Minutes without input on this computer before a push is sent.
    std::int64_t idleMinutes = 0;

    /// True when the topic is not blank (spaces and tabs only; a line break counts).
    bool enabled() const;

    bool operator==(const PhonePushConfig&) const = default;
};

} // namespace TalvoCore::Notifications
