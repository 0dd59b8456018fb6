#pragma once

// The sidebar of the application's first window: projects with their
// sessions, each row with its state's colour; a click focuses the session.
// A hook message repaints the one row of its session. The full sidebar with
// its files and changes tabs and the usage card replaces this one.

#include "App/OncePerTurn.h"
#include "Support/Uuid.h"

#include <QWidget>

#include <map>

class Commands;
class QTreeWidget;
class QTreeWidgetItem;
class StoreAdapter;
class ThemeManager;

class SidebarPlaceholder : public QWidget {
    Q_OBJECT
public:
    SidebarPlaceholder(StoreAdapter& adapter, ThemeManager& themes, Commands& commands, QWidget* parent = nullptr);

    /// The row of a session (tests).
    QTreeWidgetItem* rowOf(const TalvoCore::Support::Uuid& sessionID) const;
    /// How many rows were refreshed since the last rebuild (tests).
    int rowRefreshes() const { return m_rowRefreshes; }

private:
    void scheduleRebuild();
    void rebuild();
    void refreshRow(const TalvoCore::Support::Uuid& sessionID);
    void applyTheme();

    StoreAdapter& m_adapter;
    ThemeManager& m_themes;
    Commands& m_commands;
    QTreeWidget* m_tree = nullptr;
    std::map<TalvoCore::Support::Uuid, QTreeWidgetItem*> m_rows;
    OncePerTurn m_rebuild{this, [this] { rebuild(); }};
    bool m_applyingSelection = false;
    int m_rowRefreshes = 0;
};
