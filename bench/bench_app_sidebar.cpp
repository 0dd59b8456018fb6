// The sidebar's three heavy cases, each against a baseline in the same run:
//
//   FileTree/listing     one flat folder of 100,000 files (names with numbers,
//                        Polish letters, mixed case, a few folders and links):
//                        FileTreeModel::list (types, ignored names, localized
//                        numeric sort) in turns with `ls -v` on that folder
//                        (output to a pipe, read to the end); "ratio" is
//                        ours / ls -v (goal <= 2)
//   FileTree/expand      the tree (model and view) opening that folder:
//                        "maxGapMs" is the GUI thread's longest hold (a frame
//                        is 16 ms), "ratioToFrame" = maxGapMs / 16;
//                        "reloadMaxGapMs" the same for a refresh with the
//                        folder open
//   Changes/render       a changes list of 1,000 files arriving in the view
//                        (its git read is a stand-in returning at once: the
//                        real read runs on the pool), then 50 scroll steps:
//                        "maxGapMs" over both, "ratioToFrame" as above
//   Preview/2MiB         a 2 MiB C++ file shown with its highlighting:
//                        "maxGapMs", "ratioToFrame"; "ratioToRead" is the
//                        time until shown over reading the file whole once
//   Preview/4MB          a 4 MB file: the time until "Plik za duży na
//                        podgląd" shows over the time a read of its 4 MB
//                        takes ("ratioToRead" far below 1: it is not read)
//
//   Sessions/N           a restored workspace of N sessions (projects of five,
//                        as bench_app_shell's BENCH_PROJECTS makes them; the
//                        focused session is the first) in a 300 × 900 window:
//                        "firstFrameMs" from making the sessions list to the
//                        first paint of a session row, "emptyMs" the same
//                        window and list over an empty workspace to its first
//                        paint, "ratioToEmpty" the two's ratio; "allRowsMs"
//                        from that frame until every row is made and placed,
//                        "maxGapMs" the GUI thread's longest hold over it,
//                        "rssMiB" what the list took, "badgesMs" the
//                        30-second refresh of every row's badge, "addOneMs"
//                        a session added at the top and closed again, each
//                        until the list shows it, "tabMs" the list hidden
//                        and shown again (another tab and back) The start-up against a
//                        bare window's is bench_app_shell's (BENCH_PROJECTS)
//   OneProject/N         the same with all N sessions in one project
//
//   Idle/heartbeat       the same heartbeat over an idle event loop for as long
//                        as a listing takes: what the machine's load alone
//                        costs the GUI thread ("maxGapMs"); read the gaps
//                        above against it
//
// Run with QT_QPA_PLATFORM=offscreen (set by main). The machine is shared:
// read the ratios, not the times. TALVO_BENCH_GAPS=1 prints every gap over
// 50 ms and every event that held the GUI thread longer than a frame, by the
// clock and on the processor (TALVO_BENCH_GAPS=4: longer than 4 ms), so a
// long gap shows whether it was the program's work or the machine's load.

#include "HeartbeatGap.h"
#include "PaintSeen.h"
#include "TalvoCore/Process/Process.h"
#include "TalvoServices/Commands.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoSettings/SettingsStore.h"
#include "TalvoViews/Sidebar/SessionList.h"
#include "TalvoViews/Sidebar/SessionRow.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"
#include "TalvoViews/Sidebar/ChangesModel.h"
#include "TalvoViews/Sidebar/ChangesView.h"
#include "TalvoViews/Preview/FilePreviewView.h"
#include "TalvoViews/Sidebar/FileTreeModel.h"
#include "TalvoViews/Sidebar/FileTreeView.h"
#include "TalvoSettings/Preferences.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

QTemporaryDir* g_dir = nullptr;
constexpr int kFlatFiles = 100000;

