/*
 * Strokes a rounded outline and restores the painter's state afterwards.
 */
#include "TalvoWidgets/FocusRing.h"

#include <QPainter>
#include <QPen>

void paintFocusRing(QPainter& painter, const QRectF& area, qreal radius, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, 2));
    // Half of the 2 px pen falls outside its path; the 1 px inset keeps it within the area.
    painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}
