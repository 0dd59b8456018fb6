/*
 * Draws a short text inside a rounded outline. Measuring and painting share capFont, so the hint
 * fits what is drawn; a new text asks for layout and repaint, a new palette for repaint alone.
 */
#include "Widgets/Kbd.h"

#include "App/ThemePalette.h"

#include <QFontMetrics>
#include <QPainter>

Kbd::Kbd(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Kbd::setText(const QString& text)
{
    m_text = text;
    updateGeometry();
    update();
}

void Kbd::setPalette(const TalvoCore::Themes::UIPalette& ui)
{
    m_ui = ui;
    update();
}

QFont Kbd::capFont() const
{
    QFont result = font();
    result.setPixelSize(10);
    return result;
}

QSize Kbd::sizeHint() const
{
    const QFontMetrics metrics(capFont());
    // Padding of 8 plus 2 for the border: a text 20 px wide gives 30.
    return {metrics.horizontalAdvance(m_text) + 8 + 2, metrics.height() + 4};
}

void Kbd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ThemePalette::color(m_ui.line), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the 1 px pen on whole pixels, keeping the straight edges sharp.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.setFont(capFont());
    painter.setPen(ThemePalette::color(m_ui.dim));
    painter.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignCenter | Qt::TextSingleLine, m_text);
}
