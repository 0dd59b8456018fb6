// The pane area under load, each figure against a baseline of the same run:
//
// 1. Echo latency in the twentieth of twenty panes of the main window's pane
//    area while the other nineteen flood coloured output, against the same
//    panes idle: keystroke sent through the terminal's input path until the
//    echo has been parsed and painted. Goal: median ≤ 1.5 × idle, p95 ≤ idle
//    p95 + one frame (16.7 ms).
// 2. Hook messages: layout rebuilds and paints per message (goal: no rebuild;
//    only the session's own header repaints).
// 3. Memory of an idle pane holding a full 5000-line scroll-back of
//    80-column text: resident growth per pane (goal < 10 MiB).
//
//   bench_app_panes [keystrokes per round = 40] [rounds = 5]   (QT_QPA_PLATFORM=offscreen or under X)
//
// The echo is timed to the painted frame through the application's own event
// loop (EchoProbe.h), in rounds that alternate quiet and flooding; a flood is
// paused between its rounds with the terminal's own flow control (Ctrl+S,
// Ctrl+Q), written to its program directly, so the floods never count as
// typed in.

#include "EchoProbe.h"

#include "TalvoServices/AppearanceSource.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoViews/Panes/PaneAreaView.h"
#include "TalvoViews/Panes/PaneHeader.h"
#include "TalvoViews/Panes/TerminalPaneView.h"
#include "TalvoTerminal/TalvoTerminalView.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"
#include "TalvoSettings/Preferences.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <thread>
#include <vector>
#include <unistd.h>
#include <vector>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::LaunchSpec;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::SplitAxis;

namespace {

class DarkAppearance final : public AppearanceSource {
public:
    bool prefersDark() const override { return true; }
};

LaunchSpec benchShell(const std::string& script)
{
    return {"/bin/sh", {"-c", script}, {"PATH=/usr/bin:/bin", "TERM=xterm-256color", "LC_ALL=C.UTF-8"}, "/tmp"};
}

void spin(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Counts paints of the widgets it watches.
class PaintCounter : public QObject {
public:
    int headers = 0;
    int ownHeader = 0;
    int others = 0;
    QObject* own = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        // A header's dot and labels count as that header.
        for (QObject* object = watched; object; object = object->parent())
            if (qobject_cast<PaneHeader*>(object)) {
                ++(object == own ? ownHeader : headers);
                return false;
            }
        ++others;
        return false;
    }
};

} // namespace

// BENCH_TRIM_EVERY_MS=N: malloc_trim(0) on a thread of its own every N ms
// while the keys are typed, as a heap trimmer that paid no heed to typing
// would; each trim holds every arena's lock in turn while it walks it. The
// application's trimmer holds off while the user types; this tells what a
// trim landing among keystrokes would cost the echo.
class TrimmingThread {
public:
    explicit TrimmingThread(int everyMs)
    {
        if (everyMs > 0)
            m_thread = std::thread([this, everyMs] {
                while (!m_stop) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
                    const auto begin = std::chrono::steady_clock::now();
                    ::malloc_trim(0);
                    m_took.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
                }
            });
    }
    ~TrimmingThread() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
            std::sort(m_took.begin(), m_took.end());
            if (!m_took.empty())
                std::printf("heap trims while typing: %zu, median %.1f ms, longest %.1f ms\n", m_took.size(),
                            m_took[m_took.size() / 2], m_took.back());
        }
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<double> m_took;
    std::thread m_thread;
};

