#include "TalvoViews/Panes/PaneAreaView.h"

#include "TalvoServices/Commands.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoViews/Panes/EmptyStateView.h"
#include "TalvoViews/Panes/PaneHeader.h"
#include "TalvoViews/Panes/PaneInputRouter.h"
#include "TalvoViews/Panes/PaneView.h"
#include "TalvoViews/Panes/ThemedSplitView.h"
#include "TalvoTerminal/TalvoTerminalView.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::LayoutNode;
using TalvoCore::Workspace::SplitAxis;

namespace {

int extentOf(const ThemedSplitView* split)
{
    return split->orientation() == Qt::Horizontal ? split->width() : split->height();
}

} // namespace

// The place of a pane not made yet: shows the area's background, as an empty
// pane, and counts as its session's pane in a split's signature.
class PanePlaceholder : public QWidget {
    Q_OBJECT
public:
    PanePlaceholder(const Uuid& sessionID, int slot)
        : m_sessionID(sessionID)
        , m_slot(slot)
    {
    }
    const Uuid& sessionID() const { return m_sessionID; }
    /// Its index in its split.
    int slot() const { return m_slot; }

private:
    Uuid m_sessionID;
    int m_slot;
};

namespace {

void paneIDsOf(const QWidget* view, QStringList& out)
{
    if (auto* pane = qobject_cast<const PaneView*>(view)) {
        out << QString::fromStdString(pane->sessionID().text()).toUpper();
        return;
    }
    if (auto* waiting = qobject_cast<const PanePlaceholder*>(view)) {
        out << QString::fromStdString(waiting->sessionID().text()).toUpper();
        return;
    }
    if (auto* split = qobject_cast<const ThemedSplitView*>(view))
        for (int i = 0; i < split->count(); ++i)
            paneIDsOf(split->widget(i), out);
}

// Child sizes for dividers at the given positions (the first child ends
// where divider 0 begins, the handle follows it).
QList<int> sizesForPositions(const std::vector<double>& positions, int extent, int handle)
{
    QList<int> sizes;
    double previous = 0;
    for (double position : positions) {
        sizes << std::max(0, static_cast<int>(std::lround(position - previous)));
        previous = position + handle;
    }
    sizes << std::max(0, static_cast<int>(std::lround(extent - previous)));
    return sizes;
}

} // namespace

