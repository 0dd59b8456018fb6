#pragma once

// The current branch of the active folder's repository, kept current by
// watching the folder that holds its HEAD file (git replaces HEAD by a
// rename, so the file's own watch would end at the first checkout). Reading
// HEAD runs no git: a checkout in a terminal anywhere shows within moments,
// and nothing of the repository's own runs for it.

#include "TalvoServices/NativeFileWatcher.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

class FittedLabel;

class BranchWatcher : public QObject {
    Q_OBJECT

public:
    explicit BranchWatcher(QObject* parent = nullptr);

    /// The folder to follow (a NativePath text), or none.
    void setFolder(const std::optional<QString>& folder);
    /// A HEAD file was found for the folder: branch() is what it names.
    bool knowsHead() const { return m_headFile.has_value(); }
    /// The branch HEAD names; none when detached or unknown.
    const std::optional<QString>& branch() const { return m_branch; }
    /// Looks for the HEAD file again (a repository made since) and reads it.
    void reread();

signals:
    void branchChanged();

private:

    std::optional<QString> m_folder;
    std::optional<QString> m_headFile;
    std::optional<QString> m_branch;
    NativeFileWatcher m_watcher;
    QTimer m_settle;
};

/// Shows "⎇ <branch>" on `label`, hidden for none: HEAD as `source` reads it
/// now when it found one, else `listed` (what the last git listing said,
/// only as new as that listing).
void showBranch(FittedLabel* label, const BranchWatcher* source, std::optional<QString> listed);
