// Costs of the text checks a terminal pane runs on its output, against
// copying the same bytes once (the baseline). The pane runs the trust-prompt
// check on a 16 KiB rolling buffer after each output chunk while a Claude
// session starts, and looks for links in the scrollback on a right-click.

#include "TalvoCore/Claude/ClaudePrompts.h"
#include "TalvoCore/Terminal/TerminalText.h"
#include "TalvoCore/Themes/RGB.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace TalvoCore;

namespace {

// Claude-like output: coloured words placed with cursor-to-column sequences.
std::string styledOutput(std::size_t bytes, bool withCursor)
{
    std::string out;
    for (int word = 0; out.size() < bytes; ++word) {
        out += "\x1b[" + std::to_string(2 + (word % 10) * 7) + "G\x1b[38;2;177;185;249mslowo\x1b[39m";
        if (word % 10 == 9)
            out += withCursor ? "\r\n\xe2\x9d\xaf " : "\r\n";
    }
    return out;
}

std::string scrollback(std::size_t bytes)
{
    std::string out;
    for (int i = 0; out.size() < bytes; ++i)
        out += "remote:   https://github.com/o/r/pull/new/feature-" + std::to_string(i % 50)
            + " i trochę zwykłego tekstu wokół niego, bez linków\n";
    return out;
}

void BaselineCopy16K(benchmark::State& state)
{
    const std::string buffer = styledOutput(16 << 10, true);
    for (auto _ : state) {
        std::string copy = buffer;
        benchmark::DoNotOptimize(copy.data());
    }
}

void TrustDialogWithCursor16K(benchmark::State& state)
{
    const std::string buffer = styledOutput(16 << 10, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(Claude::ClaudePrompts::trustDialog(buffer));
}

void TrustDialogWithoutCursor16K(benchmark::State& state)
{
    const std::string buffer = styledOutput(16 << 10, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(Claude::ClaudePrompts::trustDialog(buffer));
}

void BaselineCopy1M(benchmark::State& state)
{
    const std::string text = scrollback(1 << 20);
    for (auto _ : state) {
        std::string copy = text;
        benchmark::DoNotOptimize(copy.data());
    }
}

void UrlsInScrollback1M(benchmark::State& state)
{
    const std::string text = scrollback(1 << 20);
    for (auto _ : state)
        benchmark::DoNotOptimize(Terminal::TerminalText::urls(text, 10));
}

void RgbParseCanonical(benchmark::State& state)
{
    const std::string colour = "#7c9cff";
    for (auto _ : state)
        benchmark::DoNotOptimize(Themes::RGB::parse(colour));
}

} // namespace

BENCHMARK(BaselineCopy16K);
BENCHMARK(TrustDialogWithCursor16K);
BENCHMARK(TrustDialogWithoutCursor16K);
BENCHMARK(BaselineCopy1M);
BENCHMARK(UrlsInScrollback1M);
BENCHMARK(RgbParseCanonical);
BENCHMARK_MAIN();
