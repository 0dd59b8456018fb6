#pragma once

// One pane's session. It has no JSON form of its own: the workspace file
// stores sessions in a record of its own, without their state.

#include "TalvoCore/Support/Uuid.h"
#include "TalvoCore/Workspace/SessionKind.h"
#include "TalvoCore/Workspace/SessionState.h"

#include <optional>
#include <string>

namespace TalvoCore::Workspace {

struct Session {
    /// Identity of the session and its pane; also the hook's TALVOMAT_SESSION.
    Support::Uuid id;
    Support::Uuid projectID;
    SessionKind kind = SessionKind::Claude;
    /// Shown in the pane header, the sidebar and the palette.
    std::string title;
    SessionState state;
    /// Seconds since 1970: when the session was created, restored or
    /// restarted, or last changed its state to another kind.
    double stateSince = 0;
    /// Claude Code's conversation id, once a hook message has named it.
    std::optional<std::string> claudeSessionID;
    /// The conversation's transcript where Claude Code's hooks name it (an
    /// absolute path ending in ".jsonl"); never saved: the next hook says it
    /// again. Absent from older hooks, and dropped with a new conversation id.
    std::optional<std::string> transcriptPath;
    /// The user named the session; automatic titles leave it alone.
    bool titleIsCustom = false;
    /// The shown file of a file session.
    std::optional<std::string> filePath;
    /// A file session shows the file's git diff instead of its text.
    bool showDiff = false;
    /// Restored, and its process not started yet: a project not yet shown
    /// starts its panes' processes when it first is. Such a session is
    /// `starting` but shown at rest (SessionText::shownState). Never saved.
    bool launchPending = false;
    /// Working, but nothing has told so for a while: no hook, no title, and
    /// the pane quiet with no sign that the turn ended. Shown as a state that
    /// may be stale. Never saved.
    bool stateUnsure = false;

    bool operator==(const Session&) const = default;
};

} // namespace TalvoCore::Workspace
