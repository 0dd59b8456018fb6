#pragma once

// A pane dragged by its header across the pane area: dropped beside another
// pane, onto it (a swap) or at an outer edge of the area, with an accent
// frame that glides to where the pane would land. The pane area reports the
// pointer (its input routing) and the shown panes; a drop moves the pane in
// the store's active layout. A small move is still a click, nothing starts
// while a pane is zoomed or the layout has one pane, and a rebuild of the
// area (a session added elsewhere) cancels the drag. GUI thread only.

#include "TalvoCore/Support/Uuid.h"
#include "TalvoCore/Workspace/LayoutNode.h"

#include <QPointer>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <utility>
#include <vector>

class QPropertyAnimation;
class QWidget;
class StoreAdapter;
class ThemeManager;

class PaneDrag {
public:
    static constexpr double kDragThreshold = 6;
    static constexpr double kOuterBand = 28;
    static constexpr double kEdgeThreshold = 0.3;
    static constexpr int kPreviewInset = 4;
    static constexpr int kPreviewMs = 120;

    struct DropTarget {
        std::optional<TalvoCore::Support::Uuid> pane; ///< none: an outer edge of the whole area
        TalvoCore::Workspace::DropEdge edge = TalvoCore::Workspace::DropEdge::Center;
        bool operator==(const DropTarget&) const = default;
    };
    /// The shown panes with their rectangles in the area.
    using PaneRects = std::vector<std::pair<TalvoCore::Support::Uuid, QRectF>>;

    /// The target under `point` (area coordinates, y downward) for dragging
    /// `source`, given the shown panes' rectangles in the area.
    static std::optional<DropTarget> dropTarget(const QPointF& point, const QSizeF& area, const PaneRects& panes,
                                                const TalvoCore::Support::Uuid& source);

    /// Drags over `area` (the points are in its coordinates; the preview is
    /// its child) in `store`'s active layout, the preview in `themes`' accent.
    PaneDrag(QWidget& area, StoreAdapter& store, ThemeManager& themes);
    /// Gives the cursor back when a drag is under way.
    ~PaneDrag();
    PaneDrag(const PaneDrag&) = delete;
    PaneDrag& operator=(const PaneDrag&) = delete;

    /// The left button went down at `point`, on the header of `header`'s pane
    /// or on none: ends any drag, and makes this press a drag's candidate.
    void press(const std::optional<TalvoCore::Support::Uuid>& header, const QPointF& point);
    /// The pointer moved to `point` with the button held, over `panes`.
    void move(const QPointF& point, const PaneRects& panes);
    /// Ends the drag; with `apply`, a drag under way moves its pane to the target.
    void end(bool apply);

    bool hasDrag() const { return m_drag.has_value(); }
    bool isActive() const { return m_drag && m_drag->active; }
    std::optional<DropTarget> target() const { return m_drag ? m_drag->target : std::nullopt; }
    /// The preview while it is shown, else nullptr.
    QWidget* visiblePreview() const;
    /// The preview's rectangle it moves to.
    QRect previewTarget() const { return m_previewRect; }

private:
    struct Drag {
        TalvoCore::Support::Uuid source;
        QPointF start;
        bool active = false;
        std::optional<DropTarget> target;
    };
    void showPreview();

    QWidget& m_area;
    StoreAdapter& m_store;
    ThemeManager& m_themes;
    std::optional<Drag> m_drag;
    QPointer<QWidget> m_preview;
    QPropertyAnimation* m_previewMove = nullptr;
    QRect m_previewRect;
};
