#pragma once

// Font sizes are pixel sizes everywhere in the application (sizes given in
// points are logical pixels); this is the one way a view gets such a font.

#include <QFont>

/// `base` at `pixelSize` (rounded: pixel sizes are whole) with `weight`.
QFont pixelFont(const QFont& base, qreal pixelSize, QFont::Weight weight = QFont::Normal);
