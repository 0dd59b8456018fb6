// The application shell's speed, three measurements in one run, each against
// a baseline or budget measured or stated alongside:
//
//   first paint   start of the process to the main window's first paint, with
//                 a 20-session state.json (the panes start later, after the
//                 login-shell probe), against bench_bare_window, a bare Qt
//                 Widgets program showing one empty window; the two are
//                 started alternately, median of each (goal: ratio ≤ 1.5)
//   hook burst    1,000 hook messages for 20 Claude sessions sent through the
//                 real socket as fast as one client can; the longest the GUI
//                 thread went without serving a 1 ms timer, against the same
//                 measure with no messages, and against one frame (goal:
//                 never more than 16 ms); beside it the most CPU time the
//                 GUI thread itself ran between two ticks, which leaves out
//                 the time a loaded machine kept the ready thread waiting
//   idle          the process's own CPU time (all its threads, not its
//                 children) over a quiet stretch with the 20 sessions open,
//                 as a share of one core (goal: under 1 %)
//
//   hook pace     real talvomat-hook processes at 50 a second for ten of
//                 the 20 sessions, as Claude Code runs them during a day's
//                 work (HookTraffic.h: each its own conversation, whole turns
//                 of hook events and status lines, the transcript growing as
//                 Claude Code writes it), against the real Talvomat started
//                 as its own process: its processor time from /proc (all
//                 threads) per message, less what the same processes cost it
//                 sending to a socket nobody listens on, and beside it its
//                 threads' run time as the scheduler counts it (goal: at most
//                 0.5 ms a message)
//   echo under hooks
//                 a key's echo in a visible Claude pane (its `claude` echoes
//                 what is typed) while real talvomat-hook processes run at 50
//                 a second for the 20 sessions, in rounds that alternate the
//                 application listening on its socket and the same processes
//                 sending to a socket nobody listens on; the 95th percentile
//                 of the echo with the application listening against without
//                 (goal: at most 1.2)
//
//   dbus-run-session -- bench_app_shell [idle seconds = 60] [start-ups = 15]
//   (idle seconds 0: the first paint only)
//   BENCH_RESTORED_FRAME=1: the first paint is the first frame that shows a
//   restored session, once the X server has it, against the bare window's
//   first frame timed the same way (FrameSeen.h); BENCH_SLOW_PROFILE=1: the
//   login shell's profile takes a second; BENCH_PROJECTS=N: N projects of
//   five sessions each instead of four
//   dbus-run-session -- bench_app_shell --paced [seconds = 12] [runs = 3]
//   (the hook pace alone; BENCH_APP and BENCH_HOOK name the programs, by
//   default ../bin/Talvomat and ../bin/talvomat-hook beside this folder;
//   BENCH_TALKING the sessions that talk, 10; bench/hook-pace.sh runs it
//   under Xvfb and openbox)
//   bench_app_shell --write-home <folder>: that home and its traffic's plan,
//   for hook-cost.py and idle-wakeups.py
//   bench_app_shell --help: these options
//   dbus-run-session -- bench_app_shell --echo <talvomat-hook> [keys per round = 40] [rounds = 6]
//   dbus-run-session -- bench_app_shell --pane-starts [start-ups = 10]
//   (from the frame that shows the restored workspace until every pane's
//   process runs: the GUI thread's longest gap against one frame)
//   (QT_QPA_PLATFORM=offscreen or under X; a private bus keeps notifications
//   off the desktop)

#include "TalvomatApp/AppDelegate.h"
#include "TalvomatApp/ApplicationSetup.h"
#include "TalvomatApp/MainWindow.h"
#include "EchoProbe.h"
#include "HookTraffic.h"
#include "TalvoViews/Panes/PaneAreaView.h"
#include "TalvoViews/Panes/TerminalPaneView.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoViews/Sidebar/SessionRow.h"
#include "TalvoBridge/BridgeClient.h"
#include "FrameSeen.h"
#include "TalvoCore/Claude/BridgeMessage.h"
#include "TalvoCore/Workspace/WorkspaceStateFile.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"
#include "TalvoSettings/Preferences.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QPaintEvent>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <random>
#include <set>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <cstdio>
#include <string>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <ctime>
#include <thread>
#include <unistd.h>
#include <vector>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::WorkspaceStore;

