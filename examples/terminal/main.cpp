// talvomat-terminal: one window, one terminal view, running the command given
// on the command line (the login shell when none is given). For trying the
// terminal by hand and for the throughput benchmark.
//
//   talvomat-terminal [--size COLSxROWS] [--exit-on-end] [command [arguments…]]
//
// The size is in cells. --geometry is accepted as its old spelling, also in
// cells; both are taken out of the arguments before Qt sees them, since Qt
// would read --geometry as a window size in pixels. Qt's own options go
// before the command; without them the command starts before the
// QApplication is made, and Qt never sees its arguments.

#include "TalvoServices/Opener.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoTerminal/TalvoTerminalView.h"
#include "TalvoTerminal/TerminalStart.h"
#include "TalvoViews/Panes/TerminalTheme.h"

#include "TalvoCore/Process/Process.h"
#include "TalvoCore/Terminal/ProcessExit.h"
#include "TalvoCore/Themes/BuiltinThemes.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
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

bool parseSize(std::string_view text, int& columns, int& rows)
{
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos)
        return false;
    int parsedColumns = 0;
    int parsedRows = 0;
    const auto [columnsEnd, columnsError] = std::from_chars(text.data(), text.data() + x, parsedColumns);
    const auto [rowsEnd, rowsError] = std::from_chars(text.data() + x + 1, text.data() + text.size(), parsedRows);
    if (columnsError != std::errc() || rowsError != std::errc() || columnsEnd != text.data() + x
        || rowsEnd != text.data() + text.size())
        return false;
    columns = std::clamp(parsedColumns, 2, 1000);
    rows = std::clamp(parsedRows, 2, 1000);
    return true;
}

int unknownOption(const char* option)
{
    std::fprintf(stderr, "Nieznana opcja: %s\n", option);
    std::fprintf(stderr, "Użycie: talvomat-terminal [--size KOLUMNYxWIERSZE] [--exit-on-end] [polecenie [argumenty…]]\n");
    return 2;
}

// The command (none: the login shell) with the environment of a terminal
// and this folder.
PtyProcess::Launch launchOf(std::vector<std::string> command)
{
    PtyProcess::Launch launch;
    if (command.empty()) {
        launch.executable = loginShell();
    } else {
        launch.executable = command.front();
        launch.arguments.assign(command.begin() + 1, command.end());
    }
    auto environment = TalvoCore::Support::currentEnvironment();
    environment["TERM"] = "xterm-256color";
    environment["COLORTERM"] = "truecolor";
    for (const auto& [name, value] : environment)
        launch.environment.push_back(name + "=" + value);
    launch.directory = QDir::currentPath().toStdString();
    return launch;
}

} // namespace

int main(int argc, char** argv)
{
    int columns = 100;
    int rows = 30;
    bool exitOnEnd = false;
    // Our options leave argv before QApplication parses it; only the options
    // before the command count. Qt's own (one dash) are left to it.
    std::vector<char*> kept{argv[0]};
    bool qtOptions = false;
    int index = 1;
    for (; index < argc && argv[index][0] == '-'; ++index) {
        const std::string_view option(argv[index]);
        if (option == "--") {
            break;
        }
        if ((option == "--size" || option == "--geometry") && index + 1 < argc) {
            if (!parseSize(argv[++index], columns, rows)) {
                std::fprintf(stderr, "Nieprawidłowy rozmiar: %s (oczekiwano KOLUMNYxWIERSZE)\n", argv[index]);
                return 2;
            }
            continue;
        }
        if (option == "--exit-on-end") {
            exitOnEnd = true;
            continue;
        }
        if (option.starts_with("--"))
            return unknownOption(argv[index]);
        qtOptions = true;
        kept.push_back(argv[index]);
    }

    // The program starts with the grid of the size option before the
    // QApplication is made, the font loaded and the window built (some tens
    // of milliseconds): its first output is read and parsed meanwhile, and
    // the view shows all of it.
    PtyProcess::Launch launch;
    std::optional<TerminalStart> start;
    const auto startCommand = [&](std::vector<std::string> command) {
        launch = launchOf(std::move(command));
        start.emplace(TerminalScheduler::application(), rows, columns,
                      terminalColors(TalvoCore::Themes::BuiltinThemes::talvoNoc().terminal));
        if (start->start(launch))
            return true;
        std::fprintf(stderr, "%s\n", start->errorText().toLocal8Bit().constData());
        return false;
    };
    if (!qtOptions) {
        // Qt never sees the command, whose arguments are all its own.
        if (index < argc && std::string_view(argv[index]) == "--")
            ++index;
        if (!startCommand(std::vector<std::string>(argv + index, argv + argc)))
            return 1;
        index = argc;
    }
    for (; index < argc; ++index)
        kept.push_back(argv[index]);
    int keptCount = static_cast<int>(kept.size());
    kept.push_back(nullptr);

    QApplication app(keptCount, kept.data());
    QApplication::setApplicationName(QStringLiteral("talvomat-terminal"));

    if (!start) {
        // After Qt's options (which may take values) the command is what Qt
        // left of the arguments.
        QStringList arguments = QApplication::arguments().mid(1);
        while (!arguments.isEmpty() && arguments.first().startsWith(QLatin1String("--"))) {
            const QString option = arguments.takeFirst();
            if (option == QLatin1String("--exit-on-end")) {
                exitOnEnd = true;
            } else if (option == QLatin1String("--")) {
                break;
            } else {
                return unknownOption(option.toLocal8Bit().constData());
            }
        }
        std::vector<std::string> command;
        for (const QString& argument : arguments)
            command.push_back(argument.toStdString());
        if (!startCommand(std::move(command)))
            return 1;
    }

    // The application's font settings, read from its preferences file.
    const Preferences preferences;
    QMainWindow window;
    auto* view = new TalvoTerminalView(std::move(*start), &window);
    view->setUp(preferences.terminalFont());
    view->setDirectory(QString::fromStdString(launch.directory));
    window.setCentralWidget(view);
    window.setWindowTitle(QString::fromStdString(launch.executable));
    window.resize(static_cast<int>(columns * view->cellWidth()) + 1, static_cast<int>(rows * view->lineHeight()) + 1);
    // The view gets the window's size now, not when the window is laid out
    // on showing: the grid it makes of it is the program's.
    view->resize(window.size());
    for (auto changed : {&Preferences::fontSizeChanged, &Preferences::fontFamilyChanged})
        QObject::connect(&preferences, changed, view,
                         [view, &preferences] { view->setTerminalFont(preferences.terminalFont()); });
    QObject::connect(view, &TalvoTerminalView::linkActivated, view, [](const QUrl& url) { opener().openLink(url); });
    QObject::connect(view, &TalvoTerminalView::revealRequested, view,
                     [](const QString& folder) { opener().openWithDefault(folder); });

    int exitCode = 0;
    QObject::connect(view, &TalvoTerminalView::processExited, &window, [&](std::optional<int> status) {
        exitCode = TalvoCore::Terminal::ProcessExit::code(status);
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
    const int result = QApplication::exec();
    return exitOnEnd ? result : exitCode;
}
