/*
 * Copies the base font, then replaces size and weight; 12.5 becomes 13.
 */
#include "TalvoWidgets/PixelFont.h"

#include <QtMath>

QFont pixelFont(const QFont& base, qreal pixelSize, QFont::Weight weight)
{
    QFont font = base;
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(weight);
    return font;
}
