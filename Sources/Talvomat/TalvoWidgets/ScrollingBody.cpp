#include "TalvoWidgets/ScrollingBody.h"

#include <QLayout>
#include <QScrollArea>
#include <QVBoxLayout>

int ScrollingBodyWidget::heightForWidth(int width) const
{
    // The least the layout takes: its items' wrapped text counts at the
    // height it wants only once that height is its least.
    return layout() ? layout()->totalMinimumSize().height() : QWidget::heightForWidth(width);
}

QScrollArea* addScrollingBody(QWidget* window, QWidget* body, const QSize& minimum)
{
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(window);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Tab goes through the body's controls; the area itself is no stop (it
    // scrolls the control that gets the focus into view).
    scroll->setFocusPolicy(Qt::NoFocus);
    body->setMinimumSize(minimum);
    scroll->setWidget(body);
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    layout->addWidget(scroll);
    return scroll;
}
