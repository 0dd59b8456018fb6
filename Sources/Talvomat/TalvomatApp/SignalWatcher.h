#pragma once

// SIGTERM, SIGHUP and SIGINT (logout, kill, Ctrl+C in the launching
// terminal) would otherwise end the process on the spot: no save, `claude`
// processes left behind, the socket file left standing. The handler only
// writes the signal's number into a pipe; the event loop reads it and the
// application quits cleanly, without the quit question.

#include "TalvoCore/Support/FileDescriptor.h"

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
    TalvoCore::Support::FileDescriptor m_readEnd;
    TalvoCore::Support::FileDescriptor m_writeEnd;
    QSocketNotifier* m_notifier = nullptr;
};