QString flatFolder()
{
    static const QString folder = [] {
        const QString path = g_dir->filePath(QStringLiteral("projekt/płaski"));
        QDir().mkpath(path);
        const QStringList stems{QStringLiteral("Zdjęcie"), QStringLiteral("raport"), QStringLiteral("Łódź"),
                                QStringLiteral("notatka"), QStringLiteral("main"), QStringLiteral("Ćwiczenie")};
        for (int i = 0; i < kFlatFiles; ++i) {
            const QString name = stems[i % stems.size()] + QLatin1Char(' ') + QString::number(i * 7919 % kFlatFiles)
                                 + (i % 3 ? QStringLiteral(".txt") : QStringLiteral(".cpp"));
            if (i % 1000 == 0) {
                QDir(path).mkdir(QStringLiteral("folder %1").arg(i));
                continue;
            }
            const QByteArray encoded = QFile::encodeName(path + QLatin1Char('/') + name);
            if (i % 5000 == 1) {
                // A link the tree shows as such; a folder that takes none shows a file fewer.
                if (::symlink("Łódź 1.txt", encoded.constData()) != 0)
                    std::perror("symlink");
                continue;
            }
            const int fd = ::open(encoded.constData(), O_CREAT | O_WRONLY, 0644);
            if (fd >= 0)
                ::close(fd);
        }
        return path;
    }();
    return folder;
}

double secondsOf(const std::function<void()>& work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e9;
}

void fileTreeListing(benchmark::State& state)
{
    const QString folder = flatFolder();
    const std::string encoded = QFile::encodeName(folder).toStdString();
    double ours = 0;
    double ls = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        ours += secondsOf([&] { rows = FileTreeModel::list(folder, false).size(); });
        ls += secondsOf([&] {
            TalvoCore::Process::Options options;
            options.arguments = {"/usr/bin/ls", "-v", encoded};
            benchmark::DoNotOptimize(TalvoCore::Process::run(options));
        });
    }
    state.counters["rows"] = double(rows);
    state.counters["oursMs"] = ours * 1000 / double(state.iterations());
    state.counters["lsMs"] = ls * 1000 / double(state.iterations());
    state.counters["ratio"] = ours / ls;
}

void fileTreeExpand(benchmark::State& state)
{
    const QString folder = flatFolder();
    double gap = 0;
    double reloadGap = 0;
    Preferences preferences;
    for (auto _ : state) {
        FileTreeModel model(preferences);
        model.setGitReader([](const QString&) { return FileTreeGit::Status{}; });
        FileTreeView view(&model);
        view.resize(260, 700);
        view.show();
        model.setRoot(QFileInfo(folder).absolutePath());
        while (model.rows().isEmpty())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        gap = std::max(gap, heartbeatGap([&] { model.toggle(folder); },
                                         [&] { return model.rows().size() > 1000; }));
        // The refresh button with the folder open: both listings again, the
        // old ones replaced.
        int loaded = 0;
        QObject::connect(&model, &FileTreeModel::folderLoaded, [&loaded] { ++loaded; });
        reloadGap = std::max(reloadGap, heartbeatGap([&] { model.reload(); }, [&] { return loaded == 2; }));
    }
    state.counters["reloadMaxGapMs"] = reloadGap;
    state.counters["maxGapMs"] = gap;
    state.counters["ratioToFrame"] = gap / 16.0;
}

TalvoCore::Git::GitSnapshot thousandChanges()
{
    TalvoCore::Git::GitSnapshot snapshot;
    snapshot.root = "/r/repozytorium";
    snapshot.branch = "main";
    for (int i = 0; i < 1000; ++i) {
        const std::string relative =
            "źródła/moduł " + std::to_string(i % 40) + "/plik numer " + std::to_string(i) + ".cpp";
        snapshot.files.push_back({*snapshot.root + "/" + relative, relative, i % 7 == 0 ? "D" : i % 5 == 0 ? "U" : "M",
                                  i % 11, i % 13});
    }
    return snapshot;
}

