#pragma once

// The one place that decides what a hook message means for the state of the
// session it names. Pure functions: no clock, no store, no side effects.
//
// The full table (current state across, event down; W = working without
// activity, W(a) = working with the tool's activity, R = waiting with the
// computed reason, Q and P below, = unchanged, . as in the row below,
// payload included):
//
//                                     starting working waiting done  idle  exited
//   SessionStart, source "compact"       =        =       =      =     =     =
//   SessionStart, other or no source    idle     idle    idle   idle  idle   =
//   UserPromptSubmit                     W        W       W      W     W     =
//   PreToolUse                          W(a)     W(a)    W(a)   W(a)  W(a)   =
//   PreToolUse of AskUserQuestion        Q        Q       Q      Q     Q     =
//   PostToolUse[Failure], PermissionDenied =      =       W      =     =     =
//   Notification, "auth_success",
//     "elicitation_complete",
//     "elicitation_response"             =        =       =      =     =     =
//   PermissionRequest                    P        P       P      =     =     =
//   Notification, "idle_prompt"          =       done    done    =     =     =
//   Notification, "permission_prompt"    R        R       =      =     =     =
//   Notification, other type, while
//     waiting on Claude's question        .        .       =      .     .     .
//   Notification, other or no type       R        R       R      =     =     =
//   Stop, StopFailure                   done     done    done   done  done   =
//   other event, no event, usage         =        =       =      =     =     =
//
// Q = waiting with "Pytanie: " and the question (Claude's question is asked
// as its tool call is announced). P = waiting with permissionReason(). Claude Code 2.1 sends
// "PermissionRequest" as its permission question appears and the permission
// notification about six seconds later; the wait begins with the first, and
// the second, finding the session already waiting, keeps the reason that
// names the tool.
//
// Beside the state, the same events decide when the session's transcript is
// read (transcriptRead) and whether Claude Code's idle sign ends a turn
// (idleSignEndsTurn).

#include "TalvoCore/Claude/BridgeMessage.h"
#include "TalvoCore/Claude/HookEvent.h"
#include "TalvoCore/Workspace/SessionState.h"

#include <cstdint>
#include <optional>
#include <string>

namespace TalvoCore::Workspace::SessionReducer {

/// The next state of a session in `state` that receives `message`. Its event
/// and notification type were decoded with it; other texts are compared
/// exactly.
SessionState apply(const Claude::BridgeMessage& message, const SessionState& state);

/// The activity of a working state: "Tool(detail)", the tool alone when the
/// detail is absent or empty, absent without a tool.
std::optional<std::string> activity(const std::optional<std::string>& tool, const std::optional<std::string>& detail);

/// The reason of a waiting state: "Zgoda: " and the previous activity for a
/// permission request after a tool announcement ("Pytanie: " and the
/// question when the tool is Claude's AskUserQuestion), else Claude's
/// message text, else "Czeka na Ciebie".
std::string waitingReason(const Claude::BridgeMessage& message, const SessionState& previous);

/// The reason of the wait a "PermissionRequest" begins: "Zgoda: " and the
/// previous activity, else "Zgoda: " and the requested tool's activity, else
/// the reason of a wait already shown, else "Czeka na Ciebie". For Claude's
/// AskUserQuestion the reason is "Pytanie: " and the question's first words
/// (or "Pytanie" alone when the hook gave none).
std::string permissionReason(const Claude::BridgeMessage& message, const SessionState& previous);

/// Whether a waiting reason is Claude's question to the user.
bool isQuestionReason(const std::string& reason);

/// What a hook event asks of the session's transcript.
enum class TranscriptRead {
    None,      ///< nothing
    IfChanged, ///< its title and cost, a moment later, if it changed
    TurnEnd,   ///< its title and cost by its length, and again once the turn settled
};
/// The one rule for which hook events read the transcript, and how: a turn's
/// end (Stop, StopFailure), and a new conversation or prompt; no event, or
/// one this application does not know (Other), reads nothing.
TranscriptRead transcriptRead(std::optional<Claude::HookEvent> event);

/// How far a message's time may lie behind the last one applied for its
/// session and still count as late rather than as a wall clock set back.
/// Two hooks of one session race only within a hook's run (a message waits
/// out the send time-out before it is spooled, while the next one may take
/// the socket); a clock set back by more must not stop the session's states.
inline constexpr double kLateMessageWindowSeconds = 10;

/// When the messages applied for a session were made: the last one's "ts",
/// and the latest monotonic moment ("made") of those that carried one.
struct AppliedMoment {
    std::optional<double> ts;
    std::optional<std::uint64_t> made;

    bool operator==(const AppliedMoment&) const = default;
};

/// Whether a hook message arrives after a later one of its session was
/// applied: it is then not applied (it would move the session back to an
/// older state). When both carry the monotonic moment they were made at,
/// that decides, however far apart they are: it is never stepped. Otherwise
/// the wall-clock times do, within kLateMessageWindowSeconds.
bool arrivesLate(double ts, std::optional<std::uint64_t> made, const AppliedMoment& applied);
/// `applied` after a message made at `ts` and `made` was applied.
AppliedMoment afterApplying(AppliedMoment applied, double ts, std::optional<std::uint64_t> made);

/// Whether Claude Code's idle sign, shown while a session works with
/// `lastEvent` as its last hook, ends the turn: not after an announced tool
/// call (PreToolUse), whose permission question or run follows and whose
/// cancel the transcript records.
bool idleSignEndsTurn(std::optional<Claude::HookEvent> lastEvent);

} // namespace TalvoCore::Workspace::SessionReducer
