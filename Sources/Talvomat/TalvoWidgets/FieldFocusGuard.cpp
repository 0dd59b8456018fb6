#include "TalvoWidgets/FieldFocusGuard.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

FieldFocusGuard::FieldFocusGuard(QObject* parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
}

bool FieldFocusGuard::neededOn(const QString& platform)
{
    return platform.startsWith(QLatin1String("wayland"));
}

bool FieldFocusGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::FocusIn || !watched->isWidgetType())
        return false;
    const auto* widget = static_cast<const QWidget*>(watched);
    // The focus Qt really gives arrives after the widget has it; only a word
    // ahead of it, to a field of a window not yet active, is held back.
    return widget->testAttribute(Qt::WA_InputMethodEnabled) && !widget->hasFocus() && !widget->isActiveWindow();
}
