// The terminal model against bare libvterm, and the scroll-back's memory
// against a plain copy of libvterm's cells, measured in the same run.
//
//   Feed*/ours        TerminalCore: libvterm plus our scroll-back, damage and
//                     selection bookkeeping
//   Feed*/bare        libvterm alone with no callbacks (the baseline)
//   ScrollbackMemory  bytes of a full 5000-line scroll-back of 200-column
//                     lines with a 24-bit colour change in every cell or
//                     every 10 cells (goals: 14 and 8 MiB); "ratio" is ours /
//                     libvterm's own cells

#include "Terminal/TerminalCore.h"

#include <benchmark/benchmark.h>
#include <vterm.h>

#include <string>

namespace {

std::string stream(const std::string& kind, std::size_t bytes)
{
    std::string out;
    for (int i = 0; out.size() < bytes; ++i) {
        if (kind == "ascii") {
            out += std::to_string(i) + " The quick brown fox jumps over the lazy dog; lorem ipsum dolor sit amet.\r\n";
        } else if (kind == "polish") {
            out += std::to_string(i) + " Zażółć gęślą jaźń — źdźbło, łódź, ćma; pchnąć w tę łódź jeża.\r\n";
        } else {
            for (int k = 0; k < 12; ++k)
                out += "\x1b[38;5;" + std::to_string((i + k) % 256) + "mcell" + std::to_string(k);
            out += "\x1b[0m\r\n";
        }
    }
    out.resize(bytes);
    return out;
}

void feedOurs(benchmark::State& state, const std::string& kind)
{
    const std::string bytes = stream(kind, 4 << 20);
    for (auto _ : state) {
        TerminalCore core(40, 120);
        for (std::size_t offset = 0; offset < bytes.size(); offset += 65536)
            core.feed(std::string_view(bytes).substr(offset, 65536));
        benchmark::DoNotOptimize(core.scrollback().size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void feedBare(benchmark::State& state, const std::string& kind)
{
    const std::string bytes = stream(kind, 4 << 20);
    for (auto _ : state) {
        VTerm* vterm = vterm_new(40, 120);
        vterm_set_utf8(vterm, 1);
        VTermScreen* screen = vterm_obtain_screen(vterm);
        vterm_screen_reset(screen, 1);
        for (std::size_t offset = 0; offset < bytes.size(); offset += 65536)
            vterm_input_write(vterm, bytes.data() + offset, std::min<std::size_t>(65536, bytes.size() - offset));
        vterm_free(vterm);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// `every`: columns between colour changes: 1 gives every cell a 24-bit
// foreground of its own; 10 changes the foreground (24-bit) and the
// background (indexed) every 10 cells.
void scrollbackMemory(benchmark::State& state, int every)
{
    std::string line;
    for (int column = 0; column < 200; column += every) {
        line += "\x1b[38;2;" + std::to_string(column) + ";100;200m";
        if (every > 1)
            line += "\x1b[4" + std::to_string(column / every % 8) + "m";
        line += std::string("abcdefghij").substr(0, static_cast<std::size_t>(std::min(every, 200 - column)));
    }
    line += "\x1b[0m\r\n";
    std::size_t bytes = 0;
    for (auto _ : state) {
        TerminalCore core(50, 200);
        for (int i = 0; i < 5100; ++i)
            core.feed(line);
        bytes = core.scrollback().heapBytes();
        benchmark::DoNotOptimize(bytes);
    }
    const double naive = 5000.0 * 200 * sizeof(VTermScreenCell);
    state.counters["MiB"] = static_cast<double>(bytes) / (1 << 20);
    state.counters["ratio"] = static_cast<double>(bytes) / naive;
}

} // namespace

BENCHMARK_CAPTURE(feedOurs, ascii_ours, std::string("ascii"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedBare, ascii_bare, std::string("ascii"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedOurs, polish_ours, std::string("polish"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedBare, polish_bare, std::string("polish"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedOurs, sgr_ours, std::string("sgr"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedBare, sgr_bare, std::string("sgr"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scrollbackMemory, change_every_cell, 1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(scrollbackMemory, change_every_10_cells, 10)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
