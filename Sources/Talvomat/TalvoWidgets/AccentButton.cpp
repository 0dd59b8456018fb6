/*
 * Paints a button wholly by hand from the palette, without the base class's painting. The
 * constructor sets up hover and cursor, sizeHint() reserves room for the label, and paintEvent()
 * picks a fill and an ink from the button's state.
 */
#include "TalvoWidgets/AccentButton.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

AccentButton::AccentButton(const QString& text, QWidget* parent)
    : ReachableButton(text, parent)
{
    setAutoDefault(false);
    setDefault(false);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint on enter and leave; without it the underMouse() shade in paintEvent() could
    // lag behind the pointer.
    setAttribute(Qt::WA_Hover);
}

QSize AccentButton::sizeHint() const
{
    const QSize base = ReachableButton::sizeHint();
    // A label 60 px wide in a font 16 px high asks for at least 88 by 28.
    return {std::max(base.width(), fontMetrics().horizontalAdvance(text()) + 28), std::max(base.height(), fontMetrics().height() + 12)};
}

void AccentButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    QColor fill = pal.color(QPalette::Active, QPalette::Highlight);
    QColor ink = pal.color(QPalette::Active, QPalette::HighlightedText);
    // Tested before isDown() and underMouse(), so an unavailable button shows neither press nor
    // hover.
    const bool off = !isEnabled() || !isAvailable();
    if (off) {
        fill = pal.color(QPalette::Active, QPalette::Button);
        ink = pal.color(QPalette::Disabled, QPalette::ButtonText);
    } else if (isDown()) {
        fill = fill.darker(115);
    } else if (underMouse()) {
        fill = fill.lighter(108);
    }
    p.fillPath(path, fill);
    if (off) {
        p.setPen(QPen(pal.color(QPalette::Mid), 1));
        p.drawPath(path);
    }
    if (hasFocus()) {
        p.setPen(QPen(ink, 1, Qt::DotLine));
        p.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 4, 4);
    }
    p.setPen(ink);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
}
