// Talvomat: the application's entry. Everything else starts in AppDelegate,
// once the event loop runs.

#include "TalvomatApp/AppDelegate.h"
#include "TalvomatApp/ApplicationSetup.h"
#include "TalvomatApp/CommandLine.h"
#include "TalvomatApp/SignalWatcher.h"
#include "TalvoSettings/Preferences.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    // Before Qt: answering --version must need no display.
    const auto line = CommandLine::read(std::vector<std::string>(argv + 1, argv + argc));
    switch (line.action) {
    case CommandLine::Action::PrintVersion:
    case CommandLine::Action::PrintHelp:
        std::fputs(line.text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Action::Refuse:
        std::fputs(line.text.c_str(), stderr);
        return 2;
    case CommandLine::Action::Run:
        break;
    }
    ApplicationSetup::identify();
    QApplication app(argc, argv);
    ApplicationSetup::configure();

    // Made before the delegate and ended after it: every part it builds
    // reads and writes the preferences through this one object.
    Preferences preferences;
    AppDelegate delegate(preferences);
    SignalWatcher terminations;
    QObject::connect(&terminations, &SignalWatcher::terminationRequested, &delegate, &AppDelegate::quitNow);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::shutdown);
    QTimer::singleShot(0, &delegate, [&delegate] {
        if (!delegate.launch())
            QCoreApplication::exit(0);
    });
    return QApplication::exec();
}
