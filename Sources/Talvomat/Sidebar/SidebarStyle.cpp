/*
 * Applies colours and fonts to labels, derives fonts from a base one, and draws rounded frames,
 * all from values the caller passes in.
 */
#include "Sidebar/SidebarStyle.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

void styleLabel(QLabel* label, const QColor& colour, int pixelSize, bool semibold, bool monospaced)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    label->setFont(font);
}

QFont sidebarFont(QFont base, int pixelSize, bool bold, bool struckOut)
{
    base.setPixelSize(pixelSize);
    // The flags only add: a base that is already bold or struck out stays so when they are false.
    if (bold)
        base.setBold(true);
    if (struckOut)
        base.setStrikeOut(true);
    return base;
}

void paintFrame(QPainter& painter, const QRect& area, qreal radius, const QColor& fill, const QColor& line)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    // The half-pixel inset keeps the outline inside the area: a width of 10 from x = 0 gives a
    // path from 0.5 to 9.5, and the 1-pixel pen then covers 0 to 10.
    frame.addRoundedRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(frame, fill);
    painter.setPen(QPen(line, 1));
    painter.drawPath(frame);
}
