/*
 * Wraps a content widget in a modal, resizable dialog and shows it without blocking the caller.
 */
#include "App/Sheet.h"

#include <QDialog>
#include <QVBoxLayout>

namespace Sheet {

QDialog* open(QWidget* window, QWidget* content, const QString& title, QSize size)
{
    auto* dialog = new QDialog(window);
    dialog->setWindowTitle(title);
    // Closing deletes the dialog and the content it has taken in, so the returned pointer ends
    // there.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setSizeGripEnabled(true);
    if (window)
        dialog->setPalette(window->palette());
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    dialog->resize(size);
    dialog->open();
    return dialog;
}

} // namespace Sheet
