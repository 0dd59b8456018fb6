/*
 * Drives a WorkspaceStore with hook and usage messages, process exits, interruptions and idle
 * signs, and checks what it returns, what it stores and which observers it tells. A call that can
 * move a session returns an optional StateTransition, set when the session went to another kind of
 * state. A change of detail inside one kind is stored without a transition. The clock of the base
 * fixture supplies stateSince, and countNotifications() is called after the set-up of a test so
 * that told holds just what the steps under test caused. The last test leaves the store aside and
 * checks which transitions NotificationPolicy lets through.
 */
#include "TalvoCore/Workspace/NotificationPolicy.h"
#include "TalvoCore/Workspace/SessionReducer.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include "StoreFixture.h"

#include <gtest/gtest.h>

using namespace TalvoCore;
using namespace TalvoCore::Workspace;
using Claude::BridgeMessage;
using Claude::UsageInfo;
using Claude::UsageWindow;

namespace {

// Hook messages built here share one ts and carry no monotonic moment. Equal times count as in
// order, so a test that doesn't set ts itself can send them one after another without any being
// dropped as late.
BridgeMessage hook(const std::string& session, const char* event)
{
    BridgeMessage message;
    message.type = BridgeMessage::Kind::Hook;
    message.session = session;
    message.event = event;
    message.ts = 1.8e9;
    return message;
}

// An absent window means the message says nothing about it, which the store must tell apart from a
// window with a value. The ts given here is what ends up in receivedAt.
BridgeMessage usage(std::optional<UsageWindow> fiveHour, std::optional<UsageWindow> sevenDay, double ts)
{
    BridgeMessage message;
    message.type = BridgeMessage::Kind::Usage;
    message.fiveHour = fiveHour;
    message.sevenDay = sevenDay;
    message.ts = ts;
    return message;
}

// Gives each test one project with a Claude session and a shell session. The two begin
// differently, the Claude one in starting and the shell one in idle, and the expectations about
// first transitions rest on that.
class StoreHookTest : public TalvoTest::StoreFixture {
protected:
    StoreHookTest()
    {
        project = store.addProject("/p");
        claude = store.addSession(project.id, SessionKind::Claude).id;
        shell = store.addSession(project.id, SessionKind::Shell).id;
    }
    // The lookup is dereferenced without a check, so the id must belong to a session still open in
    // the store; unknown ids are tested through the store's own calls instead.
    SessionState stateOf(const Support::Uuid& id) const { return store.session(id)->state; }
    double sinceOf(const Support::Uuid& id) const { return store.session(id)->stateSince; }

