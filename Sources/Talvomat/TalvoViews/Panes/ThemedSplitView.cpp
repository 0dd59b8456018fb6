#include "TalvoViews/Panes/ThemedSplitView.h"

#include <QPainter>

namespace {

class ThemedSplitHandle : public QSplitterHandle {
public:
    ThemedSplitHandle(Qt::Orientation orientation, ThemedSplitView* parent)
        : QSplitterHandle(orientation, parent)
        , m_view(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_view->backgroundColor());
        if (orientation() == Qt::Horizontal)
            painter.fillRect(QRect(width() / 2, 0, 1, height()), m_view->lineColor());
        else
            painter.fillRect(QRect(0, height() / 2, width(), 1), m_view->lineColor());
    }

private:
    ThemedSplitView* m_view;
};

} // namespace

ThemedSplitView::ThemedSplitView(Qt::Orientation orientation, QWidget* parent)
    : QSplitter(orientation, parent)
    , m_line(Qt::gray)
    , m_background(Qt::black)
{
    setChildrenCollapsible(false);
    setHandleWidth(kHandleWidth);
}

void ThemedSplitView::setColors(const QColor& line, const QColor& background)
{
    m_line = line;
    m_background = background;
    for (int i = 0; i < count(); ++i)
        handle(i)->update();
}

QSplitterHandle* ThemedSplitView::createHandle()
{
    return new ThemedSplitHandle(orientation(), this);
}