namespace {

constexpr int kSessions = 20;
constexpr int kMessages = 1000;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The i-th message of a day's hook traffic: the sessions in turn, each going
// through a turn's events.
TalvoCore::Claude::BridgeMessage hookMessage(const std::vector<Uuid>& sessions, int i)
{
    static const char* const events[] = {"UserPromptSubmit", "PreToolUse", "PostToolUse", "Notification", "Stop"};
    TalvoCore::Claude::BridgeMessage message;
    message.session = sessions[static_cast<std::size_t>(i % kSessions)].text();
    static const bool neverWait = qEnvironmentVariableIsSet("BENCH_NEVER_WAIT");
    message.event = events[(i / kSessions) % (neverWait ? 3 : 5)];
    message.claudeSession = "120bac0a-1623-40ba-8835-33da3ce021e9";
    message.tool = "Bash";
    message.detail = "npm test";
    message.ts = i;
    return message;
}

// What prepareHome made, beyond the sessions' ids: each session's project
// folder, and which sessions the window shows at its start (the active
// project's).
struct HomeShape {
    std::vector<std::string> folders;
    std::vector<bool> inView;
};

// A home of its own: the support folder with a 20-session workspace, empty
// preferences, and a `claude` that only waits, or (`echoing`) one that echoes
// what is typed, as Claude Code's prompt does: a raw terminal without the
// terminal's own echo.
std::vector<Uuid> prepareHome(const QString& home, bool echoing = false, HomeShape* shape = nullptr)
{
    QDir(home).mkpath(QStringLiteral("data/Talvomat"));
    QDir(home).mkpath(QStringLiteral("config"));
    QDir(home).mkpath(QStringLiteral("bin"));
    QFile claude(home + QStringLiteral("/bin/claude"));
    claude.open(QIODevice::WriteOnly);
    claude.write(echoing ? "#!/bin/sh\nstty -icanon -echo\nexec cat\n" : "#!/bin/sh\nexec cat >/dev/null\n");
    claude.close();
    claude.setPermissions(claude.permissions() | QFileDevice::ExeOwner);
    if (echoing) {
        // The panes' login shell takes its PATH from the profile (Debian's
        // /etc/profile replaces the one inherited), as Claude Code's
        // installer arranges it.
        QFile profile(home + QStringLiteral("/.profile"));
        profile.open(QIODevice::WriteOnly);
        profile.write("PATH=\"$HOME/bin:$PATH\"\n");
    }
    WorkspaceStore store;
    std::vector<Uuid> sessions;
    // BENCH_PROJECTS: a larger workspace for the first frame, that many
    // projects of five sessions each (BENCH_PROJECT_SESSIONS: of that many).
    const int projects = qEnvironmentVariableIsSet("BENCH_PROJECTS")
                             ? std::max(1, qEnvironmentVariableIntValue("BENCH_PROJECTS"))
                             : 4;
    const int perProject = qEnvironmentVariableIsSet("BENCH_PROJECT_SESSIONS")
                               ? std::max(1, qEnvironmentVariableIntValue("BENCH_PROJECT_SESSIONS"))
                               : kSessions / 4;
    // BENCH_LONG_TITLES: each session named as Claude Code names a
    // conversation, a long Polish sentence, cut only by the pane's width;
    // BENCH_DEEP_SPLITS: each project's panes nested one split inside the
    // other, the axis turning at each level, every pane named by the layout.
    const bool longTitles = qEnvironmentVariableIsSet("BENCH_LONG_TITLES");
    const bool deepSplits = qEnvironmentVariableIsSet("BENCH_DEEP_SPLITS");
    if (perProject > 16 || longTitles || deepSplits) {
        // Written as a snapshot: the store's addSession copies the whole
        // layout for every session. Each project's saved layout names its
        // first 8 panes; the restore puts the others to the right of the
        // last, as for sessions a layout lost.
        TalvoCore::Workspace::WorkspaceSnapshot snapshot;
        for (int p = 0; p < projects; ++p) {
            TalvoCore::Workspace::Project project;
            project.id = Uuid::random();
            project.name = "projekt-" + std::to_string(p);
            project.path = (home + QStringLiteral("/projekt-%1").arg(p)).toStdString();
            QDir(home).mkpath(QStringLiteral("projekt-%1").arg(p));
            std::vector<TalvoCore::Workspace::LayoutNode> named;
            for (int s = 0; s < perProject; ++s) {
                TalvoCore::Workspace::WorkspaceSnapshot::SavedSession saved;
                saved.id = Uuid::random();
                saved.projectID = project.id;
                // Long enough that every pane cuts it, short enough that
                // 20,000 of them keep the file within kMaxFileSize (checked
                // below): a larger file is set aside as damaged at each start.
                saved.title = longTitles ? "Poprawka obliczania rabatów w sumie zamówienia, źródła, testy i dokumentacja "
                                           "(część "
                                               + std::to_string(s + 1) + ")"
                                         : "Claude " + std::to_string(s + 1);
                snapshot.sessions.push_back(saved);
                sessions.push_back(saved.id);
                if (shape) {
                    shape->folders.push_back(project.path);
                    shape->inView.push_back(p == 0); // the first project is the active one
                }
                if (s < 8 || deepSplits)
                    named.push_back(TalvoCore::Workspace::LayoutNode::pane(saved.id));
            }
            TalvoCore::Workspace::LayoutNode tree;
            if (deepSplits) {
                // From the last pane up: each split holds one pane and the
                // split below it.
                tree = named.back();
                for (std::size_t i = named.size() - 1; i-- > 0;)
                    tree = TalvoCore::Workspace::LayoutNode::split(i % 2 ? TalvoCore::Workspace::SplitAxis::Rows
                                                                         : TalvoCore::Workspace::SplitAxis::Columns,
                                                                   {named[i], std::move(tree)});
            } else {
                tree = TalvoCore::Workspace::LayoutNode::split(TalvoCore::Workspace::SplitAxis::Columns, std::move(named));
            }
            snapshot.layouts.push_back({project.id, std::move(tree)});
            snapshot.projects.push_back(std::move(project));
        }
        snapshot.activeProjectID = snapshot.projects.front().id;
        snapshot.focusedSessionID = sessions.front();
        const QString file = home + QStringLiteral("/data/Talvomat/state.json");
        TalvoCore::Workspace::WorkspaceStateFile::save(snapshot, file.toStdString());
        // Over the cap the application reads the file as damaged, moves it
        // aside and writes it again: a start-up that measures that, not a
        // restore.
        if (static_cast<std::uint64_t>(QFileInfo(file).size()) > TalvoCore::Workspace::WorkspaceStateFile::kMaxFileSize) {
            std::fprintf(stderr, "the workspace file (%lld bytes) is over the application's limit of %llu\n",
                         static_cast<long long>(QFileInfo(file).size()),
                         static_cast<unsigned long long>(TalvoCore::Workspace::WorkspaceStateFile::kMaxFileSize));
            std::exit(2);
        }
    } else {
        for (int p = 0; p < projects; ++p) {
            const auto project = store.addProject((home + QStringLiteral("/projekt-%1").arg(p)).toStdString());
            QDir(home).mkpath(QStringLiteral("projekt-%1").arg(p));
            for (int s = 0; s < perProject; ++s) {
                sessions.push_back(store.addSession(project.id, SessionKind::Claude).id);
                if (shape) {
                    shape->folders.push_back(project.path);
                    shape->inView.push_back(p == projects - 1); // the last project added is the active one
                }
            }
        }
        TalvoCore::Workspace::WorkspaceStateFile::save(store.snapshot(),
                                                       (home + QStringLiteral("/data/Talvomat/state.json")).toStdString());
    }
    if (qEnvironmentVariableIsSet("BENCH_SLOW_PROFILE")) {
        // A login profile that takes a second, as some do.
        QFile profile(home + QStringLiteral("/.bash_profile"));
        profile.open(QIODevice::WriteOnly);
        profile.write("sleep 1\n");
        qputenv("SHELL", "/bin/bash");
    }
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/config")).toUtf8());
    qputenv("PATH", (home + QStringLiteral("/bin:") + qEnvironmentVariable("PATH")).toUtf8());
    qunsetenv("TALVOMAT_SOCKET");
    return sessions;
}

// The application as main() starts it, saying so at its window's first
// paint, or (`restored`) at the first frame that shows a restored session's
// row: once that paint has been flushed and the X server has answered a
// round trip, so the frame has reached it.
class FirstPaint : public QObject {
public:
    FirstPaint(AppDelegate& delegate, bool restored) : m_delegate(delegate), m_restored(restored) {}

    /// Runs at the frame instead of ending the process there.
    std::function<void()> afterFrame;

    /// "painted <GUI thread's ms> <page faults>".
    void printFrame()
    {
        // The GUI thread's own share up to the frame: its processor time and
        // its page faults (each costly on a virtual machine).
        rusage thread{};
        ::getrusage(RUSAGE_THREAD, &thread);
        std::printf("painted %.2f %ld\n",
                    static_cast<double>(thread.ru_utime.tv_sec + thread.ru_stime.tv_sec) * 1e3
                        + static_cast<double>(thread.ru_utime.tv_usec + thread.ru_stime.tv_usec) / 1e3,
                    thread.ru_minflt + thread.ru_majflt);
        std::fflush(stdout);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_reported)
            return false;
        if (m_seen && event->type() != QEvent::Paint) {
            // The first delivery after the paint pass, which ended with its
            // flush to the window (a queued event would wait behind the work
            // queued at the first paint).
            FrameSeen::roundTrip();
            report();
        }
        if (event->type() != QEvent::Paint || !m_delegate.window())
            return false;
        if (!m_restored && watched == m_delegate.window())
            report();
        if (m_restored && qobject_cast<SessionRow*>(watched))
            m_seen = true;
        return false;
    }

private:
    void report()
    {
        m_reported = true;
        if (afterFrame) {
            afterFrame();
            return;
        }
        printFrame();
        ::_exit(0); // nothing of the shutdown: the next start-up is measured alone
    }

    AppDelegate& m_delegate;
    bool m_restored;
    bool m_seen = false;
    bool m_reported = false;
};

void watchPaneStarts(AppDelegate& delegate);
void watchAllPanes(AppDelegate& delegate);

int runApplicationChild(int argc, char** argv)
{
    ApplicationSetup::identify();
    QApplication app(argc, argv);
    ApplicationSetup::configure();
    Preferences preferences;
    AppDelegate delegate(preferences);
    FirstPaint watcher(delegate, qEnvironmentVariableIsSet("BENCH_RESTORED_FRAME"));
    if (qEnvironmentVariableIsSet("BENCH_PANE_STARTS"))
        watcher.afterFrame = [&delegate] { watchPaneStarts(delegate); };
    if (qEnvironmentVariableIsSet("BENCH_ALL_PANES"))
        watcher.afterFrame = [&delegate, &watcher] {
            watcher.printFrame();
            watchAllPanes(delegate);
        };
    app.installEventFilter(&watcher);
    QTimer::singleShot(0, &delegate, [&delegate] {
        if (!delegate.launch())
            QCoreApplication::exit(1);
    });
    return QApplication::exec();
}

// The application's start leaves its login-shell probe running when it is
// stopped at the first paint; that shell would still be sourcing profiles
// while the next start-up is measured, the bare window's as often as ours.
// The benchmark adopts such orphans (see main) and waits for them here,
// all but those it keeps on purpose (the spinners' supervisor of
// bench/busy.sh, which it adopts as well and stops itself).
std::set<pid_t>& keptChildren()
{
    static std::set<pid_t> kept;
    return kept;
}

void reapLeftovers()
{
    if (keptChildren().empty()) {
        while (::waitpid(-1, nullptr, 0) > 0) {
        }
        return;
    }
    // This process's children as /proc lists them, each waited for by its id.
    for (;;) {
        std::vector<pid_t> others;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            const pid_t pid = entry.toInt(&number);
            if (!number || keptChildren().count(pid))
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields[1].toInt() == ::getpid())
                others.push_back(pid);
        }
        if (others.empty())
            return;
        for (const pid_t pid : others)
            ::waitpid(pid, nullptr, 0);
    }
}

