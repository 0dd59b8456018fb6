#pragma once

// The main window's pane area: the active project's layout tree as nested
// ThemedSplitViews whose leaves are the sessions' panes.
//
// Panes are made lazily through the factory and cached by session id: a
// rebuild takes the panes out, discards the splitters and puts the same
// panes into the new tree, so their terminals never notice. The panes of
// the active layout left out of the tree (a zoom shows one) wait hidden for
// the next; those of other projects go, while their sessions' programs run
// on without any widget (the panes' TerminalSessions keep them).
// A tree is built in one pass. Of a layout of many panes not made yet, the
// focused pane and the first few are made with the tree; the others hold
// their places (the empty pane background) and are made a slice a turn right
// after, those in view first. While a restored workspace waits for its first
// frame (holdPanes), the slices wait for it too.
// A pane whose session left the store is terminated. The tree is rebuilt only when
// the layout key (active project, its layout, zoom, the set of all session
// ids) changes, so a hook message costs nothing here. Divider positions are
// kept across rebuilds under each split's signature (its panes' ids per
// child), so zooming, closing elsewhere or switching projects brings them back.
//
// Two helpers of its own take the input: PaneInputRouter filters the whole
// application's events for what the widgets do not do by themselves (a click
// focuses the pane's session, the wheel goes to the terminal under the
// pointer, the editing chords become terminal input), and PaneDrag moves a
// pane dragged by its header beside another pane, onto it or to an outer
// edge of the area.

#include "TalvoServices/CommandPanes.h"
#include "TalvoServices/OncePerTurn.h"
#include "TalvoViews/Panes/PaneDrag.h"
#include "TalvoCore/Support/Uuid.h"
#include "TalvoCore/Workspace/LayoutNode.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class Commands;
class EmptyStateView;
class PaneInputRouter;
class PanePlaceholder;
class StoreAdapter;
class ThemedSplitView;
class PaneView;
class TalvoTerminalView;
class ThemeManager;

class PaneAreaView : public QWidget, public CommandPanes {
    Q_OBJECT
public:
    /// The pane of a session, of the kind its session needs; nullptr when none can be made.
    using MakePane = std::function<PaneView*(const TalvoCore::Support::Uuid&)>;

    PaneAreaView(StoreAdapter& store, ThemeManager& themes, Commands* commands, MakePane makePane,
                 QWidget* parent = nullptr);
    ~PaneAreaView() override;

    /// Ends every cached pane's process (quit); the cache stays.
    void terminateAll();
    /// The cached pane of the focused session; never makes one.
    PaneView* focusedPane() const;
    /// Gives the keyboard focus to the focused session's terminal, or to the
    /// empty state when no session is shown (the way back from the sidebar).
    void takeFocus();
    /// The cached pane of a session; never makes one.
    PaneView* existingPane(const TalvoCore::Support::Uuid& sessionID) const;

    // What the commands reach through the pane area.
    CommandPane* focusedCommandPane() const override;
    CommandPane* commandPane(const TalvoCore::Support::Uuid& sessionID) const override;
    TerminalAccess* terminalHolding(const QWidget* widget, bool orInside) const override;
    int paneCount() const { return static_cast<int>(m_panes.size()); }

    /// Compares the layout key with the last one and rebuilds when it differs
    /// (normally on the store's signals).
    void evaluateLayout();
    int rebuildCount() const { return m_rebuilds; }
    /// The shown tree: the empty state, one pane, a placeholder or a splitter.
    QWidget* root() const { return m_root; }
    /// The view shown when there is no session (made at its first showing).
    EmptyStateView* emptyView();
    /// While held, no layout shows the plain background instead of the empty
    /// state: at start-up, before the workspace is restored, the view of "no
    /// sessions" would flash before the restored panes.
    void holdEmptyState(bool hold);
    const std::map<QString, std::vector<double>>& ratios() const { return m_ratios; }

    /// While held, panes beyond the first few of a large layout keep their
    /// places empty, and a layout of more than kTreeAfterHold panes waits
    /// with its whole tree (the area shows its background); released, the
    /// tree is built and the panes are made a slice a turn.
    void holdPanes(bool hold);
    /// Panes whose places wait to be made (all of a held tree's).
    int pendingPaneCount() const;
    /// Panes of the shown tree are being made a slice a turn, or its tree
    /// waits for the hold's end (panesMade at the end).
    bool isMakingPanes() const { return m_heldTreePanes > 0 || m_pendingNext < m_pending.size(); }

