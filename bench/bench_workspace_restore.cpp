// Restoring a workspace file into the store, with 2,000 and 20,000 sessions
// (the file's size cap allows about 300,000). The saved layout holds the
// first half of the sessions' panes, one of them twice, and a pane of a
// session that is gone; the repair drops those and puts the second half
// beside the last pane. The baseline copies the snapshot, which the restore
// reads through once anyway.

#include "TalvoCore/Workspace/WorkspaceSnapshot.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include <benchmark/benchmark.h>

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

} // namespace

BENCHMARK_MAIN();
