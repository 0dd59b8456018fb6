/*
 * Lays widgets out in a row or column, with a draggable handle before each child but the first,
 * and keeps their sizes itself. When more than kBand children are expected, children and handles
 * sit in band widgets between them and the view; sizes and starts are still reckoned in the view's
 * coordinates, and place() converts them. Adding a child posts one layout, while setSizes() and a
 * resize lay out at once. A child that leaves only sets a flag; prune() later drops its entry and
 * deals the handles out again, so an index is good only after pruning.
 */
#include "TalvoViews/Panes/ThemedSplitView.h"

#include "TalvoWidgets/AccessibleFactory.h"

#include <QAccessibleWidget>
#include <QChildEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdint>

namespace {

void registerAccessibility()
{
    // The roles Qt gives QSplitter and its handles.
    static const bool registered = (AccessibleFactory::add("ThemedSplitView", [](QObject* object) -> QAccessibleInterface* {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Splitter);
    }), AccessibleFactory::add("ThemedSplitHandle", [](QObject* object) -> QAccessibleInterface* {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Grip);
    }), true);
    Q_UNUSED(registered);
}

} // namespace

// A run of children of a large split: draws nothing, takes no input of its
// own, and tells the split when a child leaves it.
class ThemedSplitBand : public QWidget {
public:
    explicit ThemedSplitBand(ThemedSplitView* view)
        : QWidget(view)
        , m_view(view)
    {
    }

protected:
    void childEvent(QChildEvent* event) override
    {
        if (event->removed())
            m_view->noteRemoval();
        QWidget::childEvent(event);
    }

private:
    ThemedSplitView* m_view;
};

ThemedSplitHandle::ThemedSplitHandle(Qt::Orientation orientation, ThemedSplitView* view, QWidget* holder)
    : QWidget(holder)
    , m_view(view)
    , m_orientation(orientation)
{
    setCursor(orientation == Qt::Horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
}

int ThemedSplitHandle::along(const QPoint& point) const
{
    return m_orientation == Qt::Horizontal ? point.x() : point.y();
}

void ThemedSplitHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_view->backgroundColor());
    if (m_orientation == Qt::Horizontal)
        painter.fillRect(QRect(width() / 2, 0, 1, height()), m_view->lineColor());
    else
        painter.fillRect(QRect(0, height() / 2, width(), 1), m_view->lineColor());
}

void ThemedSplitHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_grab = along(event->position().toPoint());
}

// The handle looks up its own index on each move, because prune() may have given it to another
// child. Taking off m_grab, the offset of the press within the handle, keeps the divider from
// jumping: pressed 3 pixels in, with the pointer now at 203 in the view, it asks for 200.
void ThemedSplitHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (m_grab < 0)
        return;
    for (int i = 1; i < m_view->count(); ++i)
        if (m_view->handle(i) == this) {
            m_view->moveDivider(i, along(mapTo(m_view, event->position().toPoint())) - m_grab);
            return;
        }
}

void ThemedSplitHandle::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_grab = -1;
}

ThemedSplitView::ThemedSplitView(Qt::Orientation orientation, QWidget* parent, int expected)
    : QWidget(parent)
    , m_orientation(orientation)
    , m_line(Qt::gray)
    , m_background(Qt::black)
    , m_banded(expected > kBand)
{
    registerAccessibility();
    if (expected > 0)
        m_children.reserve(static_cast<std::size_t>(expected));
}

// In a banded view the child's parent is the band, so the view is looked for one level further up
// as well.
ThemedSplitView* ThemedSplitView::of(const QWidget* child)
{
    QWidget* holder = child ? child->parentWidget() : nullptr;
    if (auto* view = qobject_cast<ThemedSplitView*>(holder))
        return view;
    return holder ? qobject_cast<ThemedSplitView*>(holder->parentWidget()) : nullptr;
}

// Bands fill in order of adding: the first kBand children share one, and the next opens another.
// m_inLastBand does not fall when a child leaves, so a band is not refilled, and children of one
// band stay neighbours in m_children.
QWidget* ThemedSplitView::nextHolder()
{
    if (!m_banded)
        return this;
    if (m_bands.empty() || m_inLastBand >= kBand) {
        auto* band = new ThemedSplitBand(this);
        band->show();
        m_bands.push_back(band);
        m_inLastBand = 0;
    }
    ++m_inLastBand;
    return m_bands.back();
}

QPoint ThemedSplitView::holderOrigin(const QWidget* holder) const
{
    return holder == this || !holder ? QPoint(0, 0) : holder->pos();
}

// Nothing but a flag is set, since the removal event may come while the child is being destroyed.
// Removals the view makes itself under m_ownRemoval are not flagged.
void ThemedSplitView::noteRemoval()
{
    if (!m_ownRemoval)
        m_mayHaveLeft = true;
}

ThemedSplitView::~ThemedSplitView()
{
    // Qt deletes the children after this destructor; nothing is laid out
    // then. The bands go first, while they can still tell this view.
    m_ownRemoval = true;
    for (QWidget* band : m_bands)
        delete band;
}

