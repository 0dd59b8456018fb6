// talvomat-claude-window: the Claude window on its own, for trying the chat
// and the writer by hand (with a real or a fake `claude` on PATH).
//
//   talvomat-claude-window [--czat | --pisarz] [--jasny]
//
// The application builds its palette from the theme; this program only sets a
// rough one from the theme's colours so the window looks like itself.

#include "ClaudeWindow/ClaudeWindowController.h"

#include "Support/Environment.h"
#include "Themes/BuiltinThemes.h"
#include "Widgets/HexColor.h"

#include <QApplication>
#include <QPalette>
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
        if (option == QLatin1String("--czat")) tab = ClaudeTab::czat;
        else if (option == QLatin1String("--pisarz")) tab = ClaudeTab::pisarz;
        else if (option == QLatin1String("--jasny")) light = true;
        else {
            std::fprintf(stderr, "Użycie: talvomat-claude-window [--czat | --pisarz] [--jasny]\n");
            return 2;
        }
    }

    const TalvoCore::Themes::Theme& theme = light ? TalvoCore::Themes::BuiltinThemes::talvoDzien() : TalvoCore::Themes::BuiltinThemes::talvoNoc();
    QPalette palette = QApplication::palette();
    const auto& ui = theme.ui;
    palette.setColor(QPalette::Window, hexColor(ui.background));
    palette.setColor(QPalette::WindowText, hexColor(ui.text));
    palette.setColor(QPalette::Base, hexColor(ui.card));
    palette.setColor(QPalette::AlternateBase, hexColor(ui.sidebar));
    palette.setColor(QPalette::Text, hexColor(ui.text));
    palette.setColor(QPalette::Button, hexColor(ui.card));
    palette.setColor(QPalette::ButtonText, hexColor(ui.text));
    palette.setColor(QPalette::Highlight, hexColor(ui.accent));
    palette.setColor(QPalette::Link, hexColor(ui.accent));
    palette.setColor(QPalette::PlaceholderText, hexColor(ui.muted));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, hexColor(ui.muted));
    palette.setColor(QPalette::Disabled, QPalette::Text, hexColor(ui.muted));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, hexColor(ui.muted));
    QApplication::setPalette(palette);

    ClaudeWindowController controller(theme, [] { return TalvoCore::Support::currentEnvironment(); });
    controller.show(tab);
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    return app.exec();
}
