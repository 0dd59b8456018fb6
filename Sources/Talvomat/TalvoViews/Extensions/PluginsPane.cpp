/*
 * Presents the plugin catalogue as a list beside the selected plugin's detail, both driven by
 * signals from a shared ExtensionsModel. The list model keeps positions into plugins() instead of
 * copies, and the delegate follows the position to the entry each time it paints. A click writes
 * the plugin's id to the ExtensionsModel, and its selectedPluginChanged signal then updates
 * highlight, detail and translation. While the pane itself moves the highlight, m_restoring stops
 * that from being written back as a user's choice. Positions fit the catalogue they were read
 * from, so a refill runs inside a model reset.
 */
#include "TalvoViews/Extensions/PluginsPane.h"

#include "TalvoViews/Extensions/BusySpinner.h"
#include "TalvoViews/Extensions/ExtensionsModel.h"
#include "TalvoViews/Extensions/ExtensionsStyle.h"
#include "TalvoViews/Extensions/Format.h"
#include "TalvoViews/Extensions/PluginDetail.h"
#include "TalvoWidgets/PixelFont.h"
#include "TalvoWidgets/PlainToolTip.h"
#include "TalvoWidgets/SegmentedControl.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace Style = ExtensionsStyle;

// ---- PluginListModel ---------------------------------------------------------

PluginListModel::PluginListModel(ExtensionsModel* model, QObject* parent)
    : QAbstractListModel(parent)
    , m_model(model)
{
    // No view is attached yet, so the first fill needs no reset around it.
    refill();
    // The old rows must stay readable until beginResetModel() has run, and views read the new ones
    // after endResetModel(), so the refill belongs between the two.
    connect(model, &ExtensionsModel::visiblePluginsChanged, this, [this] {
        beginResetModel();
        refill();
        endResetModel();
    });
    // Rows are positions in plugins(), so a changed catalogue can make an old position mean
    // another plugin even when the filter is the same. The pane creates this object before it
    // connects to pluginsChanged itself, so the rows are renewed before the pane's own handler
    // runs.
    connect(model, &ExtensionsModel::pluginsChanged, this, [this] {
        beginResetModel();
        refill();
        endResetModel();
    });
    // The signal carries a catalogue position, not a row. With m_rows {4, 9, 12}, position 9
    // repaints row 1, while position 7 is not shown and emits nothing.
    connect(model, &ExtensionsModel::pluginRowChanged, this, [this](std::size_t position) {
        for (std::size_t row = 0; row < m_rows.size(); ++row)
            if (m_rows[row] == position) {
                const QModelIndex changed = index(int(row));
                emit dataChanged(changed, changed);
            }
    });
}

void PluginListModel::refill()
{
    const auto& visible = m_model->visibleIndices();
    // The smaller of the two sizes keeps the end iterator inside the vector: 1200 visible plugins
    // give 300 rows, 40 give 40, and none gives an empty list.
    m_rows.assign(visible.begin(), visible.begin() + std::ptrdiff_t(std::min<std::size_t>(visible.size(), kMaxRows)));
}

// A flat list has no children, so a valid parent must answer 0.
int PluginListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant PluginListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    // Two steps: the row gives a catalogue position, the position gives the entry. The reference
    // is used within this call and not kept.
    const auto& entry = m_model->plugins()[m_rows[std::size_t(index.row())]];
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(entry.name);
    case Qt::ToolTipRole:
        // The row elides a long name; the tip shows it whole, as written.
        return plainToolTip(QString::fromStdString(entry.name));
    case Qt::AccessibleTextRole:
        // As the row shows it: the name and, for an installed one, its badge.
        if (!entry.installed)
            return QString::fromStdString(entry.name);
        return QString::fromStdString(entry.name)
               + (entry.enabled ? QStringLiteral(", włączona") : QStringLiteral(", wyłączona"));
    case Qt::AccessibleDescriptionRole: {
        // Without a translation the author's description is used, the same choice paint() makes,
        // so a screen reader and the screen agree.
        const auto polish = m_model->pluginPolish(m_rows[std::size_t(index.row())]);
        return QString::fromStdString(polish ? *polish : entry.description);
    }
    // Handed over as qulonglong, which QVariant holds directly; the delegate reads it back with
    // toULongLong().
    case PluginIndexRole:
        return qulonglong(m_rows[std::size_t(index.row())]);
    default:
        return {};
    }
}

