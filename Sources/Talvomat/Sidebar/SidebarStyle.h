#pragma once

// Small styling helpers the sidebar's views share. Theme colours come from
// ThemePalette::color.

#include <QColor>

class QLabel;
class QPainter;
class QRect;

/// Sets a label's text colour and its font's pixel size and weight.
void styleLabel(QLabel* label, const QColor& colour, int pixelSize, bool semibold = false, bool monospaced = false);

/// A rounded frame filled with `fill` and outlined 1 pixel wide with `line`.
void paintFrame(QPainter& painter, const QRect& area, qreal radius, const QColor& fill, const QColor& line);
