/*
 * Push counts as enabled once the topic holds something besides spaces and tabs.
 */
#include "Claude/PhonePushConfig.h"

#include "Text/Unicode.h"

namespace TalvoCore {

bool PhonePushConfig::enabled() const { return !Text::trimSpacesAndTabs(topic).empty(); }

} // namespace TalvoCore