void changesRender(benchmark::State& state)
{
    const TalvoCore::Git::GitSnapshot snapshot = thousandChanges();
    double gap = 0;
    for (auto _ : state) {
        ChangesModel model;
        model.setChangesReader([snapshot](const std::string&) { return snapshot; });
        ChangesView view(&model);
        view.setHasProject(true);
        view.resize(260, 700);
        view.show();
        QCoreApplication::processEvents();
        gap = std::max(gap, heartbeatGap([&] { model.setRoot(QStringLiteral("/r/repozytorium")); },
                                         [&] { return model.snapshot().files.size() == 1000; }));
        QScrollBar* bar = view.list()->verticalScrollBar();
        int step = 0;
        gap = std::max(gap, heartbeatGap(
                                [] {},
                                [&] {
                                    // One scroll step per turn, painted, as a wheel would.
                                    bar->setValue(bar->maximum() * step / 50);
                                    view.list()->viewport()->repaint();
                                    return ++step > 50;
                                }));
    }
    state.counters["maxGapMs"] = gap;
    state.counters["ratioToFrame"] = gap / 16.0;
}

QString writeSource(const QString& name, qint64 size)
{
    const QString path = g_dir->filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    const QByteArray block =
        "// Komentarz z polskimi literami: zażółć gęślą jaźń\n"
        "#include <vector>\n"
        "static int policz(const std::vector<int>& liczby) {\n"
        "    int suma = 0; // \"tekst\" i 0x1F\n"
        "    for (int x : liczby) suma += x * 42;\n"
        "    return suma;\n"
        "}\n";
    qint64 written = 0;
    while (written + block.size() <= size)
        written += file.write(block);
    file.write(QByteArray(size - written, '\n'));
    return path;
}

double readWhole(const QString& path)
{
    return secondsOf([&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(file.readAll().size());
    });
}

void preview(benchmark::State& state, qint64 size)
{
    const QString path = writeSource(QStringLiteral("duży %1.cpp").arg(size), size);
    double gap = 0;
    double shownIn = 0;
    double read = 0;
    Preferences preferences;
    for (auto _ : state) {
        FilePreviewView view(preferences);
        view.resize(800, 600);
        view.QWidget::show();
        QCoreApplication::processEvents();
        bool done = false;
        QObject::connect(&view, &FilePreviewView::loaded, [&done] { done = true; });
        QElapsedTimer clock;
        clock.start();
        gap = std::max(gap, heartbeatGap([&] { view.showFile(path, false); }, [&] {
            if (done && shownIn == 0)
                shownIn = double(clock.nsecsElapsed()) / 1e9;
            return done;
        }));
        read += readWhole(path);
        if (size > 2 * 1024 * 1024 && !view.messageText().startsWith(QStringLiteral("Plik za duży na podgląd")))
            state.SkipWithError("no size message");
    }
    read /= double(state.iterations());
    state.counters["maxGapMs"] = gap;
    state.counters["ratioToFrame"] = gap / 16.0;
    state.counters["ratioToRead"] = shownIn / read;
}

void plainTextBaseline(benchmark::State& state)
{
    const QString path = writeSource(QStringLiteral("duży baseline.cpp"), 2 * 1024 * 1024);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(file.readAll());
    double gap = 0;
    for (auto _ : state) {
        QPlainTextEdit edit;
        edit.setLineWrapMode(QPlainTextEdit::NoWrap);
        edit.resize(800, 600);
        edit.show();
        QCoreApplication::processEvents();
        bool set = false;
        gap = std::max(gap, heartbeatGap([&] { QTimer::singleShot(0, [&] { edit.setPlainText(text); set = true; }); },
                                         [&] { return set; }));
    }
    state.counters["maxGapMs"] = gap;
}

