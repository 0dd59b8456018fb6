#pragma once

// A raised-on-hover button that opens a menu keeps its hover look after the
// menu closes: the menu took the pointer, so the button never saw it leave.

class QMenu;
class QToolButton;

/// Set on a tool button whose menu opens at a press with no arrow drawn
/// beside its symbol; the application's style leaves the arrow out.
inline constexpr char kPlainMenuButton[] = "talvoPlainMenuButton";

/// Makes `button` open `menu` at a press, with no arrow (kPlainMenuButton),
/// its hover look settled once the menu closes.
void makePlainMenuButton(QToolButton* button, QMenu* menu);

/// Once the button's menu closes, drops the hover look unless the pointer is
/// really over the button.
void settleHoverAfterMenu(QToolButton* button);
