/*
 * Builds a dialog for picking a conversation: a search field above a stack that shows a spinner, a
 * list of rows or a message. Typing, a change of the current row, a double click and the buttons
 * are passed on to queryEdited(), rowSelected(), rowPicked(), pickSelected() and cancelPicking().
 * Content comes back through showSpinner(), showRows() and showMessage(), each of which also
 * switches the page. The keyboard stays in the field, whose event filter turns arrows and Return
 * into list actions. m_syncing is raised while code changes the rows or the selection, so that
 * only other changes reach rowSelected().
 */
#include "TalvoViews/Palette/PickerDialog.h"

#include "TalvoViews/Palette/RelativeDate.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoWidgets/PixelFont.h"
#include "TalvoWidgets/PlainToolTip.h"
#include "TalvoWidgets/WindowFitter.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// IdRole has the same number as the default role of QStandardItem::setData(), so a call that
// leaves the role out would overwrite the row's id.
enum PickerRole { IdRole = Qt::UserRole + 1, DateRole, SnippetRole, FolderRole };

/// Title and date on the first line, then the snippet (up to two lines) and the folder when present.
class ConversationRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kInset = 8;

    /// Lines the snippet takes at `width`: one, or two at the most (the rest is cut).
    static int snippetLines(const QString& snippet, const QFont& base, int width)
    {
        // Wider than the row: wrapped, and the second line is the last one shown.
        return QFontMetrics(pixelFont(base, 12, base.weight())).horizontalAdvance(snippet) > width ? 2 : 1;
    }

    /// The width the row's text gets: the list's own width, so the rows follow a resize.
    static int textWidth(const QStyleOptionViewItem& option)
    {
        // paint() wraps inside the row's rectangle less the same inset. The two widths have to
        // agree, or a snippet measured as one line here would need two when painted.
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        return (view ? view->viewport()->width() : option.rect.width()) - 2 * kInset;
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The fonts, the gaps of 2 and the conditions must mirror paint(). With line heights of
        // 16, 15 and 13, a row with a one-line snippet and a folder takes 4 + 16 + 2 + 15 + 2 + 13
        // + 8 = 60 pixels.
        int height = 4 + QFontMetrics(pixelFont(option.font, 13, QFont::DemiBold)).height();
        const QString snippet = index.data(SnippetRole).toString();
        if (!snippet.isEmpty()) {
            const int lines = snippetLines(snippet, option.font, textWidth(option));
            height += 2 + lines * QFontMetrics(pixelFont(option.font, 12, option.font.weight())).height();
        }
        if (!index.data(FolderRole).toString().isEmpty())
            height += 2 + QFontMetrics(pixelFont(option.font, 11, option.font.weight())).height();
        return {option.rect.width(), height + 8};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The row's background and selection only: the base class's paint would fill in
        // the display text again and draw it under ours.
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // Has to follow initStyleOption(), which fills the text in from the index.
        background.text.clear();
        const QWidget* view = option.widget;
        (view ? view->style() : QApplication::style())
            ->drawControl(QStyle::CE_ItemViewItem, &background, painter, view);

        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& colours = option.palette;
        const QColor text = colours.color(selected ? QPalette::HighlightedText : QPalette::Text);
        // Both weaker colours are the row's text colour made translucent, so they also suit the
        // highlight of a selected row.
        QColor secondary = text;
        secondary.setAlphaF(0.65);
        QColor tertiary = text;
        tertiary.setAlphaF(0.45);
        const QRect area = option.rect.adjusted(kInset, 4, -kInset, -4);

        // The view uses one painter for its rows; without the matching restore() the font and pen
        // set here would carry over to whatever is drawn next.
        painter->save();
        const QFont titleFont = pixelFont(option.font, 13, QFont::DemiBold);
        const QFont dateFont = pixelFont(option.font, 11, option.font.weight());
        const QString date = index.data(DateRole).toString();
        const int dateWidth = QFontMetrics(dateFont).horizontalAdvance(date);
        const int titleHeight = QFontMetrics(titleFont).height();
        QRect line(area.left(), area.top(), area.width(), titleHeight);
        painter->setFont(dateFont);
        painter->setPen(secondary);
        painter->drawText(line, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, date);
        painter->setFont(titleFont);
        painter->setPen(text);
        // The date keeps its full width and the title gives way, 12 pixels apart: with 300
        // available and a date of 60, the title is elided to 228. In a very narrow row the width
        // stops at 0.
        const int titleWidth = std::max(0, area.width() - dateWidth - 12);
        painter->drawText(QRect(line.left(), line.top(), titleWidth, line.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(titleFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                             titleWidth));
        // QRect::bottom() is the last row of pixels inside the rectangle, hence the + 1 to reach
        // the first one below it. The same holds after the snippet box.
        int y = line.bottom() + 1;
        const QString snippet = index.data(SnippetRole).toString();
        if (!snippet.isEmpty()) {
            const QFont snippetFont = pixelFont(option.font, 12, option.font.weight());
            const QFontMetrics metrics(snippetFont);
            const QRect box(area.left(), y + 2, area.width(),
                            snippetLines(snippet, option.font, area.width()) * metrics.height());
            painter->setFont(snippetFont);
            painter->setPen(secondary);
            // At most two lines, the second cut with an ellipsis.
            QString shown = snippet;
            QRect needed = metrics.boundingRect(box, Qt::TextWordWrap, shown);
            // Each pass drops a twentieth of what is left, at least one character: 200 becomes
            // 190, then 181. That keeps long snippets from being measured once per character, at
            // the price of sometimes cutting a little more than needed. The loop ends at one
            // character even if that does not fit.
            while (needed.height() > box.height() && shown.size() > 1) {
                shown.chop(std::max<qsizetype>(1, shown.size() / 20));
                needed = metrics.boundingRect(box, Qt::TextWordWrap, shown + QStringLiteral("…"));
            }
            // The ellipsis is added only when something was cut, and the loop measured the text
            // with it included.
            painter->drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                              shown == snippet ? shown : shown + QStringLiteral("…"));
            y = box.bottom() + 1;
        }
        const QString folder = index.data(FolderRole).toString();
        if (!folder.isEmpty()) {
            const QFont folderFont = pixelFont(option.font, 11, option.font.weight());
            const QFontMetrics metrics(folderFont);
            painter->setFont(folderFont);
            painter->setPen(tertiary);
            // Elided in the middle, so both the beginning and the last part of the folder stay
            // readable.
            painter->drawText(QRect(area.left(), y + 2, area.width(), metrics.height()),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              metrics.elidedText(folder, Qt::ElideMiddle, area.width()));
        }
        painter->restore();
    }
};

