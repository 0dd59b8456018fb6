/*
 * Shows the filtered rows of a PaletteModel in a Qt view: the list model answers for text, tooltip
 * and accessibility, while the delegate draws the row itself. Neither keeps a copy of the rows;
 * both ask the PaletteModel by row number each time, so they follow its current filter. A changed
 * query or item set reaches the view as a model reset. The highlighted row is also read from the
 * PaletteModel, at paint time, and both classes hold that model through a QPointer and show
 * nothing once it is gone.
 */
#include "TalvoViews/Palette/PaletteList.h"

#include "TalvoServices/ThemePalette.h"
#include "TalvoViews/Palette/PaletteModel.h"
#include "TalvoWidgets/Kbd.h"
#include "TalvoWidgets/PlainToolTip.h"
#include "TalvoWidgets/SymbolIcon.h"

#include <QFontMetrics>
#include <QStringList>
#include <QPainter>

PaletteListModel::PaletteListModel(PaletteModel* model, QObject* parent)
    : QAbstractListModel(parent)
    , m_model(model)
{
    // A new query can drop, add and reorder rows all at once, so the view is told to start over
    // rather than given single row changes. Selection changes are not connected here: they leave
    // the rows alone and need only a repaint.
    auto reset = [this] {
        beginResetModel();
        endResetModel();
    };
    connect(model, &PaletteModel::queryChanged, this, reset);
    connect(model, &PaletteModel::itemsChanged, this, reset);
}

int PaletteListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent means the children of a row, and a flat list has none.
    return parent.isValid() || !m_model ? 0 : m_model->filteredCount();
}

QVariant PaletteListModel::data(const QModelIndex& index, int role) const
{
    if (!m_model || !index.isValid() || index.row() >= m_model->filteredCount())
        return {};
    const PaletteItem& item = m_model->filteredItem(index.row());
    switch (role) {
    case Qt::DisplayRole: return item.title;
    case Qt::ToolTipRole:
        return plainToolTip(item.subtitle.isEmpty() ? item.title : item.title + QStringLiteral(" · ") + item.subtitle);
    case Qt::AccessibleTextRole: return item.title;
    case Qt::AccessibleDescriptionRole: return spokenDetails(item);
    default: return {};
    }
}

QString PaletteListModel::spokenDetails(const PaletteItem& item)
{
    // What the row's symbol, subtitle and key cap show, as words: the kind,
    // then (for a session) its project and state, then the shortcut.
    QStringList parts;
    // A session with the subtitle "demo · active" and no shortcut becomes "sesja, demo, active":
    // the separator dots turn into commas so that the parts are read as one list.
    switch (item.kind) {
    case PaletteItem::Kind::Session: parts << QStringLiteral("sesja"); break;
    case PaletteItem::Kind::Action: parts << QStringLiteral("polecenie"); break;
    case PaletteItem::Kind::Theme: parts << QStringLiteral("motyw"); break;
    case PaletteItem::Kind::Resume: parts << QStringLiteral("rozmowa do wznowienia"); break;
    }
    if (!item.subtitle.isEmpty())
        parts << QString(item.subtitle).replace(QStringLiteral(" · "), QStringLiteral(", "));
    if (!item.shortcut.isEmpty())
        parts << QStringLiteral("skrót ") + item.shortcut;
    return parts.join(QStringLiteral(", "));
}

PaletteRowDelegate::PaletteRowDelegate(PaletteModel* model, const TalvoCore::Themes::UIPalette& ui, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
    , m_ui(ui)
{
}

QSize PaletteRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // One pixel of the height is the gap between rows.
    return {option.rect.width(), kRowHeight + 1};
}

void PaletteRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!m_model || index.row() >= m_model->filteredCount())
        return;
    const PaletteItem& item = m_model->filteredItem(index.row());
    // Taken from the PaletteModel, not from the view's own selection state in `option`, so the
    // highlight matches the item selectedItem() returns.
    const bool selected = index.row() == m_model->selection();
    const QRect row = option.rect.adjusted(0, 0, 0, -1);

    // The view uses one painter for many rows, so pen, brush, font and render hint must be put
    // back. The early return above comes before the save, which keeps save and restore paired.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(ThemePalette::color(m_ui.highlight));
        painter->drawRoundedRect(QRectF(row), 6, 6);
    }

    int x = row.left() + 10;
    const int right = row.right() - 10;
    const QPixmap symbol = SymbolIcon::pixmap(PaletteItem::symbol(item.kind), 13,
                                              ThemePalette::color(selected ? m_ui.text : m_ui.muted),
                                              painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
    // The 13 pixel symbol sits in a 16 pixel column, hence the 1.5 pixels on its left. The column
    // is skipped even when there is no pixmap, so titles stay aligned at 36 pixels from the row's
    // left edge.
    if (!symbol.isNull())
        painter->drawPixmap(QPointF(x + 1.5, row.center().y() - 6.0), symbol);
    x += 16 + 10;

    int textRight = right;
    if (!item.shortcut.isEmpty()) {
        const QSize cap = Kbd::capSize(item.shortcut, option.font);
        // QRect's right edge is inclusive, hence the + 1: with `right` at 289 and a cap 40 wide,
        // the cap covers 250 to 289 and the text must end at 240.
        const QRect capRect(right - cap.width() + 1, row.center().y() - cap.height() / 2, cap.width(), cap.height());
        Kbd::paint(*painter, capRect, item.shortcut, option.font, m_ui);
        textRight = capRect.left() - 10;
    }

    QFont titleFont = option.font;
    titleFont.setPixelSize(13);
    QFont subtitleFont = option.font;
    subtitleFont.setPixelSize(12); // 11.5 rounded: pixel sizes are whole
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    const int available = std::max(0, textRight - x);
    // The title keeps at least two thirds of the room; the subtitle takes what is left.
    // Rounded up: elidedText cuts a text whose width is exactly the room it is given.
    const int titleAdvance = titleMetrics.horizontalAdvance(item.title) + 2;
    // With 300 pixels available and a subtitle, a title advance of 120 gets 120, which leaves the
    // subtitle 170 after the gap of 10. An advance of 250 is held to 200 and the title is elided.
    // Without a subtitle the title may use all 300.
    const int titleWidth = std::min(titleAdvance, item.subtitle.isEmpty() ? available : available * 2 / 3);
    const QString title =
        titleAdvance <= titleWidth ? item.title : titleMetrics.elidedText(item.title, Qt::ElideRight, titleWidth);
    painter->setFont(titleFont);
    painter->setPen(ThemePalette::color(m_ui.text));
    painter->drawText(QRect(x, row.top(), titleWidth, row.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                      title);
    if (!item.subtitle.isEmpty()) {
        const int subtitleX = x + titleWidth + 10;
        // In a very narrow row the gap alone can pass textRight; the width then stays at 0 instead
        // of going negative.
        const int subtitleWidth = std::max(0, textRight - subtitleX);
        painter->setFont(subtitleFont);
        painter->setPen(ThemePalette::dimText(m_ui));
        painter->drawText(QRect(subtitleX, row.top(), subtitleWidth, row.height()),
                          Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                          subtitleMetrics.elidedText(item.subtitle, Qt::ElideRight, subtitleWidth));
    }
    painter->restore();
}
