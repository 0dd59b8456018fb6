#pragma once

// The palette's state for one opening: the query as typed, every item in
// source order (sessions, menu commands, themes, then conversations), and the
// highlighted row as an index into the filtered list.
//
// Assigning the query always puts the selection back to 0; items appended
// while a query is active are ranked in and leave the selection's number as
// it is. The filtered list is cached and rebuilt only when the query or the
// items change. GUI thread only.

#include "TalvoViews/Palette/PaletteItem.h"
#include "TalvoViews/Palette/PaletteScore.h"

#include <QObject>

#include <optional>
#include <vector>

class PaletteModel : public QObject {
    Q_OBJECT
public:
    explicit PaletteModel(QObject* parent = nullptr);

    const QString& query() const { return m_query; }
    void setQuery(const QString& query);

    const std::vector<PaletteItem>& items() const { return m_items; }
    void setItems(std::vector<PaletteItem> items);
    void appendItems(std::vector<PaletteItem> items);

    int selection() const { return m_selection; }
    void setSelection(int selection);

    /// Indexes into items() of the rows to show, in display order.
    const std::vector<int>& filteredIndexes() const;
    /// The rows to show.
    std::vector<PaletteItem> filtered() const;
    const PaletteItem& filteredItem(int row) const { return m_items[filteredIndexes()[row]]; }
    int filteredCount() const { return static_cast<int>(filteredIndexes().size()); }

    /// Down and Up: one row, clamped at both ends.
    void moveDown();
    void moveUp();
    /// The item Return picks: the one at the selection when that row exists.
    std::optional<PaletteItem> selectedItem() const;

    /// The score of `text` for `query`; nullopt when it does not match.
    static std::optional<int> score(const QString& query, const QString& text);

signals:
    void queryChanged();
    void itemsChanged();
    void selectionChanged();

private:
    void invalidate();

    QString m_query;
    std::vector<PaletteItem> m_items;
    /// Normalised "title subtitle" of every item, parallel to m_items.
    std::vector<PaletteScore::PaletteText> m_texts;
    int m_selection = 0;
    mutable std::optional<std::vector<int>> m_filtered;
};
