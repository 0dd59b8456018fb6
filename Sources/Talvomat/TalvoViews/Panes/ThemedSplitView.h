#pragma once

// The split view of the pane area: children side by side (Qt::Horizontal) or
// stacked (Qt::Vertical), each divider a handle a few pixels wide (easy to
// grab) in the pane background with a 1-pixel line in the theme's line
// colour down its middle. Dragging a handle moves the divider between its
// two neighbours only, each kept at its minimum size.
//
// Written for splits of thousands of children, which QSplitter lays out in
// time growing with the square of their number (every child added measures
// every other one's size hints): adding a child only appends it, and the
// children are laid out once, in one pass, when the view is resized or given
// sizes. A child that leaves the view (given another parent, deleted) is
// dropped at the next layout.
//
// A split made for many children holds them in bands of kBand, plain
// widgets each spanning its children: Qt looks for the widget under the
// pointer whenever a widget is shown (the synthetic enter and leave events)
// by walking each level's children one by one, and thousands of siblings
// made that walk the largest cost of showing each pane.

#include <QList>
#include <QPointer>
#include <QWidget>

#include <vector>

class ThemedSplitView;

/// A divider of a ThemedSplitView; dragging it moves the divider.
class ThemedSplitHandle : public QWidget {
    Q_OBJECT
public:
    /// `holder`: its parent, the view or one of its bands.
    ThemedSplitHandle(Qt::Orientation orientation, ThemedSplitView* view, QWidget* holder);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int along(const QPoint& point) const;

    ThemedSplitView* m_view;
    Qt::Orientation m_orientation;
    int m_grab = -1; ///< where in the handle the drag took it, or -1
};

class ThemedSplitView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHandleWidth = 5;
    /// Children a band holds, in a split made for more than that.
    static constexpr int kBand = 64;

    /// `expected`: how many children it will hold, if known.
    explicit ThemedSplitView(Qt::Orientation orientation, QWidget* parent = nullptr, int expected = 0);
    ~ThemedSplitView() override;

    Qt::Orientation orientation() const { return m_orientation; }
    int handleWidth() const { return kHandleWidth; }

    /// Appends `child` (made a child of this view and shown) after the others.
    void addWidget(QWidget* child);
    /// Puts `child` in place of the child at `index`, with its place and
    /// size; the one it replaces is deleted.
    void replaceWidget(int index, QWidget* child);
    int count() const;
    QWidget* widget(int index) const;
    /// The handle before child `index` (as QSplitter counts: handle 0, before
    /// the first child, is never shown); nullptr outside.
    QWidget* handle(int index) const;

    /// The child's rectangle in this view's coordinates (its geometry is
    /// its band's when the view holds bands).
    QRect childRect(int index) const;
    /// The split view `child` was added to, if any.
    static ThemedSplitView* of(const QWidget* child);

    /// Each child's extent along the axis, in order.
    QList<int> sizes() const;
    /// Gives the children these extents and lays them out at once; space the
    /// list does not fill, or lacks, is shared by the children in proportion
    /// to their sizes.
    void setSizes(const QList<int>& sizes);

    void setColors(const QColor& line, const QColor& background);
    const QColor& lineColor() const { return m_line; }
    const QColor& backgroundColor() const { return m_background; }

    /// Moves divider `index` (handle(index)) to `position` along the axis, in
    /// this view's coordinates, as a drag of its handle does.
    void moveDivider(int index, int position);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    struct Child {
        QPointer<QWidget> widget;
        QWidget* handle = nullptr; ///< nullptr for the first child
        QWidget* holder = nullptr; ///< this view or the child's band
        int size = -1;             ///< -1 until given or laid out
    };
    friend class ThemedSplitBand;

    int extent() const;
    /// Drops children that left the view.
    void prune() const;
    /// Fits the sizes to the extent and places every child and handle.
    void layoutChildren();
    void place(std::size_t index, int start);
    void postLayout();
    /// Where the next child goes: this view, or a band with room.
    QWidget* nextHolder();
    /// Where the holder's origin lies in this view.
    QPoint holderOrigin(const QWidget* holder) const;
    void noteRemoval();
    int minimumExtent(const QWidget* child) const;

    Qt::Orientation m_orientation;
    QColor m_line;
    QColor m_background;
    mutable std::vector<Child> m_children;
    mutable bool m_mayHaveLeft = false;
    mutable bool m_ownRemoval = false; // children this view removes itself are not "left"
    bool m_layoutPosted = false;
    bool m_banded = false;
    std::vector<QWidget*> m_bands;
    int m_inLastBand = 0;
};
