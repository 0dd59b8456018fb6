#include "TalvoWidgets/ElidedLabel.h"

#include "TalvoWidgets/AccessibleFactory.h"

#include <QAccessibleWidget>
#include <QPainter>

namespace {

/// What a label says, whole however it is cut: read when asked, so that a
/// text that changes with every hook message costs nothing while no screen
/// reader listens.
class ElidedLabelAccessible : public QAccessibleWidget {
public:
    explicit ElidedLabelAccessible(ElidedLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<ElidedLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

} // namespace

ElidedLabel::ElidedLabel(QWidget* parent)
    : QWidget(parent)
{
    static const bool accessible = (AccessibleFactory::add("ElidedLabel", [](QObject* object) -> QAccessibleInterface* {
        return new ElidedLabelAccessible(static_cast<ElidedLabel*>(object));
    }), true);
    Q_UNUSED(accessible);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    // The height never follows the text, and an ignored width (the title
    // takes the room there is) makes the width hint count for nothing: a new
    // layout, which reaches the whole list, only when a counted width changes.
    const bool widthCounts = sizePolicy().horizontalPolicy() != QSizePolicy::Ignored;
    const int before = widthCounts ? sizeHint().width() : 0;
    m_text = text;
    if (widthCounts && sizeHint().width() != before)
        updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

QSize ElidedLabel::sizeHint() const
{
    if (m_widthsFont != font() || m_widths.size() > 64) {
        m_widths.clear();
        m_widthsFont = font();
    }
    auto known = m_widths.constFind(m_text);
    if (known == m_widths.constEnd())
        known = m_widths.insert(m_text, fontMetrics().horizontalAdvance(m_text) + 1);
    return {*known, fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, fontMetrics().height()};
}

const QString& ElisionCache::of(const QWidget& widget, const QString& text)
{
    if (m_font != widget.font()) {
        m_cuts = {};
        m_font = widget.font();
    }
    for (const Cut& known : m_cuts)
        if (known.width == widget.width() && known.from == text)
            return known.cut;
    Cut& cut = m_cuts[m_next];
    m_next = (m_next + 1) % m_cuts.size();
    cut = {text, widget.width(), widget.fontMetrics().elidedText(text, Qt::ElideRight, widget.width())};
    return cut.cut;
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(m_color);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     m_elided.of(*this, m_text));
}
