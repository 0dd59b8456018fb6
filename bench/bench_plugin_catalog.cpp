// The plugin catalogue of 5,000 entries, shaped like the output of
// `claude plugin list --json --available` (30 installed, descriptions of a
// sentence or three, one in ten with Polish letters):
// - parsing it against `jq . > /dev/null` over the same listing (goal ≤ 1×);
// - one filter keystroke (two words, Polish texts for a third of the rows,
//   over the search index the window keeps between keystrokes) against a
//   plain case-insensitive substring pass over the same 5,000 name and
//   description texts (goal ≤ 2×); building the index once is measured too.
// Each pair is measured in turns within one benchmark, so load on the machine
// falls on both alike; the "ratio" counters are ours over the baseline.

#include "TalvoCore/Plugins/PluginCatalog.h"
#include "TalvoCore/Process/Process.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

using namespace TalvoCore;

namespace {

constexpr int kPlugins = 5000;

const char* const kSentences[] = {
    "Adds commands for reviewing pull requests and summarising their changes. ",
    "Connects Claude Code to your issue tracker so tasks can be created from the terminal. ",
    "Formats code with the project's own settings before every commit. ",
    "Generates documentation pages from comments and keeps them in sync. ",
    "Pomaga pisać testy jednostkowe i znajduje przypadki, o których łatwo zapomnieć. ",
    "Provides an MCP server for the company's design system and its components. ",
};

struct Catalogue {
    std::string listing;
    std::string path;
    std::vector<Plugins::PluginEntry> rows;
    std::map<std::string, std::string> polish;
    Plugins::PluginCatalog::SearchIndex index;

    Catalogue()
    {
        std::mt19937 random(7);
        listing = "{\"installed\": [";
        for (int i = 0; i < 30; ++i)
            listing += (i ? "," : "") + std::string("{\"id\": \"plugin-") + std::to_string(i * 97)
                + "@market\", \"enabled\": true, \"version\": \"1.0." + std::to_string(i) + "\"}";
        listing += "], \"available\": [";
        for (int i = 0; i < kPlugins; ++i) {
            std::string description;
            for (int s = 0, n = 1 + static_cast<int>(random() % 3); s < n; ++s)
                description += kSentences[random() % 6];
            listing += (i ? ",\n" : "") + std::string("{\"pluginId\": \"plugin-") + std::to_string(i)
                + "@market\", \"name\": \"Plugin " + std::to_string(i) + "\", \"description\": \"" + description
                + "\", \"marketplaceName\": \"market\", \"installCount\": " + std::to_string(random() % 100000)
                + ", \"source\": {\"repo\": \"owner/plugin-" + std::to_string(i) + "\"}, \"version\": \"2.1.0\"}";
        }
        listing += "]}";
        path = (std::filesystem::temp_directory_path() / "talvo-bench-plugins.json").string();
        std::ofstream(path, std::ios::binary) << listing;
        rows = Plugins::PluginCatalog::parse(listing);
        for (int i = 0; i < kPlugins; i += 3)
            polish["plugin-" + std::to_string(i) + "@market"] = "Dodaje polecenia do przeglądania zmian i łączy się z narzędziami zespołu.";
        index = Plugins::PluginCatalog::searchIndex(rows, polish);
    }
    ~Catalogue() { std::filesystem::remove(path); }
};

Catalogue& catalogue()
{
    static Catalogue instance;
    return instance;
}

void jq()
{
    Process::Options options;
    options.arguments = {"/bin/sh", "-c", "jq . \"$1\" > /dev/null", "sh", catalogue().path};
    Process::run(options);
}

// The baseline: ASCII lower case of name and description, then a substring test.
std::size_t plainPass(const std::vector<Plugins::PluginEntry>& rows, const std::string& word)
{
    std::size_t hits = 0;
    std::string text;
    for (const auto& row : rows) {
        text = row.name + " " + row.description;
        std::transform(text.begin(), text.end(), text.begin(), [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        });
        hits += text.find(word) != std::string::npos;
    }
    return hits;
}

void BM_ParseAgainstJq(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    double baseline = 0, ours = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        jq();
        auto middle = Clock::now();
        benchmark::DoNotOptimize(Plugins::PluginCatalog::parse(catalogue().listing));
        auto end = Clock::now();
        baseline += std::chrono::duration<double, std::milli>(middle - start).count();
        ours += std::chrono::duration<double, std::milli>(end - middle).count();
    }
    state.counters["jq_ms"] = baseline / state.iterations();
    state.counters["parse_ms"] = ours / state.iterations();
    state.counters["ratio"] = ours / baseline;
}

void BM_FilterAgainstPlainPass(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const auto& rows = catalogue().rows;
    double baseline = 0, ours = 0;
    std::size_t kept = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(plainPass(rows, "review"));
        auto middle = Clock::now();
        kept = Plugins::PluginCatalog::matching(catalogue().index, "Review zmian").size();
        auto end = Clock::now();
        baseline += std::chrono::duration<double, std::micro>(middle - start).count();
        ours += std::chrono::duration<double, std::micro>(end - middle).count();
    }
    state.counters["plain_us"] = baseline / state.iterations();
    state.counters["filter_us"] = ours / state.iterations();
    state.counters["ratio"] = ours / baseline;
    state.counters["kept"] = static_cast<double>(kept);
}

void BM_BuildSearchIndex(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Plugins::PluginCatalog::searchIndex(catalogue().rows, catalogue().polish));
}

} // namespace

BENCHMARK(BM_BuildSearchIndex)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(BM_ParseAgainstJq)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_FilterAgainstPlainPass)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3);

BENCHMARK_MAIN();
