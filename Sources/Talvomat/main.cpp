// Talvomat: the application's entry. Everything else starts in AppDelegate,
// once the event loop runs.

#include "App/AppDelegate.h"
#include "App/ApplicationSetup.h"
#include "App/SignalWatcher.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char* argv[])
{
    ApplicationSetup::identify();
    QApplication app(argc, argv);
    ApplicationSetup::configure();

    AppDelegate delegate;
    SignalWatcher terminations;
    QObject::connect(&terminations, &SignalWatcher::terminationRequested, &delegate, &AppDelegate::quitNow);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::shutdown);
    QTimer::singleShot(0, &delegate, [&delegate] {
        if (!delegate.launch())
            QCoreApplication::exit(0);
    });
    return QApplication::exec();
}
