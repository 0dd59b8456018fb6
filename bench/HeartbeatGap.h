#pragma once

// How long the GUI thread is held: the largest gap between ticks of a 5 ms
// heartbeat timer while some work runs to its end. A frame is 16 ms.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>

/// Runs `work` until `done`, returning the largest gap of a 5 ms heartbeat in ms.
template <typename Work, typename Done>
double heartbeatGap(Work work, Done done)
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
    QTimer beat;
    beat.setInterval(5);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        if (qEnvironmentVariableIsSet("TALVO_BENCH_GAPS") && now - last > 50000000)
            fprintf(stderr, "gap %.0f ms ending at %.0f ms\n", double(now - last) / 1e6, double(now) / 1e6);
        last = now;
    });
    clock.start();
    beat.start();
    work();
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Let the last layout happen under the heartbeat too.
    QElapsedTimer tail;
    tail.start();
    while (tail.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worst = std::max(worst, clock.nsecsElapsed() - last);
    return double(worst) / 1e6;
}
