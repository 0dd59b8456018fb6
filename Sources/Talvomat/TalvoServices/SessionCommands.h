#pragma once

// The session and project commands: new sessions and projects, files opened
// in a project, splitting, closing and renaming, with the confirmations and
// prompts they need through the dialog service. They change the workspace
// only through the store. GUI thread only.

#include "TalvoCore/Support/Uuid.h"
#include "TalvoCore/Workspace/LayoutNode.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace TalvoCore::Workspace {
class WorkspaceStore;
struct Session;
}

class CommandTargets;
class TranscriptReads;

class SessionCommands : public QObject {
    Q_OBJECT
public:
    SessionCommands(TalvoCore::Workspace::WorkspaceStore& store, CommandTargets& targets, TranscriptReads& titles,
                    QObject* parent = nullptr);

    void newClaude(std::optional<TalvoCore::Support::Uuid> projectID = std::nullopt);
    void newShell(std::optional<TalvoCore::Support::Uuid> projectID = std::nullopt);
    void openProject();
    void openDiff(const std::string& path);
    void openFilePreview(const std::string& path);
    void insertPath(const std::string& path);
    void openTerminal(const std::string& folder);
    void split(TalvoCore::Workspace::SplitAxis axis);
    void close(const TalvoCore::Support::Uuid& sessionID);
    void closeFocused();
    void renameSession(const TalvoCore::Support::Uuid& sessionID);
    void renameProject(const TalvoCore::Support::Uuid& projectID);
    void closeProject(const TalvoCore::Support::Uuid& projectID);

    /// The given project, else the active one, else "Sesje" at the home folder (made when missing).
    TalvoCore::Support::Uuid targetProject(std::optional<TalvoCore::Support::Uuid> projectID);

    // Dialog helpers the other commands share.
    /// One-line prompt; `done` gets the text as typed when the user confirms.
    void ask(const QString& title, const QString& info, const QString& value, const QString& placeholder,
             const QString& button, std::function<void(const QString&)> done);
    bool confirmClose(const TalvoCore::Workspace::Session& session);
    /// Asks before an action that ends the project's busy sessions; true without asking when none is busy.
    bool confirmBusy(const TalvoCore::Support::Uuid& projectID, const QString& action);

    /// "Claude pracuje albo czeka w …": the quit question's informative text for `busy` ≥ 1 sessions.
    static QString quitInfo(int busy);
    /// The busy sessions (working or waiting) in store order.
    int busyCount() const;
    static bool isBusy(const TalvoCore::Workspace::Session& session);

private:
    void openFile(const std::string& path, bool diff);

    TalvoCore::Workspace::WorkspaceStore& m_store;
    CommandTargets& m_targets;
    TranscriptReads& m_titles;
};
