#include "SettingsWindow/KeyCatcher.h"

#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

KeyCatcher::KeyCatcher(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    QPointer<KeyCatcher> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->window()->isVisible())
            self->setFocus(Qt::OtherFocusReason);
    });
}

bool KeyCatcher::isModifierOnly(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Mode_switch:
    case 0:
    case Qt::Key_unknown:
        return true;
    default:
        return false;
    }
}

bool KeyCatcher::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* press = static_cast<QKeyEvent*>(event);
        event->accept();
        int key = press->key();
        if (isModifierOnly(key))
            return true;
        Qt::KeyboardModifiers modifiers = press->modifiers()
            & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
        if (key == Qt::Key_Enter)
            key = Qt::Key_Return;
        if (key == Qt::Key_Backtab) {
            key = Qt::Key_Tab;
            modifiers |= Qt::ShiftModifier;
        }
        emit keyPressed(QKeyCombination(modifiers, static_cast<Qt::Key>(key)));
        return true;
    }
    if (event->type() == QEvent::KeyRelease) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

bool KeyCatcher::focusNextPrevChild(bool)
{
    return false;
}
