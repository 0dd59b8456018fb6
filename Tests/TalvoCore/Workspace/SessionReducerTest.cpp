/*
 * Drives the session reducer, which takes one hook message and a current state and gives the next
 * state, and checks what comes out. The table test crosses its messages with one sample of each of
 * the six states, while the others pin the wording of waiting reasons and activities and the
 * course of a permission request. States are compared as whole values, payload included, and the
 * printer below makes a mismatch readable. Only the sequences at the end of the permission test
 * feed a result back in as the next current state, so the order of their steps matters.
 */
#include "TalvoCore/Workspace/SessionReducer.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>

using namespace TalvoCore;
using namespace TalvoCore::Workspace;
using Claude::BridgeMessage;

namespace TalvoCore::Workspace {

// Readable failures: "working(Bash(make))" instead of bytes.
void PrintTo(const SessionState& state, std::ostream* out)
{
    // Indexed by the numeric value of kind(), so the names must stand in the order in which the
    // kinds are declared. A kind added without a name here would read past the end of the array.
    static const char* const kNames[] = {"starting", "working", "waiting", "done", "idle", "exited"};
    *out << kNames[static_cast<int>(state.kind())];
    if (auto working = state.as<SessionState::Working>())
        *out << "(" << working->activity.value_or("<none>") << ")";
    if (auto waiting = state.as<SessionState::Waiting>())
        *out << "(" << waiting->reason << ")";
    if (auto exited = state.as<SessionState::Exited>())
        *out << "(" << exited->code << ")";
}

} // namespace TalvoCore::Workspace

namespace {

// The event is optional so that a message without one can be built too. Session and timestamp are
// fixed fillers that no expectation in these tests refers to.
BridgeMessage hook(std::optional<std::string> event)
{
    // Designated initialisers have to follow the declaration order of the fields; those left out
    // keep their defaults, so tool, detail and the notification fields start out unset.
    return BridgeMessage{.type = BridgeMessage::Kind::Hook, .session = "S", .event = std::move(event), .ts = 1};
}

// Takes a plain function pointer, so only lambdas without captures fit; values have to be written
// inside the lambda. fill runs last and may therefore overwrite what hook() set.
BridgeMessage hookWith(const char* event, void (*fill)(BridgeMessage&))
{
    BridgeMessage message = hook(event);
    fill(message);
    return message;
}

// What the table expects in one column.
enum class Next { Same, Idle, Working, Activity, Reason, Done };

// One message and what it must do to each of the six sample states. Rows are aggregates, so the
// two trailing members can be left out when no column needs them.
struct Row {
    const char* name;
    BridgeMessage message;
    // Matched to kStates by position alone; reordering one without the other would silently check
    // the wrong pairs.
    std::array<Next, 6> next; // starting, working, waiting, done, idle, exited
    // nullopt together with Next::Activity expects a working state that has no activity.
    std::optional<std::string> activity = std::nullopt; // for Next::Activity
    std::string reason = {};                             // for Next::Reason
};

// One state of every case; working and waiting carry payloads so that
// "unchanged" is seen to keep them.
const std::array<SessionState, 6> kStates = {
    SessionState::starting(),    SessionState::working("Bash(make)"), SessionState::waiting("Zgoda: Read(a)"),
    SessionState::done(),        SessionState::idle(),                SessionState::exited(3),
};

// Short names let a row be read by position: {S, D, D, S, S, S} turns working and waiting into
// done and leaves starting, done, idle and exited as they were.
constexpr Next S = Next::Same, I = Next::Idle, W = Next::Working, A = Next::Activity, R = Next::Reason,
               D = Next::Done;

} // namespace