QLabel* pickerLabel(const QString& text, int pixels, bool semibold, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Without this, QLabel guesses the format, and a text that looks like markup would be rendered
    // instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setFont(pixelFont(label->font(), pixels, semibold ? QFont::DemiBold : label->font().weight()));
    return label;
}

} // namespace

PickerDialog::PickerDialog(const QString& title, const QString& placeholder, const QString& hint,
                           const TalvoCore::Themes::Theme& theme, QSize size, QSize minimum, QWidget* parent)
    : QDialog(parent)
    , m_ui(theme.ui)
{
    setWindowTitle(title);
    setSizeGripEnabled(true);
    auto* fitter = new WindowFitter(this, minimum);
    resize(size);
    // Within the screen of the window it opens over, at any scale.
    fitter->limit(parent);
    QPalette colours = ThemePalette::palette(theme);
    colours.setColor(QPalette::Window, ThemePalette::color(m_ui.background));
    setPalette(colours);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    m_header = new QHBoxLayout;
    m_header->setSpacing(6);
    // The stretch after the title pushes widgets appended to m_header later to the right edge.
    m_header->addWidget(pickerLabel(title, 14, true, this));
    m_header->addStretch(1);
    layout->addLayout(m_header);

    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(placeholder);
    m_field->setClearButtonEnabled(false);
    m_field->installEventFilter(this);
    // textEdited fires for the user's edits only; a setText() from code does not start a query.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) { queryEdited(text); });
    layout->addWidget(m_field);

    m_stack = new QStackedWidget(this);
    auto* spinnerPage = new QWidget(m_stack);
    auto* spinnerLayout = new QVBoxLayout(spinnerPage);
    m_spinner = new QProgressBar(spinnerPage);
    // An empty range makes the progress bar a busy indicator with no percentage.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedWidth(120);
    m_spinner->setMaximumHeight(8);
    spinnerLayout->addStretch(1);
    spinnerLayout->addWidget(m_spinner, 0, Qt::AlignHCenter);
    spinnerLayout->addStretch(1);
    // Must stay the first page: showSpinner() selects it by index 0, and the stack shows its first
    // page until told otherwise.
    m_stack->addWidget(spinnerPage);

    m_rows = new QStandardItemModel(this);
    m_list = new QListView(m_stack);
    m_list->setModel(m_rows);
    // The view does not take ownership of a delegate; having the list as parent is what deletes
    // it.
    m_list->setItemDelegate(new ConversationRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The list never takes the keyboard focus, so typing goes on in the field after a click on a
    // row. Arrow keys reach the list through eventFilter().
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setResizeMode(QListView::Adjust); // row heights follow the wrapping of the snippets
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        // Clearing the selection reports an invalid current index, which carries no id to pass on.
        if (!m_syncing && current.isValid())
            rowSelected(current.data(IdRole).toString().toStdString());
    });
    connect(m_list, &QListView::doubleClicked, this,
            [this](const QModelIndex& index) { rowPicked(index.data(IdRole).toString().toStdString()); });
    m_stack->addWidget(m_list);

    m_message = new QLabel(m_stack);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    QPalette secondary = m_message->palette();
    QColor muted = ThemePalette::color(m_ui.muted);
    secondary.setColor(QPalette::WindowText, muted);
    m_message->setPalette(secondary);
    m_stack->addWidget(m_message);
    layout->addWidget(m_stack, 1);

    auto* footer = new QHBoxLayout;
    QLabel* hintLabel = pickerLabel(hint, 11, false, this);
    hintLabel->setPalette(secondary);
    footer->addWidget(hintLabel);
    footer->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Anuluj"), this);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancelPicking(); });
    footer->addWidget(m_cancel);
    m_resume = new QPushButton(QStringLiteral("Wznów"), this);
    m_resume->setDefault(true);
    // Disabled until selectRow() is given an id.
    m_resume->setEnabled(false);
    connect(m_resume, &QPushButton::clicked, this, [this] { pickSelected(); });
    footer->addWidget(m_resume);
    layout->addLayout(footer);

    m_field->setFocus();
}

