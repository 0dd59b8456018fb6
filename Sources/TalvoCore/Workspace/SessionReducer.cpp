#include "TalvoCore/Workspace/SessionReducer.h"

#include "TalvoCore/Text/VisibleText.h"

#include <algorithm>
#include <string_view>

namespace TalvoCore::Workspace::SessionReducer {

using Claude::HookEvent;
using Claude::NotificationType;

namespace {

constexpr std::string_view kPermissionPrefix = "Zgoda: ";
constexpr std::string_view kWaitingForYou = "Czeka na Ciebie";
constexpr std::string_view kQuestionPrefix = "Pytanie: ";
// Claude's question to the user: Claude Code asks it through its permission
// prompt, but what the user is asked for is an answer, not a consent.
constexpr std::string_view kQuestionTool = "AskUserQuestion";

// The message's notification type; Other when it names none.
NotificationType notificationType(const Claude::BridgeMessage& message)
{
    return message.notificationType ? message.notificationType->value() : NotificationType::Other;
}

// The question of a working state's activity (already shown safely), or
// absent when the activity is not Claude's question.
std::optional<std::string> questionOf(const std::string& activity)
{
    if (activity == kQuestionTool)
        return std::string();
    if (activity.size() > kQuestionTool.size() + 1 && activity.starts_with(kQuestionTool)
        && activity[kQuestionTool.size()] == '(' && activity.back() == ')')
        return activity.substr(kQuestionTool.size() + 1, activity.size() - kQuestionTool.size() - 2);
    return std::nullopt;
}

std::string questionText(const std::string& question)
{
    return question.empty() ? std::string(kQuestionPrefix.substr(0, kQuestionPrefix.size() - 2))
                            : std::string(kQuestionPrefix) + question;
}

// "Zgoda: " and the activity, or, for Claude's question, "Pytanie: " and the question.
std::string consentReason(const std::string& activity)
{
    if (auto question = questionOf(activity))
        return questionText(*question);
    return std::string(kPermissionPrefix) + activity;
}

} // namespace

bool isQuestionReason(const std::string& reason)
{
    return reason.starts_with(kQuestionPrefix) || reason == kQuestionPrefix.substr(0, kQuestionPrefix.size() - 2);
}

std::optional<std::string> activity(const std::optional<std::string>& tool, const std::optional<std::string>& detail)
{
    if (!tool)
        return std::nullopt;
    // Both come from the hook's input: shown as they are, never obeyed.
    if (detail && !detail->empty())
        return Text::visibleText(*tool + "(" + *detail + ")");
    return Text::visibleText(*tool);
}

std::string waitingReason(const Claude::BridgeMessage& message, const SessionState& previous)
{
    const SessionState::Working* working = previous.as<SessionState::Working>();
    const std::optional<std::string> previousActivity = working ? working->activity : std::nullopt;

    if (notificationType(message) == NotificationType::PermissionPrompt) {
        if (previousActivity)
            return consentReason(*previousActivity);
        if (message.message)
            return Text::visibleText(*message.message);
        return std::string(kWaitingForYou);
    }
    if (!message.message)
        return std::string(kWaitingForYou);
    if (previousActivity && message.message->find("permission") != std::string::npos)
        return consentReason(*previousActivity);
    return Text::visibleText(*message.message);
}

std::string permissionReason(const Claude::BridgeMessage& message, const SessionState& previous)
{
    const SessionState::Working* working = previous.as<SessionState::Working>();
    if (working && working->activity)
        return consentReason(*working->activity);
    if (auto asked = activity(message.tool, message.detail))
        return consentReason(*asked);
    if (const SessionState::Waiting* waiting = previous.as<SessionState::Waiting>())
        return waiting->reason;
    return std::string(kWaitingForYou);
}

SessionState apply(const Claude::BridgeMessage& message, const SessionState& state)
{
    if (message.type != Claude::BridgeMessage::Kind::Hook || !message.event)
        return state;
    if (state.is<SessionState::Exited>())
        return state;
    const SessionState::Kind current = state.kind();
    switch (message.event->value()) {
    case HookEvent::Other:
        return state;
    case HookEvent::SessionStart:
        return message.source == "compact" ? state : SessionState::idle();
    case HookEvent::UserPromptSubmit:
        return SessionState::working();
    case HookEvent::PreToolUse: {
        // Claude's question is on the screen as its tool call is announced;
        // the permission request that names it comes a few tenths of a
        // second later. Shown as work meanwhile, it flashed by as a tool run.
        std::optional<std::string> announced = activity(message.tool, message.detail);
        if (announced)
            if (auto question = questionOf(*announced))
                return SessionState::waiting(questionText(*question));
        return SessionState::working(std::move(announced));
    }
    case HookEvent::PostToolUse:
    case HookEvent::PostToolUseFailure:
    case HookEvent::PermissionDenied:
        return current == SessionState::Kind::Waiting ? SessionState::working() : state;
    case HookEvent::PermissionRequest:
        // The question is on the screen now; its notification follows seconds
        // later. The request names the tool itself, for a question that no
        // announced tool call went before.
        if (current == SessionState::Kind::Done || current == SessionState::Kind::Idle)
            return state;
        return SessionState::waiting(permissionReason(message, state));
    case HookEvent::Notification:
        switch (notificationType(message)) {
        // Claude Code also reports events that ask nothing of the user
        // (a login went through, an elicitation was answered); waiting on them
        // would leave a busy session marked as waiting for nobody.
        case NotificationType::AuthSuccess:
        case NotificationType::ElicitationComplete:
        case NotificationType::ElicitationResponse:
            return state;
        case NotificationType::IdlePrompt: {
            bool busy = current == SessionState::Kind::Working || current == SessionState::Kind::Waiting;
            return busy ? SessionState::done() : state;
        }
        case NotificationType::PermissionPrompt:
        case NotificationType::Other:
            break;
        }
        if (current == SessionState::Kind::Done || current == SessionState::Kind::Idle)
            return state;
        // The permission request already told of this question and named it;
        // Claude's own question stays the reason whatever notice follows it.
        if (current == SessionState::Kind::Waiting
            && (notificationType(message) == NotificationType::PermissionPrompt
                || isQuestionReason(state.as<SessionState::Waiting>()->reason)))
            return state;
        return SessionState::waiting(waitingReason(message, state));
    case HookEvent::Stop:
    case HookEvent::StopFailure:
        return SessionState::done();
    }
    return state;
}

TranscriptRead transcriptRead(std::optional<HookEvent> event)
{
    if (!event)
        return TranscriptRead::None;
    switch (*event) {
    case HookEvent::Stop:
    case HookEvent::StopFailure:
        return TranscriptRead::TurnEnd;
    case HookEvent::SessionStart:
    case HookEvent::UserPromptSubmit:
        return TranscriptRead::IfChanged;
    case HookEvent::PreToolUse:
    case HookEvent::PostToolUse:
    case HookEvent::PostToolUseFailure:
    case HookEvent::PermissionDenied:
    case HookEvent::Notification:
    case HookEvent::PermissionRequest:
    case HookEvent::Other:
        return TranscriptRead::None;
    }
    return TranscriptRead::None;
}

bool arrivesLate(double ts, std::optional<std::uint64_t> made, const AppliedMoment& applied)
{
    if (made && applied.made)
        return *made < *applied.made;
    return applied.ts && ts < *applied.ts && *applied.ts - ts <= kLateMessageWindowSeconds;
}

AppliedMoment afterApplying(AppliedMoment applied, double ts, std::optional<std::uint64_t> made)
{
    applied.ts = ts;
    if (made)
        applied.made = applied.made ? std::max(*applied.made, *made) : *made;
    return applied;
}

bool idleSignEndsTurn(std::optional<HookEvent> lastEvent)
{
    if (!lastEvent)
        return true;
    switch (*lastEvent) {
    case HookEvent::PreToolUse:
        return false;
    case HookEvent::SessionStart:
    case HookEvent::UserPromptSubmit:
    case HookEvent::PostToolUse:
    case HookEvent::PostToolUseFailure:
    case HookEvent::PermissionDenied:
    case HookEvent::Notification:
    case HookEvent::Stop:
    case HookEvent::StopFailure:
    case HookEvent::PermissionRequest:
    case HookEvent::Other:
        return true;
    }
    return true;
}

} // namespace TalvoCore::Workspace::SessionReducer
