/*
 * Moves D-Bus sends and calls off the calling thread by queueing closures for m_sender, an object
 * that lives on a worker thread. A call's watcher lives there too, and its reply travels back in a
 * second queued closure that runs on this object's thread. Each closure sent to the worker carries
 * its own copy of the bus handle, so the worker does not read m_bus.
 */
#include "TalvoServices/BusOutbox.h"

#include <QDBusPendingCallWatcher>
#include <QPointer>

BusOutbox::BusOutbox(QObject* parent)
    : QObject(parent)
    , m_bus(QString())
    , m_sender(new QObject)
{
    m_thread.setObjectName(QStringLiteral("BusOutbox"));
    // m_sender is created without a parent because Qt refuses to move an object that has one to
    // another thread.
    m_sender->moveToThread(&m_thread);
}

BusOutbox::BusOutbox(QDBusConnection bus, QObject* parent)
    : BusOutbox(parent)
{
    attach(std::move(bus));
}

void BusOutbox::attach(QDBusConnection bus)
{
    m_bus = std::move(bus);
    m_connected = m_bus.isConnected();
    // The thread starts only for a connected bus; without one, send() and call() return before
    // queueing anything for it.
    if (m_connected && !m_thread.isRunning())
        m_thread.start();
}

BusOutbox::~BusOutbox()
{
    // quit() ends the worker's event loop and wait() blocks until it has, so m_sender is not
    // deleted while a closure is using it.
    m_thread.quit();
    m_thread.wait();
    // The thread has ended: its objects (and the calls they watch) go from here.
    delete m_sender;
}

void BusOutbox::send(const QDBusMessage& message)
{
    if (!m_connected)
        return;
    QMetaObject::invokeMethod(
        m_sender, [bus = m_bus, message]() mutable { bus.send(message); }, Qt::QueuedConnection);
}

void BusOutbox::call(const QDBusMessage& message, int timeoutMs, QObject* context,
                     std::function<void(const QDBusMessage& reply)> done)
{
    QPointer<QObject> guard(context);
    if (!m_connected) {
        const QDBusMessage failed = message.createErrorReply(QDBusError::Disconnected, QStringLiteral("no bus"));
        // Queued even though the failure is already known, so `done` does not run before call()
        // returns.
        QMetaObject::invokeMethod(
            this,
            [guard, done, failed] {
                if (guard)
                    done(failed);
            },
            Qt::QueuedConnection);
        return;
    }
    QObject* sender = m_sender;
    QMetaObject::invokeMethod(
        m_sender,
        [this, sender, bus = m_bus, message, timeoutMs, guard, done]() mutable {
            // Parented to m_sender, so a call still pending at shutdown is deleted with it.
            auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, timeoutMs), sender);
            connect(watcher, &QDBusPendingCallWatcher::finished, sender,
                    [this, guard, done](QDBusPendingCallWatcher* finished) {
                        // The reply is copied out here because the watcher may be gone when the
                        // queued closure runs.
                        const QDBusMessage reply = finished->reply();
                        finished->deleteLater();
                        // This object outlives the thread (its destructor
                        // waits for it), so the call back always has a receiver.
                        QMetaObject::invokeMethod(
                            this,
                            [guard, done, reply] {
                                if (guard)
                                    done(reply);
                            },
                            Qt::QueuedConnection);
                    });
        },
        Qt::QueuedConnection);
}
