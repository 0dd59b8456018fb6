#pragma once

// Seconds since the user's last input, for the phone-push rule. The desktop's
// idle monitor on the session bus is asked asynchronously (a hanging service
// must not block the window); when none answers, the time since the last
// input event this application saw stands in.

#include "TalvoServices/BusOutbox.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <functional>

class IdleMonitor : public QObject {
    Q_OBJECT
public:
    explicit IdleMonitor(QObject* parent = nullptr);

    /// Asks the session bus through `outbox` (off the GUI thread) instead of
    /// calling it from here.
    void useOutbox(BusOutbox* outbox) { m_outbox = outbox; }

    /// Calls `done` with the idle seconds, later, on the GUI thread.
    void query(std::function<void(double seconds)> done);
    /// Seconds since the last key, mouse or wheel event of this application.
    double secondsSinceOwnInput() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QElapsedTimer m_sinceInput;
    QPointer<BusOutbox> m_outbox;
};
