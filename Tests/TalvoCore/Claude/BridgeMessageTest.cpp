/*
 * Pins the line format that carries bridge messages: one JSON object and a line feed per message.
 * Messages are encoded and decoded again, hand-written lines are offered to the decoder, and the
 * two readers behind decode are compared with each other. decodeCommonForm takes a narrow form and
 * declines the rest; decodeAnyForm sets the meaning that both must agree on. The tables name each
 * case through SCOPED_TRACE, so a failure tells which line caused it.
 */
#include "TalvoCore/Claude/BridgeMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

using namespace TalvoCore;
using Claude::BridgeMessage;
using Claude::UsageWindow;

namespace {

// Leaves v at its default and everything else absent. The quarter second in ts has an exact binary
// form, so comparing it after a round trip involves no rounding.
BridgeMessage hook(std::string session, std::string event)
{
    return BridgeMessage{.type = BridgeMessage::Kind::Hook, .session = session, .event = event, .ts = 1740830400.25};
}

// A set ignores the order of keys, so tests using it check which keys are present and not how the
// line arranges them.
std::set<std::string> keysOf(const Json::Value& object)
{
    std::set<std::string> keys;
    for (const auto& item : object.items())
        keys.insert(item.key());
    return keys;
}

// The encoded line without its line feed, parsed.
Json::Value parsedLine(const BridgeMessage& message)
{
    std::string line = message.encodedLine();
    EXPECT_EQ(line.back(), '\n');
    // The line feed is cut off first, so what gets parsed is the JSON object alone.
    auto value = Json::parseObject(std::string_view(line).substr(0, line.size() - 1));
    EXPECT_TRUE(value.has_value()) << line;
    // A line that does not parse has already been reported; the empty object lets the caller go on
    // and fail its own checks without reading an empty optional.
    return value.value_or(Json::Value::object());
}

} // namespace

