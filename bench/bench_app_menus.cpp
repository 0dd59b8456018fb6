// How long opening the theme menu takes with 100 custom themes: its
// aboutToShow, which puts the user's themes into the menu and sets the check
// marks, must stay within one 16 ms frame.
//
//   AboutToShow/first    the first opening after the start: 100 items made
//                        and inserted after the nine built-in ones
//   AboutToShow/again    every later opening: nothing to insert, check marks
//   Popup/themes         the whole opening as the user sees it: aboutToShow,
//                        the menu's layout of its 113 items and its first
//                        paint
//   Popup/plain          the baseline: a menu of 113 plain checkable items,
//                        laid out and painted; compare Popup/themes with it
//
// Run with QT_QPA_PLATFORM=offscreen. The machine is shared: read the ratios.

#include "TalvoServices/Commands.h"
#include "TalvomatApp/MainMenu.h"
#include "TalvomatApp/MainWindow.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoServices/ThemeManager.h"
#include "CustomThemes.h"
#include "PaintSeen.h"
#include "TalvoCore/Json/Json.h"
#include "TalvoSettings/SettingsStore.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "TalvoCore/Themes/BuiltinThemes.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"
#include "TalvoSettings/Preferences.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

namespace {

constexpr int kCustomThemes = 100;
/// Each iteration builds the main window anew (outside the timing): a fixed count keeps the run short.
constexpr int kIterations = 40;

/// The main window with its menus, as the application builds it.
struct MenuBench {
    MenuBench()
        : adapter(store)
        , themes(preferences, nullptr)
        , commands(store, preferences, "/tmp/s.json", "/tmp/b.sock")
        , window(adapter, themes, commands, preferences)
    {
    }
    Preferences preferences;
    TalvoCore::Workspace::WorkspaceStore store;
    StoreAdapter adapter;
    ThemeManager themes;
    Commands commands;
    MainWindow window;
};

/// Shows the menu, waits for its first paint and closes it; milliseconds.
double popupMs(QMenu& menu)
{
    PaintSeen seen;
    menu.installEventFilter(&seen);
    QElapsedTimer timer;
    timer.start();
    menu.popup(QPoint(10, 10));
    while (!seen.painted)
        QCoreApplication::processEvents();
    const double ms = timer.nsecsElapsed() / 1e6;
    menu.hide();
    menu.removeEventFilter(&seen);
    QCoreApplication::processEvents();
    return ms;
}

void aboutToShow(benchmark::State& state, bool first)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto bench = std::make_unique<MenuBench>();
        QMenu* menu = bench->window.mainMenu()->themeMenu();
        if (!first)
            emit menu->aboutToShow();
        QElapsedTimer timer;
        timer.start();
        emit menu->aboutToShow();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        if (menu->actions().size() < kCustomThemes + 9)
            state.SkipWithError("the custom themes are not in the menu");
        bench.reset();
        state.ResumeTiming();
    }
}

void popupThemes(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto bench = std::make_unique<MenuBench>();
        QMenu* menu = bench->window.mainMenu()->themeMenu();
        state.SetIterationTime(popupMs(*menu) / 1e3);
        bench.reset();
        state.ResumeTiming();
    }
}

void popupPlain(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QMenu menu;
        for (int i = 0; i < kCustomThemes + 13; ++i)
            menu.addAction(QStringLiteral("Motyw %1").arg(i))->setCheckable(true);
        state.SetIterationTime(popupMs(menu) / 1e3);
        state.ResumeTiming();
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;
    TalvoCore::Support::setHomeFolder(home.path().toStdString());
    SettingsStore::useFile(home.filePath(QStringLiteral("prefs.json")));
    writeCustomThemes(kCustomThemes);

    benchmark::RegisterBenchmark("AboutToShow/first", aboutToShow, true)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("AboutToShow/again", aboutToShow, false)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Popup/themes", popupThemes)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Popup/plain", popupPlain)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