// Two patterns run through the table. The last column is S in every row, since no message brings
// an exited session back. The Notification rows also leave done and idle alone, so a late notice
// cannot reopen a finished turn, while the three events after a tool move only a waiting session.
TEST(SessionReducer, TransitionTable)
{
    // Serves as the expected reason where Claude's own message has to come through word for word.
    const std::string waitText = "Claude is waiting for your input";
    const Row rows[] = {
        {"SessionStart compact keeps everything", hookWith("SessionStart", [](BridgeMessage& m) { m.source = "compact"; }),
         {S, S, S, S, S, S}},
        {"SessionStart startup", hookWith("SessionStart", [](BridgeMessage& m) { m.source = "startup"; }),
         {I, I, I, I, I, S}},
        {"SessionStart without source", hook("SessionStart"), {I, I, I, I, I, S}},
        {"SessionStart with Compact in other case",
         hookWith("SessionStart", [](BridgeMessage& m) { m.source = "Compact"; }), {I, I, I, I, I, S}},
        {"UserPromptSubmit", hook("UserPromptSubmit"), {W, W, W, W, W, S}},
        {"PreToolUse with tool and detail", hookWith("PreToolUse", [](BridgeMessage& m) {
             // Tool and detail join into "Read(notes.txt)". The result is the same from five of
             // the states, so the activity comes from the message and not from what went before.
             m.tool = "Read";
             m.detail = "notes.txt";
         }),
         {A, A, A, A, A, S}, "Read(notes.txt)"},
        {"PreToolUse with empty detail", hookWith("PreToolUse", [](BridgeMessage& m) {
             m.tool = "Read";
             // Set but empty, unlike a detail that is absent; both must give "Read" and not
             // "Read()".
             m.detail = "";
         }),
         {A, A, A, A, A, S}, "Read"},
        {"PreToolUse without tool", hookWith("PreToolUse", [](BridgeMessage& m) { m.detail = "x"; }), {A, A, A, A, A, S},
         std::nullopt},
        {"PreToolUse of Claude's question asks it at once", hookWith("PreToolUse", [](BridgeMessage& m) {
             // This tool name leads to waiting instead of working, because Claude goes no further
             // until the user answers. The detail is the question itself and follows the "Pytanie:
             // " prefix.
             m.tool = "AskUserQuestion";
             m.detail = "Który kolor?";
         }),
         {R, R, R, R, R, S}, std::nullopt, "Pytanie: Który kolor?"},
        {"PreToolUse of a question without its text", hookWith("PreToolUse", [](BridgeMessage& m) {
             // With no detail the reason is the bare word "Pytanie", without a colon left hanging
             // after it.
             m.tool = "AskUserQuestion";
         }),
         {R, R, R, R, R, S}, std::nullopt, "Pytanie"},
        {"PreToolUse of a tool only named like the question", hookWith("PreToolUse", [](BridgeMessage& m) {
             // The name must match as a whole. A prefix comparison would take this tool for the
             // question and give waiting in place of an activity.
             m.tool = "AskUserQuestionX";
             m.detail = "a";
         }),
         {A, A, A, A, A, S}, "AskUserQuestionX(a)"},
        {"PostToolUse", hook("PostToolUse"), {S, S, W, S, S, S}},
        {"PostToolUseFailure", hook("PostToolUseFailure"), {S, S, W, S, S, S}},
        {"PermissionDenied", hook("PermissionDenied"), {S, S, W, S, S, S}},
        {"Notification idle_prompt", hookWith("Notification", [](BridgeMessage& m) { m.notificationType = "idle_prompt"; }),
         {S, D, D, S, S, S}},
        {"Notification of another type",
         hookWith("Notification", [](BridgeMessage& m) {
             // The message is the same sentence an idle prompt could carry, yet the result is
             // waiting and not done: the type decides, not the text.
             m.notificationType = "elicitation_dialog";
             m.message = "Claude is waiting for your input";
         }),
         {R, R, R, S, S, S}, std::nullopt, waitText},
        {"Notification auth_success asks nothing of the user",
         hookWith("Notification", [](BridgeMessage& m) {
             // A message is given on purpose. Were the type not looked at first, this text would
             // become a waiting reason.
             m.notificationType = "auth_success";
             m.message = "Claude is waiting for your input";
         }),
         {S, S, S, S, S, S}},
        {"Notification elicitation_complete asks nothing of the user",
         hookWith("Notification", [](BridgeMessage& m) { m.notificationType = "elicitation_complete"; }),
         {S, S, S, S, S, S}},
        {"Notification elicitation_response asks nothing of the user",
         hookWith("Notification", [](BridgeMessage& m) { m.notificationType = "elicitation_response"; }),
         {S, S, S, S, S, S}},
        {"Notification without type or message", hook("Notification"), {R, R, R, S, S, S}, std::nullopt,
         "Czeka na Ciebie"},
        {"Notification with empty message", hookWith("Notification", [](BridgeMessage& m) { m.message = ""; }),
         {R, R, R, S, S, S}, std::nullopt, ""},
        {"Stop", hook("Stop"), {D, D, D, D, D, S}},
        {"StopFailure", hook("StopFailure"), {D, D, D, D, D, S}},
        {"unknown event", hook("SubagentStop"), {S, S, S, S, S, S}},
        {"event in lower case", hook("stop"), {S, S, S, S, S, S}},
        {"no event", hook(std::nullopt), {S, S, S, S, S, S}},
        {"usage message, even with an event",
         BridgeMessage{.type = BridgeMessage::Kind::Usage, .event = "Stop", .fiveHour = Claude::UsageWindow{5}, .ts = 1},
         {S, S, S, S, S, S}},
    };
    for (const Row& row : rows) {
        // One index walks kStates and row.next together; both hold six entries.
        for (std::size_t column = 0; column < kStates.size(); ++column) {
            const SessionState& current = kStates[column];
            // PrintToString finds the PrintTo overload above through the namespace of
            // SessionState, so a failure reads like "Stop from waiting(Zgoda: Read(a))".
            SCOPED_TRACE(std::string(row.name) + " from " + ::testing::PrintToString(current));
            // Starts as a copy of the current state, so Next::Same also demands that the payload
            // survives: working("Bash(make)") must not come back as plain working.
            SessionState expected = current;
            switch (row.next[column]) {
            case Next::Same:
                break;
            case Next::Idle:
                expected = SessionState::idle();
                break;
            // Working without an activity. A new prompt arriving at working("Bash(make)") has to
            // drop the old call, not carry it on.
            case Next::Working:
                expected = SessionState::working();
                break;
            case Next::Activity:
                expected = SessionState::working(row.activity);
                break;
            // The reason is compared exactly, so the row with an empty message expects an empty
            // reason and not the fallback "Czeka na Ciebie", which belongs to a message that is
            // absent.
            case Next::Reason:
                expected = SessionState::waiting(row.reason);
                break;
            case Next::Done:
                expected = SessionState::done();
                break;
            }
            EXPECT_EQ(SessionReducer::apply(row.message, current), expected);
        }
    }
}

