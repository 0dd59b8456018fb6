#pragma once

// The appearance tab's grid of theme cards: as many columns of at least
// 200 px as fit, 14 px apart both ways. One widget paints every card whose
// cell meets the exposed area (ThemeCard::paint), so a hundred custom themes
// cost no widget trees and nothing is painted out of view.
//
// By keyboard the grid is one stop of Tab; the arrows move a focused card
// (Home and End to the ends), Enter or Space chooses it, the context-menu key
// or Shift+F10 opens its menu. Screen readers get a list of the cards, each
// named by its theme, "ciemny" or "jasny", and its badge.

#include "TalvoCore/Themes/Theme.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class ThemeGrid : public QWidget {
    Q_OBJECT
public:
    struct Card {
        TalvoCore::Themes::Theme theme;
        std::optional<QString> badge;
        bool selected = false;
        bool operator==(const Card&) const = default;
    };

    inline static constexpr int kSpacing = 14;

    explicit ThemeGrid(QWidget* parent = nullptr);

    void setCards(std::vector<Card> cards);
    const std::vector<Card>& cards() const { return m_cards; }

    int columnCount() const { return columnsFor(width()); }
    /// The cell of card `index` at the current width.
    QRect cellRect(int index) const;
    /// The card under `point`, or -1.
    int cardAt(const QPoint& point) const;
    /// The card the keyboard is on (the chosen one until the arrows move), or -1.
    int currentCard() const;
    /// What a screen reader says of card `index`.
    QString cardName(int index) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void cardClicked(int index);
    void cardMenuRequested(int index, const QPoint& globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    static int columnsFor(int width);
    void moveCurrent(int index);
    int m_current = -1;
    int m_cardHeight;
    int m_lastColumns = 0;
    std::vector<Card> m_cards;
};
