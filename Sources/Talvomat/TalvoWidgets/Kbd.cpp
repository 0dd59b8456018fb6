#include "TalvoWidgets/Kbd.h"

#include "TalvoServices/ThemePalette.h"

#include <QEvent>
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
    // The same text again (a pane's bar reads its number at every change of
    // its session) asks for no layout of the bar.
    if (text == m_text)
        return;
    m_size.reset();
    m_text = text;
    updateGeometry();
    update();
}

void Kbd::setPalette(const TalvoCore::Themes::UIPalette& ui)
{
    m_ui = ui;
    update();
}

QFont Kbd::capFont(const QFont& base)
{
    QFont result = base;
    result.setPixelSize(10);
    return result;
}

QSize Kbd::capSize(const QString& text, const QFont& base)
{
    const QFontMetrics metrics(capFont(base));
    return {metrics.horizontalAdvance(text) + kMinimumWidth, metrics.height() + 4};
}

void Kbd::paint(QPainter& painter, const QRect& area, const QString& text, const QFont& base,
                const TalvoCore::Themes::UIPalette& ui)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ThemePalette::color(ui.line), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.setFont(capFont(base));
    painter.setPen(ThemePalette::dimText(ui));
    painter.drawText(area.adjusted(4, 0, -4, 0), Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.restore();
}

QSize Kbd::sizeHint() const
{
    // A pane's bar asks for it several times a layout pass; measuring shapes the text.
    if (!m_size)
        m_size = capSize(m_text, font());
    return *m_size;
}

void Kbd::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        m_size.reset();
    QWidget::changeEvent(event);
}

void Kbd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect(), m_text, font(), m_ui);
}
