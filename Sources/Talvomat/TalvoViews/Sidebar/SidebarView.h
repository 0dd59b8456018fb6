#pragma once

// The left column of the main window: the tab switch, the chosen tab
// (sessions, files or changes) and the usage card under all three. It keeps
// the file tree and the changes list on the active project's folder and
// refreshes the changes when the sessions' states move while that tab is
// shown. Everything it shows comes from the store, the theme and its state.

#include "TalvoCore/Git/ChangedFile.h"
#include "TalvoCore/Workspace/Project.h"

#include "TalvoViews/Sidebar/SidebarState.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace TalvoCore::Workspace {
class WorkspaceStore;
}

class ChangesView;
class Commands;
class FileTreeView;
class Preferences;
class QStackedWidget;
class SegmentedSwitch;
class SessionList;
class StoreAdapter;
class ThemeManager;
class UsageCard;

class SidebarView : public QWidget {
    Q_OBJECT

public:
    SidebarView(StoreAdapter& adapter, ThemeManager& themes, Commands& commands, Preferences& preferences,
                QWidget* parent = nullptr);
    ~SidebarView() override;

    /// Asks before discarding one file's changes, discards (a new file goes to the trash) and
    /// calls `done` after a confirmed attempt, also a failed one (which is shown).
    static void restoreFile(QWidget* window, const TalvoCore::Git::ChangedFile& file, std::function<void()> done);
    /// Every session's state, case and payload, as one comparable text.
    static QString statesSignature(const TalvoCore::Workspace::WorkspaceStore& store);

    SidebarState* state() { return &m_state; }
    SegmentedSwitch* tabSwitch() const { return m_switch; }
    SessionList* sessions() const { return m_sessions; }
    /// The files and changes pages, made at the first call.
    FileTreeView* files();
    ChangesView* changes();
    UsageCard* usageCard() const { return m_card; }
    /// The page shown now.
    QWidget* currentPage() const;
    /// Gives the keyboard focus to the page shown: the session rows, or the
    /// rows of the file tree or the changes (the current one, else the first).
    void focusPage();

signals:
    /// Escape in the sidebar, or a session row opened: the keyboard goes back
    /// to the focused pane.
    void leaveRequested();

private:
    // The tabs' requests to the commands, the opener, the clipboard and the dialogs.
    void connectSessions();
    void connectFiles(FileTreeView* files);
    void connectChanges(ChangesView* changes);
    void applyTheme();
    void syncFiles();
    std::optional<TalvoCore::Workspace::Project> activeProject() const;
    static void showProject(FileTreeView& files, const std::optional<TalvoCore::Workspace::Project>& project);
    void showMode(SidebarState::Mode mode);

    StoreAdapter& m_adapter;
    ThemeManager& m_themes;
    Commands& m_commands;
    SidebarState m_state;
    SegmentedSwitch* m_switch;
    QStackedWidget* m_pages;
    SessionList* m_sessions;
    FileTreeView* m_files = nullptr;
    ChangesView* m_changes = nullptr;
    UsageCard* m_card;
};
