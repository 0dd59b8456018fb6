// Highlighting speed on the largest texts the preview colours (just under
// 400,000 UTF-16 units). The baseline is ICU's own regular-expression search
// with the same pattern over the same text, measured in the same run; the
// walk should stay a small multiple of it on ordinary code and stay linear
// where the regular expression goes quadratic (escaped quotes behind an
// unclosed one).

#include "TalvoCore/Highlight/SyntaxHighlight.h"
#include "TalvoCore/Text/Unicode.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <unicode/regex.h>

using namespace TalvoCore;

namespace {

constexpr std::size_t kLimit = 399999;

std::u16string repeated(std::u16string_view piece, std::size_t size)
{
    std::u16string text;
    while (text.size() + piece.size() <= size)
        text += piece;
    return text;
}

std::u16string code(std::size_t size = kLimit)
{
    return repeated(u"/* header */\nfunc f(x: Int) -> String { // note\n  let s = \"a \\\"b\\\" c\"; return s + "
                    u"`t` + 'q' + 3.14 + x1\n}\n",
                    size);
}

std::u16string singleLine() { return repeated(u"if (a == 'x') { return 42; } ", kLimit); }

std::u16string escapedQuotes(std::size_t size)
{
    return u"\"" + repeated(u"\\\"", size - 1);
}

void walk(benchmark::State& state, std::u16string text)
{
    const auto language = *Highlight::SyntaxHighlight::language("swift");
    for (auto _ : state)
        benchmark::DoNotOptimize(Highlight::SyntaxHighlight::tokens(text, language));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * 2));
}

void regex(benchmark::State& state, std::u16string text)
{
    const auto language = *Highlight::SyntaxHighlight::language("swift");
    for (auto _ : state) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            Text::toUnicode(Highlight::SyntaxHighlight::pattern(language)), 0, parseError, status));
        const icu::UnicodeString input(false, text.data(), static_cast<int32_t>(text.size()));
        std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
        matcher->setStackLimit(0, status);
        std::size_t count = 0;
        while (matcher->find(status))
            ++count;
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * 2));
}

} // namespace

BENCHMARK_CAPTURE(regex, code_baseline, code())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(walk, code, code())->Unit(benchmark::kMillisecond);
// Ten times the preview's limit: the time grows in proportion.
BENCHMARK_CAPTURE(walk, code_4m, code(10 * kLimit))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(regex, single_line_baseline, singleLine())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(walk, single_line, singleLine())->Unit(benchmark::kMillisecond);
// Quadratic for the regular expression: kept small so the run ends.
BENCHMARK_CAPTURE(regex, escaped_quotes_20k_baseline, escapedQuotes(20000))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(walk, escaped_quotes_20k, escapedQuotes(20000))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(walk, escaped_quotes_400k, escapedQuotes(kLimit))->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
