/*
 * Checks the two halves of a phone push: the decision to send, made by PhonePush::shouldSend from
 * a session state, the settings and the idle time, and the HTTP request that PhonePush::request
 * builds from settings and texts. A blank topic switches the push off in both halves. The decision
 * is also held against NotificationPolicy, so that states wanting no attention lead to neither
 * kind of message. The requests are only built and inspected here, not sent.
 */
#include "TalvoCore/Notifications/PhonePush.h"

#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Workspace/NotificationPolicy.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace TalvoCore;
using namespace TalvoCore::Notifications;
using Workspace::SessionState;

namespace {

// With the defaults left alone, a config covers waiting sessions only and asks for no idle time.
PhonePushConfig config(std::string server, std::string topic, bool alsoDone = false, std::int64_t idleMinutes = 0)
{
    return PhonePushConfig{std::move(server), std::move(topic), alsoDone, idleMinutes};
}

// A transition-shaped value, as the store reports one.
struct Change {
    SessionState from;
    SessionState to;
};

} // namespace

TEST(PhonePush, EnabledWhenTheTopicIsNotBlank)
{
    EXPECT_TRUE(config("", "abc").enabled());
    EXPECT_TRUE(config("", "  abc\t").enabled());
    EXPECT_FALSE(config("ntfy.sh", "").enabled());
    // A no-break space is blank as well, so a topic made only of such characters leaves the push
    // disabled.
    EXPECT_FALSE(config("ntfy.sh", " \t\u00A0 ").enabled());
    EXPECT_TRUE(config("", "\n").enabled()) << "only spaces and tabs are blank here";
}

TEST(PhonePush, ShouldSendRule)
{
    struct Case {
        const char* name;
        SessionState to;
        PhonePushConfig config;
        // Seconds here, while the config holds minutes: a minimum of 2 becomes 120, so 119.9 is
        // too short and exactly 120 is enough.
        double idleSeconds;
        bool expected;
    };
    // Working, starting, idle and exited rows have alsoDone on and a long idle time, so the state
    // alone can be what refuses them.
    const Case cases[] = {
        {"waiting, no idle minimum", SessionState::waiting("x"), config("", "t"), 0, true},
        {"waiting, just under two minutes", SessionState::waiting("x"), config("", "t", false, 2), 119.9, false},
        {"waiting, exactly two minutes", SessionState::waiting("x"), config("", "t", false, 2), 120, true},
        {"negative minimum counts as zero", SessionState::waiting(""), config("", "t", false, -5), 0, true},
        {"done without alsoDone", SessionState::done(), config("", "t", false), 1000, false},
        {"done with alsoDone", SessionState::done(), config("", "t", true), 1000, true},
        {"done with alsoDone, not idle long enough", SessionState::done(), config("", "t", true, 1), 59, false},
        {"disabled", SessionState::waiting("x"), config("", " "), 1000, false},
        {"working", SessionState::working("Bash"), config("", "t", true), 1000, false},
        {"starting", SessionState::starting(), config("", "t", true), 1000, false},
        {"idle", SessionState::idle(), config("", "t", true), 1000, false},
        {"exited", SessionState::exited(1), config("", "t", true), 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PhonePush::shouldSend(c.to, c.config, c.idleSeconds), c.expected);
        // Change is a type of this test, which shows that the call needs just a value with from
        // and to, not the store's own type. Starting from done in each row proves that only the
        // new state decides.
        EXPECT_EQ(PhonePush::shouldSend(Change{SessionState::done(), c.to}, c.config, c.idleSeconds), c.expected)
            << "the old state does not count";
    }
}

// The application passes by every change for which wantsAttention is false
// before it reads the settings: no push and no desktop notification may
// follow from such a change, even with the most permissive settings.
TEST(PhonePush, NothingIsToldOfStatesThatWantNoAttention)
{
    using Workspace::NotificationPolicy::shouldNotify;
    using Workspace::NotificationPolicy::wantsAttention;
    const struct {
        const char* name;
        SessionState state;
        bool wanted;
    } cases[] = {
        {"starting", SessionState::starting(), false},   {"working", SessionState::working(), false},
        {"working, a tool", SessionState::working("Bash"), false}, {"waiting", SessionState::waiting("x"), true},
        {"done", SessionState::done(), true},            {"idle", SessionState::idle(), false},
        {"exited", SessionState::exited(0), false},       {"exited with a code", SessionState::exited(2), false},
    };
    // These settings refuse nothing by themselves: the topic is set, done is included and the idle
    // minimum is zero. A refusal below can thus come only from the state.
    const PhonePushConfig everything = config("", "t", true, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wantsAttention(c.state), c.wanted);
        // The old state is idle for each row, so the row with idle is a change to the same state.
        const Workspace::StateTransition transition{{}, SessionState::idle(), c.state};
        EXPECT_EQ(shouldNotify(transition, false, false), c.wanted);
        EXPECT_EQ(PhonePush::shouldSend(c.state, everything, 1e12), c.wanted);
    }
}