// What the application's child says of its GUI thread at the frame.
struct GuiThreadShare {
    double milliseconds = -1; ///< processor time, user and system
    double pageFaults = -1;
};

// From one start-up's beginning to the next one's: longer than the slow
// profile's shell takes to give up.
constexpr qint64 kStartupSpacingMs = 1500;

// Milliseconds from start to the "painted" line, or a negative number.
double timeToPaint(const QString& program, const QStringList& arguments, GuiThreadShare* share = nullptr)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start(program, arguments);
    QByteArray said;
    while (child.waitForReadyRead(20000)) {
        said += child.readAll();
        if (said.contains("painted") && said.contains('\n')) {
            const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            const QList<QByteArray> fields = said.mid(said.indexOf("painted")).trimmed().split(' ');
            if (share && fields.size() == 3)
                *share = {fields[1].toDouble(), fields[2].toDouble()};
            child.waitForFinished(5000);
            reapLeftovers();
            // Every start-up, the application's and the bare window's, with
            // either profile, begins the same while after the one before: a
            // start-up right after another finds the machine busy and its
            // caches warm, one after a pause does not (the slow profile's
            // shell alone would otherwise give the bare window a second's
            // rest before each of its start-ups and the application none).
            if (const qint64 rest = kStartupSpacingMs - clock.elapsed(); rest > 0)
                QThread::msleep(static_cast<unsigned long>(rest));
            return elapsed;
        }
    }
    child.kill();
    child.waitForFinished();
    return -1;
}

// One clock for the stall watch and the event timings, so that a long gap can
// be matched with the events that ran inside it.
QElapsedTimer& benchClock()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock;
}

// CPU time the calling thread has run, in nanoseconds.
qint64 threadCpuNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The longest gap between two turns of the event loop serving a 1 ms timer.
// Each gap also gets the CPU time the GUI thread itself ran in it: on a
// loaded machine a gap can be the scheduler's (the thread was ready but not
// running), which no change to the application removes; the CPU time is
// the application's own share.
struct StallWatch {
    QTimer timer;
    qint64 last = 0;
    qint64 lastCpu = 0;
    std::vector<double> gaps;
    std::vector<double> cpuGaps;
    struct LongGap {
        qint64 from;
        qint64 to;
        qint64 cpu;
    };
    std::vector<LongGap> longGaps; // gaps above one frame

    StallWatch()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = benchClock().nsecsElapsed();
            const qint64 cpu = threadCpuNanoseconds();
            gaps.push_back(static_cast<double>(now - last) / 1e6);
            cpuGaps.push_back(static_cast<double>(cpu - lastCpu) / 1e6);
            if (now - last > 16000000)
                longGaps.push_back({last, now, cpu - lastCpu});
            last = now;
            lastCpu = cpu;
        });
    }
    void start()
    {
        gaps.clear();
        cpuGaps.clear();
        longGaps.clear();
        last = benchClock().nsecsElapsed();
        lastCpu = threadCpuNanoseconds();
        timer.start();
    }
    void stop() { timer.stop(); }
    double worst() const { return gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end()); }
    double worstCpu() const { return cpuGaps.empty() ? 0 : *std::max_element(cpuGaps.begin(), cpuGaps.end()); }
    double percentile(double share) const
    {
        std::vector<double> sorted = gaps;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1))];
    }
};

// The event loop, sleeping when there is nothing to do.
void runFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// From the frame that shows the restored workspace until every pane's
// process runs: the longest the GUI thread went without serving a 1 ms timer,
// its CPU time and the wall time; printed as "starts GAP CPU WALL", then the
// process ends.
void watchPaneStarts(AppDelegate& delegate)
{
    static StallWatch watch;
    static QElapsedTimer clock;
    static qint64 cpuAtFrame = 0;
    watch.start();
    clock.start();
    cpuAtFrame = threadCpuNanoseconds();
    auto* poll = new QTimer(&delegate);
    poll->setInterval(2);
    QObject::connect(poll, &QTimer::timeout, &delegate, [&delegate] {
        bool running = delegate.isWorkspaceReady() && delegate.window();
        if (running)
            for (TerminalPaneView* pane : delegate.window()->findChildren<TerminalPaneView*>())
                running = running && pane->terminal() && pane->terminal()->process()
                          && pane->terminal()->process()->isRunning();
        if (!running && clock.elapsed() < 20000)
            return;
        watch.stop();
        std::printf("starts %.2f %.2f %.2f\n", running ? watch.worst() : -1.0,
                    static_cast<double>(threadCpuNanoseconds() - cpuAtFrame) / 1e6,
                    static_cast<double>(clock.nsecsElapsed()) / 1e6);
        std::fflush(stdout);
        ::_exit(0);
    });
    poll->start();
}

std::string loadAverage();

// From the frame that shows the restored workspace until every pane of the
// active layout is made and placed and the window drawn with all of them
// (repainted whole, the frame then seen by the X server): prints "panes
// <count>", and the process ends.
void watchAllPanes(AppDelegate& delegate)
{
    auto* poll = new QTimer(&delegate);
    poll->setInterval(1);
    QObject::connect(poll, &QTimer::timeout, &delegate, [&delegate] {
        MainWindow* window = delegate.window();
        if (!window)
            return;
        PaneAreaView* area = window->paneArea();
        const auto layout = delegate.store().activeLayout();
        const int wanted = layout ? static_cast<int>(layout->paneIDs().size()) : 0;
        if (area->pendingPaneCount() > 0 || area->paneCount() < wanted)
            return;
        window->repaint();
        FrameSeen::roundTrip();
        std::printf("panes %d\n", wanted);
        std::fflush(stdout);
        ::_exit(0);
    });
    poll->start();
}

