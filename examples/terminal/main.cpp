// talvomat-terminal: one window, one terminal view, running the command given
// on the command line (the login shell when none is given). For trying the
// terminal by hand and for the throughput benchmark.
//
//   talvomat-terminal [--geometry COLSxROWS] [--exit-on-end] [command [arguments…]]

#include "Settings/TerminalPrefs.h"
#include "Terminal/TalvoTerminalView.h"

#include "Process/Process.h"
#include "Terminal/ProcessExit.h"
#include "Themes/BuiltinThemes.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QStringList>

#include <cstdio>
#include <pwd.h>
#include <unistd.h>

namespace {

std::string loginShell()
{
    if (const char* shell = std::getenv("SHELL"); shell && *shell)
        return shell;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_shell && *entry->pw_shell)
        return entry->pw_shell;
    return "/bin/sh";
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("talvomat-terminal"));

    QStringList arguments = QApplication::arguments().mid(1);
    int columns = 100;
    int rows = 30;
    bool exitOnEnd = false;
    while (!arguments.isEmpty() && arguments.first().startsWith(QLatin1String("--"))) {
        const QString option = arguments.takeFirst();
        if (option == QLatin1String("--exit-on-end")) {
            exitOnEnd = true;
        } else if (option == QLatin1String("--geometry") && !arguments.isEmpty()) {
            const QStringList parts = arguments.takeFirst().split(QLatin1Char('x'));
            if (parts.size() == 2) {
                columns = std::max(parts[0].toInt(), 2);
                rows = std::max(parts[1].toInt(), 2);
            }
        } else if (option == QLatin1String("--")) {
            break;
        } else {
            std::fprintf(stderr, "Nieznana opcja: %s\n", option.toLocal8Bit().constData());
            std::fprintf(stderr, "Użycie: talvomat-terminal [--geometry KOLUMNYxWIERSZE] [--exit-on-end] [polecenie [argumenty…]]\n");
            return 2;
        }
    }

    PtyProcess::Launch launch;
    if (arguments.isEmpty()) {
        launch.executable = loginShell();
    } else {
        launch.executable = arguments.takeFirst().toStdString();
        for (const QString& argument : arguments)
            launch.arguments.push_back(argument.toStdString());
    }
    auto environment = TalvoCore::Process::currentEnvironment();
    environment["TERM"] = "xterm-256color";
    environment["COLORTERM"] = "truecolor";
    for (const auto& [name, value] : environment)
        launch.environment.push_back(name + "=" + value);
    launch.directory = QDir::currentPath().toStdString();

    QMainWindow window;
    auto* view = new TalvoTerminalView(&window);
    view->setUp();
    view->setColors(TerminalColors::fromPalette(TalvoCore::BuiltinThemes::talvoNoc().terminal));
    view->setDirectory(QString::fromStdString(launch.directory));
    window.setCentralWidget(view);
    window.setWindowTitle(QString::fromStdString(launch.executable));
    window.resize(static_cast<int>(columns * view->cellWidth()) + 1, static_cast<int>(rows * view->lineHeight()) + 1);
    QObject::connect(TerminalFontNotifier::instance(), &TerminalFontNotifier::fontChanged, view,
                     [view] { view->setTerminalFont(TerminalPrefs::font()); });

    int exitCode = 0;
    QObject::connect(view, &TalvoTerminalView::processExited, &window, [&](std::optional<int> status) {
        exitCode = TalvoCore::ProcessExit::code(status);
        window.setWindowTitle(QStringLiteral("%1 — zakończono (kod %2)")
                                  .arg(QString::fromStdString(launch.executable))
                                  .arg(exitCode));
        if (exitOnEnd) {
            // Paint what arrived last, then leave.
            view->flushDamage();
            view->repaint();
            QApplication::exit(exitCode);
        }
    });
    window.show();
    view->setFocus();
    if (!view->startProcess(launch))
        return 1;
    const int result = QApplication::exec();
    return exitOnEnd ? result : exitCode;
}
