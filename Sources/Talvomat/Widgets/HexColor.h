#pragma once

// The one conversion of a theme's colour string into a colour: a string that
// does not parse paints magenta, so a broken palette entry shows at once.

#include <QColor>

#include <string_view>

QColor hexColor(std::string_view text);
