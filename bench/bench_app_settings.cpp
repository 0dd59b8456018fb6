// How long the settings window takes to show its theme cards, with the nine
// built-in themes and with 100 custom themes more.
//
//   Open/N          the controller made and shown, until the grid has been
//                   painted once ("showToPaintMs": from show() to the end of
//                   the first paint, which must stay within a 16 ms frame)
//                   and "gridRepaintMs": one more paint of the visible cards
//   Cards/N         the same cards as one ThemeCard widget each in a layout
//                   (a widget per card), shown and painted: the baseline;
//                   compare Open/109 with Cards/109
//
// Run with QT_QPA_PLATFORM=offscreen. The machine is shared: read the ratios.

#include "TalvoServices/ThemeManager.h"
#include "CustomThemes.h"
#include "PaintSeen.h"
#include "TalvoCore/Json/Json.h"
#include "TalvoSettings/SettingsStore.h"
#include "TalvoViews/SettingsWindow/SettingsView.h"
#include "TalvoViews/SettingsWindow/SettingsWindowController.h"
#include "TalvoViews/SettingsWindow/ThemeCard.h"
#include "TalvoViews/SettingsWindow/ThemeGrid.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "TalvoCore/Themes/BuiltinThemes.h"
#include "TalvoSettings/Preferences.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QPaintEvent>
#include <QTemporaryDir>

#include <csignal>

namespace {

QTemporaryDir* g_home = nullptr;

void open(benchmark::State& state)
{
    writeCustomThemes(static_cast<int>(state.range(0)) - 9);
    double showToPaint = 0;
    double gridPaint = 0;
    Preferences preferences;
    for (auto _ : state) {
        ThemeManager themes(preferences, nullptr);
        SettingsWindowController controller(themes, preferences, nullptr);
        PaintSeen watch;
        ThemeGrid* grid = controller.window()->findChild<ThemeGrid*>();
        grid->installEventFilter(&watch);
        QElapsedTimer timer;
        timer.start();
        controller.show();
        while (!watch.painted)
            QCoreApplication::processEvents();
        showToPaint += timer.nsecsElapsed() / 1e6;
        timer.restart();
        grid->repaint();
        gridPaint += timer.nsecsElapsed() / 1e6;
        controller.window()->hide();
    }
    state.counters["showToPaintMs"] = showToPaint / static_cast<double>(state.iterations());
    state.counters["gridRepaintMs"] = gridPaint / static_cast<double>(state.iterations());
}

void cards(benchmark::State& state)
{
    Preferences preferences;
    ThemeManager themes(preferences, nullptr);
    std::vector<TalvoCore::Themes::Theme> list = TalvoCore::Themes::BuiltinThemes::all();
    while (list.size() < static_cast<std::size_t>(state.range(0)))
        list.push_back(list[list.size() % 9]);
    double showToPaint = 0;
    for (auto _ : state) {
        QWidget window;
        window.resize(760, 600);
        auto* layout = new QGridLayout(&window);
        PaintSeen watch;
        for (std::size_t i = 0; i < list.size(); ++i) {
            auto* card = new ThemeCard(list[i], std::nullopt, false, &window);
            layout->addWidget(card, int(i / 3), int(i % 3));
            if (i == 0)
                card->installEventFilter(&watch);
        }
        QElapsedTimer timer;
        timer.start();
        window.show();
        while (!watch.painted)
            QCoreApplication::processEvents();
        showToPaint += timer.nsecsElapsed() / 1e6;
    }
    state.counters["showToPaintMs"] = showToPaint / static_cast<double>(state.iterations());
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;
    g_home = &home;
    TalvoCore::Support::setHomeFolder(home.path().toStdString());
    SettingsStore::useFile(home.filePath(QStringLiteral("prefs.json")));

    benchmark::RegisterBenchmark("Open", open)->Arg(9)->Arg(109)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Cards", cards)->Arg(109)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
