#pragma once

// Whether a state transition deserves a desktop notification.

#include "TalvoCore/Workspace/StateTransition.h"

namespace TalvoCore::Workspace::NotificationPolicy {

/// Waiting and done ask for the user; no other state is ever told, neither
/// on the desktop nor by a phone push, so the application can pass the other
/// changes by before it looks anything up for a message.
inline bool wantsAttention(const SessionState& state)
{
    return state.is<SessionState::Waiting>() || state.is<SessionState::Done>();
}

/// True for a change into waiting or done, unless the user is looking at it:
/// the application is active and the session's pane is visible.
inline bool shouldNotify(const StateTransition& transition, bool appActive, bool sessionVisible)
{
    return wantsAttention(transition.to) && !(appActive && sessionVisible);
}

} // namespace TalvoCore::Workspace::NotificationPolicy
