/*
 * Keeps an availability flag beside Qt's enabled state, which it leaves alone. setAvailable()
 * changes the flag; drawing, mouse hits and key presses each consult it.
 */
#include "TalvoWidgets/ReachableButton.h"

#include "TalvoWidgets/AccessibleFactory.h"

#include <QKeyEvent>
#include <QStyleOptionButton>

ReachableButton::ReachableButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
    AccessibleFactory::setRole(this, QAccessible::Button);
}

void ReachableButton::setAvailable(bool available)
{
    if (available == m_available)
        return;
    m_available = available;
    AccessibleFactory::setUnavailable(this, !available);
    update();
}

void ReachableButton::initStyleOption(QStyleOptionButton* option) const
{
    QPushButton::initStyleOption(option);
    if (!m_available) {
        // Only the option's copy of the state changes, so isEnabled() and the focus stay as they
        // were.
        option->state &= ~QStyle::State_Enabled;
        option->palette.setCurrentColorGroup(QPalette::Disabled);
    }
}

bool ReachableButton::hitButton(const QPoint& position) const
{
    return m_available && QPushButton::hitButton(position);
}

void ReachableButton::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Select:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!m_available) {
            // Accepting ends the key here; ignored, it would go on to the parent, where Return can
            // press a dialog's default button.
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QPushButton::keyPressEvent(event);
}