    // A copy taken at set-up: it serves for its id and doesn't follow later changes in the store.
    Project project;
    Support::Uuid claude;
    Support::Uuid shell;
};

// One Claude turn as Claude Code reports it, message by message, with the
// clock moving on: the states, the transitions and which of them notify
// while the application is in the background.
TEST_F(StoreHookTest, ATurnOfClaudeDrivesStatesAndTransitions)
{
    struct Step {
        const char* name;
        BridgeMessage message;
        // Compared with its detail, so working() and working("Bash(make)") are different values
        // here, although going from one to the other is no transition.
        SessionState expected;
        // Whether handle() has to return a transition for this step.
        bool transition;
        double since; ///< the stateSince expected after the step
    };
    // The tool and its detail come back joined in the state's text: "Bash" and "make" give
    // "Bash(make)".
    auto withTool = [&](const char* event, const char* tool, const char* detail) {
        BridgeMessage message = hook(claude.text(), event);
        message.tool = tool;
        message.detail = detail;
        return message;
    };
    // A null pointer leaves the field as a fresh message has it, which stands for a notification
    // that came without a type or a text.
    auto notification = [&](const char* type, const char* text) {
        BridgeMessage message = hook(claude.text(), "Notification");
        if (type)
            message.notificationType = type;
        if (text)
            message.message = text;
        return message;
    };
    BridgeMessage start = hook(claude.text(), "SessionStart");
    start.source = "startup";
    start.claudeSession = "120bac0a-1623-40ba-8835-33da3ce021e9";
    BridgeMessage compact = hook(claude.text(), "SessionStart");
    // The source is what separates this from the start above: with "startup" the session goes to
    // idle, with "compact" a running turn must keep its state.
    compact.source = "compact";

    // The steps run on one session and build on each other, so their order matters. The permission
    // prompt itself names no tool: "Bash(make)" in the waiting text comes from the tool announced
    // two steps before, and has to outlast the compaction in between.
    const std::vector<Step> steps = {
        {"session start", start, SessionState::idle(), true, 1},
        {"prompt", hook(claude.text(), "UserPromptSubmit"), SessionState::working(), true, 2},
        {"tool announced: same case, clock kept", withTool("PreToolUse", "Bash", "make"),
         SessionState::working("Bash(make)"), false, 2},
        {"compaction changes nothing", compact, SessionState::working("Bash(make)"), false, 2},
        {"permission prompt names the tool", notification("permission_prompt", "Claude needs your permission"),
         SessionState::waiting("Zgoda: Bash(make)"), true, 5},
        {"another wait reason: same case", notification(nullptr, "Inny powód"), SessionState::waiting("Inny powód"),
         false, 5},
        {"tool ran after the wait", withTool("PostToolUse", "Bash", "make"), SessionState::working(), true, 7},
        {"finished", hook(claude.text(), "Stop"), SessionState::done(), true, 8},
        {"idle prompt after done changes nothing", notification("idle_prompt", nullptr), SessionState::done(), false,
         8},
        {"unknown event changes nothing", hook(claude.text(), "stop"), SessionState::done(), false, 8},
    };
    // Filled only by steps that made a transition, five of the ten, so its positions don't match
    // those of the steps.
    std::vector<bool> notifiedInBackground;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(step.name);
        // The clock reads the step's number counted from 1, so the since column names the step
        // that last changed the kind of state. Announcing the tool happens at 3 but keeps the 2 of
        // the prompt; finishing happens at 8, and the two steps after it still show 8.
        clock = static_cast<double>(i + 1);
        // Taken before handle(), because afterwards the state the transition came from can no
        // longer be read from the store.
        const SessionState before = stateOf(claude);
        const auto transition = store.handle(step.message);
        EXPECT_EQ(stateOf(claude), step.expected);
        EXPECT_EQ(sinceOf(claude), step.since);
        if (step.transition) {
            // Ends the test here if there is no transition; the lines below dereference the
            // optional.
            ASSERT_TRUE(transition);
            EXPECT_EQ(*transition, (StateTransition{claude, before, step.expected}));
            // The flags say that the application is not active and that the pane is shown; in the
            // background the second one makes no difference.
            notifiedInBackground.push_back(NotificationPolicy::shouldNotify(*transition, false, true));
        } else {
            EXPECT_FALSE(transition);
        }
    }
    EXPECT_EQ(notifiedInBackground, (std::vector<bool>{false, false, true, false, true}))
        << "only the changes into waiting and done notify";
    EXPECT_EQ(store.session(claude)->claudeSessionID, "120bac0a-1623-40ba-8835-33da3ce021e9");
    EXPECT_EQ(stateOf(shell), SessionState::idle()) << "other sessions are untouched";
}

TEST_F(StoreHookTest, HookMessagesForNoKnownSessionChangeNothing)
{
    // Yields an id that is well formed but belongs to no open session, unlike the malformed ones
    // below.
    const Support::Uuid closed = store.addSession(project.id, SessionKind::Claude).id;
    store.closeSession(closed);
    BridgeMessage noSession = hook("", "Stop");
    // hook() stores an empty string, which is still a value; the reset makes the session truly
    // absent.
    noSession.session.reset();
    // Four ways to miss: no id, text that is no id, the id of a closed session, and a valid id
    // with a space after it, which must not be trimmed into a match.
    const BridgeMessage cases[] = {noSession, hook("not-a-uuid", "Stop"), hook(closed.text(), "Stop"),
                                   hook(claude.text() + " ", "Stop")};
    countNotifications();
    // Copied by value because the array is const and the body adds a conversation id.
    for (BridgeMessage message : cases) {
        SCOPED_TRACE(message.session.value_or("(none)"));
        // Leaves a trace if a message is matched to a session by mistake: the loop at the end
        // would find the id there, even if the state had not moved.
        message.claudeSession = "abc";
        EXPECT_FALSE(store.handle(message));
    }
    EXPECT_TRUE(told.empty()) << "nothing written anywhere";
    for (const Session& session : store.sessions())
        EXPECT_FALSE(session.claudeSessionID);
}

