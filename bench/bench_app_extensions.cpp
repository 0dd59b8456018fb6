// The plugin list of the extensions window over a catalogue of 5,000
// plugins (one in ten with Polish letters, a third with a cached Polish text).
//
//   Keystroke/ours      one filter keystroke as the user types "code review"
//                       letter by letter and deletes it again: the model's
//                       search over its kept index, the list's reset of at most
//                       300 rows and a repaint of the visible rows; "ms" is the
//                       mean per keystroke (goal: within one 16 ms frame)
//   Keystroke/baseline  a plain case-insensitive substring pass over the same
//                       5,000 name and description texts per keystroke, with
//                       no list; "ratio" is ours / baseline
//   FirstShow           the listing applied (parsed off the GUI thread) until
//                       the list has painted its rows
//
// The catalogue comes from a `claude` stand-in script that prints it. Run
// with QT_QPA_PLATFORM=offscreen. The machine is shared: read the ratios.

#include "TalvoViews/Extensions/ClaudeCLI.h"
#include "TalvoViews/Extensions/ExtensionsModel.h"
#include "TalvoViews/Extensions/ExtensionsView.h"
#include "TalvoViews/Extensions/ExtensionsWindowController.h"
#include "TalvoViews/Extensions/PluginsPane.h"
#include "TalvoSettings/SettingsStore.h"

#include "TalvoCore/Plugins/PolishDescriptions.h"
#include "TalvoCore/Themes/BuiltinThemes.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <random>