TEST(BridgeMessage, RoundTripsThroughItsLine)
{
    BridgeMessage full = hook("8C1F7E52-1F1A-4C55-9B0E-1A2B3C4D5E6F", "PreToolUse");
    full.claudeSession = "120bac0a-1623-40ba-8835-33da3ce021e9";
    full.transcriptPath = "/home/u/.claude/projects/-home-u-proj/120bac0a-1623-40ba-8835-33da3ce021e9.jsonl";
    full.tool = "Bash";
    // Quotes, a backslash, an emoji outside the basic plane and accented letters in one text
    // exercise escaping and multi-byte UTF-8 together.
    full.detail = "cd /tmp && ls \"a b\" \\ 'c' 😀 zażółć";
    // Empty is not the same as absent: this must come back as a present, empty text.
    full.message = "";
    full.notificationType = "permission_prompt";
    full.source = "compact";
    full.fiveHour = UsageWindow{12.5, 1740848400.0};
    full.sevenDay = UsageWindow{100.0, std::nullopt};
    // Far above 2^53, the point from which a double no longer holds every whole number, so a
    // decoder that goes through a double would change the last digits.
    full.made = 1'234'567'890'123'456'789u;

    // Numbers such as 0.1 and 99.999999999 have no exact binary form, so they must be written with
    // enough digits to read back as the same double. The text with a NUL is built with an explicit
    // length of 6, since a plain C string would end at that byte. Some literals are split because
    // the following e or f would be read as part of the hex escape.
    const struct {
        const char* name;
        BridgeMessage message;
    } cases[] = {
        {"hook with session and event only", hook("S", "Stop")},
        {"every field set, slashes and quotes in texts", full},
        {"usage with both windows",
         BridgeMessage{.type = BridgeMessage::Kind::Usage, .fiveHour = UsageWindow{0.0, 1.0},
                       .sevenDay = UsageWindow{99.999999999, 1740848400.123456}, .ts = 0}},
        {"usage with no reset time and fractional ts",
         BridgeMessage{.type = BridgeMessage::Kind::Usage, .fiveHour = UsageWindow{-3.5}, .ts = 0.1}},
        {"negative and huge numbers keep every bit",
         BridgeMessage{.v = -7, .type = BridgeMessage::Kind::Hook, .ts = 1.7976931348623157e308}},
        {"line breaks of every kind in texts",
         BridgeMessage{.type = BridgeMessage::Kind::Hook, .message = "a\nb\rc\r\nd\x0B" "e\x0C" "f\u0085g\u2028h\u2029i",
                       .ts = 5}},
        {"control characters and NUL",
         BridgeMessage{.type = BridgeMessage::Kind::Hook, .detail = std::string("a\0b\x01\x1F\x7F", 6), .ts = 5}},
        {"the monotonic moment zero",
         BridgeMessage{.type = BridgeMessage::Kind::Hook, .ts = 5, .made = 0}},
        {"the largest monotonic moment",
         BridgeMessage{.type = BridgeMessage::Kind::Hook, .ts = 5, .made = std::numeric_limits<std::uint64_t>::max()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line = c.message.encodedLine();
        // The line feed marks the end of a message, so one inside a text has to be escaped; a raw
        // one would cut the message into two lines for the reader.
        ASSERT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        ASSERT_EQ(line.back(), '\n');
        auto decoded = BridgeMessage::decode(std::string_view(line).substr(0, line.size() - 1));
        ASSERT_TRUE(decoded.has_value()) << line;
        // Compares whole messages, so a field lost or altered on either side fails here even if
        // the line itself looks plausible.
        EXPECT_EQ(*decoded, c.message) << line;
    }
}

TEST(BridgeMessage, WritesOnlyPresentKeysAndEscapesSlashes)
{
    // The key sets are exact: a missing key fails as much as an extra one. The third case shows
    // that an empty text still gets its key, while a field left unset gets none.
    const struct {
        const char* name;
        BridgeMessage message;
        std::set<std::string> keys;
    } cases[] = {
        {"hook with session and event", hook("S", "Stop"), {"v", "type", "session", "event", "ts"}},
        {"usage with one window", BridgeMessage{.type = BridgeMessage::Kind::Usage, .fiveHour = UsageWindow{40}, .ts = 1},
         {"v", "type", "five_hour", "ts"}},
        {"empty texts are present, not absent",
         BridgeMessage{.type = BridgeMessage::Kind::Hook, .message = "", .source = "", .ts = 1},
         {"v", "type", "message", "source", "ts"}},
        {"the hook's monotonic moment", BridgeMessage{.type = BridgeMessage::Kind::Hook, .ts = 1, .made = 7},
         {"v", "type", "ts", "made"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value object = parsedLine(c.message);
        EXPECT_EQ(keysOf(object), c.keys);
        // Absent fields are left out and not written as null. Searching the whole line covers the
        // nested windows too, and works because none of the texts above contains that word.
        EXPECT_EQ(c.message.encodedLine().find("null"), std::string::npos);
    }

    Json::Value usage = parsedLine(BridgeMessage{.type = BridgeMessage::Kind::Usage, .fiveHour = UsageWindow{40}, .ts = 1});
    // A window without a reset time is written with the percentage alone, the same rule one level
    // down.
    EXPECT_EQ(keysOf(usage["five_hour"]), std::set<std::string>{"used_percentage"});
    // The type of the number matters, not just its value: the strict decoder refuses 1.0 as a
    // version.
    EXPECT_TRUE(usage["v"].is_number_integer());
    EXPECT_EQ(usage["type"], "usage");

    BridgeMessage slashes = hook("S", "PreToolUse");
    slashes.detail = "/usr/bin";
    std::string line = slashes.encodedLine();
    // JSON permits a slash to be written as \/ and reads both forms alike. The check is on the raw
    // line because parsing would hide the difference.
    EXPECT_NE(line.find(R"("detail":"\/usr\/bin")"), std::string::npos) << line;
    // Neighbouring and final slashes must each get their own backslash: //a/ becomes \/\/a\/.
    slashes.detail = "//a/";
    line = slashes.encodedLine();
    EXPECT_NE(line.find(R"("detail":"\/\/a\/")"), std::string::npos) << line;
    // Reads the line with its line feed still attached, which the decoder tolerates, and must get
    // the plain slashes back.
    EXPECT_EQ(BridgeMessage::decode(line), slashes);
}

// JSON has no form for NaN or infinity. One such number, even inside a window, voids the whole
// message, and what remains is a bare line feed and not a partly filled object.
TEST(BridgeMessage, NonFiniteNumberGivesALoneLineFeed)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        BridgeMessage message;
    } cases[] = {
        {"ts NaN", BridgeMessage{.type = BridgeMessage::Kind::Hook, .ts = nan}},
        {"ts infinite", BridgeMessage{.type = BridgeMessage::Kind::Hook, .ts = -inf}},
        {"used percentage NaN", BridgeMessage{.type = BridgeMessage::Kind::Usage, .fiveHour = UsageWindow{nan}, .ts = 1}},
        {"reset time infinite",
         BridgeMessage{.type = BridgeMessage::Kind::Usage, .sevenDay = UsageWindow{1, inf}, .ts = 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.message.encodedLine(), "\n");
    }
}

// Neither 0xFF nor 0xFE can occur in UTF-8, so each is replaced by its own U+FFFD: two bad bytes
// give two replacement characters, and the message is still sent.
TEST(BridgeMessage, InvalidUtf8InATextStillEncodes)
{
    BridgeMessage message = hook(std::string("bad\xff\xfe"), "Stop");
    std::string line = message.encodedLine();
    auto decoded = BridgeMessage::decode(line);
    ASSERT_TRUE(decoded.has_value()) << line;
    EXPECT_EQ(decoded->session, "bad\uFFFD\uFFFD");
}

TEST(BridgeMessage, StrictDecoding)
{
    // Required are v as an integer, type as one of the known words and ts as a number; null is no
    // substitute for v. Optional fields may be null, which reads as absent, but a value of the
    // wrong type rejects the whole line instead of dropping that field. For made the bound is 64
    // unsigned bits: 18446744073709551616 is 2^64, one past the largest value, and is refused.
    const struct {
        const char* name;
        const char* line;
        bool accepted;
    } cases[] = {
        {"minimal hook", R"({"v":1,"type":"hook","ts":1})", true},
        {"key order is free", R"({"ts":2.5,"type":"usage","v":1})", true},
        {"unknown keys ignored at both levels",
         R"({"v":1,"type":"usage","ts":1,"extra":[1],"five_hour":{"used_percentage":3,"x":"y"}})", true},
        {"null texts and windows read as absent",
         R"({"v":1,"type":"hook","ts":1,"session":null,"tool":null,"five_hour":null,"seven_day":null})", true},
        {"window with null reset", R"({"v":1,"type":"usage","ts":1,"seven_day":{"used_percentage":1,"resets_at":null}})",
         true},
        {"other version numbers are not interpreted", R"({"v":99,"type":"hook","ts":1})", true},
        {"trailing line feed tolerated", "{\"v\":1,\"type\":\"hook\",\"ts\":1}\n", true},
        {"not JSON", R"({"v":1,"type":"hook","ts":1)", false},
        {"empty line", "", false},
        {"array", R"([{"v":1,"type":"hook","ts":1}])", false},
        {"string", R"("hook")", false},
        {"missing v", R"({"type":"hook","ts":1})", false},
        {"v as float", R"({"v":1.0,"type":"hook","ts":1})", false},
        {"v as text", R"({"v":"1","type":"hook","ts":1})", false},
        {"v null", R"({"v":null,"type":"hook","ts":1})", false},
        {"missing type", R"({"v":1,"ts":1})", false},
        {"unknown type", R"({"v":1,"type":"status","ts":1})", false},
        {"type in other case", R"({"v":1,"type":"Hook","ts":1})", false},
        {"type as number", R"({"v":1,"type":0,"ts":1})", false},
        {"missing ts", R"({"v":1,"type":"hook"})", false},
        {"ts as text", R"({"v":1,"type":"hook","ts":"1"})", false},
        {"session as number", R"({"v":1,"type":"hook","ts":1,"session":5})", false},
        {"notification type as bool", R"({"v":1,"type":"hook","ts":1,"notification_type":true})", false},
        {"claude session as object", R"({"v":1,"type":"hook","ts":1,"claude_session":{}})", false},
        {"transcript path as number", R"({"v":1,"type":"hook","ts":1,"transcript_path":7})", false},
        {"window as number", R"({"v":1,"type":"usage","ts":1,"five_hour":5})", false},
        {"window without used percentage", R"({"v":1,"type":"usage","ts":1,"five_hour":{"resets_at":5}})", false},
        {"used percentage as text", R"({"v":1,"type":"usage","ts":1,"five_hour":{"used_percentage":"5"}})", false},
        {"reset time as text",
         R"({"v":1,"type":"usage","ts":1,"seven_day":{"used_percentage":5,"resets_at":"2025-03-01T12:00:00Z"}})", false},
        {"two documents", R"({"v":1,"type":"hook","ts":1}{"v":1,"type":"hook","ts":1})", false},
        {"made as an integer", R"({"v":1,"type":"hook","ts":1,"made":123456789012345678})", true},
        {"made null reads as absent", R"({"v":1,"type":"hook","ts":1,"made":null})", true},
        {"made with a fraction", R"({"v":1,"type":"hook","ts":1,"made":1.5})", false},
        {"made negative", R"({"v":1,"type":"hook","ts":1,"made":-1})", false},
        {"made past 64 bits", R"({"v":1,"type":"hook","ts":1,"made":18446744073709551616})", false},
        {"made as text", R"({"v":1,"type":"hook","ts":1,"made":"5"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Checks acceptance alone; that accepted values land in the right fields is the matter of
        // the next test.
        EXPECT_EQ(BridgeMessage::decode(c.line).has_value(), c.accepted) << c.line;
    }
}

TEST(BridgeMessage, DecodesFieldsUnderTheirKeys)
{
    // The raw strings are joined into one line before decoding. Each field has a distinct value,
    // so two keys swapped in the decoder would show. Whole numbers such as 12 and 1740848400 are
    // accepted where the message holds a double.
    auto message = BridgeMessage::decode(
        R"({"v":1,"type":"hook","ts":1740830400,"session":"S","event":"Notification","claude_session":"C",)"
        R"("transcript_path":"\/home\/u\/C.jsonl",)"
        R"("tool":"Bash","detail":"npm test","message":"M","notification_type":"idle_prompt","source":"startup",)"
        R"("five_hour":{"used_percentage":12,"resets_at":1740848400},"seven_day":{"used_percentage":1.5},"made":42})");
    ASSERT_TRUE(message.has_value());
    // Designated initializers must follow the order in which the members are declared, so a new
    // field belongs at its declared place in this list.
    BridgeMessage expected{.type = BridgeMessage::Kind::Hook, .session = "S", .event = "Notification",
                           .claudeSession = "C", .transcriptPath = "/home/u/C.jsonl", .tool = "Bash",
                           .detail = "npm test", .message = "M",
                           .notificationType = "idle_prompt", .source = "startup",
                           .fiveHour = UsageWindow{12, 1740848400}, .sevenDay = UsageWindow{1.5}, .ts = 1740830400,
                           .made = 42};
    EXPECT_EQ(*message, expected);
}

// The event and the notification type are decoded once, with the line; a
// name this application does not know (a newer Claude Code's) is kept as it
// came, so the message written again is the line it was read from.
TEST(BridgeMessage, NamesAreDecodedOnceAndUnknownOnesSurvive)
{
    using Claude::HookEvent;
    using Claude::NotificationType;
    // The lines are written in the form the encoder produces, with keys in alphabetical order and
    // no spaces, because the test expects the same bytes back. An empty name is present and
    // decodes to Other, whereas a missing notification type stays absent, which the empty optional
    // in the last column expresses.
    const struct {
        const char* name;
        std::string line;
        HookEvent event;
        std::optional<NotificationType> type;
    } cases[] = {
        {"a known event and type",
         R"({"event":"Notification","notification_type":"idle_prompt","ts":1.5,"type":"hook","v":1})",
         HookEvent::Notification, NotificationType::IdlePrompt},
        {"an unknown event", R"({"event":"TaskCompleted","ts":1.5,"type":"hook","v":1})", HookEvent::Other,
         std::nullopt},
        {"an unknown type of a known event",
         R"({"event":"Notification","notification_type":"elicitation_dialog","ts":1.5,"type":"hook","v":1})",
         HookEvent::Notification, NotificationType::Other},
        {"a name differing in case only is another name",
         R"({"event":"stop","notification_type":"Idle_Prompt","ts":1.5,"type":"hook","v":1})", HookEvent::Other,
         NotificationType::Other},
        {"an empty name", R"({"event":"","notification_type":"","ts":1.5,"type":"hook","v":1})", HookEvent::Other,
         NotificationType::Other},
        {"a name with escapes", R"({"event":"Sub\/Agent\"Stop\\","ts":1.5,"type":"hook","v":1})", HookEvent::Other,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both readers are called directly, since decode would show just one result and could hide
        // a difference in how they treat names.
        for (const auto& decoded : {BridgeMessage::decodeCommonForm(c.line), BridgeMessage::decodeAnyForm(c.line)}) {
            ASSERT_TRUE(decoded.has_value());
            ASSERT_TRUE(decoded->event.has_value());
            EXPECT_EQ(decoded->event->value(), c.event);
            // Presence is compared first; the value is looked at only where one is expected.
            EXPECT_EQ(decoded->notificationType.has_value(), c.type.has_value());
            if (c.type) {
                EXPECT_EQ(decoded->notificationType->value(), *c.type);
            }
            // For an unknown name this fails if just the enum value was kept: Other alone could
            // not give back "TaskCompleted", nor the escaped slash, quote and backslash of the
            // last case.
            EXPECT_EQ(decoded->encodedLine(), c.line + "\n");
        }
    }
    // The unknown names themselves, as text.
    const auto other = BridgeMessage::decode(R"({"event":"TaskCompleted","notification_type":"x_y","ts":1.5,"type":"hook","v":1})");
    ASSERT_TRUE(other.has_value());
    // The text stays reachable beside the enum value, so callers can still show or log a name that
    // decodes to Other.
    EXPECT_EQ(other->event->text(), "TaskCompleted");
    EXPECT_EQ(other->notificationType->text(), "x_y");
}

// The application reads the hook's lines without a JSON document; any line
// it reads that way must read the same through one, and a line it declines
// is left to that.
TEST(BridgeMessage, CommonFormReadsAsAnyForm)
{
    BridgeMessage typical = hook("993A4CD0-D987-4558-8391-6C821B3A2989", "PostToolUse");
    typical.claudeSession = "1f5efccc-6e19-408b-9134-e4381b5a8e1f";
    typical.transcriptPath = "/tmp/home/.claude/projects/-tmp-home-projekt-0/1f5efccc.jsonl";
    typical.tool = "Bash";
    typical.detail = R"(grep -n "a\b" src/*.js)";
    const BridgeMessage usage{.type = BridgeMessage::Kind::Usage, .fiveHour = UsageWindow{23.5, 1797000000.0},
                              .sevenDay = UsageWindow{41.0, std::nullopt}, .ts = 1797446264.7213356};
    // Encoder output is used here instead of hand-written lines, so a change in the encoder that
    // takes its lines out of the common form makes the first two cases fail.
    const std::string typicalLine = typical.encodedLine();
    const std::string usageLine = usage.encodedLine();
    // The flag says whether the quick reader takes the line, not whether the line is valid.
    // Accented text, white space, null texts and exponents are declined though the full reader
    // accepts them; a float version, an unknown type or a missing ts is refused by both. For made,
    // twenty digits are fine up to 18446744073709551615, and one more is declined instead of
    // wrapping round to 0.
    const struct {
        const char* name;
        std::string line;
        bool common;
    } cases[] = {
        {"a hook's line", typicalLine.substr(0, typicalLine.size() - 1), true},
        {"a status line's usage", usageLine.substr(0, usageLine.size() - 1), true},
        {"unknown keys with texts and numbers", R"({"v":1,"type":"hook","ts":1,"x":"y","z":2.5})", true},
        {"a window's null reset and unknown key",
         R"({"v":1,"type":"usage","ts":1,"seven_day":{"used_percentage":1,"resets_at":null,"x":"y"}})", true},
        {"text beyond ASCII", R"({"v":1,"type":"hook","ts":1,"detail":"zażółć"})", false},
        {"white space", R"({"v":1, "type":"hook","ts":1})", false},
        {"a unicode escape", R"({"v":1,"type":"hook","ts":1,"detail":"a\u0105"})", false},
        {"a line feed escape", R"({"v":1,"type":"hook","ts":1,"message":"a\nb"})", false},
        {"a null text", R"({"v":1,"type":"hook","ts":1,"session":null})", false},
        {"a null window", R"({"v":1,"type":"hook","ts":1,"five_hour":null})", false},
        {"a negative number", R"({"v":1,"type":"usage","ts":1,"five_hour":{"used_percentage":-3.5}})", false},
        {"an exponent", R"({"v":1,"type":"hook","ts":1.7e9})", false},
        {"sixteen digits", R"({"v":1,"type":"hook","ts":1234567890123456})", false},
        {"an array among unknown keys", R"({"v":1,"type":"hook","ts":1,"extra":[1]})", false},
        {"a key twice", R"({"v":1,"type":"hook","ts":1,"tool":"A","tool":"B"})", false},
        {"a leading zero", R"({"v":01,"type":"hook","ts":1})", false},
        {"v as float", R"({"v":1.0,"type":"hook","ts":1})", false},
        {"unknown type", R"({"v":1,"type":"status","ts":1})", false},
        {"missing ts", R"({"v":1,"type":"hook"})", false},
        {"a trailing line feed", "{\"v\":1,\"type\":\"hook\",\"ts\":1}\n", false},
        {"made of twenty digits", R"({"v":1,"type":"hook","ts":1,"made":18446744073709551615})", true},
        {"made of one digit", R"({"v":1,"type":"hook","ts":1,"made":0})", true},
        {"made with a leading zero", R"({"v":1,"type":"hook","ts":1,"made":05})", false},
        {"made past 64 bits", R"({"v":1,"type":"hook","ts":1,"made":18446744073709551616})", false},
        {"made with a fraction", R"({"v":1,"type":"hook","ts":1,"made":5.0})", false},
        {"made with an exponent", R"({"v":1,"type":"hook","ts":1,"made":5e3})", false},
        {"made null", R"({"v":1,"type":"hook","ts":1,"made":null})", false},
        {"a control character", "{\"v\":1,\"type\":\"hook\",\"ts\":1,\"detail\":\"a\tb\"}", false},
        {"unfinished", R"({"v":1,"type":"hook","ts":1)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto quick = BridgeMessage::decodeCommonForm(c.line);
        const auto any = BridgeMessage::decodeAnyForm(c.line);
        // Declining too much is a failure as well: the result would still be right through the
        // other reader, but the quick path would no longer serve that line.
        EXPECT_EQ(quick.has_value(), c.common) << c.line;
        if (quick) {
            // Whatever the quick reader accepts, the full one must accept too; this stops before
            // an empty result is dereferenced below.
            ASSERT_TRUE(any.has_value()) << c.line;
            EXPECT_EQ(*quick, *any);
            // Encoding both again adds a check on the bytes to the field comparison above.
            EXPECT_EQ(quick->encodedLine(), any->encodedLine());
        }
        // Holds for declined lines as well: decode must then give the full reader's answer, be it
        // a message or nothing.
        EXPECT_EQ(BridgeMessage::decode(c.line), any);
    }
    // Agreement between the readers would not reveal a mistake they share, so the quick result is
    // also compared with the messages the lines were made from.
    EXPECT_EQ(*BridgeMessage::decodeCommonForm(typicalLine.substr(0, typicalLine.size() - 1)), typical);
    EXPECT_EQ(*BridgeMessage::decodeCommonForm(usageLine.substr(0, usageLine.size() - 1)), usage);
}

TEST(BridgeMessage, KindRawValues)
{
    // Going through the list of kinds covers the mapping in both directions; a kind whose word
    // cannot be read back fails here.
    for (auto kind : BridgeMessage::kAllKinds)
        EXPECT_EQ(BridgeMessage::kindFromRawValue(BridgeMessage::rawValue(kind)), kind);
    // The words are part of the line format, so they are spelled out: the loop above would still
    // pass if both directions changed together.
    EXPECT_EQ(BridgeMessage::rawValue(BridgeMessage::Kind::Hook), "hook");
    EXPECT_EQ(BridgeMessage::rawValue(BridgeMessage::Kind::Usage), "usage");
    // Matching is by exact case, and an unknown word gives no kind instead of a default one.
    EXPECT_EQ(BridgeMessage::kindFromRawValue("USAGE"), std::nullopt);
}
