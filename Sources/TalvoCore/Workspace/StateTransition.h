#pragma once

// A session's state changed to another case. The store returns it; the
// application decides on notifications and phone pushes from it.

#include "TalvoCore/Support/Uuid.h"
#include "TalvoCore/Workspace/SessionState.h"

namespace TalvoCore::Workspace {

struct StateTransition {
    Support::Uuid sessionID;
    /// Never the same case as `to`.
    SessionState from;
    SessionState to;

    bool operator==(const StateTransition&) const = default;
};

} // namespace TalvoCore::Workspace
