/*
 * Holds the palette's items, the query and the selected row, and works out which items match and
 * in what order. Each item has its search text prepared once, at the same index in m_texts, so
 * typing only scores. The filtered list holds indexes into m_items, is computed on first use and
 * is kept until the query or the items change. The selection is a row of that filtered list, not
 * an index into the items.
 */
#include "TalvoViews/Palette/PaletteModel.h"

#include "TalvoCore/Text/Unicode.h"

#include <algorithm>

namespace {

PaletteScore::PaletteText paletteItemText(const PaletteItem& item)
{
    // The joining space is there also for an empty subtitle, so a hit at the
    // start of the subtitle earns the same bonus as one at the start of the title.
    return PaletteScore::prepare((item.title + QLatin1Char(' ') + item.subtitle).toStdString());
}

} // namespace

PaletteModel::PaletteModel(QObject* parent)
    : QObject(parent)
{
}

void PaletteModel::setQuery(const QString& query)
{
    const bool changed = query != m_query;
    m_query = query;
    if (changed) {
        // The cached list must go before the signal, because listeners ask for the filtered rows
        // again. The selection returns to the first row even when the query is unchanged.
        invalidate();
        emit queryChanged();
    }
    setSelection(0);
}

void PaletteModel::setItems(std::vector<PaletteItem> items)
{
    m_items = std::move(items);
    m_texts.clear();
    m_texts.reserve(m_items.size());
    for (const auto& item : m_items)
        m_texts.push_back(paletteItemText(item));
    invalidate();
    emit itemsChanged();
}

void PaletteModel::appendItems(std::vector<PaletteItem> items)
{
    if (items.empty())
        return;
    m_items.reserve(m_items.size() + items.size());
    for (auto& item : items) {
        // The text is made before the item is moved from, and both vectors grow together so that
        // their indexes keep matching.
        m_texts.push_back(paletteItemText(item));
        m_items.push_back(std::move(item));
    }
    invalidate();
    emit itemsChanged();
}

void PaletteModel::setSelection(int selection)
{
    if (selection == m_selection)
        return;
    m_selection = selection;
    emit selectionChanged();
}

void PaletteModel::invalidate()
{
    m_filtered.reset();
}

// The returned reference points into the cache and holds only until the next invalidate().
const std::vector<int>& PaletteModel::filteredIndexes() const
{
    if (m_filtered)
        return *m_filtered;
    std::vector<int> result;
    const std::string trimmed = TalvoCore::Text::trimSpacesAndTabs(m_query.toStdString());
    if (trimmed.empty()) {
        result.resize(m_items.size());
        for (std::size_t i = 0; i < m_items.size(); ++i)
            result[i] = static_cast<int>(i);
        return m_filtered.emplace(std::move(result));
    }
    const PaletteScore::PaletteText query = PaletteScore::prepare(trimmed);
    std::vector<std::pair<int, int>> scored; // (score, index)
    for (std::size_t i = 0; i < m_texts.size(); ++i)
        if (auto value = PaletteScore::score(query, m_texts[i]))
            scored.emplace_back(*value, static_cast<int>(i));
    // Stable, so equal scores keep the items' order: scores 5, 9, 5 for items 0, 1, 2 give 1, 0,
    // 2. Items without a score were left out above.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    result.reserve(scored.size());
    for (const auto& [value, index] : scored)
        result.push_back(index);
    return m_filtered.emplace(std::move(result));
}

std::vector<PaletteItem> PaletteModel::filtered() const
{
    std::vector<PaletteItem> result;
    for (int index : filteredIndexes())
        result.push_back(m_items[index]);
    return result;
}

void PaletteModel::moveDown()
{
    // The last row is the limit; with no rows the inner maximum turns -1 into 0, so the selection
    // stays at 0.
    setSelection(std::min(m_selection + 1, std::max(filteredCount() - 1, 0)));
}

void PaletteModel::moveUp()
{
    setSelection(std::max(m_selection - 1, 0));
}

std::optional<PaletteItem> PaletteModel::selectedItem() const
{
    // The selection can lie outside the list, since setSelection() does not clamp and new items
    // leave it as it was.
    if (m_selection < 0 || m_selection >= filteredCount())
        return std::nullopt;
    return filteredItem(m_selection);
}

std::optional<int> PaletteModel::score(const QString& query, const QString& text)
{
    return PaletteScore::score(query.toStdString(), text.toStdString());
}
