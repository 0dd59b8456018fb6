#pragma once

// Opening a past Claude conversation: focus the session that already holds
// it (in any project), else add a Claude session to the project that resumes
// it under the conversation's title. A conversation is never opened in two
// sessions by these pickers.

#include "Support/Uuid.h"
#include "Transcripts/ClaudeHistory.h"
#include "Transcripts/IndexedConversation.h"

#include <optional>
#include <set>
#include <string>

namespace TalvoCore::Workspace {
class WorkspaceStore;
}
class QWidget;

namespace ConversationResume {

/// The new or focused session's id; nullopt when the project is unknown.
std::optional<TalvoCore::Support::Uuid> resume(TalvoCore::Workspace::WorkspaceStore& store,
                                               const TalvoCore::Transcripts::ClaudeConversation& conversation,
                                               const TalvoCore::Support::Uuid& projectID);

/// A transcript written this recently may be open in another window or terminal.
inline constexpr double kBusyAge = 120;

/// A search hit picked: when its transcript was written less than two minutes
/// ago, asks first (application-modal, through the dialog service); then
/// resumes it in the project of the folder it ran in, added when needed, or in
/// "Sesje" at the home folder when that folder is gone, is the home folder or
/// is unknown. `now` in seconds since 1970. The session's id, or nullopt when
/// the user declined.
std::optional<TalvoCore::Support::Uuid> resumeHit(TalvoCore::Workspace::WorkspaceStore& store,
                                                  const TalvoCore::Transcripts::ConversationHit& hit, QWidget* window,
                                                  double now);

/// The Claude conversation ids recorded on every session of every project.
std::set<std::string> openConversationIDs(const TalvoCore::Workspace::WorkspaceStore& store);

} // namespace ConversationResume
