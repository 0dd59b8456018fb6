/*
 * Shows a text cut with an ellipsis to the label's current width. The whole text stays in m_full,
 * and every new text or resize cuts it afresh, so a narrowed label regains its text when it
 * widens.
 */
#include "TalvoWidgets/FittedLabel.h"

#include "TalvoWidgets/PlainToolTip.h"

#include <QResizeEvent>

FittedLabel::FittedLabel(int keep, QWidget* parent)
    : QLabel(parent)
    , m_keep(keep)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void FittedLabel::setFullText(const QString& text, const QString& toolTip)
{
    m_full = text;
    setToolTip(toolTip.isEmpty() ? QString() : plainToolTip(toolTip));
    showFitting();
    updateGeometry();
}

QSize FittedLabel::sizeHint() const
{
    QSize size = QLabel::sizeHint();
    const QMargins margins = contentsMargins();
    // Measured from the whole text; the shown one may already be cut and would keep the label
    // narrow.
    size.setWidth(fontMetrics().horizontalAdvance(m_full) + margins.left() + margins.right() + 2 * margin());
    return size;
}

QSize FittedLabel::minimumSizeHint() const
{
    QSize size = QLabel::minimumSizeHint();
    const QMargins margins = contentsMargins();
    // With m_keep at 3, "Talvomat" can shrink to "Tal…", while "Tal" gets no ellipsis.
    const QString least = m_full.left(m_keep) + (m_full.size() > m_keep ? QStringLiteral("…") : QString());
    size.setWidth(fontMetrics().horizontalAdvance(least) + margins.left() + margins.right() + 2 * margin());
    return size;
}

void FittedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    showFitting();
}

void FittedLabel::showFitting()
{
    const int room = contentsRect().width() - 2 * margin();
    // Not laid out yet: the whole text, cut once the label has its width.
    const QString shown = room <= 0 ? m_full : fontMetrics().elidedText(m_full, Qt::ElideRight, room);
    if (shown != text())
        setText(shown);
}