    /// "c:" (side by side) or "r:" (stacked), then each child's pane ids,
    /// upper case and sorted, joined by ",", the children joined by "|".
    static QString signature(const ThemedSplitView* split);
    /// Dividers at extent × i / n.
    static void equalize(ThemedSplitView* split);
    /// Divider i at extent × ratio[i] (one ratio fewer than children).
    static void place(ThemedSplitView* split, const std::vector<double>& ratios);
    /// Where divider i of `split` lies, as a fraction of its extent.
    static std::vector<double> dividerRatios(const ThemedSplitView* split);

    /// Panes made with the tree, the focused one among them; the rest follow.
    static constexpr int kPanesWithTree = 24;
    /// Panes made in one turn after the tree.
    static constexpr int kPanesPerTurn = 40;
    /// Panes of a layout beyond which its tree is built only once the panes
    /// are no longer held (after the window's first frame): so many places
    /// are a few pixels wide at most, and their dividers and places, a widget
    /// each, took most of a large workspace's start before that frame.
    static constexpr int kTreeAfterHold = 1024;

    using DropTarget = PaneDrag::DropTarget;
    static std::optional<DropTarget> dropTarget(const QPointF& point, const QSizeF& area, const PaneDrag::PaneRects& panes,
                                                const TalvoCore::Support::Uuid& source)
    {
        return PaneDrag::dropTarget(point, area, panes, source);
    }

    // The pane drag (tests).
    bool hasDrag() const;
    bool isDragActive() const;
    std::optional<DropTarget> dragTarget() const;
    QWidget* visiblePreview() const;
    QRect previewTarget() const;

    /// The terminal view under a global position in any of the application's
    /// windows, walking up from the widget there.
    /// The terminal of a pane under the point, or holding what is there (its find bar).
    TalvoTerminalView* terminalAt(const QPoint& globalPosition) const;
    /// The terminal of a pane of this window that has the keyboard focus.
    TalvoTerminalView* focusedTerminal() const;
    /// The shown panes with their rectangles in the area.
    PaneDrag::PaneRects shownPaneRects() const;
    /// Focuses the session of the shown pane under a global position.
    void focusPaneAt(const QPoint& global);
    /// The session whose shown pane's header is under a global position.
    std::optional<TalvoCore::Support::Uuid> headerAt(const QPoint& global) const;

signals:
    /// Every place of the shown tree has its pane, or the tree that had
    /// places waiting was replaced.
    void panesMade();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct LayoutKey {
        std::optional<TalvoCore::Support::Uuid> project;
        std::optional<TalvoCore::Workspace::LayoutNode> layout;
        std::optional<TalvoCore::Support::Uuid> zoom;
        /// The sessions as a set, whatever their order: how many, and two
        /// sums of their ids mixed. (Every id, sorted at every change of the
        /// layout, took a large workspace's start longer than its panes.)
        std::size_t sessionCount = 0;
        std::uint64_t sessionSum = 0;
        std::uint64_t sessionMix = 0;
        bool operator==(const LayoutKey&) const = default;
    };

    LayoutKey currentKey() const;
    void rebuild(const LayoutKey& key);
    /// Builds the tree of `key` and shows it (the panes taken out first).
    void placeTree(const LayoutKey& key);
    QWidget* build(const TalvoCore::Workspace::LayoutNode& node);
    PaneView* pane(const TalvoCore::Support::Uuid& sessionID);
    void schedulePendingPanes();
    void makePendingPanes();
    void captureRatios(QWidget* view);
    void applyRatios(QWidget* view);
    void focusTerminal();
    void applyTheme();

    StoreAdapter& m_store;
    ThemeManager& m_themes;
    MakePane m_makePane;
    EmptyStateView* m_empty = nullptr;
    Commands* m_commands = nullptr;
    bool m_emptyHeld = false;
    QPointer<QWidget> m_root;
    std::map<TalvoCore::Support::Uuid, QPointer<PaneView>> m_panes;
    std::optional<LayoutKey> m_lastKey;
    std::map<QString, std::vector<double>> m_ratios;
    int m_rebuilds = 0;

    // The panes of the tree being built that are made with it, and the
    // places of those that follow.
    int m_madeWithTree = 0;
    std::optional<TalvoCore::Support::Uuid> m_buildFocus;
    std::vector<QPointer<PanePlaceholder>> m_pending;
    std::size_t m_pendingNext = 0;
    bool m_pendingSorted = false;
    int m_heldTreePanes = 0; ///< the panes of a layout whose tree waits for the hold's end
    bool m_pendingScheduled = false;
    bool m_panesHeld = false;

    std::unique_ptr<PaneDrag> m_drag;
    /// Last, so that it goes first: no event reaches a half-gone area.
    std::unique_ptr<PaneInputRouter> m_router;
};