// Restored start-ups of one layout: milliseconds from the start to the first
// frame and to the frame with every pane (see watchAllPanes); negative when
// the start-up did not get there.
std::pair<double, double> timeToAllPanes(const QString& program, const QString& home)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("PATH"), home + QStringLiteral("/bin:") + environment.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("BENCH_RESTORED_FRAME"), QStringLiteral("1"));
    environment.insert(QStringLiteral("BENCH_ALL_PANES"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    child.start(program, {QStringLiteral("--application-child")});
    QByteArray said;
    double frame = -1;
    double panes = -1;
    while (panes < 0 && child.waitForReadyRead(120000)) {
        said += child.readAll();
        const double now = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        if (frame < 0 && said.contains("painted"))
            frame = now;
        if (said.contains("panes"))
            panes = now;
    }
    if (panes < 0)
        child.kill();
    child.waitForFinished(5000);
    reapLeftovers();
    return {frame, panes};
}

// `--restore-layouts [start-ups = 5]`: the restored first frame and the frame
// with every pane drawn, for one project of 100, 1,000 and 5,000 panes,
// 20,000 sessions in 2 projects and in 2,000, and in 2,000 with long Polish
// titles and each project's panes nested ten splits deep, against the
// 20-session workspace's first frame, all in turns (quiet and busy in turns
// too, with BENCH_BUSY).
int runRestoreLayouts(int argc, char** argv)
{
    const int startups = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    // BENCH_BUSY names bench/busy.sh: every round then starts each workspace
    // quiet and busy, the two in an order that turns every round.
    const QString busyScript = qEnvironmentVariable("BENCH_BUSY");
    const int kinds = busyScript.isEmpty() ? 1 : 2;
    struct Timed {
        std::vector<double> frames;
        std::vector<double> all;    // to every pane drawn, after the frame
        std::vector<double> ratios; // frame against the 20-session frame beside it
    };
    struct Workspace {
        const char* name;
        int projects;
        int perProject;
        bool longDeep;
        QTemporaryDir home;
        Timed timed[2]; // quiet, busy
    };
    std::vector<std::unique_ptr<Workspace>> workspaces;
    const char* only = std::getenv("BENCH_LAYOUTS"); // a comma-separated choice of the names below
    for (auto [name, projects, perProject, longDeep] :
         {std::tuple{"20", 4, 5, false}, {"100", 1, 100, false}, {"1000", 1, 1000, false}, {"5000", 1, 5000, false},
          {"20000/2", 2, 10000, false}, {"20000/2000", 2000, 10, false}, {"20000/2000-long", 2000, 10, true}}) {
        if (only && std::string(name) != "20" && ("," + std::string(only) + ",").find("," + std::string(name) + ",") == std::string::npos)
            continue;
        auto workspace = std::make_unique<Workspace>();
        workspace->name = name;
        workspace->projects = projects;
        workspace->perProject = perProject;
        workspace->longDeep = longDeep;
        qputenv("BENCH_PROJECTS", QByteArray::number(projects));
        qputenv("BENCH_PROJECT_SESSIONS", QByteArray::number(perProject));
        for (const char* variable : {"BENCH_LONG_TITLES", "BENCH_DEEP_SPLITS"}) {
            if (longDeep)
                qputenv(variable, "1");
            else
                qunsetenv(variable);
        }
        prepareHome(workspace->home.path());
        workspaces.push_back(std::move(workspace));
    }
    qunsetenv("BENCH_LONG_TITLES");
    qunsetenv("BENCH_DEEP_SPLITS");
#ifdef __linux__
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
    const QString self = QString::fromLocal8Bit(argv[0]);
    std::printf("restored layouts: %d start-ups each%s, load %s\n", startups, kinds == 2 ? ", quiet and busy" : "",
                loadAverage().c_str());
    std::fflush(stdout);
    // The spinners of bench/busy.sh, as the caller's shell would start them.
    const auto startBusy = [&busyScript] {
        QProcess busy;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("BUSY_OWNER"), QString::number(::getpid()));
        busy.setProcessEnvironment(environment);
        busy.start(busyScript, {QStringLiteral("start")});
        busy.waitForFinished(120000);
        const QString pid = QString::fromLatin1(busy.readAllStandardOutput()).trimmed();
        // Its supervisor outlives the script and is adopted here: not a
        // leftover to wait for.
        if (!pid.isEmpty())
            keptChildren().insert(pid.toInt());
        return pid;
    };
    const auto stopBusy = [&busyScript](const QString& pid) {
        if (pid.isEmpty())
            return;
        // The script waits for the supervisor to be gone, which it is only
        // once reaped here.
        QProcess stop;
        stop.start(busyScript, {QStringLiteral("stop"), pid});
        ::waitpid(pid.toInt(), nullptr, 0);
        stop.waitForFinished(60000);
        keptChildren().erase(pid.toInt());
    };
    for (int round = 0; round <= startups; ++round) { // round 0 warms the caches
        for (int k = 0; k < kinds; ++k) {
            const int kind = kinds == 2 && round % 2 ? 1 - k : k; // 0 quiet, 1 busy
            const QString busyPid = kind == 1 ? startBusy() : QString();
            double twenty = -1;
            std::vector<std::pair<Workspace*, double>> roundFrames;
            for (std::size_t i = 0; i < workspaces.size(); ++i) {
                // The order turns every round; the 20-session frame is beside each.
                Workspace& w = *workspaces[round % 2 ? workspaces.size() - 1 - i : i];
                const QString home = w.home.path() + QStringLiteral("/run");
                QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), home});
                QDir().mkpath(home);
                QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("cp -a \"$0\"/data \"$0\"/config \"$0\"/bin \"$1\"/"),
                                                         w.home.path(), home});
                const auto [frame, all] = timeToAllPanes(self, home);
                if (round == 0 || frame < 0 || all < 0)
                    continue;
                w.timed[kind].frames.push_back(frame);
                w.timed[kind].all.push_back(all - frame);
                if (std::string(w.name) == "20")
                    twenty = frame;
                else
                    roundFrames.emplace_back(&w, frame);
            }
            stopBusy(busyPid);
            for (auto [w, frame] : roundFrames)
                if (twenty > 0)
                    w->timed[kind].ratios.push_back(frame / twenty);
        }
    }
    const auto spread = [](std::vector<double> values, const char* format) {
        std::sort(values.begin(), values.end());
        char text[96];
        if (values.empty())
            return std::string("—");
        std::snprintf(text, sizeof text, format, values.front(), median(values), values.back());
        return std::string(text);
    };
    std::printf("load at the end %s; milliseconds min / median / max\n", loadAverage().c_str());
    for (int kind = 0; kind < kinds; ++kind) {
        if (kinds == 2)
            std::printf("%s:\n", kind == 0 ? "quiet" : "busy (bench/busy.sh)");
        std::printf("%-16s %8s %22s %24s %22s %18s\n", "workspace", "panes", "first frame", "then all panes drawn",
                    "per pane (µs)", "frame ÷ 20's");
        for (const auto& w : workspaces) {
            const Timed& timed = w->timed[kind];
            const int panes = w->projects == 4 ? 5 : w->perProject;
            std::vector<double> perPane;
            for (double all : timed.all)
                perPane.push_back(all * 1000 / panes);
            std::printf("%-16s %8d %22s %24s %22s %18s\n", w->name, panes, spread(timed.frames, "%.0f / %.0f / %.0f").c_str(),
                        spread(timed.all, "%.0f / %.0f / %.0f").c_str(), spread(perPane, "%.0f / %.0f / %.0f").c_str(),
                        spread(timed.ratios, "%.2f / %.2f / %.2f").c_str());
        }
    }
    return 0;
}

// Restored start-ups, each to the moment every pane's process runs (see
// watchPaneStarts): the medians and worst of the GUI thread's longest gap
// and of its CPU time over that stretch.
int runPaneStarts(int argc, char** argv)
{
    const int startups = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    QTemporaryDir home;
    prepareHome(home.path());
#ifdef __linux__
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
    qputenv("BENCH_RESTORED_FRAME", "1");
    qputenv("BENCH_PANE_STARTS", "1");
    const QString self = QString::fromLocal8Bit(argv[0]);
    std::vector<double> gaps;
    std::vector<double> cpu;
    std::vector<double> wall;
    for (int i = 0; i <= startups; ++i) { // the first warms the caches
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(self, {QStringLiteral("--application-child")});
        QByteArray out;
        while (!out.contains('\n') && child.waitForReadyRead(30000))
            out += child.readAll();
        child.waitForFinished(5000);
        reapLeftovers();
        const QList<QByteArray> fields = out.trimmed().split(' ');
        if (i == 0 || fields.size() != 4 || fields[0] != "starts" || fields[1].toDouble() < 0)
            continue;
        gaps.push_back(fields[1].toDouble());
        cpu.push_back(fields[2].toDouble());
        wall.push_back(fields[3].toDouble());
    }
    if (gaps.empty()) {
        std::fprintf(stderr, "no start-up reached its running panes\n");
        return 1;
    }
    const auto worst = [](const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); };
    std::printf("panes starting after the first frame (ms, median / worst of %zu)   GUI thread's longest gap %.1f / %.1f"
                " (one frame: 16)   its CPU %.1f / %.1f   until all run %.1f / %.1f\n",
                gaps.size(), median(gaps), worst(gaps), median(cpu), worst(cpu), median(wall), worst(wall));
    return 0;
}

// The application, timing every event it delivers, so that a stall can be
// traced to what caused it: the slowest single deliveries, and every
// outermost delivery with its start, to sum up what filled a long gap.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool recording = false;
    // What was delivered: the receiver's class and the event type. Kept as
    // they are and named only in the report, so that the recording adds as
    // little as it can to the time it measures.
    struct What {
        const QMetaObject* receiver;
        int type;
        bool operator<(const What& other) const
        {
            return receiver != other.receiver ? receiver < other.receiver : type < other.type;
        }
        QString text() const
        {
            return QString::fromLatin1(receiver->className()) + QStringLiteral(" event ") + QString::number(type);
        }
    };
    struct Slow {
        double milliseconds;
        What what;
    };
    struct Delivery {
        qint64 start;
        qint64 duration;
        qint64 cpu; // the GUI thread's CPU time in it
        What what;
    };
    std::vector<Slow> slow;
    std::vector<Delivery> outermost;
    std::map<const QMetaObject*, std::pair<qint64, int>> paints; // by widget class: wall time, count

    bool notify(QObject* receiver, QEvent* event) override
    {
        // Only the GUI thread's deliveries: other threads' event loops (the
        // bus sender, thread pools) run at the same time and are not the
        // window's stalls.
        if (!recording || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        const qint64 start = benchClock().nsecsElapsed();
        const What what{receiver->metaObject(), event->type()};
        // CPU time only for the outermost deliveries: reading it is a system
        // call, and one for each of the hundreds of paints in a window update
        // would add a millisecond to the very stall being measured.
        const bool timeCpu = m_depth == 0;
        const qint64 startCpu = timeCpu ? threadCpuNanoseconds() : 0;
        ++m_depth;
        const bool result = QApplication::notify(receiver, event);
        --m_depth;
        const qint64 duration = benchClock().nsecsElapsed() - start;
        const qint64 cpu = timeCpu ? threadCpuNanoseconds() - startCpu : 0;
        if (duration > 8000000)
            slow.push_back({static_cast<double>(duration) / 1e6, what});
        if (what.type == QEvent::Paint) {
            auto& [total, count] = paints[what.receiver];
            total += duration;
            ++count;
        }
        if (m_depth == 0)
            outermost.push_back({start, duration, cpu, what});
        return result;
    }

private:
    int m_depth = 0;
};

