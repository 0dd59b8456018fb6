#pragma once

// A project's header in the sessions tab: its name in capitals (brighter
// for the active project), the worktree marker, the session count, and two
// menus at the right edge: new sessions, and the project's own actions.

#include "TalvoCore/Themes/UIPalette.h"
#include "TalvoCore/Workspace/Project.h"

#include <QWidget>

class ElidedLabel;
class QLabel;
class QMenu;
class QToolButton;

class ProjectHeader : public QWidget {
    Q_OBJECT

public:
    /// What the header's menus ask for.
    enum class Action {
        NewClaude,
        ShowResume,
        NewShell,
        NewWorktreeSession,
        RenameProject,
        ShowButtonsEditor,
        ShowFolder,
        CopyPath,
        FinishWorktree,
        DiscardWorktree,
        CloseProject,
    };

    explicit ProjectHeader(QWidget* parent = nullptr);

    void showProject(const TalvoCore::Workspace::Project& project, int count, bool active,
              const TalvoCore::Themes::UIPalette& ui);

    /// What a running copy operation of the project does, shown on a line
    /// under the name until it ends; empty for none.
    void setActivity(const QString& activity);
    QString activityText() const;

    QString nameText() const;
    QColor nameColor() const;
    QString countText() const;
    bool hasWorktreeMarker() const;
    QString worktreeToolTip() const;
    /// The menus of the two buttons, filled for the current project.
    QMenu* newSessionMenu();
    QMenu* projectMenu();
    QToolButton* newSessionButton() const { return m_newButton; }
    QToolButton* projectButton() const { return m_projectButton; }

signals:
    void clicked();
    void doubleClicked();
    /// A menu item was chosen for the project.
    void actionChosen(ProjectHeader::Action action, const TalvoCore::Support::Uuid& projectID);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void fillMenus();
    void fillMenusIfStale();

    TalvoCore::Workspace::Project m_project;
    ElidedLabel* m_name;
    QLabel* m_branch;
    QLabel* m_count;
    QLabel* m_activity;
    QToolButton* m_newButton;
    QToolButton* m_projectButton;
    QMenu* m_newMenu;
    QMenu* m_projectMenu;
    bool m_menusStale = true;
    /// The colour the menu buttons' symbols were last drawn in.
    QColor m_symbolColor;
};
