#pragma once

// Keystroke-to-painted-echo in a terminal view, through the application's own
// path: the key goes out through the view's input, and the clock stops when
// the view has painted the echo and its window has handed the frame to the
// display (the window's update request returned). Nothing is polled or
// painted by force, and the GUI thread sleeps in its event loop meanwhile, as
// it does for a user.
//
// The baseline and the load are measured in alternating rounds of the same
// run (quiet, loaded, quiet, loaded, …), so a change of the machine's load
// during the run falls on both alike; the figures are given per round and
// over all rounds.

#include "Terminal/TalvoTerminalView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <sys/resource.h>
#include <string>
#include <vector>

namespace EchoBench {

/// Runs the event loop (sleeping in it) for a while.
inline void waitFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

class EchoProbe : public QObject {
public:
    explicit EchoProbe(TalvoTerminalView& view)
        : m_view(view)
    {
        view.installEventFilter(this);
        view.window()->installEventFilter(this);
    }

    /// Sends one key and returns how long its echo took to reach the screen,
    /// in ms; negative when no echo came within two seconds.
    double type(const char* key)
    {
        m_before = cursor();
        m_painted = false;
        m_done = false;
        QEventLoop loop;
        m_loop = &loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(2000);
        m_clock.start();
        m_view.send(key);
        if (!m_done)
            loop.exec();
        m_loop = nullptr;
        return m_done ? static_cast<double>(m_elapsedNs) / 1e6 : -1;
    }

    int column()
    {
        return cursor().column;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_loop == nullptr || m_done)
            return false;
        if (watched == &m_view && event->type() == QEvent::Paint && !m_inside) {
            if (cursor() == m_before)
                return false;
            m_inside = true;
            static_cast<QObject*>(watched)->event(event);
            m_inside = false;
            m_painted = true;
            if (!m_inUpdate)
                finish(); // painted outside a window update (repaint())
            return true;
        }
        if (watched == m_view.window() && event->type() == QEvent::UpdateRequest && !m_inUpdate) {
            m_inUpdate = true;
            static_cast<QObject*>(watched)->event(event);
            m_inUpdate = false;
            if (m_painted)
                finish();
            return true;
        }
        return false;
    }

private:
    TerminalPoint cursor()
    {
        const auto core = m_view.lockCore();
        return core->cursor();
    }

    void finish()
    {
        m_elapsedNs = m_clock.nsecsElapsed();
        m_done = true;
        m_loop->quit();
    }

    TalvoTerminalView& m_view;
    TerminalPoint m_before;
    QEventLoop* m_loop = nullptr;
    QElapsedTimer m_clock;
    qint64 m_elapsedNs = 0;
    bool m_painted = false;
    bool m_done = false;
    bool m_inside = false;
    bool m_inUpdate = false;
};

struct Figures {
    double median = 0;
    double p95 = 0;
    double worst = 0;
    int lost = 0; ///< keys whose echo did not come
};

inline Figures figuresOf(std::vector<double> samples, int lost)
{
    Figures figures;
    figures.lost = lost;
    if (samples.empty())
        return figures;
    std::sort(samples.begin(), samples.end());
    figures.median = samples[samples.size() / 2];
    figures.p95 = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
    figures.worst = samples.back();
    return figures;
}

/// The load for compareUnderLoad(): floods that wait, paused, on the
/// terminal's flow control. `write` sends bytes to every flood's program
/// (written to the program directly, so the floods never count as typed in);
/// `lines` counts the lines they scrolled so far. Stopping returns once
/// nothing scrolls any more (what was in flight parsed).
inline std::function<void(bool)> floodSwitch(std::function<void(const char*)> write,
                                             std::function<std::int64_t()> lines)
{
    return [write, lines](bool on) {
        if (on) {
            write("\x11");
            waitFor(300);
            return;
        }
        write("\x13");
        std::int64_t last = -1;
        for (int i = 0; i < 50 && lines() != last; ++i) {
            last = lines();
            waitFor(150);
        }
    };
}

/// CPU time of this process (all its threads), or of the calling thread, so far, in ms.
inline double cpuMs(int who = RUSAGE_SELF)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

