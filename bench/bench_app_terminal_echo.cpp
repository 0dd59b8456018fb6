// Responsiveness while another pane floods: two terminal views in one window;
// the first runs `cat` over a large file again and again, the second runs
// `cat` reading the keyboard. Each keystroke typed into the second is timed
// until its echo has been read and painted. The baseline is the same
// measurement with the first view idle, in the same run.
//
//   bench_app_terminal_echo [keystrokes]     (QT_QPA_PLATFORM=offscreen or under X)

#include "Terminal/TalvoTerminalView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

PtyProcess::Launch shell(const std::string& script)
{
    PtyProcess::Launch launch;
    launch.executable = "/bin/sh";
    launch.arguments = {"-c", script};
    launch.environment = {"PATH=/usr/bin:/bin", "TERM=xterm-256color", "LC_ALL=C.UTF-8"};
    return launch;
}

struct Latencies {
    double median = 0;
    double p95 = 0;
    double worst = 0;
};

Latencies measure(TalvoTerminalView& typing, int keystrokes)
{
    std::vector<double> samples;
    QElapsedTimer clock;
    bool waiting = false;
    auto* process = typing.process();
    auto original = process->onOutput;
    process->onOutput = [&](const char* bytes, std::size_t length) {
        original(bytes, length);
        if (waiting && std::string_view(bytes, length).find('k') != std::string_view::npos) {
            typing.flushDamage();
            typing.repaint();
            samples.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            waiting = false;
        }
    };
    for (int i = 0; i < keystrokes; ++i) {
        waiting = true;
        clock.start();
        typing.send("k");
        QElapsedTimer limit;
        limit.start();
        while (waiting && limit.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 20)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    process->onOutput = original;
    std::sort(samples.begin(), samples.end());
    if (samples.empty())
        return {};
    return {samples[samples.size() / 2], samples[samples.size() * 95 / 100], samples.back()};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int keystrokes = argc > 1 ? std::max(atoi(argv[1]), 5) : 100;

    QTemporaryFile data;
    data.open();
    std::string chunk;
    for (int i = 0; chunk.size() < (16u << 20); ++i)
        chunk += "\x1b[3" + std::to_string(i % 8) + "m" + std::to_string(i) + " flood line, zażółć gęślą jaźń 日本語\x1b[0m\n";
    data.write(chunk.data(), static_cast<qint64>(chunk.size()));
    data.flush();

    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* flooding = new TalvoTerminalView;
    auto* typing = new TalvoTerminalView;
    layout->addWidget(flooding);
    layout->addWidget(typing);
    window.resize(1600, 700);
    window.show();
    typing->setFocus();
    typing->startProcess(shell("stty -icanon; cat"));
    flooding->startProcess(shell("sleep 100000"));
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents();

    const Latencies idle = measure(*typing, keystrokes);
    flooding->startProcess(shell("while :; do cat '" + data.fileName().toStdString() + "'; done"));
    settle.restart();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents();
    const Latencies busy = measure(*typing, keystrokes);
    flooding->terminateProcess();
    typing->terminateProcess();

    std::printf("echo latency (ms)      median     p95   worst\n");
    std::printf("other pane idle      %8.2f %7.2f %7.2f\n", idle.median, idle.p95, idle.worst);
    std::printf("other pane flooding  %8.2f %7.2f %7.2f\n", busy.median, busy.p95, busy.worst);
    std::printf("ratio (flooding / idle, median): %.2f\n", idle.median > 0 ? busy.median / idle.median : 0.0);
    return 0;
}
