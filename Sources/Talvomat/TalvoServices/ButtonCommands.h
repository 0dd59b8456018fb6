#pragma once

// A pane header's actions, the project's command buttons and their editor:
// a Claude button is pasted and submitted, a shell button typed as a command
// (into a new shell session when the project has none). GUI thread only.

#include "TalvoCore/Support/Uuid.h"
#include "TalvoCore/Workspace/CommandButton.h"

#include <QObject>

#include <optional>

namespace TalvoCore::Workspace {
class WorkspaceStore;
}

class CommandTargets;
class SessionCommands;
struct PaneAction;

class ButtonCommands : public QObject {
    Q_OBJECT
public:
    ButtonCommands(TalvoCore::Workspace::WorkspaceStore& store, CommandTargets& targets, SessionCommands& sessions,
                   QObject* parent = nullptr);

    /// A pane header's action for its session (restart is the pane's own).
    void handlePaneAction(const TalvoCore::Support::Uuid& sessionID, const PaneAction& action);
    /// Runs a command button in the project, preferring the session `from`.
    void runButton(const TalvoCore::Workspace::CommandButton& button, const TalvoCore::Support::Uuid& projectID,
                   std::optional<TalvoCore::Support::Uuid> from);
    /// The project's command-button editor in a sheet; a saved list is stored
    /// (the store drops what is not valid), a cancelled one changes nothing.
    void showButtonsEditor(const TalvoCore::Support::Uuid& projectID);

private:
    void sendButton(const TalvoCore::Workspace::CommandButton& button, const TalvoCore::Support::Uuid& sessionID);

    TalvoCore::Workspace::WorkspaceStore& m_store;
    CommandTargets& m_targets;
    SessionCommands& m_sessions;
};
