#include "TalvoWidgets/FittedLabel.h"

#include "TalvoWidgets/PlainToolTip.h"

#include <QFontMetricsF>
#include <QResizeEvent>

#include <cmath>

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

// The text's width rounded up: eliding compares the unrounded width with
// the room, so a width rounded down (52.4 to 52) would cut the text of a
// label given just its size hint.
int FittedLabel::widthFor(const QString& text) const
{
    const QMargins margins = contentsMargins();
    const int advance = static_cast<int>(std::ceil(QFontMetricsF(fontMetrics()).horizontalAdvance(text)));
    return advance + margins.left() + margins.right() + 2 * margin();
}

QSize FittedLabel::sizeHint() const
{
    QSize size = QLabel::sizeHint();
    size.setWidth(widthFor(m_full));
    return size;
}

QSize FittedLabel::minimumSizeHint() const
{
    QSize size = QLabel::minimumSizeHint();
    size.setWidth(widthFor(m_full.left(m_keep) + (m_full.size() > m_keep ? QStringLiteral("…") : QString())));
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
