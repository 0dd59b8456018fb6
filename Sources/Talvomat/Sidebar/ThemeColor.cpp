/*
 * Turns theme text into an opaque colour through the core's parser.
 */
#include "Sidebar/ThemeColor.h"

#include "Themes/RGB.h"

QColor themeColor(std::string_view text)
{
    if (const auto rgb = TalvoCore::Themes::RGB::parse(text))
        return QColor(rgb->r, rgb->g, rgb->b);
    return QColor(255, 0, 255);
}