double PickerDialog::currentTime() const
{
    // A clock supplied in now takes the place of the system's. The value is in seconds since the
    // epoch, with fractions, hence the division of the milliseconds.
    return now ? now() : static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

PickerDialog::Content PickerDialog::content() const
{
    if (m_stack->currentWidget() == m_list)
        return Content::List;
    if (m_stack->currentWidget() == m_message)
        return Content::Message;
    // Anything but the list and the message counts as the spinner, which is also the page a new
    // dialog starts on.
    return Content::Spinner;
}

std::vector<std::string> PickerDialog::rowIDs() const
{
    std::vector<std::string> ids;
    for (int row = 0; row < m_rows->rowCount(); ++row)
        ids.push_back(m_rows->item(row)->data(IdRole).toString().toStdString());
    return ids;
}

void PickerDialog::reject()
{
    // QDialog calls reject() for Esc, so that key takes the same path as the cancel button. The
    // base version is not called here; cancelPicking() calling an unqualified reject() would come
    // straight back.
    cancelPicking();
}

void PickerDialog::showSpinner()
{
    m_stack->setCurrentIndex(0);
}

void PickerDialog::showMessage(const QString& text)
{
    m_message->setText(text);
    m_stack->setCurrentWidget(m_message);
}

void PickerDialog::showRows(const std::vector<ConversationRow>& rows, const std::optional<std::string>& selected)
{
    // Raised before the old rows go, so that replacing them is not reported as a choice.
    m_syncing = true;
    m_rows->clear();
    // Read once, so all rows are dated against the same moment.
    const double current = currentTime();
    for (const auto& row : rows) {
        auto* item = new QStandardItem(row.title);
        item->setData(QString::fromStdString(row.id), IdRole);
        item->setData(RelativeDate::text(row.modified, current), DateRole);
        item->setData(row.snippet, SnippetRole);
        item->setData(row.folder, FolderRole);
        item->setToolTip(plainToolTip(row.title));
        // The model takes ownership of the item and deletes it at the next clear().
        m_rows->appendRow(item);
    }
    m_syncing = false;
    m_stack->setCurrentWidget(m_list);
    // Comes last because it looks the id up among the new rows. It raises and lowers m_syncing by
    // itself; the flag is no counter, so the two stretches must not be nested.
    selectRow(selected);
}

void PickerDialog::selectRow(const std::optional<std::string>& id)
{
    m_syncing = true;
    QModelIndex found;
    if (id)
        for (int row = 0; row < m_rows->rowCount(); ++row)
            if (m_rows->item(row)->data(IdRole).toString().toStdString() == *id) {
                found = m_rows->index(row, 0);
                break;
            }
    if (found.isValid()) {
        // Sets the current row and the selection together, replacing the previous one.
        m_list->selectionModel()->setCurrentIndex(found, QItemSelectionModel::ClearAndSelect);
        m_list->scrollTo(found, QAbstractItemView::EnsureVisible);
    } else {
        // With no id, or one that no row carries, both the selection and the current row are
        // dropped.
        m_list->selectionModel()->clear();
    }
    m_syncing = false;
    // Follows the id given, not the search above: an id without a row still enables the button.
    m_resume->setEnabled(id.has_value());
}

bool PickerDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Down:
            moveSelection(1);
            // Returning true consumes the key, so the field does not act on it as well.
            return true;
        case Qt::Key_Up:
            moveSelection(-1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Handled here, Return does not travel on to the dialog, where it would also click the
            // default button.
            pickSelected();
            return true;
        default:
            break;
        }
    }
    // Other keys, Esc among them, go on their usual way.
    return QDialog::eventFilter(watched, event);
}
