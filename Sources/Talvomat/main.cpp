// Talvomat: the application's entry. Everything else starts in AppDelegate.

#include "App/AppDelegate.h"
#include "App/ApplicationSetup.h"
#include "App/SignalWatcher.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    ApplicationSetup::identify();
    QApplication app(argc, argv);
    ApplicationSetup::configure();

    AppDelegate delegate;
    SignalWatcher terminations;
    QObject::connect(&terminations, &SignalWatcher::terminationRequested, &delegate, &AppDelegate::quitNow);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::shutdown);
    // Before the event loop: its first turn has Qt's accessibility bridge
    // ask for the session bus, which configure() is connecting meanwhile.
    if (!delegate.launch())
        return 0;
    return QApplication::exec();
}
