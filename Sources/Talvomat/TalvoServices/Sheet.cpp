#include "TalvoServices/Sheet.h"

#include <QDialog>
#include <QEvent>
#include <QVBoxLayout>

namespace Sheet {

QDialog* open(QWidget* window, QWidget* content, const QString& title, QSize size)
{
    auto* dialog = new QDialog(window);
    dialog->setWindowTitle(title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setSizeGripEnabled(true);
    if (window) {
        dialog->setPalette(window->palette());
        // A sheet belongs to its window: a theme chosen while it is open recolours both.
        class FollowPalette final : public QObject {
        public:
            FollowPalette(QWidget* window, QDialog* sheet)
                : QObject(sheet)
                , m_sheet(sheet)
            {
                window->installEventFilter(this);
            }
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (event->type() == QEvent::PaletteChange)
                    m_sheet->setPalette(static_cast<QWidget*>(watched)->palette());
                return false;
            }

        private:
            QDialog* m_sheet;
        };
        new FollowPalette(window, dialog);
    }
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // No larger than its window, which is kept within the screen: a sheet
    // over it is then within the screen too, at any scale.
    dialog->resize(window ? size.boundedTo(window->size()) : size);
    dialog->open();
    return dialog;
}

} // namespace Sheet
