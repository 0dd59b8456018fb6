#pragma once

// Theme colours for Qt: one colour string to a QColor (magenta when it does
// not parse, so a broken theme shows where it is broken), and the QPalette
// every top-level window sets, from which children, menus and parented
// dialogs inherit.

#include "TalvoCore/Themes/Theme.h"

#include <QColor>
#include <QPalette>

#include <string_view>

namespace ThemePalette {

/// sRGB with alpha 1; magenta for a string RGB::parse refuses.
QColor color(std::string_view text);

/// `colour` as text on `background`: unchanged when their contrast ratio
/// (WCAG) is at least `minimum`, else moved toward `toward` just far enough.
QColor readableOn(const QColor& colour, const QColor& background, const QColor& toward, double minimum = 3.0);

/// The theme's dim colour for text (hints, counts, placeholders): readable
/// as body text on every surface the theme has (background, sidebar, card,
/// highlight).
QColor dimText(const TalvoCore::Themes::UIPalette& ui);

/// `colour` as text on any of the theme's surfaces (background, sidebar,
/// card, highlight): moved toward the text colour just as far as the least
/// favourable one needs for `minimum` (kTextContrast by default). The states,
/// badges, git colours and levels the themes give as raw marks read as text so.
QColor textOnSurfaces(const QColor& colour, const TalvoCore::Themes::UIPalette& ui, double minimum = 0);

/// `colour` as text on any of the theme's surfaces, darkened (a light theme)
/// or lightened (a dark one) along its own hue just as far as the least
/// favourable surface needs for `minimum`: a warning stays a warning, a
/// deeper orange or a brown, where moving it toward the text colour would
/// leave it nearly that colour (a grey beside grey text).
QColor shadeOnSurfaces(const QColor& colour, const TalvoCore::Themes::UIPalette& ui, double minimum);

/// A mark's colour (the theme's success, warning or error) for the words it
/// marks: shaded along its hue as far as body text needs on every surface
/// (kBodyContrast); unchanged where it reads so already.
QColor markText(const QColor& colour, const TalvoCore::Themes::UIPalette& ui);

/// Black on a light theme, white on a dark one: where a shade of a colour
/// heads to keep its hue while it gains contrast.
QColor shadeToward(const TalvoCore::Themes::UIPalette& ui);

/// A little over 4.5:1, the least WCAG 2.1 allows text, so that antialiased
/// glyphs, lighter at their edges, still keep it. For the texts the user
/// reads first (why a session waits) as for every other.
inline constexpr double kBodyContrast = 4.8;

/// What the colours this file works out for text aim at: body text's.
inline constexpr double kTextContrast = kBodyContrast;

/// How far a field's outline stands out from the field. The themes' line
/// colour is for separators, meant to be faint (about 1.3:1); a field's edge
/// must be found at a glance, on dark themes too.
inline constexpr double kFieldOutlineContrast = 1.6;

/// The outline of a field filled with `fill`: the theme's `line`, taken toward
/// `text` just far enough to stand out by kFieldOutlineContrast.
QColor fieldOutline(const QColor& line, const QColor& fill, const QColor& text);

/// The secondary text colour: `text` at 62 % over `behind`, drawn opaque,
/// taken toward `text` where that would not read (some light themes).
QColor secondaryText(const QColor& text, const QColor& behind);

/// Fusion's dark or light base (from isDark), then the theme's colours.
QPalette palette(const TalvoCore::Themes::Theme& theme);

} // namespace ThemePalette
