#include "Notifications/PhonePushConfig.h"

#include "Text/Unicode.h"

namespace TalvoCore::Notifications {

bool PhonePushConfig::enabled() const { return !Text::trimSpacesAndTabs(topic).empty(); }

} // namespace TalvoCore::Notifications
