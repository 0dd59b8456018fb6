/*
 * Creates a shortcut action that lives as long as its window and returns it unconnected.
 */
#include "TalvoWidgets/WindowKeyAction.h"

#include <QAbstractButton>
#include <QAction>
#include <QWidget>

QAction* addWindowKeyAction(QWidget* window, const QString& text, const QKeySequence& keys, QAbstractButton* button)
{
    auto* action = new QAction(text, window);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    // Being the parent is not enough: the shortcut works only once a widget holds the action.
    window->addAction(action);
    if (button)
        button->setToolTip(keys.toString(QKeySequence::NativeText));
    return action;
}
