#pragma once

// The worktree copy commands: the user's side of the core's Worktree
// functions. Every git call (creating, the clean check, merging, removing)
// runs on the commands' own pool; its outcome comes back queued, so commands
// that are gone drop it. A project whose copy operation runs is marked busy
// (its header in the sidebar says what runs), and a second finish or discard
// of it meanwhile only beeps. GUI thread only.

#include "TalvoCore/Support/Uuid.h"
#include "TalvoServices/UuidMetaType.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <map>
#include <optional>

namespace TalvoCore::Git {
struct WorktreeInfo;
}

namespace TalvoCore::Workspace {
class WorkspaceStore;
struct Project;
}

class CommandTargets;
class SessionCommands;

class WorktreeCommands : public QObject {
    Q_OBJECT
public:
    WorktreeCommands(TalvoCore::Workspace::WorkspaceStore& store, CommandTargets& targets, SessionCommands& sessions,
                     QObject* parent = nullptr);
    ~WorktreeCommands() override;

    /// A copy of the project's repository on a branch of its own, as a new project with one Claude session.
    void newWorktreeSession(std::optional<TalvoCore::Support::Uuid> from = std::nullopt);
    /// Commits the copy's work, merges it into the main folder, closes the project and removes the copy.
    void finishWorktree(const TalvoCore::Support::Uuid& projectID);
    /// Closes the project and removes the copy with whatever it holds.
    void discardWorktree(const TalvoCore::Support::Uuid& projectID);
    /// True while a copy operation of the project runs in the background.
    bool isWorktreeBusy(const TalvoCore::Support::Uuid& projectID) const { return m_worktreeBusy.contains(projectID); }
    /// What the running copy operation of the project does ("Tworzenie kopii…",
    /// "Scalanie kopii…"); empty when none runs.
    QString worktreeActivity(const TalvoCore::Support::Uuid& projectID) const;

signals:
    /// A copy operation of the project started or ended.
    void worktreeBusyChanged(const TalvoCore::Support::Uuid& projectID);

private:
    /// The project when it is a worktree copy with no operation running (then it beeps).
    std::optional<TalvoCore::Workspace::Project> idleCopy(const TalvoCore::Support::Uuid& projectID);
    void setWorktreeActivity(const TalvoCore::Support::Uuid& projectID, const QString& activity);
    /// Ends the copy's sessions, removes the copy on the pool with the project
    /// marked by `activity`, then closes the project and hands `done` git's
    /// error text (empty on success).
    void removeCopy(const TalvoCore::Support::Uuid& projectID, const TalvoCore::Git::WorktreeInfo& info, bool force,
                    const QString& activity, std::function<void(const QString& error)> done);

    TalvoCore::Workspace::WorkspaceStore& m_store;
    CommandTargets& m_targets;
    SessionCommands& m_sessions;
    QThreadPool m_pool;
    std::map<TalvoCore::Support::Uuid, QString> m_worktreeBusy;
};
