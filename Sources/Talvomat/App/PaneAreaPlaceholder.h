#pragma once

// The pane area of the application's first window: the active project's
// layout tree as nested splitters of panes, one pane per session kept for
// as long as the session exists (a project switch hides panes, it does not
// end their processes). Drag and drop, zoom, the empty-state screen and the
// themed dividers belong to the full pane area, which replaces this one.

#include "App/OncePerTurn.h"
#include "Support/Uuid.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

namespace TalvoCore::Workspace {
struct LayoutNode;
}
class QLabel;
class QStackedLayout;
class StoreAdapter;
class TerminalPaneView;

class PaneAreaPlaceholder : public QWidget {
    Q_OBJECT
public:
    using MakePane = std::function<TerminalPaneView*(const TalvoCore::Support::Uuid&)>;

    PaneAreaPlaceholder(StoreAdapter& adapter, MakePane makePane, QWidget* parent = nullptr);

    TerminalPaneView* focusedPane() const;
    /// The pane of a session when one was made; never makes one.
    TerminalPaneView* existingPane(const TalvoCore::Support::Uuid& sessionID) const;
    /// Ends every pane's process (shutdown).
    void terminateAll();
    int paneCount() const { return static_cast<int>(m_panes.size()); }

private:
    void scheduleRebuild();
    void rebuild();
    QWidget* build(const TalvoCore::Workspace::LayoutNode& node);
    void dropGoneSessions();
    void focusPane();

    StoreAdapter& m_adapter;
    MakePane m_makePane;
    std::map<TalvoCore::Support::Uuid, QPointer<TerminalPaneView>> m_panes;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_holder = nullptr;
    QLabel* m_empty = nullptr;
    QPointer<QWidget> m_tree;
    OncePerTurn m_rebuild{this, [this] { rebuild(); }};
};
