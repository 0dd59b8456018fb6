/*
 * A small button that shows only a symbol and paints itself entirely. The setters and the enter
 * and leave handlers store state and ask for a repaint; paintEvent then picks the colours from
 * that state.
 */
#include "TalvoWidgets/HeaderButton.h"

#include "TalvoServices/ThemePalette.h"
#include "TalvoWidgets/AccessibleNames.h"
#include "TalvoWidgets/SymbolIcon.h"

#include <QPainter>

HeaderButton::HeaderButton(const QString& symbol, const QString& help, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    setFixedSize(22, 22);
    setToolTip(help);
    // Only a symbol: a screen reader says the tool tip's words.
    nameByToolTip(this);
    setCursor(Qt::ArrowCursor);
    // Clicking leaves the keyboard focus where it was, and Tab skips the button.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

// Hides QWidget::setPalette: these colours are kept apart from the widget's QPalette, and
// paintEvent reads them.
void HeaderButton::setPalette(const TalvoCore::Themes::UIPalette& ui)
{
    m_ui = ui;
    update();
}

void HeaderButton::setSymbol(const QString& symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void HeaderButton::enterEvent(QEnterEvent* event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void HeaderButton::leaveEvent(QEvent* event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void HeaderButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_hover) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ThemePalette::color(m_ui.highlight));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    const QColor foreground = ThemePalette::color(m_hover ? m_ui.text : m_ui.muted);
    const QPixmap symbol = SymbolIcon::pixmap(m_symbol, 13, foreground, devicePixelRatioF());
    // Centred in the 22 px square: (22 - 13) / 2.0 puts the symbol at 4.5 on both axes.
    if (!symbol.isNull())
        painter.drawPixmap(QPointF((width() - 13) / 2.0, (height() - 13) / 2.0), symbol);
}
