/*
 * Keeps an ordered list of command buttons and the id of the selected one. Each edit changes a
 * copy of the list and passes it to setButtons, which stores it and signals only if it differs.
 * The selection is an id, not a position, so it follows a button that moves.
 */
#include "TalvoViews/Panes/ButtonsEditorModel.h"

#include <utility>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::CommandButton;

ButtonsEditorModel::ButtonsEditorModel(std::vector<CommandButton> buttons, QObject* parent)
    : QObject(parent)
    , m_buttons(std::move(buttons))
{
    if (!m_buttons.empty())
        m_selection = m_buttons.front().id;
}

void ButtonsEditorModel::setButtons(std::vector<CommandButton> buttons)
{
    if (buttons == m_buttons)
        return;
    // The selection is left alone here; callers that add or remove a button set it afterwards.
    m_buttons = std::move(buttons);
    emit buttonsChanged();
}

void ButtonsEditorModel::setSelection(std::optional<Uuid> id)
{
    if (id == m_selection)
        return;
    m_selection = id;
    emit selectionChanged();
}

std::optional<std::size_t> ButtonsEditorModel::index(const std::optional<Uuid>& id) const
{
    if (!id)
        return std::nullopt;
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i].id == *id)
            return i;
    return std::nullopt;
}

void ButtonsEditorModel::add(const CommandButton& button)
{
    auto buttons = m_buttons;
    buttons.push_back(button);
    setButtons(std::move(buttons));
    setSelection(button.id);
}

void ButtonsEditorModel::remove(const Uuid& id)
{
    const auto found = index(id);
    if (!found)
        return;
    auto buttons = m_buttons;
    buttons.erase(buttons.begin() + static_cast<std::ptrdiff_t>(*found));
    // After the erase, the same index holds the following button: removing B from A, B, C selects
    // C, removing C selects B, and removing the last one left selects nothing.
    std::optional<Uuid> next;
    if (*found < buttons.size())
        next = buttons[*found].id;
    else if (!buttons.empty())
        next = buttons.back().id;
    setButtons(std::move(buttons));
    setSelection(next);
}

void ButtonsEditorModel::move(const Uuid& id, int delta)
{
    const auto found = index(id);
    if (!found)
        return;
    // Signed arithmetic, so index 0 with delta -1 gives -1 and is refused instead of wrapping to a
    // huge index.
    const auto target = static_cast<long long>(*found) + delta;
    if (target < 0 || target >= static_cast<long long>(m_buttons.size()))
        return;
    auto buttons = m_buttons;
    // Exchanges the two buttons and does not shift those between: A, B, C with A moved by 2
    // becomes C, B, A.
    std::swap(buttons[*found], buttons[static_cast<std::size_t>(target)]);
    setButtons(std::move(buttons));
}

void ButtonsEditorModel::edit(std::size_t position, const CommandButton& button)
{
    if (position >= m_buttons.size())
        return;
    auto buttons = m_buttons;
    buttons[position] = button;
    setButtons(std::move(buttons));
}
