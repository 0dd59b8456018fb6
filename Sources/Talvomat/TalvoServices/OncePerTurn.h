#pragma once

// Runs a refresh at most once per turn of the event loop, however many
// changes asked for it during the turn: the observers' coalescing.

#include <QObject>
#include <QTimer>

#include <functional>

class OncePerTurn {
public:
    /// `run` is called on `context`'s thread; nothing runs once `context` is gone.
    OncePerTurn(QObject* context, std::function<void()> run)
        : m_context(context)
        , m_run(std::move(run))
    {
    }

    void schedule()
    {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QTimer::singleShot(0, m_context, [this] {
            m_scheduled = false;
            m_run();
        });
    }

    bool isScheduled() const { return m_scheduled; }

private:
    QObject* m_context;
    std::function<void()> m_run;
    bool m_scheduled = false;
};
