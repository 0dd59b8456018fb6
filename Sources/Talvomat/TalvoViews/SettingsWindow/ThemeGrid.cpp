/*
 * Shows a list of theme cards as one widget, laying out, painting and hit-testing the cells
 * itself. cellRect() turns an index into pixels and cardAt() turns a point back into an index;
 * painting, mouse, keyboard and screen reader access rest on these two, so their arithmetic must
 * agree. currentCard() decides which card the keyboard acts on, and moveCurrent() changes it.
 * Activating a card emits its index and leaves the selected flags alone; they change through
 * setCards(). Two accessibility classes present the cells as list items, created when first asked
 * for.
 */
#include "TalvoViews/SettingsWindow/ThemeGrid.h"

#include "TalvoViews/SettingsWindow/ThemeCard.h"
#include "TalvoWidgets/AccessibleFactory.h"
#include "TalvoWidgets/FocusRing.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QScrollArea>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace {

// The focus ring lies outside the cell, so repaint requests for a focus change must grow the cell
// by this much too, or parts of an old ring stay on screen.
constexpr int kRingOutset = 5;

/// One card of the grid for a screen reader: a list item with no widget of its own.
class ThemeCardAccessible : public QAccessibleInterface {
public:
    ThemeCardAccessible(ThemeGrid* grid, int index)
        : m_grid(grid)
        , m_index(index)
    {
    }

    // The pointer clears itself when the grid is destroyed, and the index can fall out of range
    // when the list shrinks: item 7 is invalid once five cards are left. The item stands for a
    // position, so after setCards() it describes whatever card is there now.
    bool isValid() const override { return m_grid && m_index < static_cast<int>(m_grid->cards().size()); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_grid->window()->windowHandle(); }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_grid); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text type) const override
    {
        return type == QAccessible::Name && isValid() ? m_grid->cardName(m_index) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        const QRect cell = m_grid->cellRect(m_index);
        // Cells are in grid coordinates while accessibility works in screen coordinates; the
        // corner is mapped and the size kept.
        return QRect(m_grid->mapToGlobal(cell.topLeft()), cell.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.focusable = true;
        state.selectable = true;
        state.focused = m_grid->hasFocus() && m_grid->currentCard() == m_index;
        // isValid() comes first because it guards the index into the cards.
        state.selected = isValid() && m_grid->cards()[std::size_t(m_index)].selected;
        return state;
    }

private:
    QPointer<ThemeGrid> m_grid;
    int m_index;
};

/// The grid: a list whose children are its cards.
class ThemeGridAccessible : public QAccessibleWidget {
public:
    explicit ThemeGridAccessible(ThemeGrid* grid)
        : QAccessibleWidget(grid, QAccessible::List)
    {
    }

    int childCount() const override { return static_cast<int>(grid()->cards().size()); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Qt keeps one interface per card; the cache forgets them with the grid.
        while (m_cards.size() <= index)
            m_cards.append(0);
        // Zero marks a card not asked for yet. An id whose interface Qt no longer knows is
        // registered anew, so a stale entry is replaced rather than returned.
        if (!m_cards[index] || !QAccessible::accessibleInterface(m_cards[index]))
            m_cards[index] = QAccessible::registerAccessibleInterface(new ThemeCardAccessible(grid(), index));
        return QAccessible::accessibleInterface(m_cards[index]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Searches the interfaces handed out so far, without creating new ones.
        for (int i = 0; i < m_cards.size(); ++i)
            if (m_cards[i] && QAccessible::accessibleInterface(m_cards[i]) == child)
                return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // A point in a gap or past the last card gives -1, and so no child.
        const int index = grid()->cardAt(grid()->mapFromGlobal(QPoint(x, y)));
        return index >= 0 ? child(index) : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        return grid()->hasFocus() && grid()->currentCard() >= 0 ? child(grid()->currentCard()) : nullptr;
    }

    ~ThemeGridAccessible() override
    {
        // The items have no QObject whose end would remove them, so they are deleted here, after
        // checking that Qt still knows each id.
        for (QAccessible::Id id : std::as_const(m_cards))
            if (id && QAccessible::accessibleInterface(id))
                QAccessible::deleteAccessibleInterface(id);
    }

private:
    ThemeGrid* grid() const { return static_cast<ThemeGrid*>(widget()); }
    // Mutable because child() is const in Qt's interface, yet fills this list on demand.
    mutable QList<QAccessible::Id> m_cards;
};

} // namespace