int main(int argc, char** argv)
{
    // Two arenas, as the application keeps (ApplicationSetup).
    ::mallopt(M_ARENA_MAX, 2);
    QApplication app(argc, argv);
    const int keystrokes = argc > 1 ? std::max(atoi(argv[1]), 5) : 40;
    const int rounds = argc > 2 ? std::max(atoi(argv[2]), 1) : 5;

    QTemporaryDir folder;
    const QString flood = folder.filePath(QStringLiteral("flood.txt"));
    {
        std::string chunk;
        for (int i = 0; chunk.size() < (8u << 20); ++i)
            chunk += "\x1b[3" + std::to_string(i % 8) + "m" + std::to_string(i) + " flood line, zażółć gęślą jaźń\x1b[0m\n";
        QFile file(flood);
        file.open(QIODevice::WriteOnly);
        file.write(chunk.data(), static_cast<qint64>(chunk.size()));
    }

    TalvoCore::Workspace::WorkspaceStore store;
    StoreAdapter adapter(store);
    DarkAppearance appearance;
    Preferences preferences;
    ThemeManager themes(preferences, &appearance);
    const Uuid project = store.addProject(folder.path().toStdString()).id;
    // Four rows of five panes: the first pane of each row, then the others
    // to its right; the last one made is typed into.
    std::vector<Uuid> ids;
    std::vector<Uuid> rowHeads;
    for (int row = 0; row < 4; ++row)
        rowHeads.push_back(store.addSession(project, SessionKind::Shell, std::nullopt,
                                            rowHeads.empty() ? std::optional<Uuid>() : std::optional(rowHeads.back()),
                                            SplitAxis::Rows)
                               .id);
    ids = rowHeads;
    for (const Uuid& head : rowHeads) {
        Uuid last = head;
        for (int column = 1; column < 5; ++column) {
            last = store.addSession(project, SessionKind::Shell, std::nullopt, last, SplitAxis::Columns).id;
            ids.push_back(last);
        }
    }
    adapter.flush();

    // The floods wait for a line on their terminal, idle, until the bench types it.
    const std::string waitThenFlood = "stty -echo; read -r _; while :; do cat '" + flood.toStdString() + "'; done";
    PaneAreaView area(adapter, themes, nullptr, [&](const Uuid& id) {
        const bool typing = id == ids.back();
        return new TerminalPaneView(id, [typing, waitThenFlood] {
            return benchShell(typing ? "stty -icanon -echo; cat" : waitThenFlood);
        }, adapter, themes, preferences);
    });
    area.resize(1800, 1000);
    area.show();
    spin(1500);
    // Every pane here is a shell's: it holds a terminal.
    auto terminalOf = [&](const Uuid& id) { return qobject_cast<TerminalPaneView*>(area.existingPane(id))->terminal(); };
    TalvoTerminalView* typing = terminalOf(ids.back());
    if (!typing->process()) {
        std::fprintf(stderr, "the typing pane did not start\n");
        return 1;
    }

    // The floods start, paused at once: from here on only Ctrl+Q and Ctrl+S.
    auto writeToFloods = [&](const char* bytes) {
        for (std::size_t i = 0; i + 1 < ids.size(); ++i)
            terminalOf(ids[i])->process()->write(bytes);
    };
    // Lines the floods scrolled so far.
    auto floodLines = [&] {
        std::int64_t lines = 0;
        for (std::size_t i = 0; i + 1 < ids.size(); ++i) {
            TalvoTerminalView* view = terminalOf(ids[i]);
            const auto core = view->lockCore();
            lines += core->screenTop();
        }
        return lines;
    };
    writeToFloods("\n\x13");
    QElapsedTimer floodTime;
    std::int64_t floodedLines = 0;
    qint64 floodMs = 0;
    std::int64_t linesAtStart = 0;
    const auto floods = EchoBench::floodSwitch(writeToFloods, floodLines);
    auto load = [&](bool on) {
        if (!on) {
            floodedLines += floodLines() - linesAtStart;
            floodMs += floodTime.elapsed();
        }
        floods(on);
        if (on) {
            linesAtStart = floodLines();
            floodTime.start();
        }
    };
    EchoBench::waitFor(500);
    std::printf("pane area, 20 panes (machine shared with other sessions: figures are noisy)\n");
    {
        TrimmingThread trims(qEnvironmentVariableIntValue("BENCH_TRIM_EVERY_MS"));
        EchoBench::compareUnderLoad(*typing, rounds, keystrokes, load, "flooding");
    }
    const double floodRate = floodMs > 0 ? static_cast<double>(floodedLines) / 19 / (static_cast<double>(floodMs) / 1000.0) : 0;
    area.terminateAll();
    if (qEnvironmentVariableIntValue("BENCH_TRIM_EVERY_MS") > 0) {
        // A trim once the floods are over and parsed, as the application's
        // trimmer makes it when the panes go quiet.
        spin(3000);
        const double resident = residentMiB();
        const auto begin = std::chrono::steady_clock::now();
        ::malloc_trim(0);
        std::printf("heap trim after the floods: %.1f ms, resident memory %.1f -> %.1f MiB\n",
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count(), resident,
                    residentMiB());
    }

    // Hook messages for one session.
    PaintCounter paints;
    paints.own = area.existingPane(ids[3])->header();
    for (QWidget* widget : area.findChildren<QWidget*>())
        widget->installEventFilter(&paints);
    // The floods' last output is parsed and painted first.
    spin(3000);
    paints.headers = paints.ownHeader = paints.others = 0;
    const int rebuilds = area.rebuildCount();
    const int messages = 50;
    for (int i = 0; i < messages; ++i) {
        TalvoCore::Claude::BridgeMessage message;
        message.session = ids[3].text();
        message.event = i % 2 ? "Stop" : "UserPromptSubmit";
        message.claudeSession = "conv";
        message.ts = i + 1;
        store.handle(message);
        adapter.flush();
        spin(20);
    }

    // Memory: five idle panes, each with 6000 lines of 80 columns pushed through.
    spin(300);
    const double before = residentMiB();
    QWidget holder;
    holder.resize(900, 700);
    holder.show();
    std::vector<TerminalPaneView*> idlePanes;
    std::string text;
    for (int line = 0; line < 6000; ++line) {
        std::string row = (line % 40 == 0 ? "\x1b[32m" : "") + std::to_string(line) + " ";
        while (row.size() < 80)
            row += static_cast<char>('a' + (row.size() + static_cast<std::size_t>(line)) % 26);
        text += row + (line % 40 == 0 ? "\x1b[0m" : "") + "\r\n";
    }
    for (int i = 0; i < 5; ++i) {
        auto* pane = new TerminalPaneView(ids[i], nullptr, adapter, themes, preferences, &holder);
        pane->setGeometry(0, 0, 900, 700);
        pane->show();
        pane->terminal()->dataReceived(text);
        idlePanes.push_back(pane);
    }
    spin(1500);
    const double perPane = (residentMiB() - before) / 5;

    std::printf("each flooding pane scrolled %.0f lines a second while the twentieth was typed in\n", floodRate);
    std::printf("hook messages: %d, layout rebuilds: %d, paints in that header: %d, in other headers: %d, of other widgets: %d\n",
                messages, area.rebuildCount() - rebuilds, paints.ownHeader, paints.headers, paints.others);
    std::printf("idle pane with 5000 lines of scroll-back: %.2f MiB (goal < 10, ratio %.2f)\n", perPane, perPane / 10);
    return 0;
}