/// `sessions` sessions in projects of `perProject`, every fourth a terminal,
/// the first focused: a restored workspace as the list finds it.
std::unique_ptr<TalvoCore::Workspace::WorkspaceStore> workspaceOf(int sessions, int perProject)
{
    using TalvoCore::Workspace::SessionKind;
    auto store = std::make_unique<TalvoCore::Workspace::WorkspaceStore>();
    std::optional<TalvoCore::Support::Uuid> first;
    for (int made = 0; made < sessions;) {
        const auto project = store->addProject("/tmp/projekt-" + std::to_string(made / perProject));
        for (int i = 0; i < perProject && made < sessions; ++i, ++made) {
            const auto session = store->addSession(project.id, made % 4 == 3 ? SessionKind::Shell : SessionKind::Claude,
                                                   "Sesja numer " + std::to_string(made));
            if (!first)
                first = session.id;
        }
    }
    store->focus(*first);
    return store;
}

/// Notes the first paint of a session row anywhere in the application.
class RowPaintSeen : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && qobject_cast<SessionRow*>(watched))
            painted = true;
        return false;
    }
};

double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

/// `window` at the sidebar's size holding a new sessions list, made as a
/// restored workspace's is; the milliseconds until `painted`.
double firstFrameOf(StoreAdapter& adapter, Commands& commands, QWidget& window, SessionList*& list,
                    const std::function<bool()>& painted)
{
    window.resize(300, 900);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    return secondsOf([&] {
               list = new SessionList(adapter, commands, &window);
               layout->addWidget(list);
               window.show();
               while (!painted())
                   QCoreApplication::processEvents();
           })
           * 1000;
}

void sessionList(benchmark::State& state, int perProject)
{
    const int sessions = int(state.range(0));
    const auto store = workspaceOf(sessions, perProject == 0 ? sessions : perProject);
    TalvoCore::Workspace::WorkspaceStore emptyStore;
    Preferences preferences;
    double firstFrame = 0;
    double empty = 0;
    double allRows = 0;
    double gap = 0;
    double resident = 0;
    double badges = 0;
    double addOne = 0;
    double hiddenAndShown = 0;
    // The process's first window pays for fonts and styles once: not counted.
    static const bool warmed = [&emptyStore, &preferences] {
        StoreAdapter adapter(emptyStore);
        Commands commands(emptyStore, preferences, "/tmp/s.json", "/tmp/b.sock");
        QWidget window;
        SessionList* list = nullptr;
        PaintSeen seen;
        window.installEventFilter(&seen);
        firstFrameOf(adapter, commands, window, list, [&] { return seen.painted; });
        return true;
    }();
    Q_UNUSED(warmed);
    for (auto _ : state) {
        for (TalvoCore::Workspace::WorkspaceStore* shown : {&emptyStore, store.get()}) {
            StoreAdapter adapter(*shown);
            Commands commands(*shown, preferences, "/tmp/s.json", "/tmp/b.sock");
            commands.start().setRestoringWorkspace(true);
            const double residentBefore = residentMiB();
            QWidget window;
            SessionList* list = nullptr;
            if (shown == &emptyStore) {
                PaintSeen seen;
                window.installEventFilter(&seen);
                empty += firstFrameOf(adapter, commands, window, list, [&] { return seen.painted; });
                continue;
            }
            RowPaintSeen seen;
            qApp->installEventFilter(&seen);
            firstFrame += firstFrameOf(adapter, commands, window, list, [&] { return seen.painted; });
            qApp->removeEventFilter(&seen);
            // The last row made and placed by the column's layout.
            const auto lastPlaced = [&] {
                const SessionRow* last = list->rowOf(shown->sessions().back().id);
                return !list->holdsRows() && last && last->y() > 0;
            };
            QElapsedTimer clock;
            clock.start();
            double placedAt = 0;
            gap = std::max(gap, heartbeatGap([&] { list->showHeldRows(); }, [&] {
                if (!lastPlaced())
                    return false;
                placedAt = double(clock.nsecsElapsed()) / 1e6;
                return true;
            }));
            allRows += placedAt;
            resident = std::max(resident, residentMiB() - residentBefore);
            badges += secondsOf([&] {
                list->refreshBadges();
                QCoreApplication::processEvents();
            }) * 1000;
            // Another tab and back: the list hidden, then shown with every row.
            hiddenAndShown += secondsOf([&] {
                list->hide();
                QCoreApplication::processEvents();
                list->show();
                QCoreApplication::processEvents();
            }) * 1000;
            // A new session in the first project: its row goes in at the top.
            addOne += secondsOf([&] {
                const auto added = shown->addSession(shown->projects().front().id,
                                                     TalvoCore::Workspace::SessionKind::Shell);
                list->flush();
                while (!list->rowOf(added.id) || list->rowOf(added.id)->y() <= 0)
                    QCoreApplication::processEvents();
                shown->closeSession(added.id);
                list->flush();
                QCoreApplication::processEvents();
            }) * 1000;
        }
        QCoreApplication::processEvents();
    }
    const double n = double(state.iterations());
    state.counters["firstFrameMs"] = firstFrame / n;
    state.counters["emptyMs"] = empty / n;
    state.counters["ratioToEmpty"] = firstFrame / empty;
    state.counters["allRowsMs"] = allRows / n;
    state.counters["maxGapMs"] = gap;
    state.counters["rssMiB"] = resident;
    state.counters["badgesMs"] = badges / n;
    state.counters["addOneMs"] = addOne / n;
    state.counters["tabMs"] = hiddenAndShown / n;
}

