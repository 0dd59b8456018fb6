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
//
// With ECHO_CONTROL=<folder> it types nothing itself: keys come from outside
// through the display server (bench/claude-echo.c, which reads the echo off
// the screen; bench/terminal-echo-outside.sh runs both). The typed-in view then
// runs a program that echoes and takes a letter away on Backspace, and the
// floods are switched by lines read from the folder's FIFO `ctl` ("flood",
// "quiet", "end"), each answered on its FIFO `ack` once it holds ("ready"
// first, the floods paused). The stages of each key go to stderr
// (EchoStages).

#include "EchoProbe.h"

#include "TalvoTerminal/TalvoTerminalView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGridLayout>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>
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

// Serves the outside probe: one command line at a time from `folder`/ctl,
// each answered on `folder`/ack once done. Both FIFOs are opened for reading
// and writing, so neither end sees the other's close (and an answer waits in
// the pipe until the probe reads it).
void serveOutside(const std::string& folder, const std::function<void(bool)>& load)
{
    const int control = ::open((folder + "/ctl").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    const int answer = ::open((folder + "/ack").c_str(), O_RDWR | O_CLOEXEC);
    if (control < 0 || answer < 0) {
        std::fprintf(stderr, "no FIFOs ctl and ack in %s\n", folder.c_str());
        return;
    }
    auto reply = [answer](const char* line) { (void)!::write(answer, line, std::char_traits<char>::length(line)); };
    auto nextCommand = [control] {
        std::string line;
        for (;;) {
            char c = 0;
            if (::read(control, &c, 1) == 1) {
                if (c == '\n')
                    return line;
                line += c;
                continue;
            }
            QEventLoop loop;
            QSocketNotifier readable(control, QSocketNotifier::Read);
            QObject::connect(&readable, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
            loop.exec();
        }
    };
    reply("ready\n");
    for (std::string command = nextCommand(); command != "end"; command = nextCommand()) {
        if (command == "flood" || command == "quiet")
            load(command == "flood");
        reply("ok\n");
    }
    ::close(control);
    ::close(answer);
}

double monotonicMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The stages of an outside key inside the application, on the clock the
// probe reads too: when the "x" reached the view, when the window's update
// that painted its echo began and when it had handed the frame to the
// display. One line each on stderr ("stage key … update … flushed …").
class EchoStages : public QObject {
public:
    explicit EchoStages(QWidget& view)
        : m_view(view)
    {
        view.installEventFilter(this);
        view.window()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_view && event->type() == QEvent::KeyPress) {
            m_key = static_cast<QKeyEvent*>(event)->key() == Qt::Key_X ? monotonicMs() : 0;
            m_painted = false;
        } else if (watched == &m_view && event->type() == QEvent::Paint && m_key > 0) {
            m_painted = true;
        } else if (watched == m_view.window() && event->type() == QEvent::UpdateRequest && m_key > 0) {
            const double update = monotonicMs();
            watched->event(event);
            if (m_painted) {
                std::fprintf(stderr, "stage key %.3f update %.3f flushed %.3f\n", m_key, update, monotonicMs());
                m_key = 0;
            }
            return true;
        }
        return false;
    }

private:
    QWidget& m_view;
    double m_key = 0;
    bool m_painted = false;
};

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
    const char* outside = std::getenv("ECHO_CONTROL");
    if (outside) {
        // Keys from the display server: Backspace must take the letter away
        // again for the probe's next key.
        window.activateWindow();
        typing->startProcess(shell("stty raw -echo; exec perl -e '$|=1; while (sysread STDIN, $c, 1) "
                                   "{ syswrite STDOUT, ($c eq \"\\x7f\" || $c eq \"\\b\") ? \"\\b \\b\" : $c }'"));
    } else {
        typing->startProcess(shell("stty -icanon -echo; cat"));
    }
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
    if (outside) {
        EchoStages stages(*typing);
        serveOutside(outside, load);
    } else {
        EchoBench::compareUnderLoad(*typing, rounds, keystrokes, load, "flooding");
    }
    for (auto* flooding : floods)
        flooding->terminateProcess();
    typing->terminateProcess();
    return 0;
}
