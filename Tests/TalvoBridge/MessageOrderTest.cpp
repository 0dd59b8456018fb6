/*
 * Checks orderEachSession with a table of short texts. Each text is parsed into a message, the
 * list is reordered in place, and the result is written back as text for comparison. The two
 * helpers must therefore stay inverse to each other, or a row fails though the order is right.
 */
#include "TalvoBridge/MessageOrder.h"

#include "Support/ReceivedMessages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace TalvoBridge;
using namespace TalvoTest;

namespace {

// "a:Stop@5": a hook message of session "a", event "Stop", made at 5; no
// "@" for one without the moment; "u:…" for usage windows.
BridgeMessage parsed(const std::string& text)
{
    const auto colon = text.find(':');
    const auto at = text.find('@');
    const std::string owner = text.substr(0, colon);
    // For "a:Stop@5" the colon is at 1 and the "@" at 6, so 6 - 1 - 1 = 4 characters give "Stop";
    // without an "@" the rest of the text is the event.
    BridgeMessage message = hookMessage(owner, text.substr(colon + 1, at == std::string::npos ? std::string::npos : at - colon - 1));
    if (owner == "u") {
        message.type = BridgeMessage::Kind::Usage;
        message.session.reset();
    }
    if (at != std::string::npos)
        message.made = std::stoull(text.substr(at + 1));
    return message;
}

// Takes the "u" from the message's type, since parsed() clears the session of a usage window. The
// event is dereferenced unchecked, so it must be set.
std::string written(const BridgeMessage& message)
{
    std::string text = (message.type == BridgeMessage::Kind::Usage ? "u" : message.session.value_or("")) + ":"
        + std::string(message.event->text());
    if (message.made)
        text += "@" + std::to_string(*message.made);
    return text;
}

} // namespace

TEST(MessageOrder, EachSessionInTheOrderItsMessagesWereMade)
{
    struct Case {
        const char* name;
        std::vector<std::string> gathered;
        std::vector<std::string> handedOver;
    };
    // In the interleaved row session "a" holds places 0, 2 and 4 and "b" holds 1 and 3: sorting
    // moves messages only among their own session's places, so "b" never shifts "a".
    const Case cases[] = {
        {"in order already", {"a:A@1", "a:B@2", "b:C@3"}, {"a:A@1", "a:B@2", "b:C@3"}},
        {"a spooled message read before the older one that waited in the queue",
         {"a:PermissionRequest@20", "a:PreToolUse@10"}, {"a:PreToolUse@10", "a:PermissionRequest@20"}},
        {"each session keeps the places its messages held",
         {"a:A3@30", "b:B2@25", "a:A1@10", "b:B1@5", "a:A2@20"},
         {"a:A1@10", "b:B1@5", "a:A2@20", "b:B2@25", "a:A3@30"}},
        {"messages without the moment stay where they came",
         {"a:A2@20", "a:Bez", "a:A1@10", "b:Bez"}, {"a:A1@10", "a:Bez", "a:A2@20", "b:Bez"}},
        {"messages of one moment keep the order they came in", {"a:B@7", "a:A@7", "a:C@3"}, {"a:C@3", "a:B@7", "a:A@7"}},
        {"the usage windows are one more session", {"u:U2@9", "a:A@1", "u:U1@2"}, {"u:U1@2", "a:A@1", "u:U2@9"}},
        {"another session's moments do not move a session", {"b:B@1", "a:A@5", "b:C@2"}, {"b:B@1", "a:A@5", "b:C@2"}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BridgeMessage> messages;
        for (const auto& text : c.gathered)
            messages.push_back(parsed(text));
        orderEachSession(messages);
        std::vector<std::string> result;
        for (const auto& message : messages)
            result.push_back(written(message));
        EXPECT_EQ(result, c.handedOver);
    }
}