// The time the deliveries inside [from, to] took, summed by receiver and
// event, largest first; the rest of the gap is the event loop's own work.
void explainGap(const TimedApplication& app, qint64 from, qint64 to, qint64 cpu)
{
    struct Sum {
        qint64 cpu = 0;
        qint64 wall = 0;
        int count = 0;
    };
    std::map<TimedApplication::What, Sum> sums;
    qint64 inside = 0;
    for (const auto& delivery : app.outermost) {
        if (delivery.start < from || delivery.start > to)
            continue;
        Sum& sum = sums[delivery.what];
        sum.cpu += delivery.cpu;
        sum.wall += delivery.duration;
        ++sum.count;
        inside += delivery.duration;
    }
    std::vector<std::pair<TimedApplication::What, Sum>> sorted(sums.begin(), sums.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second.cpu > b.second.cpu; });
    std::printf("  gap of %.1f ms: %.1f ms in deliveries, %.1f ms of GUI thread CPU time\n",
                static_cast<double>(to - from) / 1e6, static_cast<double>(inside) / 1e6, static_cast<double>(cpu) / 1e6);
    for (std::size_t i = 0; i < std::min<std::size_t>(sorted.size(), 5); ++i)
        std::printf("    %.2f ms CPU (%.2f ms wall) in %d × %s\n", static_cast<double>(sorted[i].second.cpu) / 1e6,
                    static_cast<double>(sorted[i].second.wall) / 1e6, sorted[i].second.count,
                    qPrintable(sorted[i].first.text()));
}

double ownCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The delegate of a measured run: its window shown, its quit leaving the
// event loop to the benchmark.
AppDelegate::Options shownOptions()
{
    AppDelegate::Options options{false, true, nullptr};
    options.exitEventLoop = [] {};
    return options;
}

// The real launch, then time for the panes to start and the first
// transcripts to be looked for.
bool launchedWithPanes(AppDelegate& delegate)
{
    if (!delegate.launch()) {
        std::fprintf(stderr, "the application did not start\n");
        return false;
    }
    runFor(3000);
    return true;
}

// Claude Code's hook input for each event of a turn, as files the hook
// processes read as their standard input.
std::vector<std::string> writeHookInputs(const QString& home)
{
    static const char* const inputs[] = {
        R"({"hook_event_name":"UserPromptSubmit","session_id":"120bac0a-1623-40ba-8835-33da3ce021e9","cwd":"/tmp","prompt":"uruchom testy"})",
        R"({"hook_event_name":"PreToolUse","session_id":"120bac0a-1623-40ba-8835-33da3ce021e9","cwd":"/tmp","tool_name":"Bash","tool_input":{"command":"npm test"}})",
        R"({"hook_event_name":"PostToolUse","session_id":"120bac0a-1623-40ba-8835-33da3ce021e9","cwd":"/tmp","tool_name":"Bash","tool_input":{"command":"npm test"},"tool_response":{"stdout":"ok"}})",
        R"({"hook_event_name":"Notification","session_id":"120bac0a-1623-40ba-8835-33da3ce021e9","cwd":"/tmp","message":"Claude needs your permission to use Bash"})",
        R"({"hook_event_name":"Stop","session_id":"120bac0a-1623-40ba-8835-33da3ce021e9","cwd":"/tmp"})",
    };
    std::vector<std::string> files;
    for (std::size_t i = 0; i < std::size(inputs); ++i) {
        const QString path = home + QStringLiteral("/hook-%1.json").arg(i);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(inputs[i]);
        files.push_back(path.toStdString());
    }
    return files;
}

// One real talvomat-hook process as Claude Code runs it: the event's JSON on
// its standard input, the pane's session and the socket in its environment.
// Its id, to be waited for by it (the panes' processes are the application's),
// or -1.
pid_t startHook(const std::string& hook, const std::string& input, const Uuid& session, const std::string& socket,
                bool statusLine = false)
{
    const std::string sessionVariable = "TALVOMAT_SESSION=" + session.text();
    const std::string socketVariable = "TALVOMAT_SOCKET=" + socket;
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "TALVOMAT_", 9) != 0)
            environment.push_back(*entry);
    environment.push_back(const_cast<char*>(sessionVariable.c_str()));
    environment.push_back(const_cast<char*>(socketVariable.c_str()));
    environment.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    // The status line's text, which Claude Code shows.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* arguments[] = {const_cast<char*>("talvomat-hook"),
                         const_cast<char*>(statusLine ? "statusline" : "event"), nullptr};
    pid_t pid = 0;
    const bool started = ::posix_spawn(&pid, hook.c_str(), &actions, nullptr, arguments, environment.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started ? pid : -1;
}

bool runHook(const std::string& hook, const std::string& input, const Uuid& session, const std::string& socket)
{
    const pid_t pid = startHook(hook, input, session, socket);
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
    return pid > 0;
}

// The i-th hook of a day's traffic: the sessions in turn, each going through
// a turn's events (BENCH_NEVER_WAIT: only the first three, which never make a
// session wait or finish).
const std::string& hookInput(const std::vector<std::string>& inputs, std::size_t sessions, int i)
{
    static const bool neverWait = qEnvironmentVariableIsSet("BENCH_NEVER_WAIT");
    const std::size_t events = neverWait ? std::min<std::size_t>(3, inputs.size()) : inputs.size();
    return inputs[static_cast<std::size_t>(i) / sessions % events];
}

