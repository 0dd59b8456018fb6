#pragma once

// The content of a top-level window that a small screen may make smaller
// than the content needs: the body sits in a frameless scroll area filling
// the window, at least `minimum` large, and scrolls instead of being
// squeezed. Neither the area nor the body paints a background of its own:
// the window's shows through.

#include <QSize>

class QScrollArea;
class QWidget;

/// Gives `window` (which has no layout yet) a layout holding `body` that way.
QScrollArea* addScrollingBody(QWidget* window, QWidget* body, const QSize& minimum);