PaneAreaView::PaneAreaView(StoreAdapter& store, ThemeManager& themes, Commands* commands, MakePane makePane,
                           QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_themes(themes)
    , m_makePane(std::move(makePane))
{
    setAutoFillBackground(true);
    m_commands = commands;
    m_emptyHeld = commands && commands->start().restoringWorkspace();
    m_panesHeld = m_emptyHeld;
    if (commands)
        commands->targets().setPanes(this, this);
    m_drag = std::make_unique<PaneDrag>(*this, store, themes);
    m_router = std::make_unique<PaneInputRouter>(*this, *m_drag);

    // The adapter already announces once per turn and only real changes; a
    // session's state (hook messages) emits none of these. A session added
    // or closed always changes a layout (every session has its pane), so
    // the layouts' one signal covers it: one per added session would
    // compare the key, all sessions' ids, thousands of times in a restore.
    for (auto signal : {&StoreAdapter::layoutsChanged, &StoreAdapter::activeProjectChanged,
                        &StoreAdapter::zoomedSessionChanged})
        connect(&store, signal, this, &PaneAreaView::evaluateLayout);
    connect(&store, &StoreAdapter::focusedSessionChanged, this, &PaneAreaView::focusTerminal);
    connect(&themes, &ThemeManager::currentChanged, this, &PaneAreaView::applyTheme);
    applyTheme();
    evaluateLayout();
}

EmptyStateView* PaneAreaView::emptyView()
{
    // Made when first shown: a start that restores sessions never needs it.
    if (!m_empty) {
        m_empty = new EmptyStateView(m_store, m_themes, m_commands ? &m_commands->sessions() : nullptr, this);
        m_empty->hide();
    }
    return m_empty;
}

void PaneAreaView::holdEmptyState(bool hold)
{
    if (hold == m_emptyHeld)
        return;
    m_emptyHeld = hold;
    if (!hold && !m_root) {
        m_lastKey.reset();
        evaluateLayout();
    }
}

void PaneAreaView::holdPanes(bool hold)
{
    m_panesHeld = hold;
    if (hold)
        return;
    if (m_heldTreePanes > 0) {
        m_lastKey.reset();
        evaluateLayout();
        return;
    }
    schedulePendingPanes();
}

int PaneAreaView::pendingPaneCount() const
{
    int count = m_heldTreePanes;
    for (std::size_t i = m_pendingNext; i < m_pending.size(); ++i)
        if (m_pending[i])
            ++count;
    return count;
}

PaneAreaView::~PaneAreaView()
{
    // No event reaches the area while its panes and splitters go.
    m_router.reset();
}

void PaneAreaView::terminateAll()
{
    for (auto& [id, pane] : m_panes)
        if (pane)
            pane->terminate();
}

PaneView* PaneAreaView::focusedPane() const
{
    const auto focused = m_store.store().focusedSessionID();
    return focused ? existingPane(*focused) : nullptr;
}

PaneView* PaneAreaView::existingPane(const Uuid& sessionID) const
{
    const auto known = m_panes.find(sessionID);
    return known != m_panes.end() ? known->second.data() : nullptr;
}

CommandPane* PaneAreaView::focusedCommandPane() const
{
    return focusedPane();
}

CommandPane* PaneAreaView::commandPane(const Uuid& sessionID) const
{
    return existingPane(sessionID);
}

PaneAreaView::LayoutKey PaneAreaView::currentKey() const
{
    const auto& store = m_store.store();
    LayoutKey key{store.activeProjectID(), store.activeLayout(), store.zoomedSessionID()};
    // Sums do not depend on the order; the mix spreads every bit of an id
    // over the word, so that two sets of random ids agree by chance only.
    const auto mixed = [](std::uint64_t x) {
        x ^= x >> 30;
        x *= 0xbf58476d1ce4e5b9ull;
        x ^= x >> 27;
        x *= 0x94d049bb133111ebull;
        return x ^ (x >> 31);
    };
    key.sessionCount = store.sessions().size();
    for (const auto& session : store.sessions()) {
        const auto [high, low] = session.id.words();
        key.sessionSum += high ^ mixed(low);
        key.sessionMix += mixed(high + mixed(low));
    }
    return key;
}

void PaneAreaView::evaluateLayout()
{
    LayoutKey key = currentKey();
    if (m_lastKey && *m_lastKey == key)
        return;
    m_lastKey = key;
    rebuild(key);
}

void PaneAreaView::rebuild(const LayoutKey& key)
{
    ++m_rebuilds;
    m_drag->end(false);
    if (m_root)
        captureRatios(m_root);

    // Take the panes out before the splitters go (deleting a splitter
    // deletes its children); the new tree takes them back, and the holder
    // goes with this rebuild.
    QWidget holder(this);
    holder.hide();
    for (auto& [id, pane] : m_panes)
        if (pane)
            pane->setParent(&holder);
    if (m_root && m_root != m_empty && !qobject_cast<PaneView*>(m_root.data()))
        delete m_root.data();
    m_root = nullptr;
    if (m_empty)
        m_empty->hide();

    const auto& store = m_store.store();
    for (auto it = m_panes.begin(); it != m_panes.end();) {
        if (it->second && store.session(it->first)) {
            ++it;
            continue;
        }
        if (it->second) {
            it->second->terminate();
            it->second->setParent(this);
            it->second->deleteLater();
        }
        it = m_panes.erase(it);
    }
    placeTree(key);
    // What the tree did not take: the panes of the layout's other sessions
    // (a zoom shows one) wait hidden for the next tree; those of other
    // projects go, their programs running on without them.
    for (auto it = m_panes.begin(); it != m_panes.end();) {
        PaneView* left = it->second;
        if (!left || left->parentWidget() != &holder) {
            ++it;
            continue;
        }
        left->setParent(this);
        if (key.layout && key.layout->contains(it->first)) {
            ++it;
            continue;
        }
        left->deleteLater();
        it = m_panes.erase(it);
    }
}

void PaneAreaView::placeTree(const LayoutKey& key)
{
    const auto& store = m_store.store();
    const bool wasMaking = isMakingPanes();
    m_pending.clear();
    m_pendingNext = 0;
    m_pendingSorted = false;
    m_madeWithTree = 0;
    m_heldTreePanes = 0;
    m_buildFocus = store.focusedSessionID();
    QWidget* root = nullptr;
    if (!key.layout) {
        // Until the workspace is restored, no layout is not yet "no sessions".
        // Panes that were still to be made are not any more: whoever waits
        // for them (the sidebar's rows) is told.
        if (m_emptyHeld) {
            if (wasMaking)
                emit panesMade();
            return;
        }
        root = emptyView();
    } else if (const auto panes = key.layout->paneIDs().size();
               m_panesHeld && panes > static_cast<std::size_t>(kTreeAfterHold)
               && !(key.zoom && key.layout->contains(*key.zoom))) {
        // The area's background until the hold ends (see kTreeAfterHold).
        m_heldTreePanes = static_cast<int>(panes);
        return;
    } else {
        if (key.zoom && key.layout->contains(*key.zoom))
            root = pane(*key.zoom);
        // The focused pane before any other, so that its program is not
        // among those held until the last pane is made.
        if (!root && m_buildFocus && !existingPane(*m_buildFocus) && key.layout->contains(*m_buildFocus)) {
            ++m_madeWithTree;
            pane(*m_buildFocus);
        }
        if (!root)
            root = build(*key.layout);
    }
    if (root->parentWidget() != this)
        root->setParent(this);
    root->setGeometry(rect());
    // Placed while hidden: each child placed in a shown tree has Qt work out
    // what of the window to repaint among its siblings, seconds for a tree
    // of thousands of places built in a window already on the screen.
    applyRatios(root);
    root->show();
    root->raise();
    m_root = root;
    if (root == m_empty)
        m_empty->setFocus(Qt::OtherFocusReason);
    focusTerminal();
    schedulePendingPanes();
    if (wasMaking && !isMakingPanes())
        emit panesMade();
}

QWidget* PaneAreaView::build(const LayoutNode& node)
{
    if (node.isPane()) {
        // The focused pane and the first few are made with the tree; the
        // others of a large layout only hold their places for now.
        PaneView* shown = existingPane(node.sessionID);
        if (!shown && m_madeWithTree < kPanesWithTree) {
            ++m_madeWithTree;
            shown = pane(node.sessionID);
        } else if (!shown) {
            return nullptr;
        }
        if (shown) {
            shown->setParent(this);
            return shown;
        }
        // A session whose pane cannot be made keeps its place, empty.
        return new QWidget(this);
    }
    auto* split = new ThemedSplitView(node.axis == SplitAxis::Columns ? Qt::Horizontal : Qt::Vertical, this,
                                      static_cast<int>(node.children.size()));
    const auto& theme = m_themes.current();
    split->setColors(ThemePalette::color(theme.ui.line), ThemePalette::color(theme.terminal.background));
    for (const LayoutNode& child : node.children) {
        QWidget* view = build(child);
        if (!view) {
            auto* waiting = new PanePlaceholder(child.sessionID, split->count());
            m_pending.emplace_back(waiting);
            view = waiting;
        }
        split->addWidget(view);
    }
    return split;
}

void PaneAreaView::schedulePendingPanes()
{
    if (m_panesHeld || m_pendingScheduled || m_pendingNext >= m_pending.size())
        return;
    m_pendingScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_pendingScheduled = false;
        makePendingPanes();
    });
}

