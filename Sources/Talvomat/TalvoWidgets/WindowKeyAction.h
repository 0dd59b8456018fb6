#pragma once

// A key that belongs to one window (not to the main menu): an action of that
// window with a window-wide shortcut. The button that does the same names
// the key in its tool tip, from the live key sequence.

#include <QKeySequence>
#include <QString>

class QAbstractButton;
class QAction;
class QWidget;

QAction* addWindowKeyAction(QWidget* window, const QString& text, const QKeySequence& keys,
                            QAbstractButton* button = nullptr);
