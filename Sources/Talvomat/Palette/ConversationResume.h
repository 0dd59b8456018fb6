#pragma once

// Opening a past Claude conversation: focus the session that already holds
// it (in any project), else add a Claude session to the project that resumes
// it under the conversation's title. A conversation is never opened in two
// sessions by these pickers.

#include "Support/Uuid.h"
#include "Transcripts/ClaudeHistory.h"

#include <optional>
#include <set>
#include <string>

namespace TalvoCore::Workspace {
class WorkspaceStore;
}

namespace ConversationResume {

/// The new or focused session's id; nullopt when the project is unknown.
std::optional<TalvoCore::Support::Uuid> resume(TalvoCore::Workspace::WorkspaceStore& store,
                                               const TalvoCore::Transcripts::ClaudeConversation& conversation,
                                               const TalvoCore::Support::Uuid& projectID);

/// The Claude conversation ids recorded on every session of every project.
std::set<std::string> openConversationIDs(const TalvoCore::Workspace::WorkspaceStore& store);

} // namespace ConversationResume
