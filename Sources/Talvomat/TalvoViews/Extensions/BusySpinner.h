#pragma once

// A small turning arc that says "working". All spinners share one timer, and
// a hidden one costs nothing; the plugin list paints its rows' spinners with
// paintArc() from the same phase.

#include <QWidget>

class QTimer;

class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(QWidget* parent = nullptr, int size = 14);

    /// The arc into `rect` at the shared phase, in `color`.
    static void paintArc(QPainter& painter, const QRectF& rect, const QColor& color);
    /// The shared animation step (about 12 a second); connect to repaint.
    static QTimer* ticker();

protected:
    void paintEvent(QPaintEvent* event) override;
};
