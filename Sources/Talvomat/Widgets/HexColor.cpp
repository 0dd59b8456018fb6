/*
 * Hands the channels of the core library's colour parser to QColor.
 */
#include "Widgets/HexColor.h"

#include "Themes/RGB.h"

QColor hexColor(std::string_view text)
{
    const auto rgb = TalvoCore::Themes::RGB::parse(text);
    return rgb ? QColor(rgb->r, rgb->g, rgb->b) : QColor(255, 0, 255);
}
