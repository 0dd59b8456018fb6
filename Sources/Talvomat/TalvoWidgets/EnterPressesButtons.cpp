/*
 * An event filter on the application sees key presses before their widgets do. It turns a plain
 * Return or keypad Enter on an enabled button into a Space press and release sent straight to that
 * button, and swallows the original key. The filter is installed on qApp and owned by it, so the
 * application object must exist before the first call.
 */
#include "TalvoWidgets/EnterPressesButtons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

namespace {

class EnterFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keypad Enter carries KeypadModifier, hence the mask; Ctrl+Enter still passes on, and
        // holding the key down presses only once.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat())
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !button->isEnabled() || qobject_cast<QDialog*>(button->window()))
            return false;
        if (auto* push = qobject_cast<QPushButton*>(button); push && push->autoDefault())
            return false;
        // As Space would: a menu button opens its menu, a check box toggles.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        const QPointer<QAbstractButton> pressed(button);
        QCoreApplication::sendEvent(button, &press);
        if (pressed) // a press may close what holds the button
            QCoreApplication::sendEvent(button, &release);
        // Stops delivery to the button, which the press may have deleted.
        return true;
    }
};

} // namespace

void enterPressesButtons()
{
    static EnterFilter* filter = [] {
        auto* made = new EnterFilter(qApp);
        qApp->installEventFilter(made);
        return made;
    }();
    Q_UNUSED(filter);
}
