#pragma once

// Messages to a D-Bus connection, sent from a thread of their own.
//
// QtDBus sends under a lock that its own thread also holds while it handles
// the traffic coming in; a call made on the GUI thread waits for that lock,
// in a burst of notifications for tens of milliseconds at a time. Here the
// GUI thread only hands the message over. Replies come back to this object's
// thread as queued calls.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QThread>

#include <functional>

class BusOutbox : public QObject {
    Q_OBJECT
public:
    /// Sends nothing (every call fails at once) until attached to a bus.
    explicit BusOutbox(QObject* parent = nullptr);
    explicit BusOutbox(QDBusConnection bus, QObject* parent = nullptr);
    /// Stops the sending thread; replies still on their way are dropped.
    ~BusOutbox() override;

    bool isConnected() const { return m_connected; }
    /// Sends to `bus` from now on; GUI thread, once.
    void attach(QDBusConnection bus);

    /// Sends a message that has no reply (a signal).
    void send(const QDBusMessage& message);

    /// Calls a method. `done` gets the reply (an error message when the call
    /// failed or timed out) on this object's thread, unless `context` is gone
    /// by then.
    void call(const QDBusMessage& message, int timeoutMs, QObject* context,
              std::function<void(const QDBusMessage& reply)> done);

private:
    QDBusConnection m_bus;
    bool m_connected = false;
    QThread m_thread;
    QObject* m_sender;
};
