#pragma once

// The sidebar's chosen tab and its two long-lived models, and the triggers
// that refresh them: switching tabs, a new active folder, and the sessions'
// states changing while the changes tab is shown.

#include "TalvoServices/SidebarMode.h"
#include "TalvoViews/Sidebar/BranchWatcher.h"
#include "TalvoViews/Sidebar/ChangesModel.h"
#include "TalvoViews/Sidebar/FileTreeModel.h"

#include <QObject>
#include <QString>

class SidebarState : public QObject {
    Q_OBJECT

public:
    using Mode = SidebarMode;

    /// "files" and "changes" as stored; anything else is the sessions tab.
    static Mode modeFromStored(const QString& stored);
    static QString storedName(Mode mode);
    static QString label(Mode mode);

    /// The tab shown and the file tree's hidden files are kept in `preferences`.
    explicit SidebarState(Preferences& preferences, QObject* parent = nullptr);

    Mode mode() const { return m_mode; }
    /// Always writes "sidebarMode"; refreshes the tab only on a real change.
    void setMode(Mode mode);

    FileTreeModel* files() { return &m_files; }
    ChangesModel* changes() { return &m_changes; }
    BranchWatcher* branch() { return &m_branch; }

    /// The active project's folder, or none: both models follow it.
    void syncRoot(const std::optional<QString>& folder);
    /// A cheap picture of every session's state (case and payload); a
    /// different one while the changes tab is shown reloads it 0.6 s later.
    void sessionStatesChanged(const QString& signature);
    /// The picture the next one is compared with, reloading nothing (the
    /// changes tab was just shown, and loaded then).
    void setStatesBaseline(const QString& signature) { m_signature = signature; }

signals:
    void modeChanged(SidebarState::Mode mode);

private:
    Preferences& m_preferences;
    Mode m_mode = Mode::Sessions;
    FileTreeModel m_files;
    ChangesModel m_changes;
    BranchWatcher m_branch;
    QString m_signature;
};
