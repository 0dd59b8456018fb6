#pragma once

// The pickers' one move rule: a step through a list from the selected id,
// clamped at both ends; with nothing selected, or a selection not in the
// list, the first row. nullopt for an empty list (nothing happens).

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace PickerSelection {

template <typename Item, typename IdOf>
std::optional<std::string> step(const std::vector<Item>& list, const std::optional<std::string>& selection, int delta,
                                IdOf idOf)
{
    if (list.empty())
        return std::nullopt;
    int target = 0;
    auto current = std::find_if(list.begin(), list.end(), [&](const Item& item) { return idOf(item) == selection; });
    if (selection && current != list.end())
        target = static_cast<int>(current - list.begin()) + delta;
    target = std::clamp(target, 0, static_cast<int>(list.size()) - 1);
    return idOf(list[static_cast<std::size_t>(target)]);
}

} // namespace PickerSelection
