#pragma once

// A sheet: a resizable window-modal dialog on the main window holding one
// view, with the main window's palette, deleted once it is closed. The view
// reports its end itself; whoever opened the sheet then closes it with done().

#include <QPointer>
#include <QSize>
#include <QString>

class QDialog;
class QWidget;

namespace Sheet {

/// Shows `content` (reparented into the dialog) in a sheet of `size` on
/// `window`, no larger than the window.
QDialog* open(QWidget* window, QWidget* content, const QString& title, QSize size);

} // namespace Sheet
