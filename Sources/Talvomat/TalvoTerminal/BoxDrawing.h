#pragma once

// Box drawing (U+2500–U+257F) and block elements (U+2580–U+259F) drawn as
// shapes sized to the cell instead of font glyphs. Fonts draw these with
// their own metrics, which seldom match the terminal's cell: lines leave
// gaps between rows and tees miss their lines. Shapes snapped to whole
// pixels, reaching each cell's edges, join in every font and size.

#include <QColor>
#include <QRect>

class QPainter;

namespace BoxDrawing {

/// The character is drawn by draw() rather than by the font.
inline bool handles(char32_t codePoint)
{
    return codePoint >= 0x2500 && codePoint <= 0x259F;
}

/// Draws the character into `cell` (whole pixels; a wide cell may be given)
/// with `color`. `lineWidth` is the light line's thickness in pixels.
void draw(QPainter& painter, const QRect& cell, char32_t codePoint, const QColor& color, int lineWidth);

/// The light line's thickness for a cell of this size.
int lineWidthFor(int cellWidth, int cellHeight);

} // namespace BoxDrawing
