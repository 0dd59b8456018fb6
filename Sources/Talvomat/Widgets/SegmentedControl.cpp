/*
 * Lays out a row of joined, checkable buttons of which at most one is checked. Each button's id in
 * the group is its position in the labels, and that id is what callers pass in and get back.
 */
#include "Widgets/SegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

SegmentedControl::SegmentedControl(const QStringList& labels, QWidget* parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_group->setExclusive(true);
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setText(labels[i]);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_group->addButton(button, i);
        layout->addWidget(button);
    }
    // idClicked follows clicks, not setChecked, so setCurrent does not emit chosen.
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedControl::chosen);
}

// Gives -1 while no segment is checked.
int SegmentedControl::current() const { return m_group->checkedId(); }

void SegmentedControl::setCurrent(int index)
{
    // An index without a button is ignored.
    if (auto* button = m_group->button(index)) button->setChecked(true);
}

void SegmentedControl::setLabel(int index, const QString& label)
{
    if (auto* button = m_group->button(index)) button->setText(label);
}
