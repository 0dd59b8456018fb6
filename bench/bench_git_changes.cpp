// Changes snapshot and the diff of one file on a large repository: 50,000
// committed files, 1,000 of them changed (modified, deleted, staged new,
// untracked). Each is measured against its own git commands run alone, in
// turns within one benchmark so that load on the machine falls on both alike:
//
// - BM_SnapshotAgainstItsCommands: the snapshot over the slower of
//   `git status --porcelain=v1 -z --untracked-files=all` and
//   `git diff HEAD --numstat -z -M` ("ratio", goal <= 1.2), and over
//   `git status --porcelain=v2` ("ratio_v2");
// - BM_DiffAgainstGitDiff: Git::diff of one modified file over
//   `git diff HEAD -- file` ("ratio", goal <= 1.3), and of one untracked file
//   over `git diff --no-index -- /dev/null file` ("ratio_untracked").
//
// Every git command, baselines included, goes through the same runner.
// TALVO_BENCH_GIT_REPO names a repository built by an earlier run to reuse.

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Git/Git.h"
#include "TalvoCore/Process/Process.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <algorithm>
#include <stdexcept>
#include <string>

using namespace TalvoCore;

namespace {

constexpr int kFolders = 500;
constexpr int kFilesPerFolder = 100;

void write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void git(const std::string& dir, std::vector<std::string> arguments)
{
    Process::Options options;
    options.arguments = {"/usr/bin/git", "-C", dir};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    if (!Process::run(options).succeeded())
        throw std::runtime_error("git " + arguments.front() + " failed");
}

std::string fileText(int folder, int file)
{
    std::string text;
    for (int line = 0; line < 20; ++line)
        text += "folder " + std::to_string(folder) + " file " + std::to_string(file) + " line " + std::to_string(line) + "\n";
    return text;
}

// Built once per run in a temporary folder with a private git configuration.
class LargeRepository {
public:
    LargeRepository()
    {
        if (const char* kept = std::getenv("TALVO_BENCH_GIT_REPO"); kept && Files::exists(std::string(kept) + "/.git")) {
            m_repo = kept;
            return;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "talvo-bench-git-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_base = pattern;
        write(m_base + "/gitconfig", "[init]\n\tdefaultBranch = main\n");
        ::setenv("GIT_CONFIG_GLOBAL", (m_base + "/gitconfig").c_str(), 1);
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        ::setenv("GIT_AUTHOR_NAME", "Bench", 1);
        ::setenv("GIT_AUTHOR_EMAIL", "bench@example.invalid", 1);
        ::setenv("GIT_COMMITTER_NAME", "Bench", 1);
        ::setenv("GIT_COMMITTER_EMAIL", "bench@example.invalid", 1);

        m_repo = m_base + "/repo";
        Files::createDirectories(m_repo);
        git(m_repo, {"init", "-q"});
        for (int folder = 0; folder < kFolders; ++folder) {
            std::string dir = m_repo + "/d" + std::to_string(folder);
            Files::createDirectories(dir);
            for (int file = 0; file < kFilesPerFolder; ++file)
                write(dir + "/f" + std::to_string(file) + ".txt", fileText(folder, file));
        }
        git(m_repo, {"add", "-A"});
        git(m_repo, {"commit", "-q", "-m", "base"});

        // 1,000 changes spread over the tree: 700 modified, 100 deleted,
        // 100 staged new files and 100 untracked ones.
        for (int i = 0; i < 1000; ++i) {
            int folder = i % kFolders;
            int file = (i / kFolders) * 37 % kFilesPerFolder;
            std::string dir = m_repo + "/d" + std::to_string(folder);
            std::string path = dir + "/f" + std::to_string(file) + ".txt";
            if (i < 700)
                write(path, fileText(folder, file) + "added line\n");
            else if (i < 800)
                std::filesystem::remove(path);
            else
                write(dir + "/new" + std::to_string(i) + ".txt", "new\nfile\n");
            if (i >= 800 && i < 900)
                git(m_repo, {"add", "--", "d" + std::to_string(folder) + "/new" + std::to_string(i) + ".txt"});
        }
        // Settle the index's stat data, as a working repository would have it.
        git(m_repo, {"update-index", "-q", "--refresh"});
    }

    ~LargeRepository()
    {
        std::error_code ignored;
        if (!m_base.empty())
            std::filesystem::remove_all(m_base, ignored);
    }

    const std::string& repo() const { return m_repo; }

private:
    std::string m_base;
    std::string m_repo;
};

LargeRepository& repository()
{
    static LargeRepository instance;
    return instance;
}

void BM_StatusPorcelainV2(benchmark::State& state)
{
    const std::string& repo = repository().repo();
    for (auto _ : state)
        benchmark::DoNotOptimize(Git::run({"status", "--porcelain=v2"}, repo));
}

void BM_ChangesSnapshot(benchmark::State& state)
{
    const std::string& repo = repository().repo();
    std::size_t files = 0;
    for (auto _ : state)
        files = Git::changes(repo).files.size();
    state.counters["files"] = static_cast<double>(files);
}

using Clock = std::chrono::steady_clock;

double millisecondsOf(const std::function<void()>& work)
{
    auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_SnapshotAgainstItsCommands(benchmark::State& state)
{
    const std::string& repo = repository().repo();
    double status = 0, numstat = 0, v2 = 0, snapshot = 0;
    for (auto _ : state) {
        status += millisecondsOf([&] {
            benchmark::DoNotOptimize(Git::run({"status", "--porcelain=v1", "-z", "--untracked-files=all"}, repo));
        });
        numstat += millisecondsOf(
            [&] { benchmark::DoNotOptimize(Git::run({"diff", "HEAD", "--numstat", "-z", "-M"}, repo)); });
        v2 += millisecondsOf([&] { benchmark::DoNotOptimize(Git::run({"status", "--porcelain=v2"}, repo)); });
        snapshot += millisecondsOf([&] { benchmark::DoNotOptimize(Git::changes(repo)); });
    }
    double runs = static_cast<double>(state.iterations());
    state.counters["status_ms"] = status / runs;
    state.counters["numstat_ms"] = numstat / runs;
    state.counters["snapshot_ms"] = snapshot / runs;
    state.counters["ratio"] = snapshot / std::max(status, numstat);
    state.counters["ratio_v2"] = snapshot / v2;
}

void BM_DiffAgainstGitDiff(benchmark::State& state)
{
    const std::string& repo = repository().repo();
    // Modified in the setup (i = 5: folder 5, file 0) and untracked (i = 950).
    const std::string modified = "d5/f0.txt";
    const std::string untracked = "d450/new950.txt";
    double plain = 0, ours = 0, plainUntracked = 0, oursUntracked = 0;
    for (auto _ : state) {
        plain += millisecondsOf([&] { benchmark::DoNotOptimize(Git::run({"diff", "HEAD", "--", modified}, repo)); });
        ours += millisecondsOf([&] { benchmark::DoNotOptimize(Git::diff(repo + "/" + modified)); });
        plainUntracked += millisecondsOf([&] {
            benchmark::DoNotOptimize(Git::run({"diff", "--no-index", "--", "/dev/null", untracked}, repo));
        });
        oursUntracked += millisecondsOf([&] { benchmark::DoNotOptimize(Git::diff(repo + "/" + untracked)); });
    }
    double runs = static_cast<double>(state.iterations());
    state.counters["git_diff_ms"] = plain / runs;
    state.counters["diff_ms"] = ours / runs;
    state.counters["ratio"] = ours / plain;
    state.counters["ratio_untracked"] = oursUntracked / plainUntracked;
}

} // namespace

// git's time is spent in the child: iterations are counted on the wall clock.
BENCHMARK(BM_StatusPorcelainV2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_ChangesSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_SnapshotAgainstItsCommands)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(20);
BENCHMARK(BM_DiffAgainstGitDiff)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(10);

BENCHMARK_MAIN();