void ThemedSplitView::addWidget(QWidget* child)
{
    if (!child)
        return;
    QWidget* holder = nextHolder();
    if (child->parentWidget() != holder)
        child->setParent(holder);
    // Size -1 means not known yet, and a single unknown size makes the next layout share the space
    // evenly among all children. A caller who wants other proportions calls setSizes() after
    // adding.
    Child entry{child, nullptr, holder, -1};
    if (!m_children.empty()) {
        entry.handle = new ThemedSplitHandle(m_orientation, this, holder);
        entry.handle->show();
    }
    m_children.push_back(entry);
    child->show();
    postLayout();
}

// The new child takes over the slot's size, handle and holder, so no layout is needed; the old
// widget is deleted. A null child, an index out of range or the widget already there changes
// nothing.
void ThemedSplitView::replaceWidget(int index, QWidget* child)
{
    prune();
    if (!child || index < 0 || index >= count())
        return;
    Child& entry = m_children[static_cast<std::size_t>(index)];
    QWidget* old = entry.widget;
    if (old == child)
        return;
    if (child->parentWidget() != entry.holder)
        child->setParent(entry.holder);
    if (old)
        child->setGeometry(old->geometry());
    // Set before the old widget is deleted, so that the entry names a living child throughout.
    entry.widget = child;
    child->show();
    m_ownRemoval = true;
    delete old;
    m_ownRemoval = false;
}

int ThemedSplitView::count() const
{
    prune();
    return static_cast<int>(m_children.size());
}

QWidget* ThemedSplitView::widget(int index) const
{
    prune();
    if (index < 0 || index >= static_cast<int>(m_children.size()))
        return nullptr;
    return m_children[static_cast<std::size_t>(index)].widget;
}

// The handle in front of the child, hence null for index 0.
QWidget* ThemedSplitView::handle(int index) const
{
    prune();
    if (index < 0 || index >= static_cast<int>(m_children.size()))
        return nullptr;
    return m_children[static_cast<std::size_t>(index)].handle;
}

QRect ThemedSplitView::childRect(int index) const
{
    QWidget* child = widget(index);
    if (!child)
        return {};
    return child->geometry().translated(holderOrigin(m_children[static_cast<std::size_t>(index)].holder));
}

QList<int> ThemedSplitView::sizes() const
{
    prune();
    QList<int> result;
    result.reserve(static_cast<qsizetype>(m_children.size()));
    for (const Child& child : m_children)
        result << std::max(0, child.size);
    return result;
}

// The numbers act as weights, which layoutChildren() scales to the space there is. Surplus ones
// are ignored, and a list too short leaves sizes unknown: {300} for two children gives two equal
// halves.
void ThemedSplitView::setSizes(const QList<int>& sizes)
{
    prune();
    for (std::size_t i = 0; i < m_children.size(); ++i)
        m_children[i].size = i < static_cast<std::size_t>(sizes.size()) ? std::max(0, sizes[static_cast<qsizetype>(i)]) : -1;
    layoutChildren();
}

void ThemedSplitView::setColors(const QColor& line, const QColor& background)
{
    m_line = line;
    m_background = background;
    for (const Child& child : m_children)
        if (child.handle)
            child.handle->update();
}

int ThemedSplitView::extent() const
{
    return m_orientation == Qt::Horizontal ? width() : height();
}

int ThemedSplitView::minimumExtent(const QWidget* child) const
{
    const QSize hint = child->minimumSizeHint();
    const QSize least = child->minimumSize();
    return m_orientation == Qt::Horizontal ? std::max(hint.width(), least.width()) : std::max(hint.height(), least.height());
}

// Position is where the handle should begin, in the view's coordinates. With sizes 300 and 200,
// minimums 80 and 120 and a start of 0, the first child may range from 80 to 380, so position 450
// gives 380 and 120.
void ThemedSplitView::moveDivider(int index, int position)
{
    prune();
    if (index < 1 || index >= static_cast<int>(m_children.size()))
        return;
    // These references hold only because prune() has just run: childRect() prunes too, and
    // dropping an entry there would replace the vector.
    Child& before = m_children[static_cast<std::size_t>(index - 1)];
    Child& after = m_children[static_cast<std::size_t>(index)];
    if (!before.widget || !after.widget || before.size < 0 || after.size < 0)
        return;
    // Only the two neighbours share what they had; each keeps its minimum.
    const QRect first = childRect(index - 1);
    const int start = m_orientation == Qt::Horizontal ? first.x() : first.y();
    const int shared = before.size + after.size;
    const int least = std::min(minimumExtent(before.widget), shared);
    // When both minimums do not fit, the first child's wins: 100 shared with minimums 80 and 60
    // gives 80 and 20. The outer max also keeps the upper bound from falling below the lower,
    // which std::clamp requires.
    const int most = std::max(least, shared - std::min(minimumExtent(after.widget), shared));
    const int size = std::clamp(position - start, least, most);
    if (size == before.size)
        return;
    before.size = size;
    after.size = shared - size;
    if (before.holder != after.holder) {
        layoutChildren(); // the bands' spans move too
        return;
    }
    place(static_cast<std::size_t>(index - 1), start);
    place(static_cast<std::size_t>(index), start + size + kHandleWidth);
}