/// `keystrokes` keys typed into a program that echoes them (`cat` on a raw
/// terminal without the terminal's own echo), a typist's pauses between the
/// keys (20 to 120 ms, in a fixed pseudo-random order, so the keys do not
/// fall in step with the frames). Back to the first column, untimed, before
/// the line fills.
inline void typeKeys(EchoProbe& probe, TalvoTerminalView& view, int keystrokes, std::vector<double>& samples,
                     int& lost, std::minstd_rand& pauses)
{
    for (int i = 0; i < keystrokes; ++i) {
        if (probe.column() >= view.columns() - 2) {
            probe.type("\r");
            waitFor(20);
        }
        const double took = probe.type("k");
        if (took < 0)
            ++lost;
        else
            samples.push_back(took);
        waitFor(20 + static_cast<int>(pauses() % 101));
    }
}

/// Keys typed in one kind of phase (quiet or loaded) over all rounds, and
/// the processors used meanwhile.
struct Phase {
    std::vector<double> all;
    int lost = 0;
    double cpu = 0; ///< whole process, ms
    double gui = 0; ///< GUI thread, ms
    qint64 wallMs = 0;

    /// Types one round's keys; returns their figures.
    Figures type(EchoProbe& probe, TalvoTerminalView& view, int keystrokes, std::minstd_rand& pauses)
    {
        std::vector<double> samples;
        const double cpuBefore = cpuMs();
        const double guiBefore = cpuMs(RUSAGE_THREAD);
        QElapsedTimer wall;
        wall.start();
        typeKeys(probe, view, keystrokes, samples, lost, pauses);
        cpu += cpuMs() - cpuBefore;
        gui += cpuMs(RUSAGE_THREAD) - guiBefore;
        wallMs += wall.elapsed();
        all.insert(all.end(), samples.begin(), samples.end());
        return figuresOf(samples, 0);
    }
    double cores(double ms) const { return wallMs > 0 ? ms / static_cast<double>(wallMs) : 0; }
};

/// Alternating rounds; `load(true)` starts the load and returns once it
/// runs, `load(false)` stops it and returns once it is quiet. Prints the
/// figures; returns the median of the rounds' ratios.
inline double compareUnderLoad(TalvoTerminalView& view, int rounds, int keystrokes,
                               const std::function<void(bool)>& load, const char* loadName)
{
    EchoProbe probe(view);
    Phase quietPhase;
    Phase loadedPhase;
    std::vector<double> ratios;
    std::minstd_rand pauses(16);
    std::printf("echo latency (ms), %d rounds of %d keys each way\n", rounds, keystrokes);
    std::printf("round   quiet median  p95   %s median  p95   ratio\n", loadName);
    for (int round = 0; round < rounds; ++round) {
        const Figures q = quietPhase.type(probe, view, keystrokes, pauses);
        load(true);
        const Figures l = loadedPhase.type(probe, view, keystrokes, pauses);
        load(false);
        const double ratio = q.median > 0 ? l.median / q.median : 0;
        ratios.push_back(ratio);
        std::printf("%5d   %12.2f %5.2f   %*.2f %5.2f   %5.2f\n", round + 1, q.median, q.p95,
                    static_cast<int>(std::string(loadName).size()) + 7, l.median, l.p95, ratio);
        std::fflush(stdout);
    }
    const Figures q = figuresOf(quietPhase.all, quietPhase.lost);
    const Figures l = figuresOf(loadedPhase.all, loadedPhase.lost);
    std::sort(ratios.begin(), ratios.end());
    const double medianRatio = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    std::printf("all rounds          median     p95   worst  lost\n");
    std::printf("quiet             %8.2f %7.2f %7.2f %5d\n", q.median, q.p95, q.worst, q.lost);
    std::printf("%-18s%8.2f %7.2f %7.2f %5d\n", loadName, l.median, l.p95, l.worst, l.lost);
    std::printf("median ratio over all keys (goal <= 1.5): %.2f; per round: min %.2f, median %.2f, max %.2f\n",
                q.median > 0 ? l.median / q.median : 0.0, ratios.empty() ? 0 : ratios.front(), medianRatio,
                ratios.empty() ? 0 : ratios.back());
    std::printf("p95 minus quiet p95 (goal <= 16.7 ms): %.2f ms\n", l.p95 - q.p95);
    std::printf("processor use while typing (cores), whole process / GUI thread: quiet %.2f / %.2f, %s %.2f / %.2f\n",
                quietPhase.cores(quietPhase.cpu), quietPhase.cores(quietPhase.gui), loadName,
                loadedPhase.cores(loadedPhase.cpu), loadedPhase.cores(loadedPhase.gui));
    return medianRatio;
}

} // namespace EchoBench
