/*
 * Carries one header drag from press to drop, with m_drag as the state that the methods share.
 * press() records a candidate, move() turns it into an active drag once the pointer has gone far
 * enough and then works out the target again at each call, and end() clears it and may hand the
 * move to the store. Until then the store's layout is untouched: showPreview() tries the move on a
 * layout value and frames the place the pane would get. The override cursor is set and restored
 * once per active drag.
 */
#include "TalvoViews/Panes/PaneDrag.h"

#include "TalvoServices/StoreAdapter.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPropertyAnimation>
#include <QWidget>

#include <algorithm>
#include <cmath>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::DropEdge;
using TalvoCore::Workspace::LayoutNode;
using TalvoCore::Workspace::UnitRect;

namespace {

// Where a dragged pane would land: an accent frame that never takes the mouse.
class DropPreviewView : public QWidget {
public:
    DropPreviewView(const QColor& accent, QWidget* parent)
        : QWidget(parent)
        , m_accent(accent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_accent;
        fill.setAlphaF(0.16);
        painter.setBrush(fill);
        painter.setPen(QPen(m_accent, 2));
        // The 2 pixel pen is centred on its path, so the inset of 1 keeps the whole stroke inside
        // the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }

private:
    QColor m_accent;
};

} // namespace

PaneDrag::PaneDrag(QWidget& area, StoreAdapter& store, ThemeManager& themes)
    : m_area(area)
    , m_store(store)
    , m_themes(themes)
{
}

PaneDrag::~PaneDrag()
{
    // Override cursors are a stack for the whole application, so a drag that never reached end()
    // must take its own off here, or the closed hand would stay.
    if (isActive())
        QGuiApplication::restoreOverrideCursor();
}

void PaneDrag::press(const std::optional<Uuid>& header, const QPointF& point)
{
    if (m_drag)
        end(false);
    const auto& store = m_store.store();
    if (!header || store.zoomedSessionID())
        return;
    const auto layout = store.activeLayout();
    if (!layout || layout->paneIDs().size() < 2)
        return;
    m_drag = Drag{*header, point, false, std::nullopt};
}

void PaneDrag::move(const QPointF& point, const PaneRects& panes)
{
    if (!m_drag)
        return;
    // A distance of exactly 6 is still a click: a move by (3, 5), about 5.8, does nothing, while
    // (4, 5), about 6.4, starts the drag. Once active, it stays so even when the pointer returns
    // to its start.
    if (!m_drag->active) {
        if (std::hypot(point.x() - m_drag->start.x(), point.y() - m_drag->start.y()) <= kDragThreshold)
            return;
        m_drag->active = true;
        QGuiApplication::setOverrideCursor(Qt::ClosedHandCursor);
    }
    m_drag->target = dropTarget(point, m_area.size(), panes, m_drag->source);
    showPreview();
}

std::optional<PaneDrag::DropTarget> PaneDrag::dropTarget(const QPointF& point, const QSizeF& area, const PaneRects& panes,
                                                         const Uuid& source)
{
    if (point.x() < 0 || point.y() < 0 || point.x() > area.width() || point.y() > area.height())
        return std::nullopt;
    // The outer bands are tested before the panes, so they win over whatever pane lies beneath,
    // the source included. Left and right come first and take the corners: (10, 10) gives Left,
    // not Top.
    if (point.x() < kOuterBand)
        return DropTarget{std::nullopt, DropEdge::Left};
    if (point.x() > area.width() - kOuterBand)
        return DropTarget{std::nullopt, DropEdge::Right};
    if (point.y() < kOuterBand)
        return DropTarget{std::nullopt, DropEdge::Top};
    if (point.y() > area.height() - kOuterBand)
        return DropTarget{std::nullopt, DropEdge::Bottom};
    const auto under = std::find_if(panes.begin(), panes.end(), [&](const auto& entry) {
        const QRectF& r = entry.second;
        return point.x() >= r.left() && point.x() <= r.right() && point.y() >= r.top() && point.y() <= r.bottom();
    });
    if (under == panes.end() || under->first == source)
        return std::nullopt;
    const QRectF& r = under->second;
    const double fx = (point.x() - r.left()) / r.width();
    const double fy = (point.y() - r.top()) / r.height();
    // Distances are fractions of the pane's own size, and a tie keeps the earlier candidate. In a
    // pane of 400 by 200, a point 100 across and 40 down gives 0.25 and 0.2, hence Top; at 160
    // across and 80 down both are 0.4, not under 0.3, hence Center.
    const std::pair<double, DropEdge> candidates[] = {
        {fx, DropEdge::Left}, {1 - fx, DropEdge::Right}, {fy, DropEdge::Top}, {1 - fy, DropEdge::Bottom}};
    auto best = candidates[0];
    for (const auto& candidate : candidates)
        if (candidate.first < best.first)
            best = candidate;
    return DropTarget{under->first, best.first < kEdgeThreshold ? best.second : DropEdge::Center};
}

QWidget* PaneDrag::visiblePreview() const
{
    return m_preview && !m_preview->isHidden() ? m_preview.data() : nullptr;
}

void PaneDrag::showPreview()
{
    auto hide = [this] {
        if (m_preview)
            m_preview->hide();
    };
    const auto layout = m_store.store().activeLayout();
    if (!layout || !m_drag || !m_drag->target) {
        hide();
        return;
    }
    const DropTarget& target = *m_drag->target;
    const LayoutNode moved = target.pane ? layout->moving(m_drag->source, *target.pane, target.edge)
                                         : layout->movingToOuter(m_drag->source, target.edge);
    // A move that changes nothing shows no frame, though the target stays set for end().
    if (moved == *layout) {
        hide();
        return;
    }
    const auto frames = moved.frames(UnitRect::unit());
    const auto frame = frames.find(m_drag->source);
    if (frame == frames.end()) {
        hide();
        return;
    }
    // The frame is in fractions of the area: x 0.5, y 0, w 0.5, h 1 in 1000 by 600 gives 500, 0,
    // 500 by 600, and 504, 4, 492 by 592 after the inset.
    const UnitRect& u = frame->second;
    const int width = m_area.width();
    const int height = m_area.height();
    const QRect rect = QRectF(u.x * width, u.y * height, u.w * width, u.h * height)
                           .toRect()
                           .adjusted(kPreviewInset, kPreviewInset, -kPreviewInset, -kPreviewInset);
    m_previewRect = rect;
    if (!m_preview) {
        m_preview = new DropPreviewView(ThemePalette::color(m_themes.current().ui.accent), &m_area);
        m_preview->setGeometry(rect);
        m_previewMove = new QPropertyAnimation(m_preview, "geometry", m_preview);
        m_previewMove->setDuration(kPreviewMs);
    }
    m_preview->raise();
    // A new or hidden frame appears in place, as gliding from an old position would mislead; a
    // visible one glides from wherever it is, even halfway through an earlier glide.
    if (m_preview->isHidden()) {
        m_previewMove->stop();
        m_preview->setGeometry(rect);
        m_preview->show();
        return;
    }
    m_previewMove->stop();
    m_previewMove->setStartValue(m_preview->geometry());
    m_previewMove->setEndValue(rect);
    m_previewMove->start();
}

void PaneDrag::end(bool apply)
{
    if (!m_drag)
        return;
    // The drag is copied and cleared before the store is called, so a call back into end() during
    // movePane() finds nothing to do.
    const Drag drag = *m_drag;
    m_drag.reset();
    // The preview's colour is fixed for one drag: made anew for the next.
    delete m_preview.data();
    // The animation is the preview's child and was deleted with it; this plain pointer does not
    // clear itself.
    m_previewMove = nullptr;
    if (!drag.active)
        return;
    QGuiApplication::restoreOverrideCursor();
    if (apply && drag.target)
        m_store.store().movePane(drag.source, drag.target->pane, drag.target->edge);
}