// Real talvomat-hook processes at `rate` a second for the sessions in turn,
// one process at a time. They send to `listening` while it is set, else to
// `deaf`, a path where no socket is.
class HookProcesses {
public:
    HookProcesses(std::string hook, std::vector<std::string> inputs, const std::vector<Uuid>& sessions,
                  std::string socket, std::string deaf, int rate)
        : m_thread([=, this] {
              for (int i = 0; !m_stop; ++i) {
                  const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000 / rate);
                  if (runHook(hook, hookInput(inputs, sessions.size(), i), sessions[static_cast<std::size_t>(i) % sessions.size()],
                              listening ? socket : deaf))
                      ++spawned;
                  std::this_thread::sleep_until(due);
              }
          })
    {
    }
    ~HookProcesses()
    {
        m_stop = true;
        m_thread.join();
    }

    std::atomic<bool> listening{false};
    std::atomic<int> spawned{0};

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A process's processor time so far, user and system, all its threads, as
// the kernel accounts it in /proc/<pid>/stat (what top and ps show); -1 when
// the process is gone.
double processCpuSeconds(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return -1;
    char line[2048];
    const std::size_t length = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[length] = '\0';
    // The name in parentheses may hold spaces; the fields after it are fixed:
    // state, then five signed and five unsigned ones, then utime and stime.
    const char* rest = std::strrchr(line, ')');
    unsigned long long user = 0;
    unsigned long long system = 0;
    if (!rest
        || std::sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
        return -1;
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string loadAverage()
{
    std::FILE* file = std::fopen("/proc/loadavg", "r");
    double one = 0;
    double five = 0;
    if (!file || std::fscanf(file, "%lf %lf", &one, &five) != 2) {
        if (file)
            std::fclose(file);
        return "?";
    }
    std::fclose(file);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f/%.1f", one, five);
    return text;
}

// A program beside this benchmark's folder (build/bench/X for build/bench/bench/bench_app_shell),
// unless the environment names another.
std::string besideBenchmark(const char* argv0, const char* variable, const char* relative)
{
    if (const QByteArray named = qgetenv(variable); !named.isEmpty())
        return named.toStdString();
    return (QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath() + QLatin1String(relative)).toStdString();
}

// How many of the 20 sessions talk during the hook pace (BENCH_TALKING).
std::size_t talkingSessions()
{
    return qEnvironmentVariableIsSet("BENCH_TALKING")
               ? static_cast<std::size_t>(std::clamp(qEnvironmentVariableIntValue("BENCH_TALKING"), 1, kSessions))
               : 10;
}

// The talking sessions of the hook pace and their folders: the sessions the
// window shows first, as a user watches the sessions that work, then the
// others in the home's order. Their panes are on screen at the widths the
// window gives them, and every hook message redraws one. BENCH_TALK_HIDDEN=1
// keeps the home's order (the first project's sessions talk, out of view
// behind the active project, as until 17 December 2026).
struct Talking {
    std::vector<Uuid> sessions;
    std::vector<std::string> folders;
};

Talking talkingOrder(const std::vector<Uuid>& sessions, const HomeShape& shape)
{
    Talking talking;
    const bool hidden = qEnvironmentVariableIsSet("BENCH_TALK_HIDDEN");
    for (const bool shown : {true, false})
        for (std::size_t i = 0; i < sessions.size(); ++i)
            if (hidden ? shown : shape.inView[i] == shown) {
                talking.sessions.push_back(sessions[i]);
                talking.folders.push_back(shape.folders[i]);
            }
    return talking;
}

// `--write-home <folder>`: the 20-session home the hook pace uses, for a
// measurement from outside (hook-cost.py); prints the traffic's plan.
int runWriteHome(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s --write-home <folder>\n", argv[0]);
        return 2;
    }
    const QString home = QString::fromLocal8Bit(argv[2]);
    HomeShape shape;
    const Talking talking = talkingOrder(prepareHome(home, false, &shape), shape);
    HookTraffic::printPlan(home, HookTraffic::write(home, talking.sessions, talking.folders, talkingSessions()));
    return 0;
}

// Processor time of a process's living threads as the scheduler counts it
// (/proc/<pid>/task/*/schedstat, nanoseconds), -1 when it cannot be read. It
// leaves out threads that have ended, which this application keeps few of.
double threadsRunSeconds(pid_t pid)
{
    QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList threads = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (threads.isEmpty())
        return -1;
    double total = 0;
    for (const QString& thread : threads) {
        QFile stat(tasks.filePath(thread) + QStringLiteral("/schedstat"));
        if (stat.open(QIODevice::ReadOnly))
            total += stat.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return total;
}

// Times a process's living threads went to sleep of their own accord
// (voluntary_ctxt_switches in /proc/<pid>/task/*/status): each is a wake-up
// later. `gui` gets the GUI thread's own count (the thread whose id is the
// process's).
// `byName` gets them by the threads' names.
long long threadsSlept(pid_t pid, long long& gui, std::map<std::string, long long>& byName)
{
    QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    long long total = 0;
    gui = 0;
    byName.clear();
    for (const QString& thread : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(thread) + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        std::string name;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                name = line.mid(5).trimmed().toStdString();
            if (line.startsWith("voluntary_ctxt_switches:")) {
                const long long count = line.mid(24).trimmed().toLongLong();
                total += count;
                byName[thread.toInt() == pid ? std::string("(GUI)") : name] += count;
                if (thread.toInt() == pid)
                    gui = count;
            }
        }
    }
    return total;
}

// The hook pace as a user pays it: the application started as its own
// process (the real Talvomat, its window shown where the display is), real
// talvomat-hook processes sending Claude Code's events and status lines at
// `rate` a second for `seconds`, while the transcripts grow as Claude Code
// writes them; the application's processor time from /proc, all threads,
// against the same processes (and writes) sending to a path where nobody
// listens, in turns.
int runPaced(int argc, char** argv)
{
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 12;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    constexpr int kRate = 50;
    const std::string application = besideBenchmark(argv[0], "BENCH_APP", "/../bin/Talvomat");
    const std::string hook = besideBenchmark(argv[0], "BENCH_HOOK", "/../bin/talvomat-hook");
    for (const std::string& program : {application, hook})
        if (::access(program.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "%s: not found (BENCH_APP, BENCH_HOOK name others)\n", program.c_str());
            return 2;
        }
    QTemporaryDir home;
    HomeShape shape;
    const std::vector<Uuid> sessions = prepareHome(home.path(), false, &shape);
    const Talking talking = talkingOrder(sessions, shape);
    const std::vector<HookTraffic::Talker> talkers
        = HookTraffic::write(home.path(), talking.sessions, talking.folders, talkingSessions());
    const std::size_t steps = talkers.front().steps.size();
    const std::string socket = (home.path() + QStringLiteral("/data/Talvomat/bridge.sock")).toStdString();
    const std::string deaf = (home.path() + QStringLiteral("/nobody.sock")).toStdString();
    const std::string log = (home.path() + QStringLiteral("/talvomat.log")).toStdString();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    char* arguments[] = {const_cast<char*>(application.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, application.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "%s did not start: %s\n", application.c_str(), std::strerror(spawned));
        return 1;
    }
    const auto alive = [pid] { return ::waitpid(pid, nullptr, WNOHANG) == 0; };
    // Listening, then time for the panes to start, the login shell's PATH to
    // come and the first transcripts to be looked for: at least 5 s, and
    // until a second passes with the application all but idle (a large
    // workspace makes its sidebar and panes for a while after its frame).
    for (int i = 0; i < 300 && alive() && ::access(socket.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::seconds(5));
    for (int i = 0; i < 120 && alive(); ++i) {
        const double before = processCpuSeconds(pid);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (processCpuSeconds(pid) - before < 0.03)
            break;
    }
    if (!alive() || ::access(socket.c_str(), F_OK) != 0) {
        std::fprintf(stderr, "the application did not start listening (its output: %s)\n", log.c_str());
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return 1;
    }

    // Whole turns of every talking session in each stretch, so that no
    // session is left working (and its transcript watched) into the next.
    const std::size_t turnOfAll = talkers.size() * steps;
    const int hooks = static_cast<int>((static_cast<std::size_t>(seconds * kRate) + turnOfAll - 1) / turnOfAll * turnOfAll);
    long long written = 0;
    int next = 0;
    double took = 0; // seconds the last stretch's hooks took
    struct Cost {
        double stat = 0;      // /proc/<pid>/stat, as top and hook-cost.py read it
        double schedstat = 0; // the scheduler's count of its threads
        long long slept = 0;  // the threads' wake-ups, all of them
        long long guiSlept = 0; // the GUI thread's
        std::map<std::string, long long> sleptByName;
        static Cost now(pid_t pid)
        {
            Cost cost{processCpuSeconds(pid), threadsRunSeconds(pid)};
            cost.slept = threadsSlept(pid, cost.guiSlept, cost.sleptByName);
            return cost;
        }
        Cost since(const Cost& before) const
        {
            Cost cost{stat - before.stat, schedstat - before.schedstat, slept - before.slept,
                      guiSlept - before.guiSlept, sleptByName};
            for (const auto& [name, count] : before.sleptByName)
                cost.sleptByName[name] -= count;
            return cost;
        }
    };
    // One stretch and the second after it (what was handed over late, the
    // reads after a turn): the application's processor time, and how many
    // hooks ran.
    const auto stretch = [&](const std::string& target, int& ran) {
        const Cost before = Cost::now(pid);
        const auto start = std::chrono::steady_clock::now();
        ran = 0;
        // Claude Code runs one session's hooks one after the other and the
        // sessions' side by side: a hook waits only for its session's last.
        std::vector<pid_t> running(talkers.size(), -1);
        for (int i = 0; i < hooks; ++i, ++next) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000LL * i / kRate));
            const std::size_t s = static_cast<std::size_t>(next) % talkers.size();
            const HookTraffic::Step& step = talkers[s].steps[static_cast<std::size_t>(next) / talkers.size() % steps];
            if (running[s] > 0)
                ::waitpid(running[s], nullptr, 0);
            HookTraffic::appendTo(talkers[s].transcript, step.append, written);
            running[s] = startHook(hook, step.input, talkers[s].session, target, step.statusLine);
            ran += running[s] > 0 ? 1 : 0;
        }
        for (const pid_t pid : running)
            if (pid > 0)
                ::waitpid(pid, nullptr, 0);
        took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return Cost::now(pid).since(before);
    };
    std::vector<double> perMessage;
    std::vector<double> perMessageScheduler;
    std::printf("hook pace: %s, stretches of %d hook processes at %d/s for %zu of %zu sessions (turns of %zu: "
                "events and status lines, growing transcripts)\n",
                application.c_str(), hooks, kRate, talkers.size(), sessions.size(), steps);
    for (int run = 0; run < runs && alive(); ++run) {
        const std::string load = loadAverage();
        int deafRan = 0;
        int listeningRan = 0;
        Cost quiet;
        Cost busy;
        // In turns, so that a drift of the machine's load falls on both alike.
        double busyTook = 0;
        if (run % 2 == 0) {
            quiet = stretch(deaf, deafRan);
            busy = stretch(socket, listeningRan);
            busyTook = took;
        } else {
            busy = stretch(socket, listeningRan);
            busyTook = took;
            quiet = stretch(deaf, deafRan);
        }
        const double ms = listeningRan > 0 ? (busy.stat - quiet.stat) / listeningRan * 1000.0 : 0.0;
        const double scheduler = listeningRan > 0 ? (busy.schedstat - quiet.schedstat) / listeningRan * 1000.0 : 0.0;
        const auto wakeups = [listeningRan](long long listening, long long deaf) {
            return listeningRan > 0 ? static_cast<double>(listening - deaf) / listeningRan : 0.0;
        };
        perMessage.push_back(ms);
        perMessageScheduler.push_back(scheduler);
        std::printf("hook pace run %d (load %s): %d messages in %.1f s; the application's CPU %.3f s, the same hooks "
                    "to nobody %.3f s; %.3f ms per message (its threads' run time: %.3f ms; wake-ups a message: "
                    "%.2f, the GUI thread's %.2f)\n",
                    run + 1, load.c_str(), listeningRan, busyTook, busy.stat, quiet.stat, ms, scheduler,
                    wakeups(busy.slept, quiet.slept), wakeups(busy.guiSlept, quiet.guiSlept));
        // By thread (BENCH_WAKEUPS=1): which of them the messages wake.
        if (qEnvironmentVariableIsSet("BENCH_WAKEUPS")) {
            for (const auto& [name, count] : busy.sleptByName) {
                const auto deaf = quiet.sleptByName.find(name);
                std::printf("  wake-ups a message, %s: %.2f\n", name.c_str(),
                            wakeups(count, deaf == quiet.sleptByName.end() ? 0 : deaf->second));
            }
        }
        std::fflush(stdout);
    }
    const bool survived = alive();
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    if (!survived || perMessage.empty()) {
        std::fprintf(stderr, "the application ended during the measurement (its output: %s)\n", log.c_str());
        return 1;
    }
    std::sort(perMessage.begin(), perMessage.end());
    std::sort(perMessageScheduler.begin(), perMessageScheduler.end());
    std::printf("hook pace: CPU per message min %.3f / median %.3f / max %.3f ms (its threads' run time: median "
                "%.3f ms); ratio of the median to the 0.5 ms budget %.2f\n",
                perMessage.front(), median(perMessage), perMessage.back(), median(perMessageScheduler),
                median(perMessage) / 0.5);
    return 0;
}

