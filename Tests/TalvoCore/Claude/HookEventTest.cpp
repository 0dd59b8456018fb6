#include "TalvoCore/Claude/HookEvent.h"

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
    // The last enumerator is registered too: no event is left out of the list.
    EXPECT_TRUE(events.contains(HookEvent::PermissionRequest));
    EXPECT_EQ(events.size(), static_cast<std::size_t>(HookEvent::PermissionRequest) + 1);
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
}
