/*
 * Takes keyboard focus and reports each nameable key press through keyPressed, keeping keys from
 * shortcuts and parent widgets. Mouse events pass through it.
 */
#include "SettingsWindow/KeyCatcher.h"

#include "App/Shortcuts.h"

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
    // The zero timer puts off the focus request until control returns to the event loop, after the
    // creating code has finished.
    QTimer::singleShot(0, this, [self] {
        if (self && self->window()->isVisible())
            self->setFocus(Qt::OtherFocusReason);
    });
}

bool KeyCatcher::event(QEvent* event)
{
    // Accepting the override makes Qt send the combination as an ordinary KeyPress instead of
    // triggering a matching shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        event->accept();
        // A modifier alone, or a key the stored form cannot name, is swallowed.
        if (const auto keys = Shortcuts::fromKeyEvent(*static_cast<QKeyEvent*>(event)))
            emit keyPressed((*keys)[0]);
        return true;
    }
    if (event->type() == QEvent::KeyRelease) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

// Refuses requests to move focus along the tab chain; Tab itself is already consumed as a key
// press in event().
bool KeyCatcher::focusNextPrevChild(bool)
{
    return false;
}
