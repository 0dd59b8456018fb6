#include "TalvoServices/DialogService.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QStyle>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {

QMessageBox::Icon iconFor(DialogAlert::Style style)
{
    switch (style) {
    case DialogAlert::Style::Information: return QMessageBox::Information;
    case DialogAlert::Style::Warning: return QMessageBox::Warning;
    case DialogAlert::Style::Critical: return QMessageBox::Critical;
    }
    return QMessageBox::Warning;
}

/// A dialog is a window of its own and would take Qt's default colours: it
/// takes the theme's from the window it belongs to instead.
void followWindowPalette(QWidget* dialog, QWidget* parent)
{
    if (parent)
        dialog->setPalette(parent->window()->palette());
}

/// The file chooser's sizes and dates in Polish. Qt's own chooser writes
/// them in the system's locale, English under LANG=C, beside its Polish words.
class PolishFileDetails final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (!files || role != Qt::DisplayRole || (index.column() != 1 && index.column() != 3))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        const QLocale polish(QLocale::Polish, QLocale::Poland);
        if (index.column() == 3)
            return polish.toString(files->lastModified(source), QLocale::ShortFormat);
        return files->isDir(source) ? QIdentityProxyModel::data(index, role) : polish.formattedDataSize(files->size(source));
    }
};

/// The width below which a box's text wraps. Qt sizes a box to its text's
/// shortest wrap and ignores a minimum width set on the box itself, so a
/// two-sentence line (git's error, say) became a tall narrow column; an empty
/// item of this width under the text column widens the column instead.
constexpr int kAlertTextWidth = 440;

void widenTextColumn(QMessageBox* box)
{
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const int index = grid && label ? grid->indexOf(label) : -1;
    if (index < 0)
        return;
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    grid->addItem(new QSpacerItem(kAlertTextWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(),
                  column, 1, columnSpan);
}

} // namespace

QIcon programIcon()
{
    const QIcon set = QApplication::windowIcon();
    return set.isNull() ? QIcon(QStringLiteral(":/talvomat.svg")) : set;
}

namespace {

/// Builds the box; the buttons keep their order, and their index is the answer.
QMessageBox* makeBox(QWidget* parent, const DialogAlert& alert, QList<QAbstractButton*>& buttons)
{
    auto* box = new QMessageBox(parent);
    followWindowPalette(box, parent);
    box->setIcon(iconFor(alert.style));
    // A message that only informs ("O Talvomat", an update check) shows the
    // program's own icon rather than Qt's clip-art.
    if (alert.style == DialogAlert::Style::Information) {
        const int side = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
        box->setIconPixmap(programIcon().pixmap(QSize(side, side), box->devicePixelRatioF()));
    }
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.title);
    box->setInformativeText(alert.info);
    // The box passes its format to the main text only; the informative line
    // (often git's or claude's own error text) would otherwise guess rich text.
    if (auto* info = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        info->setTextFormat(Qt::PlainText);
    if (alert.buttons.isEmpty()) {
        buttons.append(box->addButton(QMessageBox::Ok));
    } else {
        for (const QString& title : alert.buttons)
            buttons.append(box->addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
        box->setDefaultButton(qobject_cast<QPushButton*>(buttons.value(alert.defaultButton, buttons.first())));
        // Escape picks the last button ("Anuluj" by convention) rather than nothing.
        box->setEscapeButton(buttons.value(alert.escapeButton, buttons.last()));
    }
    // Last: Qt lays the box out anew when its icon or texts are set.
    widenTextColumn(box);
    return box;
}

class QtDialogService final : public DialogService {
public:
    int alert(QWidget* parent, const DialogAlert& alert) override
    {
        QList<QAbstractButton*> buttons;
        QMessageBox* box = makeBox(parent, alert, buttons);
        box->setWindowModality(Qt::ApplicationModal);
        box->exec();
        int chosen = buttons.indexOf(box->clickedButton());
        delete box;
        return chosen;
    }

    void question(QWidget* window, const DialogAlert& alert, std::function<void(int)> done) override
    {
        QList<QAbstractButton*> buttons;
        QMessageBox* box = makeBox(window, alert, buttons);
        box->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<QWidget> guard = window;
        bool hadWindow = window != nullptr;
        QObject::connect(box, &QMessageBox::finished, box, [box, buttons, guard, hadWindow, done = std::move(done)](int) {
            if (hadWindow && !guard)
                return;
            if (done)
                done(buttons.indexOf(box->clickedButton()));
        });
        box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        box->open();
    }

    void prompt(QWidget* window, const DialogTextPrompt& prompt, std::function<void(const QString&)> done) override
    {
        auto* dialog = new QInputDialog(window);
        followWindowPalette(dialog, window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(prompt.title);
        dialog->setLabelText(prompt.info.isEmpty() ? prompt.title : prompt.title + QStringLiteral("\n\n") + prompt.info);
        // The prompt's text names sessions and projects as the user or Claude called them.
        for (auto* label : dialog->findChildren<QLabel*>())
            label->setTextFormat(Qt::PlainText);
        dialog->setTextValue(prompt.value);
        dialog->setOkButtonText(prompt.button);
        dialog->setCancelButtonText(QStringLiteral("Anuluj"));
        if (auto* edit = dialog->findChild<QLineEdit*>()) {
            edit->setPlaceholderText(prompt.placeholder);
            edit->setMinimumWidth(300);
            // Typing replaces the proposed value.
            QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
        }
        QPointer<QWidget> guard = window;
        bool hadWindow = window != nullptr;
        QObject::connect(dialog, &QInputDialog::textValueSelected, dialog, [guard, hadWindow, done = std::move(done)](const QString& text) {
            if (hadWindow && !guard)
                return;
            if (done)
                done(text);
        });
        dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        dialog->open();
    }

    QStringList choosePaths(QWidget* parent, const DialogFileChoice& choice) override
    {
        // Qt's own chooser on every desktop: the desktop's would follow
        // neither the theme nor the program's language.
        QFileDialog dialog(parent, choice.caption, choice.directory.isEmpty() ? QDir::homePath() : choice.directory);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setProxyModel(new PolishFileDetails(&dialog));
        followWindowPalette(&dialog, parent);
        if (choice.folder) {
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
        } else {
            dialog.setFileMode(choice.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        }
        if (dialog.exec() != QDialog::Accepted)
            return {};
        return dialog.selectedFiles();
    }
};

DialogService* g_override = nullptr;

} // namespace

DialogService& dialogService()
{
    static QtDialogService qtDialogs;
    return g_override ? *g_override : qtDialogs;
}

void setDialogService(DialogService* service)
{
    g_override = service;
}
