// Reading a workspace file over the size cap: 50 shell sessions beside a
// member the program does not know, 30 MB and 200 MB in all, the member one
// string (`/0`) or an array of small objects (`/1`, what the reading must
// walk bracket by bracket). `Streamed` is the start's reading
// (WorkspaceStateFile::read: the file streamed, what is known kept, the
// original moved aside and what is known written back); `WholeBaseline`
// reads the same bytes whole and decodes them as a file within the cap is
// read (what raising the cap would cost). Each reports the peak memory the
// reading added (`peak_MiB`, from the kernel's high-water mark, reset before
// each run; every allocation of 128 KiB or more is its own mapping, so what
// a run frees is not counted again in the next).

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Support/FileDescriptor.h"
#include "TalvoCore/Workspace/WorkspaceFileDecoder.h"
#include "TalvoCore/Workspace/WorkspaceStateFile.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <string>

using namespace TalvoCore;
namespace StateFile = Workspace::WorkspaceStateFile;

namespace {

constexpr double kNow = 1797255000;

// The file of `megabytes` MB, made once per shape and size.
std::string fileOf(std::int64_t megabytes, bool structured)
{
    static std::map<std::pair<std::int64_t, bool>, std::string> made;
    auto& path = made[{megabytes, structured}];
    if (!path.empty())
        return path;
    const auto folder = std::filesystem::temp_directory_path()
                        / ("talvo-bench-oversized-" + std::to_string(megabytes) + (structured ? "-s" : "-b"));
    std::filesystem::create_directories(folder);
    path = (folder / "state.json").string();

    Workspace::WorkspaceStore store([] { return 0.0; }, "bash");
    const auto project = store.addProject("/home/u/projekt");
    for (int i = 0; i < 50; ++i)
        store.addSession(project.id, Workspace::SessionKind::Shell);
    const std::string known = StateFile::encoded(store.snapshot());
    const std::uint64_t target = static_cast<std::uint64_t>(megabytes) * 1'000'000;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "{\n  \"zzz\": " << (structured ? "[" : "\"");
    std::uint64_t written = known.size() + 16;
    const std::string piece = structured ? R"({"a":[1,2.5,true,null],"b":"tekst \"w\" środku"},)" : std::string(4096, 'z');
    while (written + piece.size() < target) {
        out << piece;
        written += piece.size();
    }
    out << (structured ? "{}]" : "\"") << ",\n" << known.substr(1);
    return path;
}

// VmHWM and VmRSS of this process, in KiB.
std::int64_t statusField(const char* name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(name) + ":";
    while (std::getline(status, line))
        if (line.starts_with(prefix))
            return std::atoll(line.c_str() + prefix.size());
    return 0;
}

// Resets the high-water mark to the present size (Linux 4.0 and later).
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

template <typename Read>
void measure(benchmark::State& state, const std::string& path, Read read)
{
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    std::int64_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ::malloc_trim(0);
        resetPeak();
        const std::int64_t before = statusField("VmRSS");
        state.ResumeTiming();
        read();
        state.PauseTiming();
        peak = std::max(peak, statusField("VmHWM") - before);
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations())
                            * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

void BM_WholeBaseline(benchmark::State& state)
{
    const std::string path = fileOf(state.range(0), state.range(1) != 0);
    measure(state, path, [&] {
        Support::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        const std::string bytes = Files::readAt(fd.get(), 0, std::filesystem::file_size(path));
        const auto decoded = Workspace::WorkspaceFileDecoder::decode(bytes);
        if (!decoded.snapshot || decoded.snapshot->sessions.size() != 50)
            state.SkipWithError("the known entries were not read");
    });
}
BENCHMARK(BM_WholeBaseline)->ArgsProduct({{30, 200}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_Streamed(benchmark::State& state)
{
    const std::string path = fileOf(state.range(0), state.range(1) != 0);
    const std::string aside = Files::joinPath(Files::parentPath(path), StateFile::brokenFileName(kNow));
    measure(state, path, [&] {
        const StateFile::Loaded loaded = StateFile::read(path, kNow);
        if (!loaded.damage || loaded.damage->kind != StateFile::Damage::Kind::Oversized || !loaded.snapshot
            || loaded.snapshot->sessions.size() != 50) {
            state.SkipWithError("the known entries were not kept");
            return;
        }
        // The original back in place for the next run (not timed).
        state.PauseTiming();
        std::filesystem::rename(aside, path);
        state.ResumeTiming();
    });
}
BENCHMARK(BM_Streamed)->ArgsProduct({{30, 200}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