void PaneAreaView::makePendingPanes()
{
    if (m_panesHeld)
        return;
    if (!m_pendingSorted) {
        // Those in view first: in a long row most places are too narrow to
        // show anything, or outside the area.
        m_pendingSorted = true;
        const QRect area = rect();
        std::stable_partition(m_pending.begin() + static_cast<std::ptrdiff_t>(m_pendingNext), m_pending.end(),
                              [this, &area](const QPointer<PanePlaceholder>& waiting) {
                                  if (!waiting)
                                      return false;
                                  const QRect at(waiting->mapTo(this, QPoint(0, 0)), waiting->size());
                                  return !at.isEmpty() && area.intersects(at);
                              });
    }
    // A slice a turn: the window answers between slices, and every widget
    // made in one turn looks through what those before it left for that
    // turn's end.
    int made = 0;
    while (m_pendingNext < m_pending.size() && made < kPanesPerTurn) {
        QPointer<PanePlaceholder> waiting = m_pending[m_pendingNext++];
        if (!waiting)
            continue;
        ThemedSplitView* split = ThemedSplitView::of(waiting);
        if (!split || split->widget(waiting->slot()) != waiting)
            continue; // its split changed meanwhile; the next rebuild places it
        PaneView* shown = pane(waiting->sessionID());
        ++made;
        if (shown)
            split->replaceWidget(waiting->slot(), shown);
    }
    if (m_pendingNext >= m_pending.size()) {
        m_pending.clear();
        m_pendingNext = 0;
        emit panesMade();
        return;
    }
    schedulePendingPanes();
}

