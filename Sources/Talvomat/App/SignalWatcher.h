#pragma once

// SIGTERM, SIGHUP and SIGINT (logout, kill, Ctrl+C in the launching
// terminal) would otherwise end the process on the spot: no save, `claude`
// processes left behind, the socket file left standing. The handler only
// writes the signal's number into a pipe; the event loop reads it and the
// application quits cleanly, without the quit question.

#include <QObject>

class QSocketNotifier;

class SignalWatcher : public QObject {
    Q_OBJECT
public:
    /// Installs the handlers; one instance per process.
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

signals:
    void terminationRequested(int signal);

private:
    QSocketNotifier* m_notifier = nullptr;
};
