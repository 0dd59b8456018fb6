/*
 * Lays out theme cards in equal cells, with as many columns as the width allows, and reports
 * clicks and menu requests by card index. cellRect() turns an index into a rectangle and cardAt()
 * goes the other way; both use the same cell arithmetic, so painting and hit testing agree. The
 * height follows from the width, so a changed number of cards or columns has to be announced to
 * the layout.
 */
#include "SettingsWindow/ThemeGrid.h"

#include "SettingsWindow/ThemeCard.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

ThemeGrid::ThemeGrid(QWidget* parent)
    : QWidget(parent)
    , m_cardHeight(ThemeCard::cardHeight())
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ThemeGrid::setCards(std::vector<Card> cards)
{
    if (cards == m_cards)
        return;
    const bool countChanged = cards.size() != m_cards.size();
    m_cards = std::move(cards);
    // Only the number of cards affects the height; a new selection or badge needs just a repaint.
    if (countChanged)
        updateGeometry();
    update();
}

int ThemeGrid::columnsFor(int width)
{
    // n columns need n - 1 gaps, so one gap is added before dividing. With a minimum of 100 and a
    // gap of 10, say, a width of 320 gives 330 / 110 = 3.
    return std::max(1, (width + kSpacing) / (ThemeCard::kMinimumWidth + kSpacing));
}

QRect ThemeGrid::cellRect(int index) const
{
    const int columns = columnCount();
    const int cellWidth = std::max(1, (width() - kSpacing * (columns - 1)) / columns);
    const int row = index / columns;
    const int column = index % columns;
    return {column * (cellWidth + kSpacing), row * (m_cardHeight + kSpacing), cellWidth, m_cardHeight};
}

int ThemeGrid::cardAt(const QPoint& point) const
{
    const int columns = columnCount();
    const int cellWidth = std::max(1, (width() - kSpacing * (columns - 1)) / columns);
    // Integer division truncates towards zero, so a small negative coordinate would otherwise
    // count as column or row 0.
    if (point.x() < 0 || point.y() < 0)
        return -1;
    const int column = point.x() / (cellWidth + kSpacing);
    const int row = point.y() / (m_cardHeight + kSpacing);
    if (column >= columns)
        return -1;
    const int index = row * columns + column;
    // The division counts the gap after a cell as part of it; contains() rules the gaps out.
    if (index >= static_cast<int>(m_cards.size()) || !cellRect(index).contains(point))
        return -1;
    return index;
}

int ThemeGrid::heightForWidth(int width) const
{
    if (m_cards.empty())
        return 0;
    const int columns = columnsFor(width);
    // Rounds up: 7 cards in 3 columns give (7 + 2) / 3 = 3 rows.
    const int rows = (static_cast<int>(m_cards.size()) + columns - 1) / columns;
    return rows * m_cardHeight + (rows - 1) * kSpacing;
}

QSize ThemeGrid::sizeHint() const
{
    const int width = 3 * ThemeCard::kMinimumWidth + 2 * kSpacing;
    return {width, heightForWidth(width)};
}

QSize ThemeGrid::minimumSizeHint() const
{
    return {ThemeCard::kMinimumWidth, 0};
}

void ThemeGrid::paintEvent(QPaintEvent* event)
{
    if (m_cards.empty())
        return;
    QPainter painter(this);
    const QRect exposed = event->rect();
    const int columns = columnCount();
    const int rowHeight = m_cardHeight + kSpacing;
    const int firstRow = std::max(0, exposed.top() / rowHeight);
    const int lastRow = exposed.bottom() / rowHeight;
    for (int row = firstRow; row <= lastRow; ++row)
        for (int column = 0; column < columns; ++column) {
            const int index = row * columns + column;
            // Indexes only rise here, so the first one past the end finishes the painting.
            if (index >= static_cast<int>(m_cards.size()))
                return;
            const QRect cell = cellRect(index);
            if (!cell.intersects(exposed))
                continue;
            const Card& card = m_cards[std::size_t(index)];
            ThemeCard::paint(painter, QRectF(cell), card.theme, card.badge, card.selected, palette());
        }
}

void ThemeGrid::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int index = cardAt(event->position().toPoint());
    if (index >= 0)
        emit cardClicked(index);
}

void ThemeGrid::contextMenuEvent(QContextMenuEvent* event)
{
    const int index = cardAt(event->pos());
    if (index >= 0)
        emit cardMenuRequested(index, event->globalPos());
}

void ThemeGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new column count changes the height the grid needs.
    const int columns = columnCount();
    if (columns != m_lastColumns) {
        m_lastColumns = columns;
        updateGeometry();
    }
}
