/*
 * Keeps the loaded list, a folded copy of its titles, the query and the selected id, and signals
 * their changes. finishLoading fills the list, type narrows what is shown, and move and picked
 * start from the selected id. The narrowed list is not stored: filtered builds it anew on each
 * call.
 */
#include "TalvoViews/Palette/ResumeModel.h"

#include "TalvoViews/Palette/PickerSelection.h"
#include "TalvoCore/Text/Unicode.h"
#include "TalvoCore/Transcripts/ConversationIndex.h"

#include <algorithm>

ResumeModel::ResumeModel(QObject* parent)
    : QObject(parent)
{
}

std::vector<ResumeModel::Conversation> ResumeModel::filtered() const
{
    const std::string trimmed = TalvoCore::Text::trimSpacesAndTabs(m_query.toStdString());
    if (trimmed.empty())
        return m_items;
    const std::string folded = TalvoCore::Transcripts::ConversationIndex::fold(trimmed);
    std::vector<Conversation> result;
    // Index i pairs an item with its folded title, so both vectors must be refilled together, as
    // finishLoading does.
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_foldedTitles[i].find(folded) != std::string::npos)
            result.push_back(m_items[i]);
    return result;
}

void ResumeModel::finishLoading(std::vector<Conversation> items, const std::set<std::string>& openIDs)
{
    m_items = std::move(items);
    m_foldedTitles.clear();
    for (const auto& item : m_items)
        m_foldedTitles.push_back(TalvoCore::Transcripts::ConversationIndex::fold(item.title));
    // With A, B and C loaded and only A open, B is selected; with all three open, A.
    std::optional<std::string> preselected;
    for (const auto& item : m_items)
        if (!openIDs.count(item.id)) {
            preselected = item.id;
            break;
        }
    if (!preselected && !m_items.empty())
        preselected = m_items.front().id;
    m_selection = preselected;
    // Cleared before the signals, because listeners read loading() to choose between spinner and
    // list.
    m_loading = false;
    emit changed();
    emit selectionChanged();
}

void ResumeModel::type(const QString& query)
{
    m_query = query;
    const auto shown = filtered();
    // Sent while the old selection still stands; selectionChanged follows only when the first
    // match has a different id.
    emit changed();
    setSelection(shown.empty() ? std::nullopt : std::optional<std::string>(shown.front().id));
}

void ResumeModel::setSelection(std::optional<std::string> id)
{
    if (id == m_selection)
        return;
    m_selection = std::move(id);
    emit selectionChanged();
}

void ResumeModel::move(int step)
{
    if (auto target = PickerSelection::step(filtered(), m_selection, step, [](const Conversation& c) { return c.id; }))
        setSelection(target);
}

std::optional<ResumeModel::Conversation> ResumeModel::picked() const
{
    if (!m_selection)
        return std::nullopt;
    for (const auto& item : m_items)
        if (item.id == *m_selection)
            return item;
    return std::nullopt;
}
