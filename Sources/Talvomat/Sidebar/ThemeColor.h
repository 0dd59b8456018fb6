#pragma once

// A theme's colour text as a QColor: magenta when it does not parse, so a
// broken theme shows where it is broken.

#include <QColor>

#include <string_view>

QColor themeColor(std::string_view text);

class QLabel;

/// Sets a label's text colour and its font's pixel size and weight.
void styleLabel(QLabel* label, const QColor& colour, int pixelSize, bool semibold = false, bool monospaced = false);

class QPainter;
class QRect;

/// A rounded frame filled with `fill` and outlined 1 pixel wide with `line`.
void paintFrame(QPainter& painter, const QRect& area, qreal radius, const QColor& fill, const QColor& line);
