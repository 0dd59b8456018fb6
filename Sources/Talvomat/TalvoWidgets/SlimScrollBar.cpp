/*
 * Turns a scroll range into a handle rectangle, and mouse positions back into values. handleIn()
 * does the first for painting and hit tests alike; valueAt() inverts it for dragging. A press on
 * the handle stores in m_grab how far into the handle it landed, and moves subtract that offset
 * until the release clears it.
 */
#include "TalvoWidgets/SlimScrollBar.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

SlimScrollBar::SlimScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
    setAttribute(Qt::WA_Hover);
}

QSize SlimScrollBar::sizeHint() const
{
    return orientation() == Qt::Vertical ? QSize(kThickness, 64) : QSize(64, kThickness);
}

int SlimScrollBar::length() const { return orientation() == Qt::Vertical ? height() : width(); }

int SlimScrollBar::along(const QPoint& point) const { return orientation() == Qt::Vertical ? point.y() : point.x(); }

QRect SlimScrollBar::handleIn(const QRect& track, Qt::Orientation orientation, int minimum, int maximum, int pageStep,
                              int value)
{
    const bool vertical = orientation == Qt::Vertical;
    const int total = vertical ? track.height() : track.width();
    // In 64 bits, as the difference of two ints can overflow an int.
    const qint64 span = qint64(maximum) - minimum;
    if (span <= 0 || total <= 0)
        return {};
    // The page's share of the whole content, but at least kMinimumHandle unless the track itself
    // is shorter. Track 200, range 0 to 900, page 100: 200 * 100 / 1000 = 20, raised to 24.
    const int handle =
        std::clamp(static_cast<int>(qint64(total) * pageStep / (span + pageStep)), std::min(kMinimumHandle, total), total);
    // The start travels only over what the handle leaves free, so the maximum ends flush with the
    // track: value 450 gives 450 * (200 - 24) / 900 = 88.
    const int start = static_cast<int>((std::clamp<qint64>(value, minimum, maximum) - minimum) * (total - handle) / span);
    return vertical ? QRect(track.left(), track.top() + start, track.width(), handle)
                    : QRect(track.left() + start, track.top(), handle, track.height());
}

QRect SlimScrollBar::handleRect() const
{
    return handleIn(rect(), orientation(), minimum(), maximum(), pageStep(), value());
}

void SlimScrollBar::paintHandle(QPainter& painter, const QRect& handle, const QPalette& palette, bool active)
{
    if (handle.isEmpty())
        return;
    // Opaque colours on whole pixels take the raster engine's plain fill.
    const QColor text = palette.color(QPalette::WindowText);
    const QColor base = palette.color(QPalette::Window);
    const qreal weight = active ? 0.5 : 0.3;
    const QColor colour = QColor::fromRgbF(float(base.redF() + (text.redF() - base.redF()) * weight),
                                           float(base.greenF() + (text.greenF() - base.greenF()) * weight),
                                           float(base.blueF() + (text.blueF() - base.blueF()) * weight));
    painter.fillRect(handle.adjusted(2, 2, -2, -2), colour);
}

int SlimScrollBar::valueAt(int handleStart) const
{
    const int room = length() - (orientation() == Qt::Vertical ? handleRect().height() : handleRect().width());
    if (room <= 0)
        return minimum();
    // The same proportion backwards: with 176 pixels free, a start of 88 gives 88 * 900 / 176 =
    // 450. A pointer dragged past either end is clamped to that end's value.
    return minimum() + static_cast<int>(qint64(std::clamp(handleStart, 0, room)) * (qint64(maximum()) - minimum()) / room);
}

void SlimScrollBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintHandle(painter, handleRect(), palette(), m_grab || m_hovered);
}

void SlimScrollBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QRect handle = handleRect();
    const int at = along(event->position().toPoint());
    const int start = orientation() == Qt::Vertical ? handle.top() : handle.left();
    // QRect's bottom() and right() are the last pixel inside, so a press exactly at the end still
    // grabs the handle.
    const int end = orientation() == Qt::Vertical ? handle.bottom() : handle.right();
    if (at < start || at > end) {
        // A click beside the handle pages towards it, as the style's bar does.
        triggerAction(at < start ? SliderPageStepSub : SliderPageStepAdd);
        return;
    }
    m_grab = at - start;
    // While the slider counts as down, setSliderPosition() emits sliderMoved and honours the
    // tracking setting.
    setSliderDown(true);
    update();
}

void SlimScrollBar::mouseMoveEvent(QMouseEvent* event)
{
    // Tests for a grab, not its value: offset 0, the handle's first pixel, is a valid one.
    if (!m_grab)
        return;
    setSliderPosition(valueAt(along(event->position().toPoint()) - *m_grab));
}

void SlimScrollBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_grab)
        return;
    m_grab.reset();
    setSliderDown(false);
    update();
}

void SlimScrollBar::enterEvent(QEnterEvent* event)
{
    QScrollBar::enterEvent(event);
    m_hovered = true;
    update();
}

void SlimScrollBar::leaveEvent(QEvent* event)
{
    QScrollBar::leaveEvent(event);
    m_hovered = false;
    update();
}
