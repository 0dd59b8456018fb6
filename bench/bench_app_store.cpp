// The application's work per hook message and per autosave, with 20
// sessions: the store's handling plus the adapter's per-turn comparison, and
// the workspace file's encoding. The baseline is decoding the message's wire
// line, which the bridge does for every message anyway, so the ratio shows
// what the application adds on top of the unavoidable parse.

#include "TalvoServices/StoreAdapter.h"
#include "TalvoCore/Claude/BridgeMessage.h"
#include "TalvoCore/Workspace/WorkspaceStateFile.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <vector>

using namespace TalvoCore;
using Support::Uuid;
using Workspace::SessionKind;
using Workspace::WorkspaceStore;

namespace {

struct Fixture {
    WorkspaceStore store;
    std::vector<Uuid> sessions;
    Fixture()
    {
        for (int p = 0; p < 4; ++p) {
            auto project = store.addProject("/home/u/projekt-" + std::to_string(p));
            for (int s = 0; s < 5; ++s)
                sessions.push_back(store.addSession(project.id, SessionKind::Claude).id);
        }
    }
    Claude::BridgeMessage message(int i) const
    {
        static const char* events[] = {"UserPromptSubmit", "PreToolUse", "PostToolUse", "Notification", "Stop"};
        Claude::BridgeMessage m;
        m.session = sessions[i % sessions.size()].text();
        m.event = events[i % 5];
        m.claudeSession = "120bac0a-1623-40ba-8835-33da3ce021e9";
        m.tool = "Bash";
        m.detail = "npm test";
        m.ts = 1;
        return m;
    }
};

void BM_DecodeBaseline(benchmark::State& state)
{
    Fixture fixture;
    const std::string line = fixture.message(1).encodedLine();
    for (auto _ : state)
        benchmark::DoNotOptimize(Claude::BridgeMessage::decode(line));
}
BENCHMARK(BM_DecodeBaseline);

void BM_HandleAndAnnounce(benchmark::State& state)
{
    Fixture fixture;
    StoreAdapter adapter(fixture.store);
    std::vector<Claude::BridgeMessage> messages;
    for (int i = 0; i < 1000; ++i)
        messages.push_back(fixture.message(i));
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixture.store.handle(messages[i++ % messages.size()]));
        adapter.flush();
    }
}
BENCHMARK(BM_HandleAndAnnounce);

void BM_AutosaveEncode(benchmark::State& state)
{
    Fixture fixture;
    for (auto _ : state)
        benchmark::DoNotOptimize(Workspace::WorkspaceStateFile::encoded(fixture.store.snapshot()));
}
BENCHMARK(BM_AutosaveEncode);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
