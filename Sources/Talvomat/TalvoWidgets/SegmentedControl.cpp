#include "TalvoWidgets/SegmentedControl.h"

#include "TalvoWidgets/AccessibleFactory.h"

#include <QButtonGroup>
#include <QPainter>
#include <QHBoxLayout>
#include <QToolButton>

namespace {

/// A segment that, once chosen, is filled with the highlight of the palette it
/// inherits now: Fusion's sunken look hardly differs on a dark palette, and a
/// style sheet would pin the palette of its first polish through theme changes.
class SegmentedControlButton : public QToolButton {
    // A class of its own for Qt's accessibility, which otherwise takes it
    // for a plain tool button before asking for the role it was given.
    Q_OBJECT

public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (!isChecked()) {
            QToolButton::paintEvent(event);
            return;
        }
        QPainter painter(this);
        const QColor fill = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Highlight);
        painter.fillRect(rect(), fill);
        painter.setPen(palette().color(QPalette::HighlightedText));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
        if (hasFocus()) painter.drawRect(rect().adjusted(2, 2, -3, -3)); // the keyboard is here
    }
};

} // namespace

SegmentedControl::SegmentedControl(const QStringList& labels, QWidget* parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_group->setExclusive(true);
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new SegmentedControlButton(this);
        // One choice of several: a radio button to a screen reader, not a
        // check box (given before anything makes Qt build its interface).
        AccessibleFactory::setRole(button, QAccessible::RadioButton);
        button->setText(labels[i]);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_group->addButton(button, i);
        layout->addWidget(button);
    }
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedControl::chosen);
}

int SegmentedControl::current() const { return m_group->checkedId(); }

void SegmentedControl::setCurrent(int index)
{
    if (auto* button = m_group->button(index)) button->setChecked(true);
}

void SegmentedControl::setLabel(int index, const QString& label)
{
    if (auto* button = m_group->button(index)) button->setText(label);
}

#include "SegmentedControl.moc"