TEST_F(StoreHookTest, SessionIDIsReadInEitherCase)
{
    std::string lower = claude.text();
    // The cast matters: std::tolower is undefined for a negative char value other than EOF.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(store.handle(hook(lower, "Stop")));
    EXPECT_EQ(stateOf(claude), SessionState::done());
}

TEST_F(StoreHookTest, ConversationIDs)
{
    // One message is sent again and again with only the conversation id changed, so each
    // difference in the session comes from that id.
    BridgeMessage message = hook(claude.text(), "SessionStart");
    message.source = "compact"; // leaves the state as it is
    message.claudeSession = "first-id";
    countNotifications();
    EXPECT_FALSE(store.handle(message));
    EXPECT_EQ(store.session(claude)->claudeSessionID, "first-id") << "recorded although the state stayed";
    EXPECT_EQ(told[StoreProperty::Sessions], 1);

    // Also shows that an underscore is accepted in an id, as the hyphen was in the first one.
    message.claudeSession = "second_id";
    store.handle(message);
    EXPECT_EQ(store.session(claude)->claudeSessionID, "second_id") << "a new conversation in the same pane";

    message.claudeSession.reset();
    store.handle(message);
    EXPECT_EQ(store.session(claude)->claudeSessionID, "second_id") << "an absent id never clears";

    // The quote would end a quoted shell argument and turn the rest into a command of its own.
    // Refusing the id leaves the previous one in place instead of clearing it.
    message.claudeSession = "x'; touch /tmp/pwned; '";
    store.handle(message);
    EXPECT_EQ(store.session(claude)->claudeSessionID, "second_id") << "an id unsafe for a command line is refused";
}

// The file Claude Code names is kept with the conversation it belongs to.
TEST_F(StoreHookTest, TranscriptPaths)
{
    const std::string first = "/h/.claude/projects/-p/first.jsonl";
    // Run in order on one session, so a row's expected path is what the next row starts from. In
    // the NUL row the length 12 is given because a plain literal would stop at the NUL and leave
    // "/h/a"; the full string is absolute and ends in .jsonl, so the NUL alone is the reason to
    // refuse it. The row with "second" expects no path, since keeping the old one would tie the
    // first conversation's file to another conversation.
    const struct {
        const char* name;
        std::optional<std::string> conversation;
        std::optional<std::string> path;
        std::optional<std::string> expected;
    } steps[] = {
        {"named by the hook", "first", first, first},
        {"a hook without one keeps it", "first", std::nullopt, first},
        {"a hook without a conversation id keeps it", std::nullopt, std::nullopt, first},
        {"a relative path is refused", "first", "projects/-p/first.jsonl", first},
        {"a path that is not a transcript is refused", "first", "/dev/zero", first},
        {"a path with a NUL is refused", "first", std::string("/h/a\0b.jsonl", 12), first},
        {"another file of the same conversation replaces it", "first", "/c/projects/-p/first.jsonl",
         "/c/projects/-p/first.jsonl"},
        {"a new conversation from an older hook drops it", "second", std::nullopt, std::nullopt},
        {"a new conversation brings its own", "third", "/h/.claude/projects/-p/third.jsonl",
         "/h/.claude/projects/-p/third.jsonl"},
    };
    // An absent conversation id and an absent path are sent as such, not as empty strings; absence
    // means no news and leaves what is stored.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        BridgeMessage message = hook(claude.text(), "PreToolUse");
        message.claudeSession = step.conversation;
        message.transcriptPath = step.path;
        store.handle(message);
        EXPECT_EQ(store.session(claude)->transcriptPath, step.expected);
    }

    // Recorded although the state stays, and told as a change of the session.
    BridgeMessage same = hook(claude.text(), "PreToolUse");
    // The loop has already sent this event with the same tool fields, so the path is the only news
    // and the single notification counted below is due to it. With no conversation id given, it
    // goes to the current conversation.
    same.transcriptPath = "/h/other.jsonl";
    countNotifications();
    store.handle(same);
    EXPECT_EQ(told[StoreProperty::Sessions], 1);
    EXPECT_EQ(store.session(claude)->transcriptPath, "/h/other.jsonl");
    same.transcriptPath = std::nullopt;
    store.handle(same);
    EXPECT_EQ(store.session(claude)->transcriptPath, "/h/other.jsonl");
}

