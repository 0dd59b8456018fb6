// One keystroke in the pickers. The palette: ranking 10,000 items and laying
// out and painting the list, against a plain case-insensitive substring pass
// over the same titles (goal: at most 3×, and under 16 ms). The conversation
// search: the window's part of a keystroke (the hits turned into rows and
// painted) on top of the core's search over 5,000 indexed conversations,
// against that search alone (goal: the window adds less than one frame).

#include "TalvoViews/Palette/ConversationSearchModel.h"
#include "TalvoViews/Palette/PaletteModel.h"
#include "TalvoViews/Palette/PalettePanel.h"
#include "TalvoViews/Palette/SearchConversationsView.h"
#include "TalvoSettings/SettingsStore.h"
#include "TalvoCore/Themes/BuiltinThemes.h"
#include "TalvoCore/Transcripts/ClaudeHistory.h"
#include "TalvoCore/Transcripts/ConversationIndex.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <csignal>

namespace {

// Polish letters are there on purpose for the queries below, which spell some of these words
// without them. The words go unescaped into the JSON of writeSearchFixture, so no quotes or
// backslashes.
const char* kWords[] = {"cennik", "dywanów", "Łódź", "koszyk", "żółw", "testy", "wdrożenie", "panel", "sesja",
                        "motyw", "rabaty", "blog", "wpis", "naprawa", "skrypt", "kopia", "zdjęcia", "serwer"};
constexpr int kWordCount = sizeof kWords / sizeof kWords[0];
// The benchmarks step through these with `% 4`, so a query added here is not used until that
// number changes too.
const QString kQueries[] = {QStringLiteral("cennik"), QStringLiteral("lodz kop"), QStringLiteral("zolw"),
                            QStringLiteral("naprawa testy")};

// The same index gives the same title in every benchmark. For i = 1 the word indices are 1, 10 and
// 18 % 18 = 0, giving "dywanów rabaty cennik nr 1". The words repeat every 18 titles; the number
// keeps each title distinct.
QString paletteBenchTitle(int i)
{
    return QStringLiteral("%1 %2 %3 nr %4")
        .arg(QString::fromUtf8(kWords[i % kWordCount]), QString::fromUtf8(kWords[(i * 7 + 3) % kWordCount]),
             QString::fromUtf8(kWords[(i * 13 + 5) % kWordCount]))
        .arg(i);
}

std::vector<PaletteItem> paletteBenchItems()
{
    std::vector<PaletteItem> items;
    // The second text uses the word (i * 5) % kWordCount, the same one paletteBaseline appends to
    // its titles, so both sides search the same words. The action is an empty function.
    for (int i = 0; i < 10000; ++i)
        items.push_back({QStringLiteral("a-%1").arg(i), PaletteItem::Kind::Action, paletteBenchTitle(i),
                         QString::fromUtf8(kWords[(i * 5) % kWordCount]), QString(), [] {}});
    return items;
}

// The strings are built before the timed loop, which runs one query per iteration and so averages
// over the four.
void paletteBaseline(benchmark::State& state)
{
    QStringList titles;
    for (int i = 0; i < 10000; ++i)
        titles << paletteBenchTitle(i) + QLatin1Char(' ') + QString::fromUtf8(kWords[(i * 5) % kWordCount]);
    int k = 0;
    for (auto _ : state) {
        const QString& query = kQueries[k++ % 4];
        int hits = 0;
        // Ignores case but not diacritics: "cennik" is found, while "zolw" does not match "żółw".
        // The pass still reads every title, which is the cost being compared.
        for (const QString& title : titles)
            hits += title.contains(query, Qt::CaseInsensitive);
        benchmark::DoNotOptimize(hits);
    }
}

void paletteKeystroke(benchmark::State& state)
{
    auto* model = new PaletteModel;
    model->setItems(paletteBenchItems());
    PalettePanel panel(model, TalvoCore::Themes::BuiltinThemes::all().front());
    // The panel has to be visible, since repaint() does nothing on a hidden widget.
    panel.show();
    int k = 0;
    for (auto _ : state) {
        model->setQuery(kQueries[k++ % 4]);
        benchmark::DoNotOptimize(model->filteredCount());
        // Item views may put their layout off until later; forcing it here, and painting at once
        // below, keeps both inside the measured keystroke.
        panel.list()->doItemsLayout();
        panel.list()->viewport()->repaint();
    }
}

// Both paths are set by writeSearchFixture before any benchmark runs, so the two search benchmarks
// start from the same saved index.
std::string g_indexFile;
std::string g_root;

void searchBaseline(benchmark::State& state)
{
    // Loading and folding stay outside the loop, leaving only the search to be timed. `folded` is
    // made from `entries` and is passed along with it, so rebuild it whenever the entries change.
    const auto entries = TalvoCore::Transcripts::ConversationIndex::load(g_indexFile);
    const auto folded = TalvoCore::Transcripts::ConversationIndex::foldAll(entries);
    int k = 0;
    // Uses the model's own hit limit, so that the baseline is not asked for more or fewer hits
    // than the window.
    for (auto _ : state)
        benchmark::DoNotOptimize(TalvoCore::Transcripts::ConversationIndex::search(
            entries, folded, kQueries[k++ % 4].toStdString(), ConversationSearchModel::kHitLimit));
    state.counters["entries"] = static_cast<double>(entries.size());
}

void searchKeystroke(benchmark::State& state)
{
    // Declared before the view, which holds a pointer to it, so the view is destroyed first.
    ConversationSearchModel model(g_indexFile, g_root);
    model.open();
    // Sleeps between events until the indexing ends, so that its work does not fall into the timed
    // keystrokes. There is no time limit.
    while (model.indexing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    SearchConversationsView view(&model, TalvoCore::Themes::BuiltinThemes::all().front());
    view.show();
    int k = 0;
    for (auto _ : state) {
        model.setQuery(kQueries[k++ % 4]);
        view.list()->doItemsLayout();
        view.list()->viewport()->repaint();
    }
    state.counters["entries"] = static_cast<double>(model.count());
    // Counts the hits of the last query run only, so it depends on where the iterations stopped in
    // the cycle of four.
    state.counters["hits"] = static_cast<double>(model.hits().size());
}

/// 5,000 transcripts in 50 project folders, indexed once.
void writeSearchFixture(const QString& base)
{
    g_root = (base + QStringLiteral("/projects")).toStdString();
    // Beside the projects folder and not in it, so the index is not among the files under the
    // scanned root.
    g_indexFile = (base + QStringLiteral("/rozmowy-indeks.json")).toStdString();
    for (int i = 0; i < 5000; ++i) {
        // Spreads the files evenly, 100 to a project: projekt-0 gets 0, 50, ... 4950.
        const std::string project = "/home/u/projekt-" + std::to_string(i % 50);
        const QString folder = QString::fromStdString(g_root + "/" + TalvoCore::Transcripts::ClaudeHistory::encode(project));
        // Called for each file, though only the first 50 calls create a folder; it also succeeds
        // when the folder exists.
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/c%1.jsonl").arg(i));
        file.open(QIODevice::WriteOnly);
        const QString prompt = paletteBenchTitle(i) + QStringLiteral(" — proszę o zmiany w ") + paletteBenchTitle(i + 1);
        // Two JSON lines per transcript: the user's message, then the title record. The three
        // values are put in by one arg() call, so text already inserted is not searched for
        // placeholders again.
        file.write(QStringLiteral("{\"parentUuid\":null,\"isSidechain\":false,\"userType\":\"external\",\"cwd\":\"%1\","
                                  "\"sessionId\":\"s\",\"version\":\"2.1.346\",\"type\":\"user\",\"message\":{\"role\":"
                                  "\"user\",\"content\":\"%2\"},\"uuid\":\"u\",\"timestamp\":\"2026-12-14T07:52:26.877Z\","
                                  "\"entrypoint\":\"cli\"}\n{\"type\":\"ai-title\",\"aiTitle\":\"%3\",\"sessionId\":\"s\"}\n")
                       .arg(QString::fromStdString(project), prompt, paletteBenchTitle(i))
                       .toUtf8());
    }
    // Starts from an empty list, so every transcript is read here, once, before the timing.
    TalvoCore::Transcripts::ConversationIndex::save(TalvoCore::Transcripts::ConversationIndex::refresh({}, g_root),
                                                    g_indexFile);
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Lives until main returns, after all benchmarks, and then removes the fixture with it.
    QTemporaryDir dir;
    SettingsStore::useFile(dir.filePath(QStringLiteral("prefs.json")));
    // Must come before the benchmarks run, as it sets the two paths they read.
    writeSearchFixture(dir.path());

    // No iteration counts are set, so the library picks them, and no ratio is computed: compare
    // each pair of printed times.
    benchmark::RegisterBenchmark("PaletteKeystroke/baseline_substring", paletteBaseline)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PaletteKeystroke/ours", paletteKeystroke)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SearchKeystroke/baseline_core_search", searchBaseline)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SearchKeystroke/window", searchKeystroke)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
