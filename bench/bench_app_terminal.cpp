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

// One line (or, for "claude", one frame) of each kind the throughput script
// shows, so the model's own share of that script's time can be profiled
// without a window or a pseudo-terminal.
std::string lineOf(const std::string& kind, int i)
{
    const std::string number = std::to_string(100000000 + i).substr(1);
    if (kind == "ascii")
        return number + " The quick brown fox jumps over the lazy dog; lorem ipsum dolor sit amet.\r\n";
    if (kind == "polish")
        return number + " Zażółć gęślą jaźń — źdźbło, łódź, ćma; pchnąć w tę łódź jeża lub ośm skrzyń fig.\r\n";
    if (kind == "cjk")
        return number + " 日本語のテキストと中文字符混合，終端機の幅広い文字を試験する。\r\n";
    if (kind == "sgr") {
        std::string out;
        for (int k = 0; k < 12; ++k)
            out += "\x1b[38;5;" + std::to_string((i + k) % 256) + "m\x1b[48;2;" + std::to_string(k * 9 % 256) + ";"
                + std::to_string(i % 256) + ";40mcell" + (k < 10 ? "0" : "") + std::to_string(k);
        return out + "\x1b[0m\r\n";
    }
    if (kind == "claude") {
        std::string frame = "\x1b[?2026h\x1b[H";
        for (int row = 1; row < 28; ++row) {
            frame += "\x1b[" + std::to_string(row) + ";1H\x1b[2K";
            std::string rule;
            for (int k = 0; k < 96; ++k)
                rule += "─";
            if (row == 1)
                frame += "\x1b[38;5;174m╭" + rule + "╮\x1b[0m";
            else if (row == 27)
                frame += "\x1b[38;5;174m╰" + rule + "╯\x1b[0m";
            else
                frame += "\x1b[38;5;174m│\x1b[0m \x1b[1m⏺\x1b[0m \x1b[2mline " + std::to_string(row) + " of frame "
                    + std::to_string(i) + "\x1b[0m \x1b[48;5;237m zażółć 日本 \x1b[0m\x1b[" + std::to_string(row)
                    + ";98H\x1b[38;5;174m│\x1b[0m";
        }
        return frame + "\x1b[29;1H\x1b[38;5;174m✻ Pracuję… (" + std::to_string(i % 60) + "s)\x1b[0m\x1b[?2026l";
    }
    if (kind == "mixed") {
        static const char* const kinds[] = {"ascii", "polish", "cjk", "sgr", "long"};
        return lineOf(kinds[i % 5], i);
    }
    std::string repeated;
    for (int k = 0; k < 90; ++k)
        repeated += "long line ";
    return repeated.substr(0, static_cast<std::size_t>(800 + i % 400)) + "\r\n";
}

std::string stream(const std::string& kind, std::size_t bytes)
{
    std::string out;
    for (int i = 0; out.size() < bytes; ++i)
        out += lineOf(kind, i);
    out.resize(bytes);
    return out;
}

// Pieces of the size a pseudo-terminal hands over in one read.
constexpr std::size_t kPiece = 4096;

void feedOurs(benchmark::State& state, const std::string& kind)
{
    const std::string bytes = stream(kind, 4 << 20);
    for (auto _ : state) {
        TerminalCore core(30, 100);
        for (std::size_t offset = 0; offset < bytes.size(); offset += kPiece)
            core.feed(std::string_view(bytes).substr(offset, kPiece));
        benchmark::DoNotOptimize(core.scrollback().size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void feedBare(benchmark::State& state, const std::string& kind)
{
    const std::string bytes = stream(kind, 4 << 20);
    for (auto _ : state) {
        VTerm* vterm = vterm_new(30, 100);
        vterm_set_utf8(vterm, 1);
        VTermScreen* screen = vterm_obtain_screen(vterm);
        vterm_screen_reset(screen, 1);
        for (std::size_t offset = 0; offset < bytes.size(); offset += kPiece)
            vterm_input_write(vterm, bytes.data() + offset, std::min(kPiece, bytes.size() - offset));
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
BENCHMARK_CAPTURE(feedOurs, cjk_ours, std::string("cjk"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedBare, cjk_bare, std::string("cjk"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedOurs, sgr_ours, std::string("sgr"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedBare, sgr_bare, std::string("sgr"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedOurs, long_ours, std::string("long"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedBare, long_bare, std::string("long"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedOurs, claude_ours, std::string("claude"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedBare, claude_bare, std::string("claude"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedOurs, mixed_ours, std::string("mixed"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedBare, mixed_bare, std::string("mixed"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scrollbackMemory, change_every_cell, 1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(scrollbackMemory, change_every_10_cells, 10)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
