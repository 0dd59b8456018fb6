/*
 * Keeps a clock that an application-wide event filter restarts on input, and asks Mutter over the
 * session bus for the desktop's own idle time. The bus is asked through the outbox when one is
 * set, otherwise directly. On both routes a reply that is no valid number gives way to the clock.
 */
#include "TalvomatApp/IdleMonitor.h"

#include "TalvoServices/BusOutbox.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QEvent>
#include <QPointer>

IdleMonitor::IdleMonitor(QObject* parent)
    : QObject(parent)
{
    m_sinceInput.start();
    // The application object must exist by now, or the clock just runs on from construction.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

bool IdleMonitor::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        m_sinceInput.restart();
        break;
    default:
        break;
    }
    // The filter only watches; the event still goes on to its receiver.
    return QObject::eventFilter(watched, event);
}

double IdleMonitor::secondsSinceOwnInput() const
{
    return m_sinceInput.elapsed() / 1000.0;
}

void IdleMonitor::query(std::function<void(double seconds)> done)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        const double seconds = secondsSinceOwnInput();
        // Queued, so `done` runs after query has returned here too.
        QMetaObject::invokeMethod(this, [done, seconds] { done(seconds); }, Qt::QueuedConnection);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
        QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime"));
    if (m_outbox) {
        m_outbox->call(call, 1000, this, [this, done](const QDBusMessage& reply) {
            const QDBusReply<quint64> idle(reply);
            // The reply is in milliseconds: 90500 becomes 90.5 seconds.
            done(idle.isValid() ? idle.value() / 1000.0 : secondsSinceOwnInput());
        });
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 1000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, done](QDBusPendingCallWatcher* pending) {
        // Each query makes a watcher, which would otherwise stay until the monitor goes.
        pending->deleteLater();
        QDBusPendingReply<quint64> reply = *pending;
        done(reply.isError() ? secondsSinceOwnInput() : reply.value() / 1000.0);
    });
}