// A message that waited in the hook's spool or the socket's queue can arrive
// after a later one of its session; it must not move the session back.
TEST_F(StoreHookTest, AMessageArrivingAfterALaterOneChangesNothing)
{
    // Sets the wall clock time alone; such a message can be ordered against others by ts only.
    auto at = [&](const char* event, double ts, const char* conversation = nullptr) {
        BridgeMessage message = hook(claude.text(), event);
        message.ts = ts;
        if (conversation)
            message.claudeSession = conversation;
        return message;
    };
    // The same with the monotonic moment the hook made it at.
    auto made = [&](const char* event, double ts, std::uint64_t moment) {
        // Starts from at(), so both times are present and a case can make them disagree.
        BridgeMessage message = at(event, ts);
        message.made = moment;
        return message;
    };
    struct Step {
        BridgeMessage message;
        SessionState expected;
    };
    // Taken from the reducer so that the cases stay right at the edge of the window if its length
    // changes.
    const double window = SessionReducer::kLateMessageWindowSeconds;
    // Where two moments are known they decide, otherwise ts does. In the case with a message
    // lacking the moment, PreToolUse has the later ts, 102 against 101, but its moment 40 lies
    // before the 50 remembered from the first message, so it is dropped; 70 then passes. In the
    // case of the clock set back, the prompt lies window + 1 seconds before Stop, too far to be
    // late, and its time becomes the new reference; the last Stop is one second after it and is
    // applied.
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"in order: the prompt, then the end of the turn",
         {{at("UserPromptSubmit", 100), SessionState::working()}, {at("Stop", 101), SessionState::done()}}},
        {"the prompt after the end of its turn",
         {{at("Stop", 101), SessionState::done()}, {at("UserPromptSubmit", 100), SessionState::done()}}},
        {"two messages of one moment are applied as they come",
         {{at("Stop", 100), SessionState::done()}, {at("UserPromptSubmit", 100), SessionState::working()}}},
        {"after a late one, the next in order still counts",
         {{at("Stop", 101), SessionState::done()},
          {at("UserPromptSubmit", 100), SessionState::done()},
          {at("UserPromptSubmit", 102), SessionState::working()}}},
        {"a wall clock set back further than any hook runs is no late message",
         {{at("Stop", 1000), SessionState::done()},
          {at("UserPromptSubmit", 1000 - window - 1), SessionState::working()},
          {at("Stop", 1000 - window), SessionState::done()}}},
        {"made before the one applied, however much earlier by the wall clock",
         {{made("Stop", 1000, 50), SessionState::done()},
          {made("UserPromptSubmit", 1000 - window - 1, 40), SessionState::done()}}},
        {"made after the one applied, with the wall clock set back",
         {{made("Stop", 1000, 50), SessionState::done()},
          {made("UserPromptSubmit", 999, 60), SessionState::working()}}},
        {"a message without the moment between two with it",
         {{made("UserPromptSubmit", 100, 50), SessionState::working()},
          {at("Stop", 101), SessionState::done()},
          {made("PreToolUse", 102, 40), SessionState::done()},
          {made("UserPromptSubmit", 103, 70), SessionState::working()}}},
        {"without the moment on either side, the wall clock decides",
         {{made("Stop", 101, 50), SessionState::done()}, {at("UserPromptSubmit", 100), SessionState::done()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each case, because the times remembered for a session would otherwise
        // decide about the first message of the next case.
        const Support::Uuid session = store.addSession(project.id, SessionKind::Claude).id;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            // The lambdas address their messages to the fixture's session, so a copy is redirected
            // to the session of this case. The fixture's own session thus gets no message from the
            // loop and is still fresh for the checks below.
            BridgeMessage message = c.steps[i].message;
            message.session = session.text();
            store.handle(message);
            EXPECT_EQ(stateOf(session), c.steps[i].expected);
        }
    }

    // Nothing else of a late message counts either: not its conversation,
    // not as news for the idle sign.
    store.handle(at("SessionStart", 200, "new-conversation"));
    // Read after the accepted message, so that a late one, 199 against 200, would show as a
    // difference. If it counted, it would wrongly void an idle sign read before it.
    const auto hooks = store.hookCount(claude);
    EXPECT_FALSE(store.handle(at("UserPromptSubmit", 199, "old-conversation")));
    EXPECT_EQ(store.session(claude)->claudeSessionID, "new-conversation");
    EXPECT_EQ(store.hookCount(claude), hooks);
    EXPECT_EQ(stateOf(claude), SessionState::idle());
}

