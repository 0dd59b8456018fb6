#include "TalvoWidgets/InViewUpdates.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace {

/// Whether no part of `widget` lies inside every parent's area up to its window.
bool outOfView(const QWidget* widget)
{
    QRect area = widget->rect();
    for (const QWidget* at = widget; !at->isWindow() && at->parentWidget(); at = at->parentWidget()) {
        area.translate(at->pos());
        area &= at->parentWidget()->rect();
        if (area.isEmpty())
            return true;
    }
    return false;
}

class InViewUpdates : public QObject {
public:
    explicit InViewUpdates(QWidget* widget)
        : QObject(widget)
        , m_widget(widget)
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        return event->type() == QEvent::UpdateLater && outOfView(m_widget);
    }

private:
    QWidget* m_widget;
};

} // namespace

void askShownPaintsInViewOnly(QWidget* widget)
{
    auto* filter = new InViewUpdates(widget);
    widget->installEventFilter(filter);
    for (QWidget* part : widget->findChildren<QWidget*>())
        if (!part->isWindow()) // a menu opens in view of its own
            part->installEventFilter(filter);
}
