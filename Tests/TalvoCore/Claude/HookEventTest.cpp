#include "TalvoCore/Claude/HookEvent.h"
#include "TalvoCore/Claude/NotificationType.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace TalvoCore::Claude;

// Each event is registered once under a name of its own, and that name
// reads back as the same event.
TEST(HookEventTest, WireNamesReadBack)
{
    std::set<std::string_view> names;
    std::set<HookEvent> events;
    for (HookEvent event : kHookEvents) {
        SCOPED_TRACE(wireName(event));
        EXPECT_FALSE(wireName(event).empty());
        EXPECT_TRUE(names.insert(wireName(event)).second);
        EXPECT_TRUE(events.insert(event).second);
        EXPECT_EQ(hookEvent(wireName(event)), event);
    }
    // Every enumerator but Other is registered: no event is left out of the list.
    EXPECT_FALSE(events.contains(HookEvent::Other));
    EXPECT_EQ(events.size(), static_cast<std::size_t>(HookEvent::Other));
}

// The same for the notification types, read as a message reads them.
TEST(HookEventTest, NotificationTypesReadBack)
{
    std::set<std::string_view> names;
    for (NotificationType type : kNotificationTypes) {
        SCOPED_TRACE(wireName(type));
        EXPECT_FALSE(wireName(type).empty());
        EXPECT_TRUE(names.insert(wireName(type)).second);
        EXPECT_EQ(NotificationTypeName(std::string(wireName(type))).value(), type);
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(NotificationType::Other));
}

// Names are Claude Code's own, compared exactly: an event it adds later, or
// a name in another case or with spaces, is no event of ours.
TEST(HookEventTest, OtherNamesAreNoEvent)
{
    EXPECT_EQ(hookEvent("Stop"), HookEvent::Stop);
    EXPECT_EQ(hookEvent("PreToolUse"), HookEvent::PreToolUse);
    for (const char* name : {"", "stop", "STOP", "Stop ", " Stop", "SubagentStop", "PreCompact", "SessionEnd"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(hookEvent(name));
    }
    EXPECT_FALSE(hookEvent(std::string_view("Stop\0", 5)));
    // As a message carries them, such names are Other and keep their text.
    const HookEventName kept(std::string_view("Stop\0", 5));
    EXPECT_EQ(kept.value(), HookEvent::Other);
    EXPECT_EQ(kept.text(), std::string_view("Stop\0", 5));
    EXPECT_EQ(HookEventName("SessionStart"), HookEvent::SessionStart);
}