TEST_F(StoreHookTest, AnUnchangedStateWritesNothing)
{
    store.handle(hook(claude.text(), "UserPromptSubmit"));
    countNotifications();
    // Its ts equals that of the first prompt, so it isn't dropped as late: it is handled, and
    // comes out at the state already stored.
    EXPECT_FALSE(store.handle(hook(claude.text(), "UserPromptSubmit")));
    EXPECT_TRUE(told.empty());
}

TEST_F(StoreHookTest, ProcessExits)
{
    clock = 50;
    // The session has had no hook yet, which is why the transition starts from starting.
    const auto exited = store.processExited(claude, 0);
    ASSERT_TRUE(exited);
    EXPECT_EQ(*exited, (StateTransition{claude, SessionState::starting(), SessionState::exited(0)}));
    EXPECT_EQ(sinceOf(claude), 50);

    countNotifications();
    clock = 60;
    EXPECT_FALSE(store.processExited(claude, 0));
    EXPECT_TRUE(told.empty()) << "the same code again writes nothing";
    // Moves from exited(0) to exited(137), the same kind of state with another value: the new code
    // is stored, while stateSince keeps 50 although the clock reads 60.
    EXPECT_FALSE(store.processExited(claude, 137));
    EXPECT_EQ(stateOf(claude), SessionState::exited(137)) << "another code replaces it without a transition";
    EXPECT_EQ(sinceOf(claude), 50);

    EXPECT_FALSE(store.handle(hook(claude.text(), "Stop"))) << "an exited session ignores hook events";
    EXPECT_FALSE(store.processExited(Support::Uuid::random(), 1));
}

