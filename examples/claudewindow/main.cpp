// talvomat-claude-window: the Claude window on its own, for trying the chat
// and the writer by hand (with a real or a fake `claude` on PATH).
//
//   talvomat-claude-window [--czat | --pisarz] [--jasny]
//
// The window gets the palette the application builds from the theme.

#include "TalvoServices/ThemePalette.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoViews/ClaudeWindow/ClaudeWindowController.h"

#include "TalvoCore/Support/Environment.h"
#include "TalvoCore/Themes/BuiltinThemes.h"

#include <QApplication>
#include <QStyleFactory>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("talvomat-claude-window"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    std::optional<ClaudeTab> tab;
    bool light = false;
    for (const QString& option : QApplication::arguments().mid(1)) {
        if (option == QLatin1String("--czat")) tab = ClaudeTab::Czat;
        else if (option == QLatin1String("--pisarz")) tab = ClaudeTab::Pisarz;
        else if (option == QLatin1String("--jasny")) light = true;
        else {
            std::fprintf(stderr, "Użycie: talvomat-claude-window [--czat | --pisarz] [--jasny]\n");
            return 2;
        }
    }

    const TalvoCore::Themes::Theme& theme = light ? TalvoCore::Themes::BuiltinThemes::talvoDzien() : TalvoCore::Themes::BuiltinThemes::talvoNoc();
    QApplication::setPalette(ThemePalette::palette(theme));

    // The application's own preferences file: the window keeps its choices there.
    Preferences preferences;
    ClaudeWindowController controller(theme, [] { return TalvoCore::Support::currentEnvironment(); }, preferences);
    controller.show(tab);
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    return app.exec();
}
