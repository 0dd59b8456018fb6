#include "TalvoViews/SettingsWindow/KeyCatcher.h"

#include "TalvoServices/Shortcuts.h"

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

bool KeyCatcher::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        event->accept();
        const auto* press = static_cast<QKeyEvent*>(event);
        // A modifier alone is swallowed: the combination is still being held.
        if (const auto keys = Shortcuts::fromKeyEvent(*press))
            emit keyPressed((*keys)[0]);
        else if (press->key() != 0 && press->key() != Qt::Key_unknown && !Shortcuts::isModifierKey(press->key()))
            // A key the stored form cannot name (F13 and above) is handed on to
            // be refused; swallowing it left the recording going with no word.
            emit keyPressed(QKeyCombination(press->modifiers(), static_cast<Qt::Key>(press->key())));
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
