// Talvomat: the application's entry. Everything else starts in AppDelegate,
// once the event loop runs.

#include "App/AppDelegate.h"
#include "App/SignalWatcher.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTimer>
#include <QTranslator>

int main(int argc, char* argv[])
{
    QApplication::setApplicationName(QStringLiteral("Talvomat"));
    QApplication::setOrganizationName(QStringLiteral("Talvomat"));
    QApplication::setDesktopFileName(QStringLiteral("talvomat"));
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/talvomat.svg")));
    // Closing the main window asks the delegate; other windows closing never quits.
    QApplication::setQuitOnLastWindowClosed(false);

    QTranslator qtTranslation;
    if (qtTranslation.load(QLocale(QLocale::Polish), QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslation);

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
