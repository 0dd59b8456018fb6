#pragma once

// The theme in force as the application's own look. Each window sets the
// theme's palette on itself, but menus, context menus, tool tips and dialogs
// made without a parent are windows of their own that inherit nothing: they
// take the application's palette, which is therefore the theme's too, and
// the application's style is ThemedStyle, which draws them from it.

namespace TalvoCore::Themes {
struct Theme;
}
class ThemeManager;

namespace ApplicationTheme {

/// The application's style (ThemedStyle, unless one is already in force),
/// palette and tool tip palette, from `theme`.
void apply(const TalvoCore::Themes::Theme& theme);

/// apply() now and after every change of `themes`' current theme.
void follow(ThemeManager& themes);

} // namespace ApplicationTheme