namespace {

// Must stay above 2813, the highest number writeCatalogue gives an installed plugin (29 * 97), or
// some installed ids would have no entry among the available ones.
constexpr int kPlugins = 5000;
// Pasted unescaped into the JSON listing, so a sentence may not hold a double quote, a backslash
// or a line break. The trailing space keeps joined sentences apart. The draw in writeCatalogue is
// `% 6`, so it has to change with the number of sentences.
const char* const kSentences[] = {
    "Adds commands for reviewing pull requests and summarising their changes. ",
    "Connects Claude Code to your issue tracker so tasks can be created from the terminal. ",
    "Formats code with the project's own settings before every commit. ",
    "Generates documentation pages from comments and keeps them in sync. ",
    "Pomaga pisać testy jednostkowe i znajduje przypadki, o których łatwo zapomnieć. ",
    "Provides an MCP server for the company's design system and its components. ",
};

QTemporaryDir* g_dir = nullptr;
// Name and description of each plugin, in catalogue order, for the baseline pass. The Polish texts
// are not in it.
std::vector<std::string> g_texts;
// Mean of keystrokeOurs, left for keystrokeBaseline to divide by. It stays 0 when a filter leaves
// that benchmark out.
double g_oursMs = 0;

// Writes the listing, the cached Polish texts and the `claude` script, and fills g_texts. Needs
// g_dir set and its bin folder made. Call it once, since g_texts is only appended to.
void writeCatalogue()
{
    // A fixed seed gives the same catalogue in every run, so results can be compared between runs.
    std::mt19937 random(7);
    std::string listing = "{\"installed\": [";
    for (int i = 0; i < 30; ++i)
        listing += (i ? "," : "") + std::string("{\"id\": \"plugin-") + std::to_string(i * 97)
                   + "@market\", \"enabled\": true, \"version\": \"1.0\"}";
    listing += "], \"available\": [";
    TalvoCore::Plugins::PolishDescriptions polish;
    for (int i = 0; i < kPlugins; ++i) {
        std::string description;
        // The count is drawn once, in the loop's initialiser, and gives one to three sentences: a
        // draw with remainder 2 makes n = 3.
        for (int s = 0, n = 1 + int(random() % 3); s < n; ++s)
            description += kSentences[random() % 6];
        // Same form as the installed ids above, so i = 97 yields the id of the second installed
        // plugin.
        const std::string id = "plugin-" + std::to_string(i) + "@market";
        listing += (i ? ",\n" : "") + std::string("{\"pluginId\": \"") + id + "\", \"name\": \"Plugin " + std::to_string(i)
                   + "\", \"description\": \"" + description + "\", \"marketplaceName\": \"market\", \"installCount\": "
                   + std::to_string(random() % 100000) + "}";
        // Takes 0, 3, ... 4998, which is 1667 of the 5,000 plugins.
        if (i % 3 == 0)
            polish.store(id, description, "Polski opis wtyczki numer " + std::to_string(i) + ", łatwy w użyciu.");
        g_texts.push_back("Plugin " + std::to_string(i) + " " + description);
    }
    listing += "]}";
    QFile file(g_dir->filePath(QStringLiteral("listing.json")));
    file.open(QIODevice::WriteOnly);
    file.write(listing.data(), qint64(listing.size()));
    file.close();
    // The data folder here is the one main puts into XDG_DATA_HOME; the two paths have to change
    // together.
    polish.save(g_dir->filePath(QStringLiteral("data/Talvomat/opisy-pl.json")).toStdString());
    QFile script(g_dir->filePath(QStringLiteral("bin/claude")));
    script.open(QIODevice::WriteOnly);
    // Answers only calls whose second argument is `list`; any other call fails with status 1. The
    // quotes around the path let it contain spaces.
    script.write("#!/bin/sh\n[ \"$2\" = list ] && exec cat '" + g_dir->filePath(QStringLiteral("listing.json")).toUtf8()
                 + "'\nexit 1\n");
    script.close();
    // Without the execute bit a search of PATH would not run the script.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TalvoCore::Support::Environment environment()
{
    return {{"PATH", g_dir->filePath(QStringLiteral("bin")).toStdString() + ":/usr/bin:/bin"}};
}

// Returns at once if nothing is loading yet, so call it after show(). There is no time limit: a
// load that never ends hangs the benchmark.
void waitLoaded(ExtensionsModel* model)
{
    while (model->loadingPlugins() || ClaudeCLI::activeRuns() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Gives 22 queries: "c" to "code review" (11), then back from "code revie" to the empty one (11).
// Ending empty lets each pass start from the same state.
QStringList keystrokes()
{
    const QString words = QStringLiteral("code review");
    QStringList steps;
    for (int i = 1; i <= words.size(); ++i)
        steps << words.left(i);
    // Starts one letter short, because the full phrase is already the last step of the loop above.
    for (int i = words.size() - 1; i >= 0; --i)
        steps << words.left(i);
    return steps;
}

// Building the window and loading the catalogue happen before the timed loop. The library's own
// time is for a pass of 22 keystrokes, while the "ms" counter is for one.
void keystrokeOurs(benchmark::State& state)
{
    ExtensionsWindowController controller(TalvoCore::Themes::BuiltinThemes::talvoNoc(), environment);
    controller.show();
    waitLoaded(controller.model());
    QListView* list = controller.window()->pluginsPane()->list();
    const QStringList steps = keystrokes();
    double total = 0;
    int count = 0;
    for (auto _ : state) {
        for (const QString& query : steps) {
            QElapsedTimer timer;
            timer.start();
            controller.model()->setQuery(query);
            // repaint() paints before it returns, so the cost falls inside the timer; update()
            // would only queue it.
            list->viewport()->repaint();
            total += double(timer.nsecsElapsed()) / 1e6;
            ++count;
        }
    }
    g_oursMs = total / count;
    state.counters["ms"] = g_oursMs;
    // Read after the last step, so this is the number of rows for the empty query.
    state.counters["rows"] = double(controller.model()->plugins().size());
}

void keystrokeBaseline(benchmark::State& state)
{
    const QStringList steps = keystrokes();
    double total = 0;
    int count = 0;
    std::size_t kept = 0;
    for (auto _ : state) {
        for (const QString& query : steps) {
            QElapsedTimer timer;
            timer.start();
            const std::string needle = query.toLower().toStdString();
            kept = 0;
            for (const std::string& text : g_texts) {
                // Only the text's letters are lowered here, as the needle already is. The cast
                // matters for the bytes of Polish letters, which may be negative as char and are
                // not valid for tolower. An empty needle matches at the start, so that step keeps
                // all 5,000 texts.
                auto found = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                                         [](char a, char b) { return std::tolower((unsigned char)a) == b; });
                kept += found != text.end();
            }
            benchmark::DoNotOptimize(kept);
            total += double(timer.nsecsElapsed()) / 1e6;
            ++count;
        }
    }
    const double baseline = total / count;
    state.counters["ms"] = baseline;
    // Skips the ratio when keystrokeOurs has not run before this.
    if (baseline > 0 && g_oursMs > 0)
        state.counters["ratio"] = g_oursMs / baseline;
}

void firstShow(benchmark::State& state)
{
    for (auto _ : state) {
        ExtensionsWindowController controller(TalvoCore::Themes::BuiltinThemes::talvoNoc(), environment);
        controller.show();
        waitLoaded(controller.model());
        controller.window()->pluginsPane()->list()->viewport()->repaint();
    }
}

} // namespace

int main(int argc, char** argv)
{
    // A write to a child process that has already exited then returns an error instead of ending
    // the benchmark.
    std::signal(SIGPIPE, SIG_IGN);
    // Has to come before QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    // QFile does not create missing folders, so writeCatalogue could not write the script without
    // this.
    QDir(dir.path()).mkpath(QStringLiteral("bin"));
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    qputenv("TALVOMAT_CLAUDE_CONFIG", dir.filePath(QStringLiteral("claude")).toUtf8());
    SettingsStore::useFile(dir.filePath(QStringLiteral("prefs.json")));
    writeCatalogue();

    // Keep this ahead of the baseline: benchmarks run in order of registration, and the ratio
    // needs g_oursMs.
    benchmark::RegisterBenchmark("Keystroke/ours", keystrokeOurs)->Iterations(5)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Keystroke/baseline", keystrokeBaseline)->Iterations(5)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FirstShow", firstShow)->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
