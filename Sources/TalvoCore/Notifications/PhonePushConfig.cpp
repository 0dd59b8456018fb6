/*
 * Derives the on/off state from the topic, so no separate flag is stored.
 */
#include "TalvoCore/Notifications/PhonePushConfig.h"

#include "TalvoCore/Text/Unicode.h"

namespace TalvoCore::Notifications {

bool PhonePushConfig::enabled() const { return !Text::trimSpacesAndTabs(topic).empty(); }

} // namespace TalvoCore::Notifications
