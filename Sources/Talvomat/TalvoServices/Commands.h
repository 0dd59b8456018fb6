#pragma once

// The commands every menu item, sidebar button, pane header and palette entry
// acts through, made once at start-up: each group is a class of its own with
// only what it needs, and this object builds them over one store and one set
// of targets (the main window, the themes, the pane area and the root's
// windows, handed over as they are made; see CommandTargets). GUI thread only.

#include "TalvoServices/ButtonCommands.h"
#include "TalvoServices/CommandTargets.h"
#include "TalvoServices/ConversationCommands.h"
#include "TalvoServices/PaneCommands.h"
#include "TalvoServices/SessionCommands.h"
#include "TalvoServices/SessionStart.h"
#include "TalvoServices/TranscriptReads.h"
#include "TalvoServices/WorktreeCommands.h"

#include <QObject>

#include <string>

namespace TalvoCore::Workspace {
class WorkspaceStore;
}

class Preferences;

class Commands : public QObject {
    Q_OBJECT
public:
    Commands(TalvoCore::Workspace::WorkspaceStore& store, Preferences& preferences, std::string claudeSettingsPath,
             std::string socketPath, QObject* parent = nullptr);
    ~Commands() override;

    TalvoCore::Workspace::WorkspaceStore& store() const { return m_store; }
    CommandTargets& targets() { return m_targets; }
    SessionStart& start() { return m_start; }
    TranscriptReads& transcripts() { return m_transcripts; }
    SessionCommands& sessions() { return m_sessions; }
    PaneCommands& panes() { return m_panes; }
    ButtonCommands& buttons() { return m_buttons; }
    WorktreeCommands& worktrees() { return m_worktrees; }
    ConversationCommands& conversations() { return m_conversations; }

private:
    TalvoCore::Workspace::WorkspaceStore& m_store;
    CommandTargets m_targets;
    SessionStart m_start;
    TranscriptReads m_transcripts;
    SessionCommands m_sessions;
    PaneCommands m_panes;
    ButtonCommands m_buttons;
    WorktreeCommands m_worktrees;
    ConversationCommands m_conversations;
};
