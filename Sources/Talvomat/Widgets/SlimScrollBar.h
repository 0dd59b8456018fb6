#pragma once

// A thin scroll bar for the sidebar's lists and the file preview: a plain
// handle and no groove, painted with opaque fills only. The style's scroll
// bar paints gradients, and Qt's raster engine hands a tall gradient to
// helper threads and waits for them: on a busy machine the window waits
// with it, once for every scroll step.

#include <QScrollBar>

#include <optional>

class SlimScrollBar : public QScrollBar {
    Q_OBJECT

public:
    explicit SlimScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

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
    static constexpr int kThickness = 10;
    static constexpr int kMinimumHandle = 24;

    int along(const QPoint& point) const;
    int length() const;
    int valueAt(int handleStart) const;

    std::optional<int> m_grab;
    bool m_hovered = false;
};
