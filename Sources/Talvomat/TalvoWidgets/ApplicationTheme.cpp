#include "TalvoWidgets/ApplicationTheme.h"

#include "TalvoServices/ThemeManager.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoWidgets/ThemedStyle.h"

#include <QApplication>
#include <QToolTip>

namespace ApplicationTheme {

void apply(const TalvoCore::Themes::Theme& theme)
{
    if (!qobject_cast<ThemedStyle*>(QApplication::style()))
        QApplication::setStyle(ThemedStyle::make());
    const QPalette palette = ThemePalette::palette(theme);
    QApplication::setPalette(palette);
    // Qt keeps the tool tips' palette apart and starts it from the desktop's pale yellow.
    QToolTip::setPalette(palette);
}

void follow(ThemeManager& themes)
{
    apply(themes.current());
    QObject::connect(&themes, &ThemeManager::currentChanged, &themes, [&themes] { apply(themes.current()); });
}

} // namespace ApplicationTheme
