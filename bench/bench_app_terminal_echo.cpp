// Responsiveness while other panes flood: twenty terminal views in one
// window; nineteen run `cat` over a large file again and again, the last runs
// `cat` reading the keyboard. Each keystroke typed into the last is timed
// until its echo has been parsed and painted. The baseline is the same
// measurement with the floods paused, in the same run.
//
//   bench_app_terminal_echo [keystrokes per round = 40] [flooding views = 19] [hidden] [rounds = 5]
//   (QT_QPA_PLATFORM=offscreen or under X)
//
// The echo is timed to the painted frame through the application's own event
// loop (EchoProbe.h), in rounds that alternate quiet and flooding; a flood is
// paused between its rounds with the terminal's own flow control (Ctrl+S,
// Ctrl+Q), written to its program directly, so the floods never count as
// typed in.
//
// With "hidden" the flooding views are not shown: their output is read and
// parsed but never painted, which tells parsing from painting.

#include "EchoProbe.h"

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

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int keystrokes = argc > 1 ? std::max(atoi(argv[1]), 5) : 40;
    const int rounds = argc > 4 ? std::max(atoi(argv[4]), 1) : 5;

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
    typing->startProcess(shell("stty -icanon -echo; cat"));
    // The floods wait for a line, then start paused: from here on only Ctrl+Q and Ctrl+S.
    for (auto* flooding : floods)
        flooding->startProcess(shell("stty -echo; read -r _; while :; do cat '" + data.fileName().toStdString() + "'; done"));
    EchoBench::waitFor(500);
    auto writeToFloods = [&](const char* bytes) {
        for (auto* flooding : floods)
            flooding->process()->write(bytes);
    };
    auto floodLines = [&] {
        std::int64_t lines = 0;
        for (auto* flooding : floods) {
            const auto core = flooding->lockCore();
            lines += core->screenTop();
        }
        return lines;
    };
    writeToFloods("\n\x13");
    const auto load = EchoBench::floodSwitch(writeToFloods, floodLines);
    EchoBench::waitFor(500);
    EchoBench::compareUnderLoad(*typing, rounds, keystrokes, load, "flooding");
    for (auto* flooding : floods)
        flooding->terminateProcess();
    typing->terminateProcess();
    return 0;
}
