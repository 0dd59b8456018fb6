#include "TalvoWidgets/WindowActivation.h"

#include <QGuiApplication>
#include <QWidget>

namespace WindowActivation {

namespace {

const char* const kTokenVariable = "XDG_ACTIVATION_TOKEN";

} // namespace

void bringForward(QWidget* window, const QString& token)
{
    if (!window)
        return;
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    // Qt's Wayland plugin reads the variable inside the activation request
    // and clears it; cleared here too, so a token never outlives its one use
    // (nor reaches the sessions' processes) where the compositor has no
    // activation to spend it on.
    const bool handOver = !token.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    if (handOver)
        qputenv(kTokenVariable, token.toUtf8());
    window->activateWindow();
    if (handOver)
        qunsetenv(kTokenVariable);
}

QString launchToken()
{
    return qEnvironmentVariable(kTokenVariable);
}

} // namespace WindowActivation