TEST(PhonePush, RequestBodiesForWaitingAndDone)
{
    // The last argument tells waiting (true) from done (false) and picks the priority, 4 or 3, the
    // tag, and the text used when the message is empty. The topic is sent without the blanks
    // around it.
    auto waiting = PhonePush::request(config("ntfy.sh", "  moj-temat\t"), "talvomat · Sesja 1", "", true);
    ASSERT_TRUE(waiting.has_value());
    EXPECT_EQ(waiting->method, "POST");
    EXPECT_EQ(waiting->url, "https://ntfy.sh");
    EXPECT_EQ(waiting->timeoutSeconds, 15);
    ASSERT_EQ(waiting->headers.size(), 1u);
    EXPECT_EQ(waiting->headers[0], (std::pair<std::string, std::string>{"Content-Type", "application/json"}));
    // The body is compared as text, so the order of keys matters: they come out sorted, from
    // message to topic.
    EXPECT_EQ(waiting->body, R"({"message":"Czeka na Ciebie","priority":4,"tags":["hourglass_flowing_sand"],)"
                             R"("title":"talvomat · Sesja 1","topic":"moj-temat"})");

    // A given message replaces the default text, and the quotes in the title have to be escaped in
    // the body. An explicit http scheme and port survive, while the slash at the end goes.
    auto done = PhonePush::request(config("http://ntfy.local:8080/", "t"), "Tytuł \"z cudzysłowem\"", "x", false);
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->url, "http://ntfy.local:8080");
    EXPECT_EQ(done->body,
              R"({"message":"x","priority":3,"tags":["white_check_mark"],"title":"Tytuł \"z cudzysłowem\"","topic":"t"})");

    auto doneEmpty = PhonePush::request(config("", "t"), "", "", false);
    ASSERT_TRUE(doneEmpty.has_value());
    EXPECT_EQ(Json::parse(doneEmpty->body).value()["message"], "Gotowe");
}

TEST(PhonePush, ServerNormalisationAndRefusals)
{
    struct Case {
        const char* name;
        std::string server;
        std::string topic;
        // Holds the address expected in the request, or nullopt when no request may be built at
        // all.
        std::optional<std::string> url;
    };
    const Case cases[] = {
        {"bare host gets https", "ntfy.example.org", "t", "https://ntfy.example.org"},
        {"explicit http kept", "http://10.0.0.5", "t", "http://10.0.0.5"},
        {"two trailing slashes go", "https://ntfy.sh//", "t", "https://ntfy.sh"},
        {"blanks and line breaks around", " \n https://ntfy.sh/ \t\r\n", "t", "https://ntfy.sh"},
        {"only spaces uses the default", "   ", "t", std::string(PhonePush::defaultServer)},
        {"path kept", "https://example.org/ntfy/", "t", "https://example.org/ntfy"},
        {"IPv6 with port", "http://[::1]:2586", "t", "http://[::1]:2586"},
        {"user info and port", "https://u:p@example.org:443", "t", "https://u:p@example.org:443"},
        {"international host", "https://powiadomienia.zażółć.pl", "t", "https://powiadomienia.zażółć.pl"},
        {"space inside the host", "https://my host", "t", std::nullopt},
        {"scheme only", "https://", "t", std::nullopt},
        {"empty host with port", "https://:80", "t", std::nullopt},
        {"port with letters", "https://example.org:80a", "t", std::nullopt},
        {"bad percent escape", "https://example.org/%zz", "t", std::nullopt},
        {"truncated percent escape", "https://example.org/%4", "t", std::nullopt},
        {"control inside", "https://exa\x01mple.org", "t", std::nullopt},
        {"forbidden character", "https://example.org/a|b", "t", std::nullopt},
        {"invalid scheme", "1http://example.org", "t", std::nullopt},
        {"blank topic", "ntfy.sh", " \t ", std::nullopt},
        {"empty topic", "ntfy.sh", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = PhonePush::request(config(c.server, c.topic), "t", "m", true);
        // Stops the test on a mismatch, because *c.url below may be read only when the row expects
        // an address.
        ASSERT_EQ(request.has_value(), c.url.has_value());
        if (request) {
            EXPECT_EQ(request->url, *c.url);
        }
    }
}

TEST(PhonePush, TopicKeepsInnerLineBreaksAndSendsTrimmed)
{
    // The empty server falls back on the default one, so the request exists and only the topic is
    // under test.
    auto request = PhonePush::request(config("", " a\nb "), "", "m", true);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(Json::parse(request->body).value()["topic"], "a\nb");
}

TEST(PhonePush, RandomTopics)
{
    // Sets ignore repeats, so their final sizes tell how many different topics and characters came
    // up.
    std::set<std::string> seen;
    std::set<char> used;
    for (int i = 0; i < 200; ++i) {
        const std::string topic = PhonePush::randomTopic();
        // The prefix "talvomat-" takes 9 characters and the random part 20, which makes 29; over
        // 200 topics that gives the 4000 draws counted below.
        ASSERT_EQ(topic.size(), 29u);
        ASSERT_TRUE(topic.starts_with("talvomat-"));
        for (char c : topic.substr(9)) {
            ASSERT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << topic;
            used.insert(c);
        }
        seen.insert(topic);
    }
    EXPECT_EQ(seen.size(), 200u) << "every call gives a new topic";
    // 4000 draws from 36 characters miss one with probability far below 1e-40.
    EXPECT_EQ(used.size(), 36u) << "the whole alphabet is in use";
}