TEST_F(StoreHookTest, AnInterruptionMovesOnlyBusySessionsToIdle)
{
    struct Case {
        const char* name;
        std::optional<const char*> event; // brings the session into its state first
        bool moves;
    };
    // Waiting counts as busy like working does. In done and starting there is no turn to
    // interrupt, so the state has to stay.
    const Case cases[] = {
        {"working", "UserPromptSubmit", true},
        {"waiting", "Notification", true},
        {"done", "Stop", false},
        {"starting", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's session only lends its project here; each case needs a session that has
        // had no events.
        const Support::Uuid id = store.addSession(store.session(claude)->projectID, SessionKind::Claude).id;
        if (c.event)
            store.handle(hook(id.text(), *c.event));
        const SessionState before = stateOf(id);
        // Moves the clock away from the time the state was entered, so that a stateSince left
        // unchanged can't pass for a new one.
        clock += 10;
        const auto transition = store.interrupted(id);
        if (c.moves) {
            ASSERT_TRUE(transition);
            EXPECT_EQ(*transition, (StateTransition{id, before, SessionState::idle()}));
            EXPECT_EQ(sinceOf(id), clock);
        } else {
            EXPECT_FALSE(transition);
            EXPECT_EQ(stateOf(id), before);
        }
    }
    EXPECT_FALSE(store.interrupted(Support::Uuid::random()));
}

// Claude Code's idle title, seen after the hooks that came so far: only a
// working session whose last hook did not announce a tool call goes idle, and
// only when no hook came after the sign was read.
TEST_F(StoreHookTest, ShownIdlenessEndsOnlyAnUnannouncedTurn)
{
    struct Case {
        const char* name;
        std::vector<const char*> events; // before the sign
        const char* after;               // between the sign and its check, or nullptr
        bool moves;
    };
    // In the second case PostToolUse follows PreToolUse, so the announced tool is over and the
    // session may go idle; without it, as in the third, the tool may still be running or asking.
    // In the case of SubagentStop the count goes from 1 to 2 while the sign was read at 1, and
    // that difference alone keeps the session working.
    const Case cases[] = {
        {"Esc before the first token", {"UserPromptSubmit"}, nullptr, true},
        {"Esc while thinking after a tool's result", {"UserPromptSubmit", "PreToolUse", "PostToolUse"}, nullptr, true},
        {"a tool announced: its question or its run", {"UserPromptSubmit", "PreToolUse"}, nullptr, false},
        {"the turn's Stop came after the sign", {"UserPromptSubmit"}, "Stop", false},
        {"the permission request came after the sign", {"UserPromptSubmit"}, "PermissionRequest", false},
        {"an unknown hook after the sign still counts", {"UserPromptSubmit"}, "SubagentStop", false},
        {"waiting at a question", {"UserPromptSubmit", "PreToolUse", "PermissionRequest"}, nullptr, false},
        {"finished", {"UserPromptSubmit", "Stop"}, nullptr, false},
        {"never prompted", {}, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Support::Uuid id = store.addSession(project.id, SessionKind::Claude).id;
        for (const char* event : c.events)
            store.handle(hook(id.text(), event));
        const SessionState before = stateOf(id);
        // Has to be read before the hook in c.after is sent: it stands for the number of hooks
        // known when the sign was seen, and idleShown() compares it with the number at the check.
        const std::uint64_t seen = store.hookCount(id);
        EXPECT_EQ(seen, c.events.size());
        if (c.after)
            store.handle(hook(id.text(), c.after));
        // Differs from the earlier state when the hook in between moved the session, for example
        // to done by Stop. A refused sign must leave this newer state, not bring back the older
        // one.
        const SessionState checked = stateOf(id);
        clock += 1;
        const auto transition = store.idleShown(id, seen);
        if (c.moves) {
            ASSERT_TRUE(transition);
            // The state before the sign is the right origin here, since no case that moves has a
            // hook in between.
            EXPECT_EQ(*transition, (StateTransition{id, before, SessionState::idle()}));
            EXPECT_FALSE(NotificationPolicy::wantsAttention(transition->to));
        } else {
            EXPECT_FALSE(transition);
            EXPECT_EQ(stateOf(id), checked);
        }
    }
    EXPECT_FALSE(store.idleShown(Support::Uuid::random(), 0));
    // A message for another session does not count for this one.
    const Support::Uuid id = store.addSession(project.id, SessionKind::Claude).id;
    // The count is kept per session: it is 1 here and stays 1 when Stop arrives for the other
    // session, so the sign still holds.
    store.handle(hook(id.text(), "UserPromptSubmit"));
    const std::uint64_t seen = store.hookCount(id);
    store.handle(hook(claude.text(), "Stop"));
    EXPECT_TRUE(store.idleShown(id, seen));
}

// A working state that nothing has confirmed for a while may be stale; any
// word from Claude Code or any change of state takes that back.
TEST_F(StoreHookTest, AnUnsureStateIsTakenBackByAnyNews)
{
    store.handle(hook(claude.text(), "UserPromptSubmit"));
    // Sent to an idle session, where the mark must not stick; only a working state can be doubted.
    store.setStateUnsure(shell, true);
    EXPECT_FALSE(store.session(shell)->stateUnsure); // idle: nothing to doubt
    // An unknown id returns nothing to check; the call just has to leave the store usable for the
    // steps below.
    store.setStateUnsure(Support::Uuid::random(), true);
    const double since = sinceOf(claude);

    // Doubt is a mark beside the state: neither the state nor its stateSince may move with it.
    store.setStateUnsure(claude, true);
    EXPECT_TRUE(store.session(claude)->stateUnsure);
    EXPECT_EQ(stateOf(claude), SessionState::working());
    EXPECT_EQ(sinceOf(claude), since);
    // A hook that changes nothing still tells Claude Code is there.
    store.handle(hook(claude.text(), "PostToolUse"));
    EXPECT_FALSE(store.session(claude)->stateUnsure);

    store.setStateUnsure(claude, true);
    EXPECT_TRUE(store.interrupted(claude));
    EXPECT_FALSE(store.session(claude)->stateUnsure);

    // The interruption left the session idle, where the mark would be ignored. Without this prompt
    // the checks below would pass without testing anything.
    store.handle(hook(claude.text(), "UserPromptSubmit"));
    store.setStateUnsure(claude, true);
    store.setStateUnsure(claude, false);
    EXPECT_FALSE(store.session(claude)->stateUnsure);
    store.setStateUnsure(claude, true);
    // The mark goes although no hook arrived, as the restart replaces the working state it was
    // about.
    store.restarted(claude);
    EXPECT_FALSE(store.session(claude)->stateUnsure);
    // Never saved.
    store.handle(hook(claude.text(), "UserPromptSubmit"));
    store.setStateUnsure(claude, true);
    // A second, empty store, so what it knows about the session can come only from the snapshot.
    WorkspaceStore restored;
    restored.restore(store.snapshot());
    EXPECT_FALSE(restored.session(claude)->stateUnsure);
}

TEST_F(StoreHookTest, RestartsBringSessionsBackWithoutATransition)
{
    store.processExited(claude, 1);
    store.processExited(shell, 2);
    // Reaches a session that has already exited: its state is not to be revived, but the
    // conversation id is still recorded, and the check after the restart depends on that.
    store.handle([&] {
        BridgeMessage message = hook(claude.text(), "SessionStart");
        message.claudeSession = "keep-me";
        return message;
    }());
    clock = 77;
    countNotifications();
    // The kind of session picks the state after a restart: a Claude session goes to starting, the
    // shell below straight to idle.
    store.restarted(claude);
    EXPECT_EQ(stateOf(claude), SessionState::starting());
    EXPECT_EQ(sinceOf(claude), 77);
    EXPECT_EQ(store.session(claude)->claudeSessionID, "keep-me") << "a restart resumes the conversation";
    // State and stateSince change together, yet observers hear of it once.
    EXPECT_EQ(told[StoreProperty::Sessions], 1) << "one operation";
    store.restarted(shell);
    EXPECT_EQ(stateOf(shell), SessionState::idle());
    EXPECT_EQ(told[StoreProperty::Sessions], 2) << "a new stateSince";
    // The clock still reads 77, so both the state and stateSince come out as they are.
    store.restarted(shell);
    EXPECT_EQ(told[StoreProperty::Sessions], 2) << "nothing changes: nobody is told";
    store.restarted(Support::Uuid::random());
}

TEST_F(StoreHookTest, UsageMessagesMergeIntoOneValue)
{
    // Goes into the second field of the windows, the one that decides whether a report is old. The
    // seven-day window lies 86400 s later, so mixing up the two windows would show.
    const double T = 1797255000;
    countNotifications();
    EXPECT_FALSE(store.handle(usage(UsageWindow{10, T}, UsageWindow{20, T + 86400}, 100)));
    EXPECT_EQ(store.usage(), (UsageInfo{UsageWindow{10, T}, UsageWindow{20, T + 86400}, 100}));

    // The message itself is newer, 200 against 100, but its window lies 61 s before the stored one
    // and is refused. The message time is still taken, so the two are judged apart.
    store.handle(usage(UsageWindow{11, T - 61}, std::nullopt, 200));
    EXPECT_EQ(store.usage()->fiveHour, (UsageWindow{10, T})) << "61 s earlier: an old report";
    EXPECT_EQ(store.usage()->receivedAt, 200);
    // The opposite case: the message is older, 150 against 200, but its window is within the 60 s
    // allowed and replaces the stored one, even though it lies earlier. The absent seven-day
    // window keeps its value.
    store.handle(usage(UsageWindow{12, T - 60}, std::nullopt, 150));
    EXPECT_EQ(store.usage()->fiveHour, (UsageWindow{12, T - 60})) << "60 s earlier replaces";
    EXPECT_EQ(store.usage()->receivedAt, 200) << "an older message time does not move it back";
    EXPECT_EQ(store.usage()->sevenDay, (UsageWindow{20, T + 86400}));

    // Kept as a number to compare with, so the test doesn't fix how often the earlier messages
    // notified.
    const int before = told[StoreProperty::Usage];
    store.handle(usage(UsageWindow{12, T - 60}, std::nullopt, 150));
    EXPECT_EQ(told[StoreProperty::Usage], before) << "an equal value tells no observer";

    // Carries the session and event of a hook that would finish the turn; the type alone must
    // decide how it is handled.
    BridgeMessage named = usage(std::nullopt, std::nullopt, 300);
    named.session = claude.text();
    named.event = "Stop";
    EXPECT_FALSE(store.handle(named));
    EXPECT_EQ(stateOf(claude), SessionState::starting()) << "usage never touches sessions";
    EXPECT_EQ(store.usage()->receivedAt, 300) << "a message without windows only moves receivedAt";
    EXPECT_EQ(told[StoreProperty::Sessions], 0);
}

TEST_F(StoreHookTest, AFirstUsageMessageWithoutWindowsStillCreatesUsage)
{
    // No usage has been stored before this, so there is nothing to merge with: the result has a
    // message time and two absent windows.
    store.handle(usage(std::nullopt, std::nullopt, 42));
    EXPECT_EQ(store.usage(), (UsageInfo{std::nullopt, std::nullopt, 42}));
}

TEST(NotificationPolicyTest, WaitingAndDoneNotifyUnlessSeen)
{
    const Support::Uuid id = Support::Uuid::random();
    struct Case {
        const char* name;
        SessionState to;
        bool background;    ///< application not active (pane visible or not)
        bool activeHidden;  ///< application active, pane not shown
        bool activeVisible; ///< application active, pane shown
    };
    // Waiting and done ask for the user, so they notify unless the pane is in view in the active
    // application. An exit doesn't notify in any of the situations.
    const Case cases[] = {
        {"waiting", SessionState::waiting("Czeka na Ciebie"), true, true, false},
        {"done", SessionState::done(), true, true, false},
        {"starting", SessionState::starting(), false, false, false},
        {"working", SessionState::working("Bash(ls)"), false, false, false},
        {"idle", SessionState::idle(), false, false, false},
        {"exited", SessionState::exited(1), false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The origin is working in each case, so only the state being entered can make the results
        // differ.
        const StateTransition transition{id, SessionState::working(), c.to};
        // The flags are whether the application is active, then whether the pane is shown. For
        // waiting the four calls give true, true, true and false: a shown pane silences the
        // notification only together with an active application.
        EXPECT_EQ(NotificationPolicy::shouldNotify(transition, false, true), c.background);
        EXPECT_EQ(NotificationPolicy::shouldNotify(transition, false, false), c.background);
        EXPECT_EQ(NotificationPolicy::shouldNotify(transition, true, false), c.activeHidden);
        EXPECT_EQ(NotificationPolicy::shouldNotify(transition, true, true), c.activeVisible);
    }
}

} // namespace
