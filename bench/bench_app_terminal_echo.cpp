// Responsiveness while other panes flood: twenty terminal views in one
// window; nineteen run `cat` over a large file again and again, the last runs
// `cat` reading the keyboard. Each keystroke typed into the last is timed
// until its echo has been parsed and painted. The baseline is the same
// measurement with the other views idle, in the same run.
//
//   bench_app_terminal_echo [keystrokes] [flooding views] [hidden]   (QT_QPA_PLATFORM=offscreen or under X)
//
// With "hidden" the flooding views are not shown: their output is read and
// parsed but never painted, which tells parsing from painting.

#include "Terminal/TalvoTerminalView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <string>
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
    auto cursor = [&] {
        const auto lock = typing.lockCore();
        return typing.core().cursor();
    };
    for (int i = 0; i < keystrokes; ++i) {
        // The echo counts once it is parsed and painted.
        const TerminalPoint before = cursor();
        clock.start();
        typing.send("k");
        QElapsedTimer limit;
        limit.start();
        while (cursor() == before && limit.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        typing.flushDamage();
        typing.repaint();
        samples.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 20)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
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

    const int floodCount = argc > 2 ? std::clamp(atoi(argv[2]), 1, 60) : 19;
    QWidget window;
    auto* layout = new QGridLayout(&window);
    std::vector<TalvoTerminalView*> floods;
    for (int i = 0; i < floodCount; ++i) {
        floods.push_back(new TalvoTerminalView);
        layout->addWidget(floods.back(), i / 5, i % 5);
    }
    auto* typing = new TalvoTerminalView;
    layout->addWidget(typing, floodCount / 5, floodCount % 5);
    if (argc > 3 && std::string(argv[3]) == "hidden")
        for (auto* flooding : floods)
            flooding->hide();
    window.resize(1800, 1000);
    window.show();
    typing->setFocus();
    typing->startProcess(shell("stty -icanon; cat"));
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents();

    const Latencies idle = measure(*typing, keystrokes);
    for (auto* flooding : floods)
        flooding->startProcess(shell("while :; do cat '" + data.fileName().toStdString() + "'; done"));
    settle.restart();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents();
    const Latencies busy = measure(*typing, keystrokes);
    for (auto* flooding : floods)
        flooding->terminateProcess();
    typing->terminateProcess();

    std::printf("echo latency (ms)      median     p95   worst\n");
    std::printf("others idle          %8.2f %7.2f %7.2f\n", idle.median, idle.p95, idle.worst);
    std::printf("others flooding      %8.2f %7.2f %7.2f\n", busy.median, busy.p95, busy.worst);
    std::printf("ratio (flooding / idle, median): %.2f\n", idle.median > 0 ? busy.median / idle.median : 0.0);
    return 0;
}
