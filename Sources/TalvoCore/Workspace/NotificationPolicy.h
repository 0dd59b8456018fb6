#pragma once

// Whether a state transition deserves a desktop notification.

#include "Workspace/StateTransition.h"

namespace TalvoCore::Workspace::NotificationPolicy {

/// True for a change into waiting or done, unless the user is looking at it:
/// the application is active and the session's pane is visible.
inline bool shouldNotify(const StateTransition& transition, bool appActive, bool sessionVisible)
{
    const bool wantsAttention = transition.to.is<SessionState::Waiting>() || transition.to.is<SessionState::Done>();
    return wantsAttention && !(appActive && sessionVisible);
}

} // namespace TalvoCore::Workspace::NotificationPolicy
