#pragma once

// The keyboard-focus ring of the application's own painted widgets (session
// rows, theme cards, key caps, the sidebar's rows): two pixels of the
// palette's highlight just inside the widget's edge, as plain to see as the
// ring Fusion draws around a focused tab.

#include <QColor>

class QPainter;
class QRectF;

/// Strokes the ring inside `area`, rounded by `radius`.
void paintFocusRing(QPainter& painter, const QRectF& area, qreal radius, const QColor& color);
