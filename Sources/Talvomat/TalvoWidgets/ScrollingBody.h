#pragma once

// The content of a top-level window that a small screen may make smaller
// than the content needs: the body sits in a frameless scroll area filling
// the window, at least `minimum` large, and scrolls instead of being
// squeezed. Neither the area nor the body paints a background of its own:
// the window's shows through.

#include <QSize>
#include <QWidget>

class QScrollArea;

/// Gives `window` (which has no layout yet) a layout holding `body` that way.
QScrollArea* addScrollingBody(QWidget* window, QWidget* body, const QSize& minimum);

/// A body that scrolls only once the window is lower than its layout's least
/// height. (Asked for its height at a width, a plain widget holding wrapped
/// text answers with the height it would like, and scrolls long before it
/// must.)
class ScrollingBodyWidget : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    int heightForWidth(int width) const override;
};
