/*
 * Shows the active project's layout as nested splitters of terminal panes, or a label when there
 * is nothing to show. Signals from the store adapter schedule a rebuild, which reads the store
 * afresh, drops panes of ended sessions, narrows the layout to a zoomed session and lets build()
 * walk the tree. m_panes maps session ids to panes and is what build(), focusPane() and
 * terminateAll() share. Its QPointers turn null when a pane is deleted elsewhere, so users of the
 * map check for that.
 */
#include "App/PaneAreaPlaceholder.h"

#include "App/StoreAdapter.h"
#include "Panes/TerminalPaneView.h"
#include "Terminal/TalvoTerminalView.h"

#include <QLabel>
#include <QSplitter>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::LayoutNode;
using TalvoCore::Workspace::SplitAxis;

PaneAreaPlaceholder::PaneAreaPlaceholder(StoreAdapter& adapter, MakePane makePane, QWidget* parent)
    : QWidget(parent)
    , m_adapter(adapter)
    , m_makePane(std::move(makePane))
{
    m_stack = new QStackedLayout(this);
    m_empty = new QLabel(QStringLiteral("Brak otwartych sesji w tym projekcie."), this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setTextFormat(Qt::PlainText);
    m_holder = new QWidget(this);
    auto* holderLayout = new QVBoxLayout(m_holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_holder);

    connect(&adapter, &StoreAdapter::layoutsChanged, this, &PaneAreaPlaceholder::scheduleRebuild);
    connect(&adapter, &StoreAdapter::activeProjectChanged, this, &PaneAreaPlaceholder::scheduleRebuild);
    connect(&adapter, &StoreAdapter::zoomedSessionChanged, this, &PaneAreaPlaceholder::scheduleRebuild);
    connect(&adapter, &StoreAdapter::sessionRemoved, this, &PaneAreaPlaceholder::scheduleRebuild);
    // A focus change moves the keyboard focus without a rebuild.
    connect(&adapter, &StoreAdapter::focusedSessionChanged, this, &PaneAreaPlaceholder::focusPane);
    rebuild();
}

TerminalPaneView* PaneAreaPlaceholder::focusedPane() const
{
    auto focused = m_adapter.store().focusedSessionID();
    return focused ? existingPane(*focused) : nullptr;
}

TerminalPaneView* PaneAreaPlaceholder::existingPane(const Uuid& sessionID) const
{
    auto known = m_panes.find(sessionID);
    // An entry whose widget has been deleted gives null as well, just like an unknown session.
    return known != m_panes.end() ? known->second.data() : nullptr;
}

void PaneAreaPlaceholder::terminateAll()
{
    for (auto& [id, pane] : m_panes)
        if (pane)
            pane->terminate();
}

void PaneAreaPlaceholder::scheduleRebuild()
{
    m_rebuild.schedule();
}

void PaneAreaPlaceholder::dropGoneSessions()
{
    for (auto it = m_panes.begin(); it != m_panes.end();) {
        // An entry stays while both its widget and its session exist. If the widget alone is gone,
        // the entry goes too, and build() can make a new pane for that session.
        if (it->second && m_adapter.store().session(it->first)) {
            ++it;
            continue;
        }
        if (it->second) {
            it->second->terminate();
            // Ending the process comes first; the widget itself goes once control is back in the
            // event loop.
            it->second->deleteLater();
        }
        // erase() returns the next entry, so the loop advances here without touching the removed
        // one.
        it = m_panes.erase(it);
    }
}

void PaneAreaPlaceholder::rebuild()
{
    // Runs first so that the steps below deal with panes of existing sessions.
    dropGoneSessions();
    // Keep the panes, drop the splitters that held them.
    for (auto& [id, pane] : m_panes)
        if (pane) {
            pane->hide();
            pane->setParent(this);
        }
    if (m_tree)
        delete m_tree.data();

    std::optional<LayoutNode> layout = m_adapter.store().activeLayout();
    // A zoomed session outside the active layout, such as one from another project, is ignored and
    // the whole layout shows.
    if (auto zoomed = m_adapter.store().zoomedSessionID(); layout && zoomed && layout->contains(*zoomed))
        layout = LayoutNode::pane(*zoomed);
    QWidget* tree = layout ? build(*layout) : nullptr;
    // Null means no layout, or a layout in which no pane could be made.
    if (!tree) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    m_tree = tree;
    m_holder->layout()->addWidget(tree);
    m_stack->setCurrentWidget(m_holder);
    // Comes after the stack has switched, because focusPane() skips a pane that is not visible.
    focusPane();
}

// Works depth first: a leaf gives its pane, a split gives a splitter around the widgets of its
// children. Null stands for a part with nothing to show, and the caller leaves it out.
QWidget* PaneAreaPlaceholder::build(const LayoutNode& node)
{
    if (node.isPane()) {
        TerminalPaneView* pane = existingPane(node.sessionID);
        if (!pane) {
            pane = m_makePane ? m_makePane(node.sessionID) : nullptr;
            if (!pane)
                return nullptr;
            // Recorded here so that later lookups by session id find this pane.
            m_panes[node.sessionID] = pane;
        }
        // Parented before it is shown: a parentless pane would open as a window of its own.
        pane->setParent(m_holder);
        pane->show();
        return pane;
    }
    // Columns stand side by side, hence a horizontal splitter; the other axis stacks its children.
    auto* splitter = new QSplitter(node.axis == SplitAxis::Columns ? Qt::Horizontal : Qt::Vertical, m_holder);
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(1);
    int count = 0;
    for (const LayoutNode& child : node.children)
        if (QWidget* widget = build(child)) {
            splitter->addWidget(widget);
            ++count;
        }
    // A split left with no child would be an empty gap, so it is removed and reported as null.
    // With 1 of 3 children built, the splitter stays and holds that one.
    if (count == 0) {
        delete splitter;
        return nullptr;
    }
    // Equal shares, as the layout tree means them.
    splitter->setSizes(QList<int>(count, 1000));
    return splitter;
}

void PaneAreaPlaceholder::focusPane()
{
    TerminalPaneView* pane = focusedPane();
    // The terminal inside takes the focus, not the pane around it; one that already has it is left
    // alone.
    if (pane && pane->terminal() && pane->isVisible() && !pane->terminal()->hasFocus())
        pane->terminal()->setFocus();
}