void idleHeartbeat(benchmark::State& state)
{
    double gap = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        gap = std::max(gap, heartbeatGap([&] { clock.start(); }, [&] { return clock.elapsed() > 2000; }));
    }
    state.counters["maxGapMs"] = gap;
    state.counters["ratioToFrame"] = gap / 16.0;
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

/// With TALVO_BENCH_GAPS set, names every event that holds the GUI thread
/// longer than a frame, by the clock or on the processor: where a long gap
/// comes from, and whether it was work or the machine's load.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!m_report)
            return QApplication::notify(receiver, event);
        QElapsedTimer clock;
        clock.start();
        const double cpu = threadCpuMs();
        const int type = event->type();
        const bool result = QApplication::notify(receiver, event);
        if (const qint64 ms = clock.elapsed(); ms > m_threshold || threadCpuMs() - cpu > m_threshold)
            fprintf(stderr, "event %d to %s took %lld ms (%.1f ms on the processor)\n", type,
                    receiver->metaObject()->className(), static_cast<long long>(ms), threadCpuMs() - cpu);
        return result;
    }

private:
    bool m_report = qEnvironmentVariableIsSet("TALVO_BENCH_GAPS");
    /// TALVO_BENCH_GAPS=4 names every event over 4 ms; 16 without a number.
    int m_threshold = qEnvironmentVariableIntValue("TALVO_BENCH_GAPS") > 0 ? qEnvironmentVariableIntValue("TALVO_BENCH_GAPS") : 16;
};

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    SettingsStore::useFile(dir.filePath(QStringLiteral("prefs.json")));

    benchmark::RegisterBenchmark("Idle/heartbeat", idleHeartbeat)->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FileTree/listing", fileTreeListing)->Iterations(5)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FileTree/expand", fileTreeExpand)->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Changes/render", changesRender)->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Preview/2MiB", [](benchmark::State& state) { preview(state, 2 * 1024 * 1024); })
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Preview/setPlainTextBaseline", plainTextBaseline)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Preview/4MB", [](benchmark::State& state) { preview(state, 4000000); })
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Sessions", [](benchmark::State& state) { sessionList(state, 5); })
        ->Arg(100)
        ->Arg(1000)
        ->Arg(5000)
        ->Arg(20000)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("OneProject", [](benchmark::State& state) { sessionList(state, 0); })
        ->Arg(20000)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