// Scans the rows, not the catalogue, so -1 also means a plugin that exists but is filtered out or
// lies beyond the row limit.
int PluginListModel::rowOf(const std::string& id) const
{
    for (std::size_t row = 0; row < m_rows.size(); ++row)
        if (m_model->plugins()[m_rows[row]].pluginID == id)
            return int(row);
    return -1;
}

// ---- PluginRowDelegate -----------------------------------------------------------

PluginRowDelegate::PluginRowDelegate(ExtensionsModel* model, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
{
}

// The height repeats the geometry of paint(): 6 px above, the name line, a 2 px gap, two
// description lines, 6 px below. With a 16 px name and 14 px line spacing that is 6 + 16 + 2 + 28
// + 6 = 58. Two lines are reserved even for a short description, so the height does not depend on
// the row. Change the fonts or margins here and in paint() together.
QSize PluginRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const QFontMetrics name(pixelFont(option.font, 12.5, QFont::DemiBold));
    const QFontMetrics description(pixelFont(option.font, 11.5));
    return {200, 2 + 4 + name.height() + 2 + 2 * description.lineSpacing() + 4 + 2};
}

void PluginRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : nullptr;
    // The style draws just the panel behind the row, such as the selection; the text is painted by
    // hand below. Without a widget there is no style and so no panel.
    if (style)
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    const auto& entry = m_model->plugins()[std::size_t(index.data(PluginListModel::PluginIndexRole).toULongLong())];
    const bool selected = opt.state & QStyle::State_Selected;
    const QPalette& palette = opt.palette;
    const QColor text = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
    const QColor secondary = selected ? text : Style::secondary(palette);

    painter->save();
    // The vertical margins match the 2 + 4 at each end of sizeHint().
    const QRect box = opt.rect.adjusted(10, 2 + 4, -10, -(2 + 4));
    const QFont nameFont = pixelFont(opt.font, 12.5, QFont::DemiBold);
    const QFontMetrics nameMetrics(nameFont);
    int x = box.left();
    // This edge moves left as the count and the spinner take their space; the name and badge get
    // what remains up to it.
    int right = box.right();
    const int lineTop = box.top();
    const int lineHeight = nameMetrics.height();

    // Right side first: install count, then spinner.
    if (entry.installs) {
        const QFont countFont = pixelFont(opt.font, 10.5);
        const QString count = QStringLiteral("↓ ") + Format::count(*entry.installs);
        const int width = QFontMetrics(countFont).horizontalAdvance(count);
        painter->setFont(countFont);
        painter->setPen(secondary);
        painter->drawText(QRect(right - width, lineTop, width, lineHeight), Qt::AlignRight | Qt::AlignVCenter, count);
        // A count 40 px wide moves the edge by 46, leaving a 6 px gap before whatever stands to
        // its left.
        right -= width + 6;
    }
    // One still arc is drawn per paint. It turns because the pane's ticker handler asks for busy
    // rows to be repainted.
    if (m_model->isBusy(entry.pluginID)) {
        BusySpinner::paintArc(*painter, QRectF(right - 12, lineTop + (lineHeight - 12) / 2.0, 12, 12), secondary);
        right -= 12 + 6;
    }

    // Name and badge.
    QString badge;
    if (entry.installed)
        badge = entry.enabled ? QStringLiteral("włączona") : QStringLiteral("wyłączona");
    const QFont badgeFont = pixelFont(opt.font, 10, QFont::Medium);
    const QFontMetrics badgeMetrics(badgeFont);
    // 10 px of padding inside the pill and 6 px of gap around it. A badge text 40 px wide reserves
    // 56, and the pill below is drawn 56 - 6 = 50 wide.
    const int badgeWidth = badge.isEmpty() ? 0 : badgeMetrics.horizontalAdvance(badge) + 10 + 6;
    painter->setFont(nameFont);
    painter->setPen(text);
    // The badge's space comes off before eliding, so a long name is shortened instead of pushing
    // the badge out. With 200 px free and a badge width of 56, the name gets 138. In a very narrow
    // row the difference can fall below zero, hence the max().
    const QString name = nameMetrics.elidedText(QString::fromStdString(entry.name), Qt::ElideRight,
                                                std::max(0, right - x - badgeWidth - 6));
    painter->drawText(QRect(x, lineTop, right - x, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, name);
    // Measured on the elided name, so the pill follows the text as drawn.
    x += nameMetrics.horizontalAdvance(name) + 6;
    if (!badge.isEmpty()) {
        const QRectF pill(x, lineTop + (lineHeight - badgeMetrics.height() - 2) / 2.0, badgeWidth - 6, badgeMetrics.height() + 2);
        QColor fill = entry.enabled ? Style::green() : Style::gray();
        fill.setAlphaF(0.2f);
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(pill, 4, 4);
        painter->fillPath(path, fill);
        painter->setFont(badgeFont);
        painter->setPen(text);
        painter->drawText(pill, Qt::AlignCenter, badge);
    }

    // Description: Polish when translated; two lines at most.
    const std::size_t position = std::size_t(index.data(PluginListModel::PluginIndexRole).toULongLong());
    const auto polish = m_model->pluginPolish(position);
    const QString description = QString::fromStdString(polish ? *polish : entry.description);
    const QFont descriptionFont = pixelFont(opt.font, 11.5);
    const QFontMetrics descriptionMetrics(descriptionFont);
    const QRect descriptionBox(box.left(), lineTop + lineHeight + 2, box.width(), 2 * descriptionMetrics.lineSpacing());
    painter->setFont(descriptionFont);
    painter->setPen(secondary);
    // Wrapped text may run past two lines; the clip cuts it at the box so it cannot spill into the
    // next row. restore() lifts the clip again, along with the fonts, pens and render hint set
    // above.
    painter->setClipRect(descriptionBox);
    painter->drawText(descriptionBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, description);
    painter->restore();
}

