/*
 * Sets Qt's process-wide state in two steps: `identify` gives the names, `configure` the style,
 * icon, quitting rule and Polish texts. The second step needs the application object, which
 * becomes the translator's parent.
 */
#include "App/ApplicationSetup.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTranslator>

namespace ApplicationSetup {

void identify()
{
    QApplication::setApplicationName(QStringLiteral("Talvomat"));
    QApplication::setOrganizationName(QStringLiteral("Talvomat"));
    QApplication::setDesktopFileName(QStringLiteral("talvomat"));
}

void configure()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/talvomat.svg")));
    // Closing the last window leaves the event loop running, so the program ends only when
    // something quits it explicitly.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's own texts (standard buttons, file dialogs) in Polish.
    auto* translation = new QTranslator(QCoreApplication::instance());
    if (translation->load(QLocale(QLocale::Polish), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translation);
}

} // namespace ApplicationSetup
