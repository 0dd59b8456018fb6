/*
 * Paints a turning arc whose angle comes from elapsed time, not from counted ticks, so a late tick
 * costs smoothness but not speed. One application-wide timer asks the visible spinners to repaint,
 * and the shared clock decides what they then draw.
 */
#include "TalvoViews/Extensions/BusySpinner.h"

#include "TalvoViews/Extensions/ExtensionsStyle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>

namespace {

QTimer* sharedTimer()
{
    static QTimer* timer = [] {
        auto* t = new QTimer(QCoreApplication::instance());
        t->setInterval(80);
        t->start();
        return t;
    }();
    return timer;
}

qint64 phase()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

} // namespace

BusySpinner::BusySpinner(QWidget* parent, int size)
    : QWidget(parent)
{
    setFixedSize(size, size);
    connect(sharedTimer(), &QTimer::timeout, this, [this] {
        if (isVisible())
            update();
    });
}

QTimer* BusySpinner::ticker() { return sharedTimer(); }

void BusySpinner::paintArc(QPainter& painter, const QRectF& rect, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, qMax(1.5, rect.width() / 8));
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // drawArc() takes sixteenths of a degree, counter-clockwise when positive, so the negative
    // start turns the arc clockwise, once a second: at phase 250 it is -90 degrees, passed as
    // -1440.
    const int start = int(-(phase() % 1000) * 360 / 1000) * 16;
    painter.drawArc(rect.adjusted(2, 2, -2, -2), start, 270 * 16);
    painter.restore();
}

void BusySpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintArc(painter, rect(), ExtensionsStyle::secondary(palette()));
}
