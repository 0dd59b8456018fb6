#include "TalvoWidgets/ScrollingBody.h"

#include <QScrollArea>
#include <QVBoxLayout>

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