void ThemedSplitView::prune() const
{
    if (!m_mayHaveLeft)
        return;
    m_mayHaveLeft = false;
    const auto gone = [](const Child& child) { return !child.widget || child.widget->parentWidget() != child.holder; };
    // The removed child may have been a handle or a band, with every entry still in place.
    if (std::none_of(m_children.begin(), m_children.end(), gone))
        return;
    std::vector<Child> kept;
    kept.reserve(m_children.size());
    std::vector<QWidget*> handles;
    for (Child& child : m_children) {
        if (child.handle)
            handles.push_back(child.handle);
        if (!gone(child)) {
            child.handle = nullptr;
            kept.push_back(child);
        }
    }
    // The handles are given again in order: one fewer than the children,
    // each in its child's band.
    for (std::size_t i = 1; i < kept.size(); ++i) {
        // Handles are taken from the back, so they can change places: if the second of four
        // children leaves, the third gets the last handle and the fourth the one before it.
        kept[i].handle = handles.back();
        handles.pop_back();
        if (kept[i].handle->parentWidget() != kept[i].holder) {
            kept[i].handle->setParent(kept[i].holder);
            kept[i].handle->show();
        }
    }
    m_ownRemoval = true;
    for (QWidget* spare : handles) {
        spare->hide();
        spare->deleteLater();
    }
    m_ownRemoval = false;
    m_children = std::move(kept);
    const_cast<ThemedSplitView*>(this)->postLayout();
}

void ThemedSplitView::postLayout()
{
    if (m_layoutPosted)
        return;
    m_layoutPosted = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

bool ThemedSplitView::event(QEvent* event)
{
    // A child's size hints asking for a layout change nothing here: the
    // sizes are the view's own.
    if (event->type() == QEvent::LayoutRequest) {
        // The flag is cleared before the layout runs, so that a postLayout() from the prune()
        // inside it can post again.
        if (std::exchange(m_layoutPosted, false))
            layoutChildren();
        return true;
    }
    return QWidget::event(event);
}

void ThemedSplitView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void ThemedSplitView::childEvent(QChildEvent* event)
{
    if (event->removed())
        noteRemoval();
    QWidget::childEvent(event);
}

// Gives each child its share of the space left by the handles. Minimum sizes do not enter into the
// shares; moveDivider() is where they count.
void ThemedSplitView::layoutChildren()
{
    prune();
    const std::size_t n = m_children.size();
    if (n == 0)
        return;
    const std::int64_t available = std::max<std::int64_t>(0, extent() - static_cast<std::int64_t>(n - 1) * kHandleWidth);
    std::int64_t total = 0;
    bool known = true;
    for (const Child& child : m_children) {
        known = known && child.size >= 0;
        total += std::max(0, child.size);
    }
    // Shares by running sums, so that the rounding never adds up to more
    // or less than the space there is.
    std::int64_t sum = 0;
    std::int64_t previous = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Unknown sizes, or a total of 0 that could not be divided by, give every child the weight
        // 1.
        sum += known && total > 0 ? m_children[i].size : 1;
        // Known sizes 200 and 100 in 450 pixels end at 300 and 450, so they become 300 and 150.
        // Three equal shares of 100 end at 33, 66 and 100, giving 33, 33 and 34.
        const std::int64_t end = sum * available / (known && total > 0 ? total : static_cast<std::int64_t>(n));
        m_children[i].size = static_cast<int>(end - previous);
        previous = end;
    }
    // Each band spans its children (and the handles before them).
    const bool columns = m_orientation == Qt::Horizontal;
    int start = 0;
    for (std::size_t i = 0; i < n;) {
        QWidget* holder = m_children[i].holder;
        std::size_t end = i;
        int span = 0;
        for (; end < n && m_children[end].holder == holder; ++end)
            span += m_children[end].size + (m_children[end].handle ? kHandleWidth : 0);
        const int bandStart = start - (m_children[i].handle ? kHandleWidth : 0);
        // The band must be moved before its children are placed, because place() subtracts the
        // band's position. A later band begins at its first child's handle, not at the child.
        if (holder && holder != this)
            holder->setGeometry(columns ? QRect(bandStart, 0, span, height()) : QRect(0, bandStart, width(), span));
        for (; i < end; ++i) {
            place(i, start);
            start += m_children[i].size + kHandleWidth;
        }
    }
}

// Start is the child's own edge in the view, with the handle just before it. For a band at 150, a
// start of 200 becomes 50.
void ThemedSplitView::place(std::size_t index, int start)
{
    const Child& child = m_children[index];
    const bool columns = m_orientation == Qt::Horizontal;
    // In the holder's coordinates.
    const QPoint origin = holderOrigin(child.holder);
    start -= columns ? origin.x() : origin.y();
    if (child.handle)
        child.handle->setGeometry(columns ? QRect(start - kHandleWidth, 0, kHandleWidth, height())
                                          : QRect(0, start - kHandleWidth, width(), kHandleWidth));
    if (child.widget)
        child.widget->setGeometry(columns ? QRect(start, 0, child.size, height()) : QRect(0, start, width(), child.size));
}