// ---- PluginsPane ---------------------------------------------------------------------

PluginsPane::PluginsPane(ExtensionsModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_rows(new PluginListModel(model, this))
{
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    // Keeps a column from being dragged down to nothing; the minimum widths set below remain in
    // force.
    splitter->setChildrenCollapsible(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(splitter);

    // Left column.
    auto* left = new QWidget(splitter);
    left->setMinimumWidth(380);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    // The labels start empty because updateCounts() writes them at the end of this constructor.
    m_filter = new SegmentedControl({QString(), QString()}, left);
    m_filter->setCurrent(0);
    auto* filterBox = new QHBoxLayout;
    filterBox->setContentsMargins(8, 8, 8, 8);
    filterBox->addWidget(m_filter);
    leftLayout->addLayout(filterBox);
    // Segment 1 stands for the installed plugins and any other index for the whole catalogue. The
    // handler below maps the filter back to a segment, so the two mappings must change together.
    connect(m_filter, &SegmentedControl::chosen, this, [this](int index) {
        m_model->setPluginFilter(index == 1 ? ExtensionsModel::PluginFilter::Zainstalowane
                                            : ExtensionsModel::PluginFilter::Wszystkie);
    });
    connect(model, &ExtensionsModel::pluginFilterChanged, this, [this] {
        m_filter->setCurrent(m_model->pluginFilter() == ExtensionsModel::PluginFilter::Zainstalowane ? 1 : 0);
    });

    // Page order matters: the loading page is added first as 0 and the list second as 1, and
    // updateListState() switches by these numbers.
    m_leftStack = new QStackedWidget(left);
    leftLayout->addWidget(m_leftStack, 1);
    auto* loading = new QWidget(m_leftStack);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addStretch(1);
    auto* spinner = new BusySpinner(loading, 22);
    loadingLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* loadingText = Style::label(QStringLiteral("Wczytuję katalog wtyczek…"), 12, loading, true);
    loadingText->setObjectName(QStringLiteral("loading"));
    loadingLayout->addWidget(loadingText, 0, Qt::AlignHCenter);
    loadingLayout->addStretch(1);
    m_leftStack->addWidget(loading);

    auto* listPage = new QWidget(m_leftStack);
    auto* listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    m_list = new QListView(listPage);
    m_list->setAccessibleName(QStringLiteral("Wtyczki"));
    m_list->setModel(m_rows);
    m_list->setItemDelegate(new PluginRowDelegate(model, m_list));
    // Lets the view measure one row and reuse the result. This holds as long as sizeHint() ignores
    // the index.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    listLayout->addWidget(m_list, 1);
    m_note = Style::label(QString(), 11, listPage, true);
    m_note->setObjectName(QStringLiteral("note"));
    m_note->setContentsMargins(6, 6, 6, 6);
    listLayout->addWidget(m_note);
    m_leftStack->addWidget(listPage);

    // Right column.
    m_rightStack = new QStackedWidget(splitter);
    m_rightStack->setMinimumWidth(360);
    auto* hint = Style::label(QStringLiteral("Wybierz wtyczkę z listy, żeby zobaczyć, do czego służy i co dodaje."), 12.5,
                              m_rightStack, true, QFont::Normal, true);
    hint->setObjectName(QStringLiteral("hint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setContentsMargins(24, 0, 24, 0);
    // The hint is page 0 and the detail page 1; showDetail() depends on this order.
    m_rightStack->addWidget(hint);
    m_detail = new PluginDetail(model, m_rightStack);
    m_rightStack->addWidget(m_detail);
    splitter->addWidget(left);
    splitter->addWidget(m_rightStack);
    // Extra window width goes to the right column; the sizes below set the starting split.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({460, 580});

    // setModel() gives the view a new selection model, so this connection has to come after it.
    // The current index turns invalid on a reset or clear, which is not a choice by the user and
    // leaves the model's selection alone.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (m_restoring || !current.isValid())
            return;
        // The id is stored rather than the row, since a row number changes with each filter or
        // catalogue change.
        m_model->setSelectedPlugin(m_model->plugins()[m_rows->position(current.row())].pluginID);
    });
    // The view connected to modelReset in setModel() above, so it has already dropped its
    // selection when this slot restores it. The zero timer lets the view lay out the new rows
    // before they are looked up by pixel.
    connect(m_rows, &QAbstractItemModel::modelReset, this, [this] {
        restoreSelection();
        updateNote();
        QTimer::singleShot(0, this, &PluginsPane::queueVisibleRows);
    });
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &PluginsPane::queueVisibleRows);
    connect(model, &ExtensionsModel::pluginsChanged, this, [this] {
        updateCounts();
        updateListState();
        showDetail();
    });
    connect(model, &ExtensionsModel::loadingPluginsChanged, this, &PluginsPane::updateListState);
    // Also arrives after a click in this list. restoreSelection() then sets the same row again
    // under m_restoring, so the signal does not go round in a loop.
    connect(model, &ExtensionsModel::selectedPluginChanged, this, [this] {
        restoreSelection();
        showDetail();
        selectionChanged();
    });
    // Spinners of rows with a running action turn with the shared ticker.
    connect(BusySpinner::ticker(), &QTimer::timeout, m_list, [this] {
        if (!m_list->isVisible())
            return;
        for (const auto& key : m_model->busy()) {
            const int row = m_rows->rowOf(key);
            if (row >= 0)
                m_list->viewport()->update(m_list->visualRect(m_rows->index(row)));
        }
    });

    // The signals report later changes only, so the pane is first brought in line with the model's
    // present state.
    updateCounts();
    updateListState();
    updateNote();
    restoreSelection();
    showDetail();
}

void PluginsPane::updateCounts()
{
    // Counts the whole catalogue whatever the search: with 1200 plugins and 12 matches it still
    // says 1200.
    m_filter->setLabel(0, QStringLiteral("Wszystkie (%1)").arg(m_model->plugins().size()));
    m_filter->setLabel(1, QStringLiteral("Zainstalowane (%1)").arg(m_model->installedCount()));
}

void PluginsPane::updateListState()
{
    // The loading page shows only while there is nothing to list. A reload over existing entries
    // keeps the list in place, and an empty catalogue after loading shows the empty list.
    m_leftStack->setCurrentIndex(m_model->loadingPlugins() && m_model->plugins().empty() ? 0 : 1);
}

void PluginsPane::updateNote()
{
    const std::size_t visible = m_model->visibleIndices().size();
    // Strictly greater: 300 matches fit and show no note, 301 bring up "Pokazuję 300 z 301". The
    // 300 in the text is written out, so it must follow kMaxRows.
    m_note->setVisible(visible > std::size_t(PluginListModel::kMaxRows));
    m_note->setText(QStringLiteral("Pokazuję 300 z %1 — zawęź wyszukiwanie.").arg(visible));
}

void PluginsPane::restoreSelection()
{
    // A reset clears the view's selection; the model's stays and is shown again.
    m_restoring = true;
    // No row is found when nothing is selected or the selected plugin is not among the rows. In
    // both cases just the view is cleared and the model keeps its choice.
    const int row = m_model->selectedPlugin() ? m_rows->rowOf(*m_model->selectedPlugin()) : -1;
    if (row >= 0) {
        // Emits currentChanged before it returns, which is why m_restoring must be set around the
        // call.
        m_list->selectionModel()->setCurrentIndex(m_rows->index(row), QItemSelectionModel::ClearAndSelect);
    } else {
        m_list->selectionModel()->clear();
    }
    m_restoring = false;
}

void PluginsPane::queueVisibleRows()
{
    // A hidden list has no rows in view to work out; showEvent() schedules this again.
    if (m_rows->rowCount() == 0 || !m_list->isVisible())
        return;
    const QRect area = m_list->viewport()->rect();
    // Probes one pixel inside the viewport's top and bottom edges. Five rows in a tall view give
    // top row 0 and no item at the bottom, so the fallback takes the last row and the range is 0
    // to 4.
    QModelIndex top = m_list->indexAt(QPoint(1, area.top() + 1));
    QModelIndex bottom = m_list->indexAt(QPoint(1, area.bottom() - 1));
    const int first = top.isValid() ? top.row() : 0;
    const int last = bottom.isValid() ? bottom.row() : m_rows->rowCount() - 1;
    for (int row = first; row <= last; ++row) {
        const std::size_t position = m_rows->position(row);
        const auto& entry = m_model->plugins()[position];
        // Skips rows with nothing to translate or with Polish already there. A row still waiting
        // passes this test again on the next scroll, so it can be handed to enqueue() more than
        // once.
        if (entry.description.empty() || m_model->pluginPolish(position))
            continue;
        m_model->enqueue({entry.pluginID, "wtyczka", entry.name, entry.description});
    }
}

void PluginsPane::showDetail()
{
    // Looks in the catalogue rather than in the rows. No selection, or an id the catalogue does
    // not have, leads to the hint.
    const auto& selected = m_model->selectedPlugin();
    const auto index = selected ? m_model->pluginIndex(*selected) : std::nullopt;
    if (!index) {
        m_rightStack->setCurrentIndex(0);
        return;
    }
    // Filled before the page is switched, so the previous plugin is not shown first.
    m_detail->setEntry(m_model->plugins()[*index]);
    m_rightStack->setCurrentIndex(1);
}

void PluginsPane::selectionChanged()
{
    // Details are requested just for an installed plugin that has none in the model yet, so going
    // back to a plugin does not load them again.
    if (const auto& selected = m_model->selectedPlugin()) {
        const auto index = m_model->pluginIndex(*selected);
        if (index && m_model->plugins()[*index].installed && !m_model->details().contains(*selected))
            m_model->loadDetails(*selected);
    }
    // Runs for every selection change, also when the selection was removed.
    m_model->translateVisible();
}

void PluginsPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Deferred to the event loop so that the list has its geometry when rows are looked up by
    // pixel. With this pane as the context, the call is dropped if the pane is destroyed first.
    QTimer::singleShot(0, this, &PluginsPane::queueVisibleRows);
}

// A taller list uncovers rows without any scrolling, so the scroll bar's signal alone would miss
// them.
void PluginsPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    QTimer::singleShot(0, this, &PluginsPane::queueVisibleRows);
}
