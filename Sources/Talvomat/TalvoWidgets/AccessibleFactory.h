#pragma once

// Accessible interfaces for the application's own painted widgets, and roles
// for plain widgets that stand for more than Qt can tell (a top-level QWidget
// is a window, a column of rows a list, a checkable segment a radio button).
// Qt asks the factories it was given for each class of an object, the most
// derived first; this keeps one such factory and a table of class names,
// which each widget fills the first time one is made (before any screen
// reader can ask for it), so no start-up code has to know every such widget.

#include <QAccessible>

class QTabBar;
class QWidget;

namespace AccessibleFactory {

using Make = QAccessibleInterface* (*)(QObject* object);

/// Qt asks `make` for every object whose class (or a base class) is named
/// `className`; `make` may return nullptr to leave it to Qt.
void add(const char* className, Make make);

/// Screen readers get `widget` in `role`. A button keeps its press action,
/// its text as name and its checked state. Qt's own interfaces for its
/// widget classes come first: the widget's class must be one Qt does not
/// know (a plain QWidget, or a class of the application's own), and the
/// role given before anything asks Qt for the widget's interface (Qt keeps
/// the first; a widget's setText does ask).
void setRole(QWidget* widget, QAccessible::Role role);

/// Screen readers get `widget`'s accessible name as its name where Qt's own
/// interface, kept for everything else, names it by something other: a
/// combo box by its current item, on Linux ("Sonnet" rather than what it
/// chooses). As for setRole, the widget's class must be one Qt does not
/// know (NamedComboBox), and the call come before anything asks for it.
void keepName(QWidget* widget);

/// Screen readers get `bar` under its accessible name, where Qt's own
/// interface names a tab bar after its current tab, and its current tab as
/// focused only while the bar has the focus (Qt's tab says so whatever has
/// it). As for keepName, before anything asks for the bar's interface.
void nameTabBar(QTabBar* bar);

/// Screen readers are told `widget` (given a role) is unavailable while
/// `unavailable`, though it keeps the focus it can take, and it offers no
/// action meanwhile: a control reached by Tab that cannot act now.
void setUnavailable(QWidget* widget, bool unavailable);

/// Screen readers find `widget` (while shown) as the last child of `host`,
/// given a role: for a widget whose parent's interface, Qt's own, lists other
/// things than child widgets (a menu bar's corner widget, where the bar lists
/// its menus only). Its own interface still names its real parent.
void adopt(QWidget* host, QWidget* widget);

} // namespace AccessibleFactory
