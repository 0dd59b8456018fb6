#pragma once

// A thin scroll bar for the sidebar's lists and the file preview: a plain
// handle and no groove, painted with opaque fills only. The style's scroll
// bar paints gradients, and Qt's raster engine hands a tall gradient to
// helper threads and waits for them: on a busy machine the window waits
// with it, once for every scroll step.
//
// The application's style draws every other scroll bar with the same
// handleIn() and paintHandle(), so all windows have this one bar.

#include <QScrollBar>

#include <optional>

class QPainter;

class SlimScrollBar : public QScrollBar {
    Q_OBJECT

public:
    static constexpr int kThickness = 10;
    static constexpr int kMinimumHandle = 24;

    explicit SlimScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    /// The handle's place in `track` for a bar with that range, page and value;
    /// empty when there is nothing to scroll.
    static QRect handleIn(const QRect& track, Qt::Orientation orientation, int minimum, int maximum, int pageStep,
                          int value);
    /// The handle as an opaque fill between the text and the background,
    /// stronger while `active` (hovered or dragged).
    static void paintHandle(QPainter& painter, const QRect& handle, const QPalette& palette, bool active);

    QSize sizeHint() const override;
    /// The handle's place along the bar, in the bar's coordinates.
    QRect handleRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int along(const QPoint& point) const;
    int length() const;
    int valueAt(int handleStart) const;

    std::optional<int> m_grab;
    bool m_hovered = false;
};
