// Restoring a workspace file into the store, with 2,000 and 20,000 sessions
// (the file's size cap allows about 300,000). The saved layout holds the
// first half of the sessions' panes, one of them twice, and a pane of a
// session that is gone; the repair drops those and puts the second half
// beside the last pane. The baseline copies the snapshot, which the restore
// reads through once anyway.
//
// Reading the file itself: the workspace of bench_app_shell's BENCH_PROJECTS
// (projects of five Claude sessions, each project's panes side by side), 20,
// 5,000 and (decoding alone) 20,000 sessions, decoded as every start decodes
// it (`Decode`) against the entry-by-entry reading that builds a document
// first (`EntryByEntry`, the whole reading before the one pass).

#include "TalvoCore/Workspace/WorkspaceFileDecoder.h"
#include "TalvoCore/Workspace/WorkspaceSnapshot.h"
#include "TalvoCore/Workspace/WorkspaceStateFile.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace TalvoCore;
using Support::Uuid;
using Workspace::LayoutNode;
using Workspace::SplitAxis;
using Workspace::WorkspaceSnapshot;

namespace {

WorkspaceSnapshot snapshotOf(int sessions)
{
    WorkspaceSnapshot snapshot;
    Workspace::Project project;
    project.id = Uuid::random();
    project.name = "projekt";
    project.path = "/home/u/projekt";
    snapshot.projects.push_back(project);
    std::vector<LayoutNode> panes;
    for (int i = 0; i < sessions; ++i) {
        WorkspaceSnapshot::SavedSession saved;
        saved.id = Uuid::random();
        saved.projectID = project.id;
        saved.title = "Sesja " + std::to_string(i);
        snapshot.sessions.push_back(saved);
        if (i < sessions / 2)
            panes.push_back(LayoutNode::pane(saved.id));
    }
    panes.push_back(panes.front());
    panes.push_back(LayoutNode::pane(Uuid::random()));
    snapshot.layouts.push_back({project.id, LayoutNode::split(SplitAxis::Rows, std::move(panes))});
    snapshot.activeProjectID = project.id;
    return snapshot;
}

void BM_CopyBaseline(benchmark::State& state)
{
    const WorkspaceSnapshot snapshot = snapshotOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        WorkspaceSnapshot copy = snapshot;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyBaseline)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_Restore(benchmark::State& state)
{
    const WorkspaceSnapshot snapshot = snapshotOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Workspace::WorkspaceStore store;
        store.restore(snapshot);
        benchmark::DoNotOptimize(store.sessions().size());
    }
}
BENCHMARK(BM_Restore)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The file a workspace of `sessions` sessions in projects of five writes.
std::string fileOf(int sessions)
{
    Workspace::WorkspaceStore store([] { return 0.0; }, "bash");
    for (int p = 0; p < (sessions + 4) / 5; ++p) {
        const auto project = store.addProject("/home/u/projekt-" + std::to_string(p));
        for (int s = 0; s < 5 && p * 5 + s < sessions; ++s)
            store.addSession(project.id, Workspace::SessionKind::Claude);
    }
    return Workspace::WorkspaceStateFile::encoded(store.snapshot());
}

void BM_EntryByEntry(benchmark::State& state)
{
    const std::string file = fileOf(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Workspace::WorkspaceFileDecoder::decodeEntryByEntry(file));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(BM_EntryByEntry)->Arg(20)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state)
{
    const std::string file = fileOf(static_cast<int>(state.range(0)));
    if (!Workspace::WorkspaceFileDecoder::decodeInOnePass(file))
        state.SkipWithError("the one pass did not take the file");
    for (auto _ : state)
        benchmark::DoNotOptimize(Workspace::WorkspaceFileDecoder::decode(file));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(BM_Decode)->Arg(20)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The one pass alone, on one thread: what reading each member costs.
void BM_DecodeInOrder(benchmark::State& state)
{
    const std::string file = fileOf(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Workspace::WorkspaceFileDecoder::decodeInOnePass(file, Support::inlineExecutor()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(BM_DecodeInOrder)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
