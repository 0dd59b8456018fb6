#pragma once

// Resuming and searching conversations: the windows that pick a conversation
// belong to the palette (ConversationDialogs); here is what happens with the
// choice. GUI thread only.

#include "TalvoCore/Support/Uuid.h"
#include "TalvoCore/Transcripts/ClaudeHistory.h"

#include <QObject>

#include <optional>

namespace TalvoCore::Workspace {
class WorkspaceStore;
}

class CommandTargets;
class SessionCommands;

class ConversationCommands : public QObject {
    Q_OBJECT
public:
    ConversationCommands(TalvoCore::Workspace::WorkspaceStore& store, CommandTargets& targets, SessionCommands& sessions,
                         QObject* parent = nullptr);

    /// Focuses the pane that shows the conversation, else opens it in a new Claude session of the project.
    void resume(const TalvoCore::Transcripts::ClaudeConversation& conversation, const TalvoCore::Support::Uuid& projectID);
    void showResume(std::optional<TalvoCore::Support::Uuid> projectID = std::nullopt);
    void showConversationSearch();
    /// A transcript written this recently may still be in use elsewhere.
    static constexpr double kRecentTranscriptSeconds = 120;

private:
    TalvoCore::Workspace::WorkspaceStore& m_store;
    CommandTargets& m_targets;
    SessionCommands& m_sessions;
};