PaneView* PaneAreaView::pane(const Uuid& sessionID)
{
    if (PaneView* known = existingPane(sessionID))
        return known;
    PaneView* made = m_makePane ? m_makePane(sessionID) : nullptr;
    if (!made)
        return nullptr;
    // Hidden until its place in the tree shows it.
    made->setParent(this);
    m_panes[sessionID] = made;
    return made;
}

QString PaneAreaView::signature(const ThemedSplitView* split)
{
    QStringList children;
    for (int i = 0; i < split->count(); ++i) {
        QStringList ids;
        paneIDsOf(split->widget(i), ids);
        ids.sort();
        children << ids.join(QLatin1Char(','));
    }
    return (split->orientation() == Qt::Horizontal ? QStringLiteral("c:") : QStringLiteral("r:"))
           + children.join(QLatin1Char('|'));
}

std::vector<double> PaneAreaView::dividerRatios(const ThemedSplitView* split)
{
    std::vector<double> result;
    const int extent = extentOf(split);
    if (split->count() < 2 || extent <= 0)
        return result;
    const bool columns = split->orientation() == Qt::Horizontal;
    for (int i = 0; i + 1 < split->count(); ++i) {
        const QRect frame = split->childRect(i);
        result.push_back(static_cast<double>(columns ? frame.x() + frame.width() : frame.y() + frame.height()) / extent);
    }
    return result;
}

void PaneAreaView::place(ThemedSplitView* split, const std::vector<double>& ratios)
{
    const int extent = extentOf(split);
    std::vector<double> positions;
    for (double ratio : ratios)
        positions.push_back(extent * ratio);
    split->setSizes(sizesForPositions(positions, extent, split->handleWidth()));
}

void PaneAreaView::equalize(ThemedSplitView* split)
{
    const int n = split->count();
    if (n < 2)
        return;
    std::vector<double> ratios;
    for (int i = 1; i < n; ++i)
        ratios.push_back(static_cast<double>(i) / n);
    place(split, ratios);
}

void PaneAreaView::captureRatios(QWidget* view)
{
    auto* split = qobject_cast<ThemedSplitView*>(view);
    if (!split)
        return;
    if (split->count() >= 2 && extentOf(split) > 0)
        m_ratios[signature(split)] = dividerRatios(split);
    for (int i = 0; i < split->count(); ++i)
        captureRatios(split->widget(i));
}

void PaneAreaView::applyRatios(QWidget* view)
{
    auto* split = qobject_cast<ThemedSplitView*>(view);
    if (!split)
        return;
    const int n = split->count();
    if (n >= 2) {
        const auto stored = m_ratios.find(signature(split));
        if (stored != m_ratios.end() && static_cast<int>(stored->second.size()) == n - 1)
            place(split, stored->second);
        else
            equalize(split);
    }
    // setSizes has placed the children already: each child's extent comes
    // from its parent, top down, without waiting for Qt's deferred layout.
    for (int i = 0; i < n; ++i)
        applyRatios(split->widget(i));
}