// The reason is drawn from the message and the previous state together. For a permission notice
// the activity of a working session comes first, then the message, then the fallback text; for
// other types the activity plays no part.
TEST(SessionReducer, WaitingReason)
{
    // Names Bash even in rows whose previous activity is Read(a). There the expected reason is
    // "Zgoda: Read(a)", which shows that the activity wins over the tool named in the text.
    const std::string permissionText = "Claude needs your permission to use Bash";
    const struct {
        const char* name;
        // Optional because absent and empty differ: without a type the word "permission" in the
        // message is what marks a consent, and an empty message stays empty while a missing one is
        // replaced.
        std::optional<std::string> notificationType;
        std::optional<std::string> message;
        SessionState previous;
        std::string reason;
    } cases[] = {
        {"permission prompt after a tool names the tool", "permission_prompt", permissionText,
         SessionState::working("Bash(make)"), "Zgoda: Bash(make)"},
        {"permission prompt without activity shows the message", "permission_prompt", permissionText,
         SessionState::working(), permissionText},
        {"permission prompt with empty message keeps it empty", "permission_prompt", "", SessionState::working(), ""},
        {"permission prompt with nothing to say", "permission_prompt", std::nullopt, SessionState::starting(),
         "Czeka na Ciebie"},
        {"permission prompt while already waiting has no previous activity", "permission_prompt", permissionText,
         SessionState::waiting("Zgoda: Read(a)"), permissionText},
        {"untyped message mentioning permission after a tool", std::nullopt, permissionText,
         SessionState::working("Read(a)"), "Zgoda: Read(a)"},
        {"untyped message mentioning permission while waiting", std::nullopt, permissionText,
         SessionState::waiting("x"), permissionText},
        {"Permission with a capital is not the word", std::nullopt, "Permission needed", SessionState::working("Read(a)"),
         "Permission needed"},
        {"other type without message", "elicitation_dialog", std::nullopt, SessionState::working("Read(a)"),
         "Czeka na Ciebie"},
        {"other type with message", "idle_prompt", "Claude is waiting for your input", SessionState::working("Read(a)"),
         "Claude is waiting for your input"},
        {"direction controls in Claude's message are shown", "elicitation_dialog", "Wybierz \u202Bopcję\u202C",
         SessionState::working(), "Wybierz ?opcję?"},
        {"permission prompt after Claude's question is the question", "permission_prompt",
         "Claude needs your permission to use AskUserQuestion", SessionState::working("AskUserQuestion(Który kolor?)"),
         "Pytanie: Który kolor?"},
        {"untyped permission message after a question without text", std::nullopt, permissionText,
         SessionState::working("AskUserQuestion"), "Pytanie"},
        {"a tool merely named like the question is a tool", "permission_prompt", permissionText,
         SessionState::working("AskUserQuestionX(a)"), "Zgoda: AskUserQuestionX(a)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BridgeMessage message = hook("Notification");
        message.notificationType = c.notificationType;
        message.message = c.message;
        // Asks for the wording alone. It answers for idle_prompt as well, although apply turns a
        // working session to done on that type and never shows the reason.
        EXPECT_EQ(SessionReducer::waitingReason(message, c.previous), c.reason);
        // A permission notification finding the session waiting keeps the
        // wait its permission request began.
        const bool announced = c.notificationType == "permission_prompt" && c.previous.is<SessionState::Waiting>();
        // Left out are the two situations in which apply does not end in a wait: idle_prompt,
        // which finishes the turn, and a session already done, which a notification does not
        // reopen.
        if (c.notificationType != "idle_prompt" && !c.previous.is<SessionState::Done>()) {
            // For waiting("Zgoda: Read(a)") and a permission_prompt, waitingReason gives Claude's
            // generic sentence, but apply must return the old state, so the more telling reason is
            // not overwritten.
            EXPECT_EQ(SessionReducer::apply(message, c.previous),
                      announced ? c.previous : SessionState::waiting(c.reason));
        }
    }
}

// Claude Code 2.1's permission request, as it asks, and the permission
// notification that follows it seconds later.
TEST(SessionReducer, PermissionRequest)
{
    // A request names its own tool and detail, but an activity announced before it has precedence:
    // "touch a" requested after working("Bash(make)") gives "Zgoda: Bash(make)". Only without an
    // activity are the request's own fields used, as in "Zgoda: Bash(touch a)".
    const struct {
        const char* name;
        std::optional<std::string> tool;
        std::optional<std::string> detail;
        SessionState previous;
        // A whole state and not just a reason, because a request that reaches a done, idle or
        // exited session must leave it as it is.
        SessionState next;
    } cases[] = {
        {"after the tool's announcement names the announced call", "Bash", "touch a", SessionState::working("Bash(make)"),
         SessionState::waiting("Zgoda: Bash(make)")},
        {"without an announcement names the requested call", "Bash", "touch a", SessionState::working(),
         SessionState::waiting("Zgoda: Bash(touch a)")},
        {"from starting names the requested call", "Write", "a.txt", SessionState::starting(),
         SessionState::waiting("Zgoda: Write(a.txt)")},
        {"without any tool waits for you", std::nullopt, std::nullopt, SessionState::working(),
         SessionState::waiting("Czeka na Ciebie")},
        {"a second request while waiting keeps a tool-less wait's reason", std::nullopt, std::nullopt,
         SessionState::waiting("Zgoda: Read(a)"), SessionState::waiting("Zgoda: Read(a)")},
        {"a finished turn is not reopened", "Bash", "x", SessionState::done(), SessionState::done()},
        {"an idle session stays idle", "Bash", "x", SessionState::idle(), SessionState::idle()},
        {"an ended process stays ended", "Bash", "x", SessionState::exited(1), SessionState::exited(1)},
        {"Claude's question is asked, not permitted", "AskUserQuestion", "Który kolor?", SessionState::working(),
         SessionState::waiting("Pytanie: Który kolor?")},
        {"Claude's question after its announcement", "AskUserQuestion", "Który kolor?",
         SessionState::working("AskUserQuestion(Który kolor?)"), SessionState::waiting("Pytanie: Który kolor?")},
        {"a question whose text the hook did not give", "AskUserQuestion", std::nullopt, SessionState::working(),
         SessionState::waiting("Pytanie")},
        {"direction controls in the question are shown", "AskUserQuestion", "Plik \u202Etxt.exe?",
         SessionState::working(), SessionState::waiting("Pytanie: Plik ?txt.exe?")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BridgeMessage message = hook("PermissionRequest");
        // Copied as optionals, so a row without a tool sends a message in which the field is
        // really unset.
        message.tool = c.tool;
        message.detail = c.detail;
        EXPECT_EQ(SessionReducer::apply(message, c.previous), c.next);
    }

    // The real order: announcement, request, then the notification.
    SessionState state = SessionState::working();
    // Gives working("Bash(touch a)"), the activity on which the next step relies.
    state = SessionReducer::apply(hookWith("PreToolUse", [](BridgeMessage& m) {
        m.tool = "Bash";
        m.detail = "touch a";
    }), state);
    // Sent without a detail, so "touch a" in the expected reason can only come from the
    // announcement.
    state = SessionReducer::apply(hookWith("PermissionRequest", [](BridgeMessage& m) { m.tool = "Bash"; }), state);
    EXPECT_EQ(state, SessionState::waiting("Zgoda: Bash(touch a)"));
    // Carries the generic sentence that would replace the reason if the notice were treated as a
    // new wait.
    state = SessionReducer::apply(hookWith("Notification", [](BridgeMessage& m) {
        m.notificationType = "permission_prompt";
        m.message = "Claude needs your permission to use Bash";
    }), state);
    EXPECT_EQ(state, SessionState::waiting("Zgoda: Bash(touch a)"));
    // The tool has run, so the wait is over. The session goes back to working with no activity,
    // and the finished call is no longer shown.
    state = SessionReducer::apply(hook("PostToolUse"), state);
    EXPECT_EQ(state, SessionState::working());

    // Claude's question: asked, and no later notice turns it into a consent
    // or into Claude's generic text.
    state = SessionReducer::apply(hookWith("PreToolUse", [](BridgeMessage& m) {
        m.tool = "AskUserQuestion";
        m.detail = "Który kolor?";
    }), SessionState::working());
    // The announcement alone already starts the wait, before a permission request has arrived.
    EXPECT_EQ(state, SessionState::waiting("Pytanie: Który kolor?"));
    // Claude asks permission for its question tool too. That must not turn "Pytanie: " into
    // "Zgoda: ".
    state = SessionReducer::apply(hookWith("PermissionRequest", [](BridgeMessage& m) {
        m.tool = "AskUserQuestion";
        m.detail = "Który kolor?";
    }), state);
    EXPECT_EQ(state, SessionState::waiting("Pytanie: Który kolor?"));
    // The second type is the harder one. In the transition table an elicitation_dialog replaces
    // the reason of waiting("Zgoda: Read(a)"), but a wait that holds a question has to keep its
    // text.
    for (const char* type : {"permission_prompt", "elicitation_dialog"}) {
        BridgeMessage notice = hook("Notification");
        notice.notificationType = type;
        notice.message = "Claude needs your permission to use AskUserQuestion";
        // The result is not assigned, so both notices meet the same question state. The type is
        // streamed because no trace names the case here.
        EXPECT_EQ(SessionReducer::apply(notice, state), state) << type;
    }
    EXPECT_EQ(SessionReducer::apply(hook("PostToolUse"), state), SessionState::working());
}

// Without a tool there is no activity, even if a detail is given. With one, a missing or empty
// detail leaves the bare name, and other details go in parentheses without escaping, so "f(x) )"
// becomes "Bash(f(x) ))".
TEST(SessionReducer, Activity)
{
    const struct {
        const char* name;
        std::optional<std::string> tool;
        std::optional<std::string> detail;
        std::optional<std::string> activity;
    } cases[] = {
        {"tool and detail", "Bash", "npm test", "Bash(npm test)"},
        {"empty detail", "Read", "", "Read"},
        {"no detail", "Read", std::nullopt, "Read"},
        {"no tool", std::nullopt, "npm test", std::nullopt},
        {"detail with parentheses stays as it is", "Bash", "f(x) )", "Bash(f(x) ))"},
        {"a direction override in the detail is shown, not obeyed", "Bash", "cat \u202Etxt.exe\u202C",
         "Bash(cat ?txt.exe?)"},
        {"an isolate in the tool's name is shown", "Re\u2066ad", std::nullopt, "Re?ad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SessionReducer::activity(c.tool, c.detail), c.activity);
    }
}
