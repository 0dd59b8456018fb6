#pragma once

// A raised-on-hover button that opens a menu keeps its hover look after the
// menu closes: the menu took the pointer, so the button never saw it leave.

class QToolButton;

/// Once the button's menu closes, drops the hover look unless the pointer is
/// really over the button.
void settleHoverAfterMenu(QToolButton* button);