void PaneAreaView::takeFocus()
{
    if (m_root && m_root == m_empty) {
        m_empty->setFocus(Qt::ShortcutFocusReason);
        return;
    }
    focusTerminal();
}

void PaneAreaView::focusTerminal()
{
    PaneView* shown = focusedPane();
    TalvoTerminalView* terminal = shown ? shown->terminal() : nullptr;
    if (!terminal || shown->isHidden() || !isAncestorOf(shown))
        return;
    if (!terminal->hasFocus())
        terminal->setFocus(Qt::OtherFocusReason);
}

void PaneAreaView::applyTheme()
{
    const auto& theme = m_themes.current();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ThemePalette::color(theme.terminal.background));
    setPalette(palette);
    const QColor line = ThemePalette::color(theme.ui.line);
    const QColor background = ThemePalette::color(theme.terminal.background);
    for (ThemedSplitView* split : findChildren<ThemedSplitView*>())
        split->setColors(line, background);
}

void PaneAreaView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_root)
        m_root->setGeometry(rect());
}

// ---------------------------------------------------------------------------
// What the input routing and the drag ask of the panes

TalvoTerminalView* PaneAreaView::terminalAt(const QPoint& globalPosition) const
{
    const QWidget* under = QApplication::widgetAt(globalPosition);
    if (!under)
        return nullptr;
    for (const auto& [id, pane] : m_panes)
        if (TalvoTerminalView* terminal = pane ? pane->terminal() : nullptr;
            terminal && (terminal == under || terminal->isAncestorOf(under)))
            return terminal;
    return nullptr;
}

TalvoTerminalView* PaneAreaView::focusedTerminal() const
{
    for (const auto& [id, pane] : m_panes)
        if (TalvoTerminalView* terminal = pane ? pane->terminal() : nullptr;
            terminal && terminal->hasFocus() && terminal->window() == window())
            return terminal;
    return nullptr;
}

TerminalAccess* PaneAreaView::terminalHolding(const QWidget* widget, bool orInside) const
{
    if (!widget)
        return nullptr;
    for (const auto& [id, pane] : m_panes) {
        TerminalAccess* access = pane ? pane->terminalAccess() : nullptr;
        QWidget* terminal = access ? access->terminalWidget() : nullptr;
        if (terminal && (terminal == widget || (orInside && terminal->isAncestorOf(widget))))
            return access;
    }
    return nullptr;
}

PaneDrag::PaneRects PaneAreaView::shownPaneRects() const
{
    PaneDrag::PaneRects result;
    for (const auto& [id, pane] : m_panes)
        if (pane && pane->isVisible() && isAncestorOf(pane))
            result.emplace_back(id, QRectF(QRect(pane->mapTo(this, QPoint(0, 0)), pane->size())));
    return result;
}

void PaneAreaView::focusPaneAt(const QPoint& global)
{
    const QPointF point = mapFromGlobal(global);
    for (const auto& [id, rect] : shownPaneRects())
        if (rect.contains(point)) {
            if (m_store.store().focusedSessionID() != id)
                m_store.store().focus(id);
            return;
        }
}

std::optional<Uuid> PaneAreaView::headerAt(const QPoint& global) const
{
    for (const auto& [id, pane] : m_panes) {
        if (!pane || !pane->isVisible())
            continue;
        PaneHeader* header = pane->header();
        if (header && header->rect().contains(header->mapFromGlobal(global)))
            return id;
    }
    return std::nullopt;
}

bool PaneAreaView::hasDrag() const
{
    return m_drag->hasDrag();
}

bool PaneAreaView::isDragActive() const
{
    return m_drag->isActive();
}

std::optional<PaneAreaView::DropTarget> PaneAreaView::dragTarget() const
{
    return m_drag->target();
}

QWidget* PaneAreaView::visiblePreview() const
{
    return m_drag->visiblePreview();
}

QRect PaneAreaView::previewTarget() const
{
    return m_drag->previewTarget();
}

#include "PaneAreaView.moc"
