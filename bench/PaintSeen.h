#pragma once

// Tells a benchmark that a widget has painted at least once: its clock stops
// at the first frame the user would see, not when show() returns.

#include <QEvent>
#include <QObject>

class PaintSeen : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};
