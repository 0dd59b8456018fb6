/*
 * Flattens a palette into name and value pairs by walking kUIPaletteFields, whose order thus
 * becomes the result's order.
 */
#include "TalvoCore/Themes/UIPalette.h"

namespace TalvoCore::Themes {

std::vector<UIPalette::NamedColor> UIPalette::namedColors() const
{
    std::vector<NamedColor> colors;
    colors.reserve(kUIPaletteFields.size());
    for (const auto& [name, member] : kUIPaletteFields)
        colors.push_back({std::string(name), this->*member});
    return colors;
}

} // namespace TalvoCore::Themes
