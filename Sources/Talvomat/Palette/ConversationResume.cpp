#include "Palette/ConversationResume.h"

#include "Workspace/WorkspaceStore.h"

namespace ConversationResume {

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::SessionKind;

std::optional<Uuid> resume(TalvoCore::Workspace::WorkspaceStore& store,
                           const TalvoCore::Transcripts::ClaudeConversation& conversation, const Uuid& projectID)
{
    for (const auto& session : store.sessions())
        if (session.claudeSessionID == conversation.id) {
            const Uuid id = session.id;
            store.focus(id);
            return id;
        }
    if (!store.project(projectID))
        return std::nullopt;
    const auto session = store.addSession(projectID, SessionKind::Claude, conversation.title, std::nullopt,
                                          TalvoCore::Workspace::SplitAxis::Columns, conversation.id);
    store.applyAutoTitle(session.id, conversation.title);
    return session.id;
}

std::set<std::string> openConversationIDs(const TalvoCore::Workspace::WorkspaceStore& store)
{
    std::set<std::string> result;
    for (const auto& session : store.sessions())
        if (session.claudeSessionID)
            result.insert(*session.claudeSessionID);
    return result;
}

} // namespace ConversationResume