// Keys typed into a visible Claude pane in rounds that alternate the hook
// processes sending to a socket nobody listens on and to the application's.
int runEcho(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s --echo <talvomat-hook> [keys per round] [rounds]\n", argv[0]);
        return 2;
    }
    const std::string hook = argv[2];
    const int keystrokes = argc > 3 ? std::max(5, std::atoi(argv[3])) : 40;
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 6;
    QTemporaryDir home;
    const std::vector<Uuid> sessions = prepareHome(home.path(), true);
    const std::vector<std::string> inputs = writeHookInputs(home.path());
    ApplicationSetup::identify();
    QApplication app(argc, argv);
    ApplicationSetup::configure();
    Preferences preferences;
    AppDelegate delegate(preferences, shownOptions());
    if (!launchedWithPanes(delegate))
        return 1;
    // The first session of the project on screen.
    TalvoTerminalView* view = nullptr;
    for (const auto& session : delegate.store().sessions())
        if (session.projectID == delegate.store().activeProjectID())
            if (auto* pane = qobject_cast<TerminalPaneView*>(delegate.window()->paneArea()->existingPane(session.id));
                pane && pane->isVisible() && pane->terminal()->process()) {
                view = pane->terminal();
                break;
            }
    if (!view) {
        std::fprintf(stderr, "no visible pane with a running program\n");
        return 1;
    }
    const std::string socket = (home.path() + QStringLiteral("/data/Talvomat/bridge.sock")).toStdString();
    const std::string deaf = (home.path() + QStringLiteral("/nobody.sock")).toStdString();
    HookProcesses hooks(hook, inputs, sessions, socket, deaf, 50);
    runFor(1000);

    EchoBench::EchoProbe probe(*view);
    EchoBench::Phase deafPhase;
    EchoBench::Phase listeningPhase;
    std::minstd_rand pauses(16);
    std::vector<double> ratios;
    std::printf("echo latency (ms) with hook processes at 50/s, %d rounds of %d keys each way\n", rounds, keystrokes);
    std::printf("round   nobody listening median  p95   listening median  p95   p95 ratio\n");
    for (int round = 0; round < rounds; ++round) {
        hooks.listening = false;
        runFor(300); // what was sent to the application is handled
        const EchoBench::Figures quiet = deafPhase.type(probe, *view, keystrokes, pauses);
        hooks.listening = true;
        runFor(300);
        const EchoBench::Figures busy = listeningPhase.type(probe, *view, keystrokes, pauses);
        ratios.push_back(quiet.p95 > 0 ? busy.p95 / quiet.p95 : 0);
        std::printf("%5d   %23.2f %5.2f   %16.2f %5.2f   %9.2f\n", round + 1, quiet.median, quiet.p95, busy.median,
                    busy.p95, ratios.back());
        std::fflush(stdout);
    }
    const EchoBench::Figures quiet = EchoBench::figuresOf(deafPhase.all, deafPhase.lost);
    const EchoBench::Figures busy = EchoBench::figuresOf(listeningPhase.all, listeningPhase.lost);
    std::sort(ratios.begin(), ratios.end());
    std::printf("all rounds          median     p95   worst  lost\n");
    std::printf("nobody listening  %8.2f %7.2f %7.2f %5d\n", quiet.median, quiet.p95, quiet.worst, quiet.lost);
    std::printf("listening         %8.2f %7.2f %7.2f %5d\n", busy.median, busy.p95, busy.worst, busy.lost);
    std::printf("echo p95 listening / nobody listening (goal <= 1.2): %.2f over all keys; rounds min %.2f / median "
                "%.2f / max %.2f; %d hook processes\n",
                quiet.p95 > 0 ? busy.p95 / quiet.p95 : 0.0, ratios.front(), median(ratios), ratios.back(),
                hooks.spawned.load());
    std::printf("processor use while typing (cores), whole process / GUI thread: nobody listening %.3f / %.3f, "
                "listening %.3f / %.3f\n",
                deafPhase.cores(deafPhase.cpu), deafPhase.cores(deafPhase.gui), listeningPhase.cores(listeningPhase.cpu),
                listeningPhase.cores(listeningPhase.gui));
    delegate.shutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::printf(
            "usage (under dbus-run-session, offscreen or on a display):\n"
            "  %s [idle seconds = 60] [start-ups = 15]\n"
            "      first paint against a bare Qt window, a burst of 1,000 hook messages, idle\n"
            "      (idle seconds 0: the first paint alone)\n"
            "  %s --paced [seconds = 12] [runs = 3]\n"
            "      the hook pace: real talvomat-hook processes at 50/s, events and status lines of whole\n"
            "      turns with growing transcripts, against the real Talvomat; its processor time per message\n"
            "  %s --write-home <folder>\n"
            "      writes the --paced home and prints its traffic plan (for bench/hook-cost.py)\n"
            "  %s --echo <talvomat-hook> [keys per round = 40] [rounds = 6]\n"
            "      a key's echo while hooks run, listening against nobody listening\n"
            "  %s --pane-starts [start-ups = 10]\n"
            "      from the restored workspace's frame until every pane's process runs\n"
            "  %s --restore-layouts [start-ups = 5]\n"
            "      restored layouts of 100 to 20,000 sessions: the first frame and every pane drawn\n"
            "      (BENCH_LAYOUTS=100,1000,5000,20000/2,20000/2000,20000/2000-long chooses; the 20-session frame\n"
            "      always runs; BENCH_BUSY=bench/busy.sh: each quiet and busy in turns)\n"
            "environment: BENCH_APP, BENCH_HOOK (the programs --paced runs), BENCH_TALKING (sessions that\n"
            "  talk in --paced, 10), BENCH_RESTORED_FRAME=1, BENCH_SLOW_PROFILE=1, BENCH_PROJECTS=N,\n"
            "  BENCH_NEVER_WAIT=1 (--echo: no waits or stops)\n",
            argv[0], argv[0], argv[0], argv[0], argv[0], argv[0]);
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "--application-child")
        return runApplicationChild(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--paced")
        return runPaced(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--write-home")
        return runWriteHome(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--echo")
        return runEcho(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--pane-starts")
        return runPaneStarts(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--restore-layouts")
        return runRestoreLayouts(argc, argv);

    const int idleSeconds = argc > 1 ? std::max(0, std::atoi(argv[1])) : 60;
    const int startups = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    QTemporaryDir home;
    const std::vector<Uuid> sessions = prepareHome(home.path());

    // 1. First paint, the application and the bare window in turns.
#ifdef __linux__
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
    const QString self = QString::fromLocal8Bit(argv[0]);
    const QString bare = QFileInfo(self).absolutePath() + QStringLiteral("/bench_bare_window");
    std::vector<double> ours;
    std::vector<double> baseline;
    std::vector<double> pairRatios; // each start-up against the bare one beside it: drifts of the machine cancel
    timeToPaint(self, {QStringLiteral("--application-child")}); // warm caches
    timeToPaint(bare, {});
    std::vector<double> guiMilliseconds;
    std::vector<double> guiPageFaults;
    for (int i = 0; i < startups; ++i) {
        // In turns, the order swapped every time: neither always comes first.
        GuiThreadShare share;
        double plain = i % 2 == 1 ? timeToPaint(bare, {}) : 0;
        const double app = timeToPaint(self, {QStringLiteral("--application-child")}, &share);
        if (share.milliseconds >= 0) {
            guiMilliseconds.push_back(share.milliseconds);
            guiPageFaults.push_back(share.pageFaults);
        }
        if (i % 2 == 0)
            plain = timeToPaint(bare, {});
        if (app > 0)
            ours.push_back(app);
        if (plain > 0)
            baseline.push_back(plain);
        if (app > 0 && plain > 0)
            pairRatios.push_back(app / plain);
    }
    std::printf("first paint (ms, median of %d)   Talvomat %.1f   bare Qt window %.1f   ratio %.2f (goal ≤ 1.5)"
                "   median of the pairs' ratios %.2f\n",
                startups, median(ours), median(baseline), median(baseline) > 0 ? median(ours) / median(baseline) : 0.0,
                median(pairRatios));
    if (!guiMilliseconds.empty())
        std::printf("Talvomat's GUI thread from exec to the frame (medians): processor %.1f ms, page faults %.0f\n",
                    median(guiMilliseconds), median(guiPageFaults));
    std::fflush(stdout);
    if (idleSeconds == 0)
        return 0;

    // 2. The burst, in this process, with the real launch.
    ApplicationSetup::identify();
    TimedApplication app(argc, argv);
    ApplicationSetup::configure();
    Preferences preferences;
    AppDelegate delegate(preferences, shownOptions());
    if (!launchedWithPanes(delegate))
        return 1;
    const std::string socket = (home.path() + QStringLiteral("/data/Talvomat/bridge.sock")).toStdString();

    StallWatch watch;
    watch.start();
    runFor(2000);
    watch.stop();
    const double quietWorst = watch.worst();
    const double quietP99 = watch.percentile(0.99);
    const double quietWorstCpu = watch.worstCpu();

    std::atomic<int> sent{0};
    std::atomic<bool> done{false};
    QElapsedTimer burstClock;
    watch.start();
    rusage switchesBefore{};
    ::getrusage(RUSAGE_THREAD, &switchesBefore);
    app.recording = true;
    burstClock.start();
    QEventLoop sending;
    std::thread client([&] {
        for (int i = 0; i < kMessages; ++i) {
            if (TalvoBridge::BridgeClient::send(hookMessage(sessions, i), socket, 1000))
                ++sent;
        }
        done = true;
        QMetaObject::invokeMethod(&sending, &QEventLoop::quit, Qt::QueuedConnection);
    });
    sending.exec();
    const double sendMs = static_cast<double>(burstClock.nsecsElapsed()) / 1e6;
    runFor(1000); // what is still queued
    watch.stop();
    app.recording = false;
    client.join();
    std::printf("hook burst: %d of %d messages in %.0f ms; GUI thread's longest stall %.2f ms (99th percentile %.2f), "
                "with no messages %.2f ms (%.2f); ratio to one frame %.2f (goal ≤ 1); the most CPU time the GUI "
                "thread itself ran between two ticks %.2f ms (with no messages %.2f), ratio to one frame %.2f\n",
                sent.load(), kMessages, sendMs, watch.worst(), watch.percentile(0.99), quietWorst, quietP99,
                watch.worst() / 16.0, watch.worstCpu(), quietWorstCpu, watch.worstCpu() / 16.0);
    // Waits the GUI thread went into (a lock, a page, a file) against the
    // times it was made to give up a core: stalls beyond its own CPU time come
    // from one or the other.
    rusage switchesAfter{};
    ::getrusage(RUSAGE_THREAD, &switchesAfter);
    std::printf("  GUI thread during the burst: %ld waits, %ld times preempted\n",
                switchesAfter.ru_nvcsw - switchesBefore.ru_nvcsw, switchesAfter.ru_nivcsw - switchesBefore.ru_nivcsw);
    std::sort(app.slow.begin(), app.slow.end(), [](const auto& a, const auto& b) { return a.milliseconds > b.milliseconds; });
    for (std::size_t i = 0; i < std::min<std::size_t>(app.slow.size(), 5); ++i)
        std::printf("  slow event: %.1f ms %s\n", app.slow[i].milliseconds, qPrintable(app.slow[i].what.text()));
    std::sort(watch.longGaps.begin(), watch.longGaps.end(),
              [](const auto& a, const auto& b) { return a.to - a.from > b.to - b.from; });
    for (std::size_t i = 0; i < std::min<std::size_t>(watch.longGaps.size(), 3); ++i)
        explainGap(app, watch.longGaps[i].from, watch.longGaps[i].to, watch.longGaps[i].cpu);
    std::printf("  paints during the burst (time in them):");
    for (const auto& [widget, sum] : app.paints)
        std::printf(" %s %d× %.1f ms;", widget->className(), sum.second, static_cast<double>(sum.first) / 1e6);
    std::printf("\n");
    std::fflush(stdout);

    // 3. Idle: nothing happens for a while.
    runFor(2000);
    const double cpuBefore = ownCpuSeconds();
    QElapsedTimer idleClock;
    idleClock.start();
    runFor(idleSeconds * 1000);
    const double cpu = ownCpuSeconds() - cpuBefore;
    const double share = cpu / (static_cast<double>(idleClock.nsecsElapsed()) / 1e9) * 100.0;
    std::printf("idle for %d s with %d sessions: own CPU %.3f s, %.3f %% of one core; ratio to the 1 %% budget %.2f\n",
                idleSeconds, static_cast<int>(delegate.store().sessions().size()), cpu, share, share / 1.0);
    delegate.shutdown();
    return 0;
}
