#pragma once

// Theme colours for Qt: one colour string to a QColor (magenta when it does
// not parse, so a broken theme shows where it is broken), and the QPalette
// every top-level window sets, from which children, menus and parented
// dialogs inherit.

#include "Themes/Theme.h"

#include <QColor>
#include <QPalette>

#include <string_view>

namespace ThemePalette {

/// sRGB with alpha 1; magenta for a string RGB::parse refuses.
QColor color(std::string_view text);

/// Fusion's dark or light base (from isDark), then the theme's colours.
QPalette palette(const TalvoCore::Themes::Theme& theme);

} // namespace ThemePalette