ThemeGrid::ThemeGrid(QWidget* parent)
    : QWidget(parent)
    , m_cardHeight(ThemeCard::cardHeight())
{
    // The static initialiser runs once per process, so the factory is added with the first grid
    // and not again. The comma expression exists to give the variable a value.
    static const bool accessible = (AccessibleFactory::add("ThemeGrid", [](QObject* object) -> QAccessibleInterface* {
        return new ThemeGridAccessible(static_cast<ThemeGrid*>(object));
    }), true);
    Q_UNUSED(accessible);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Motywy"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Makes layouts ask heightForWidth(); without the flag the height would not follow the number
    // of columns.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ThemeGrid::setCards(std::vector<Card> cards)
{
    // An unchanged list costs neither a repaint nor a layout pass.
    if (cards == m_cards)
        return;
    // Compared before the move replaces the old list. Card height is fixed, so a new count is what
    // can alter the grid's height. The keyboard position is not reset; currentCard() checks its
    // range.
    const bool countChanged = cards.size() != m_cards.size();
    m_cards = std::move(cards);
    if (countChanged)
        updateGeometry();
    update();
}

int ThemeGrid::columnsFor(int width)
{
    // n cards need n widths and n - 1 gaps, so one gap is added to the width before dividing by
    // card plus gap. Exactly three minimum cards and two gaps give 3, one pixel less gives 2. A
    // width too small for one card still gives one column, which keeps later divisions from
    // dividing by zero.
    return std::max(1, (width + kSpacing) / (ThemeCard::kMinimumWidth + kSpacing));
}

QRect ThemeGrid::cellRect(int index) const
{
    const int columns = columnCount();
    // Columns share the width left after the gaps. The division's remainder, at most columns - 1
    // pixels, stays empty at the right.
    const int cellWidth = std::max(1, (width() - kSpacing * (columns - 1)) / columns);
    // Cards fill row by row: with 3 columns, index 7 is row 2, column 1, both counted from zero.
    const int row = index / columns;
    const int column = index % columns;
    return {column * (cellWidth + kSpacing), row * (m_cardHeight + kSpacing), cellWidth, m_cardHeight};
}

int ThemeGrid::cardAt(const QPoint& point) const
{
    const int columns = columnCount();
    const int cellWidth = std::max(1, (width() - kSpacing * (columns - 1)) / columns);
    // Must precede the divisions: integer division rounds towards zero, so a slightly negative
    // coordinate would land in column or row 0.
    if (point.x() < 0 || point.y() < 0)
        return -1;
    const int column = point.x() / (cellWidth + kSpacing);
    const int row = point.y() / (m_cardHeight + kSpacing);
    // A column past the last would otherwise yield the index of a card in the next row.
    if (column >= columns)
        return -1;
    const int index = row * columns + column;
    // A slot includes the gap to its right and below, so the cell itself decides whether the point
    // is on the card.
    if (index >= static_cast<int>(m_cards.size()) || !cellRect(index).contains(point))
        return -1;
    return index;
}

int ThemeGrid::heightForWidth(int width) const
{
    if (m_cards.empty())
        return 0;
    // Uses the width being asked about, not the present one, as layouts try widths before applying
    // them. Seven cards in 3 columns make (7 + 2) / 3 = 3 rows with 2 gaps.
    const int columns = columnsFor(width);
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
    // Limits painting to the rows the exposed area touches. If card plus gap were 150, an area
    // from 160 to 310 would cover rows 1 and 2.
    const int firstRow = std::max(0, exposed.top() / rowHeight);
    const int lastRow = exposed.bottom() / rowHeight;
    for (int row = firstRow; row <= lastRow; ++row)
        for (int column = 0; column < columns; ++column) {
            const int index = row * columns + column;
            // Indexes rise through both loops, so the first one past the end finishes the
            // painting.
            if (index >= static_cast<int>(m_cards.size()))
                return;
            const QRect cell = cellRect(index);
            if (!cell.intersects(exposed))
                continue;
            const Card& card = m_cards[std::size_t(index)];
            ThemeCard::paint(painter, QRectF(cell), card.theme, card.badge, card.selected, palette());
            // Around the card, in the gap: the chosen card's own border is the same colour.
            if (hasFocus() && index == currentCard())
                paintFocusRing(painter, QRectF(cell.adjusted(-kRingOutset, -kRingOutset, kRingOutset, kRingOutset)), 12,
                               palette().color(QPalette::Highlight));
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

int ThemeGrid::currentCard() const
{
    // An index set by moveCurrent() wins while it is in range; otherwise the first selected card,
    // then the first card, and -1 for an empty grid. The first arrow key therefore starts from the
    // selected theme.
    if (m_current >= 0 && m_current < static_cast<int>(m_cards.size()))
        return m_current;
    const auto chosen = std::find_if(m_cards.begin(), m_cards.end(), [](const Card& card) { return card.selected; });
    if (chosen != m_cards.end())
        return static_cast<int>(chosen - m_cards.begin());
    return m_cards.empty() ? -1 : 0;
}

QString ThemeGrid::cardName(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_cards.size()))
        return {};
    const Card& card = m_cards[std::size_t(index)];
    // A dark theme "Morze" with the badge "Nowy" reads "Morze, ciemny, Nowy".
    QString name = QString::fromStdString(card.theme.name) + QStringLiteral(", ")
                   + (card.theme.isDark ? QStringLiteral("ciemny") : QStringLiteral("jasny"));
    if (card.badge)
        name += QStringLiteral(", ") + *card.badge;
    return name;
}

void ThemeGrid::moveCurrent(int index)
{
    if (m_cards.empty())
        return;
    // Read before m_current changes, so the ring's old place can be repainted.
    const int previous = currentCard();
    // Callers may pass an index just outside the list: Left on card 0 asks for -1 and stays at 0.
    m_current = std::clamp(index, 0, static_cast<int>(m_cards.size()) - 1);
    if (previous >= 0)
        update(cellRect(previous).adjusted(-kRingOutset, -kRingOutset, kRingOutset, kRingOutset));
    const QRect cell = cellRect(m_current);
    update(cell.adjusted(-kRingOutset, -kRingOutset, kRingOutset, kRingOutset));
    // Into view inside the tab's scroll area.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up); area && area->widget()) {
            const QPoint centre = mapTo(area->widget(), cell.center());
            // The margins are half the cell plus 4, so the whole card comes into view, not just
            // its centre. The nearest scroll area is the one moved.
            area->ensureVisible(centre.x(), centre.y(), cell.width() / 2 + 4, cell.height() / 2 + 4);
            break;
        }
    // A screen reader hears of the move while the grid has the focus; the child number is the
    // index ThemeGridAccessible::child() takes.
    if (hasFocus()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(m_current);
        QAccessible::updateAccessibility(&focus);
    }
}

void ThemeGrid::keyPressEvent(QKeyEvent* event)
{
    const int current = currentCard();
    // Keypad arrows and Enter carry this modifier; removing it makes them work like the plain
    // keys.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (current < 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Tested before the modifier check below, which would pass Shift+F10 on to the base class.
    // With no mouse position to use, the menu opens at the card's centre.
    if (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        emit cardMenuRequested(current, mapToGlobal(cellRect(current).center()));
        return;
    }
    if (modifiers != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int columns = columnCount();
    switch (event->key()) {
    // Left and Right follow the index across row ends: in 3 columns, Right on card 2 goes to card
    // 3 in the next row.
    case Qt::Key_Left: moveCurrent(current - 1); break;
    case Qt::Key_Right: moveCurrent(current + 1); break;
    case Qt::Key_Up: moveCurrent(current >= columns ? current - columns : current); break;
    case Qt::Key_Down:
        // Down needs a card directly below. With 7 cards in 3 columns, card 3 goes to 6, while
        // card 5 would need 8 and stays.
        moveCurrent(current + columns < static_cast<int>(m_cards.size()) ? current + columns : current);
        break;
    case Qt::Key_Home: moveCurrent(0); break;
    case Qt::Key_End: moveCurrent(static_cast<int>(m_cards.size()) - 1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: emit cardClicked(current); break;
    default: QWidget::keyPressEvent(event); return;
    }
}

void ThemeGrid::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // paintEvent() draws the ring according to hasFocus(), so gaining focus needs a repaint of the
    // card and its surroundings, and the screen reader is told which card it is on.
    if (currentCard() >= 0) {
        update(cellRect(currentCard()).adjusted(-kRingOutset, -kRingOutset, kRingOutset, kRingOutset));
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(currentCard());
        QAccessible::updateAccessibility(&focus);
    }
}

void ThemeGrid::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    if (currentCard() >= 0)
        update(cellRect(currentCard()).adjusted(-kRingOutset, -kRingOutset, kRingOutset, kRingOutset));
}

void ThemeGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new column count changes the height the grid needs.
    const int columns = columnCount();
    // Compared with the last count, so a resize that keeps the columns doesn't ask for another
    // layout pass.
    if (columns != m_lastColumns) {
        m_lastColumns = columns;
        updateGeometry();
    }
}
