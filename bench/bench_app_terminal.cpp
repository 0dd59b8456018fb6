// The terminal model against its parser alone, and the scroll-back's memory
// against a plain copy of the screen's cells, measured in the same run.
//
//   Feed*/ours        TerminalCore: the parser, the emulation, our
//                     scroll-back, damage and selection bookkeeping
//   Feed*/bare        the parser alone, its actions doing nothing (the
//                     baseline)
//   ScrollbackMemory  bytes of a full 5000-line scroll-back of 200-column
//                     lines with a 24-bit colour change in every cell or
//                     every 10 cells (goals: 14 and 8 MiB); "ratio" is ours /
//                     the screen's own 20-byte cells

#include "TalvoTerminalModel/TerminalCore.h"
#include "TalvoTerminalModel/TerminalParser.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// One update of Claude Code 2.1's screen, as the throughput script makes it
// (see there and the README): only the changed words of each row, reached by
// cursor moves, and the spinner.
std::string claudeUpdate(int i)
{
    // Split once on the first call and kept for the whole run, so building later updates costs no
    // splitting.
    static const std::vector<std::string> words = [] {
        const std::string text = "Zmieniłem funkcję parseConfig w pliku src/config.ts, żeby zwracała błąd zamiast rzucać "
                                 "wyjątek; testy przechodzą. The renderer rewrites only the cells that changed since the "
                                 "last frame, so streamed text arrives in pieces: npm test passed, 42 files checked, 3 "
                                 "warnings left.";
        std::vector<std::string> split;
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t space = std::min(text.find(' ', at), text.size());
            // find gives npos after the last space; clamping it to the text's size still yields
            // the final word "left.", and the step past the end then stops the loop.
            split.push_back(text.substr(at, space - at));
            at = space + 1;
        }
        return split;
    }();
    // Counts the bytes that start a UTF-8 character, skipping continuation bytes (10xxxxxx):
    // "błąd" is 6 bytes but 4 columns. This equals the width on screen only while the text above
    // has no double-width characters or combining marks.
    auto length = [](const std::string& word) {
        return static_cast<int>(std::count_if(word.begin(), word.end(), [](char c) { return (c & 0xc0) != 0x80; }));
    };
    std::string out;
    // Only update 0 enters the alternate screen, clears it and draws the fixed parts: rules on
    // rows 26 and 28, the prompt on 27 and the mode line on 29. Later updates draw over that, so a
    // stream has to begin at i = 0. Each rule is 100 columns long, the width feedOurs gives its
    // core.
    if (i == 0) {
        std::string rule;
        for (int k = 0; k < 100; ++k)
            rule += "─";
        out += "\x1b[?1049h\x1b[2J\x1b[H\x1b[?25l\r\x1b[1B\x1b[38;2;215;119;87m ▐\x1b[48;2;0;0;0m▛███▜\x1b[49m▌"
               "\x1b[12G\x1b[39m\x1b[1mClaude Code\x1b[24G\x1b[22m\x1b[38;2;153;153;153mv2.1\x1b[39m\x1b[26;1H"
               "\x1b[38;2;136;136;136m" + rule + "\r\x1b[1B\x1b[39m❯\xc2\xa0\x1b[7m \x1b[27m\r\x1b[1B\x1b[38;2;136;136;136m"
            + rule + "\r\x1b[2C\x1b[1B\x1b[38;2;255;193;7m⏵⏵ auto mode on\x1b[38;2;153;153;153m (shift+tab to cycle)\x1b[39m";
    }
    // From the home position this goes to row 2, column 3. The loop then steps down once per
    // further row, so the 21 rows of text fill rows 2 to 22.
    out += "\x1b[H\r\x1b[2C\x1b[1B";
    for (int row = 0; row < 21; ++row) {
        if (row > 0)
            out += "\r\x1b[2C\x1b[1B";
        int column = 3;
        // Each row starts five words after the one above, and each update five words later than
        // the last. Row r of update i + 1 therefore shows what row r + 1 showed in update i, like
        // text moving up by one row.
        std::size_t k = static_cast<std::size_t>(i + row) * 5;
        while (true) {
            const std::string& word = words[k % words.size()];
            ++k;
            // Keeps the text left of column 98: an 8-column word at column 90 ends in column 97
            // and is written, a 9-column one ends the row.
            if (column + length(word) > 98)
                break;
            // k has already moved past the word here. Where both tests hold, as at k = 66, the
            // colour wins and the word isn't bold.
            if (k % 6 == 0)
                out += "\x1b[38;2;177;185;249m" + word + "\x1b[39m";
            else if (k % 11 == 0)
                out += "\x1b[1m" + word + "\x1b[22m";
            else
                out += word;
            // The gap between words is jumped over by an absolute column move, not written as a
            // space. "Zmieniłem" (9 columns) at column 3 makes the next word start at column 13.
            column += length(word) + 1;
            out += "\x1b[" + std::to_string(column) + "G";
        }
        // Clears what a longer row of the previous update left to the right of the last word.
        out += "\x1b[K";
    }
    static const char* const spinner[] = {"·", "✢", "✳", "✶", "✻", "✽"};
    const std::string verb = "Honking";
    // Runs from 0 to 7, the length of the verb. At 3, "Hon" is in the lighter colour and "king" in
    // the base one; at 7 the second substr starts exactly at the end, which is allowed and gives
    // an empty string.
    const std::size_t lit = static_cast<std::size_t>(i % 8);
    // The text loop ends on row 22, so three rows down is row 25, just above the upper rule.
    // Update 25 shows "2s" and "175 tokens". The last two moves leave the cursor on row 28, column
    // 3.
    out += "\r\x1b[3B\x1b[38;2;215;119;87m" + std::string(spinner[i % 6]) + "\x1b[3G\x1b[38;2;235;159;127m"
        + verb.substr(0, lit) + "\x1b[38;2;215;119;87m" + verb.substr(std::min(lit, verb.size())) + "… \x1b[12G\x1b[38;2;153;153;153m("
        + std::to_string(i / 10) + "s · ↓ " + std::to_string(i * 7) + " tokens)\x1b[39m\x1b[K\x1b[30;1H\x1b[28;3H";
    // Every fourth update also sets the window title, with the two symbols taking turns: i = 0
    // gives ◐, i = 4 gives ◑. This brings OSC strings into the stream.
    if (i % 4 == 0)
        out += std::string("\x1b]0;") + (i / 4 % 2 ? "◑" : "◐") + " Claude Code\x07";
    return out;
}

// One line (or, for "claude" and "frames", one update) of each kind the throughput script
// shows, so the model's own share of that script's time can be profiled
// without a window or a pseudo-terminal.
std::string lineOf(const std::string& kind, int i)
{
    // The leading 1 is cut off to keep the zeros: i = 42 gives "00000042". The fixed eight columns
    // matter to "wrap" and "moves", which count on them.
    const std::string number = std::to_string(100000000 + i).substr(1);
    if (kind == "ascii")
        return number + " The quick brown fox jumps over the lazy dog; lorem ipsum dolor sit amet.\r\n";
    if (kind == "polish")
        return number + " Zażółć gęślą jaźń — źdźbło, łódź, ćma; pchnąć w tę łódź jeża lub ośm skrzyń fig.\r\n";
    if (kind == "cjk")
        return number + " 日本語のテキストと中文字符混合，終端機の幅広い文字を試験する。\r\n";
    // Twelve cells of six columns, each with an indexed foreground and a 24-bit background of its
    // own, so the pen changes twice per cell. The reset at the end keeps the last background out
    // of the next line.
    if (kind == "sgr") {
        std::string out;
        for (int k = 0; k < 12; ++k)
            out += "\x1b[38;5;" + std::to_string((i + k) % 256) + "m\x1b[48;2;" + std::to_string(k * 9 % 256) + ";"
                + std::to_string(i % 256) + ";40mcell" + (k < 10 ? "0" : "") + std::to_string(k);
        return out + "\x1b[0m\r\n";
    }
    if (kind == "claude")
        return claudeUpdate(i);
    // A full redraw between the begin and end marks of synchronized output (mode 2026). Rows are
    // reached by absolute moves and no line feed is sent, so nothing scrolls. The corners and 96
    // dashes make 98 columns, which is why the right border is placed at column 98.
    if (kind == "frames") {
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
    // Base letters followed by separate combining marks, some with two, so that marks have to join
    // a character already printed.
    if (kind == "marks")
        return number + " e\u0301o\u0308u\u0323n\u0303 a\u030a\u0301 x\u0323\u0307 zaz\u0307o\u0301\u0142c\u0301 "
                        "\u0928\u092e\u0938\u094d\u0924\u0947 q\u0303\u0304 y\u0306\u030c cafe\u0301 nai\u0308ve\r\n";
    // Ten columns back from the end of "building" is the colon after "status", so the erase leaves
    // "status" and "done" follows it directly. The row is then partly erased from the left,
    // cleared whole and written again.
    if (kind == "erase")
        return number + " status: building\x1b[10D\x1b[Kdone\x1b[1K\x1b[5X\r\x1b[2K" + number
            + " erased and written again; lorem ipsum\x1b[K\r\n";
    // Double-width characters, among them emoji that take four bytes in UTF-8, alternate with
    // single-width text.
    if (kind == "wide")
        return number + " \U0001f600 ok \U0001f680 gotowe \u2705 \u65e5\u672c \U0001f389\U0001f44d \ud55c\uae00 "
                        "\uff21\uff22 \U0001f600 x \U0001f680 y \u2705 z \u4e2d\u6587\r\n";
    if (kind == "region") {
        std::string out = i == 0 ? "\x1b[5;25r\x1b[25;1H" : "";
        out += number + " scrolled within a region of rows 5 to 25, the rest stays\r\n";
        if (i % 8 == 7)
            out += "\x1b[5;1H\x1b[2L\x1b[M\x1bM\x1b[25;1H";
        return out;
    }
    // The number starts at column 90 at most, so its eight digits and the two columns to the right
    // put x at column 100, still on the row. The literals around 7 and 8 are split because a hex
    // escape takes every hex digit after it: \x1b7 would be read as one number.
    if (kind == "moves")
        return "\x1b[" + std::to_string(i % 30 + 1) + ";" + std::to_string(i % 90 + 1) + "H" + number + "\x1b[3A\x1b[2Cx\x1b[5B"
            + "\x1b[4Dy\x1b[" + std::to_string(i % 100 + 1) + "Gz\x1b[" + std::to_string(i % 30 + 1) + "dw\x1b[2Eq\x1b[F\x1b[s"
            + "\x1b[u\x1b" "7\x1b" "8\b\t";
    // Eight digits and 92 letters make exactly the 100 columns of feedOurs' core; the two have to
    // change together. Four lines in five have no line break, so the next line's first character
    // causes the wrap.
    if (kind == "wrap") // rows filled to the last column exactly, then wrapped
        return number + std::string(92, static_cast<char>('a' + i % 26)) + (i % 5 == 4 ? "\r\n" : "");
    // Calls itself one level deep with the same i. "long" has no branch of its own and reaches the
    // end of the function.
    if (kind == "mixed") {
        static const char* const kinds[] = {"ascii", "polish", "cjk", "sgr", "long"};
        return lineOf(kinds[i % 5], i);
    }
    // Any kind not matched above ends here, a misspelt one too. At 100 columns, 800 or more
    // characters wrap over at least eight rows.
    std::string repeated;
    for (int k = 0; k < 90; ++k)
        repeated += "long line ";
    return repeated.substr(0, static_cast<std::size_t>(800 + i % 400)) + "\r\n";
}

// Lines are numbered from 0, which "claude" and "region" need for their set-up. The cut to the
// exact size may fall inside a character or an escape sequence.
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

// The stream is built before timing starts. Each iteration feeds its 4 MiB in 1024 pieces to a new
// core, so no iteration inherits scroll-back from the one before. Pieces end at any byte, so a
// character or sequence may continue in the next feed.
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

// The parser's actions doing nothing but keep the compiler from dropping them.
struct NoActions : TerminalParserActions {
    std::size_t seen = 0;
    // Reads the first character unchecked, so it relies on count being at least 1. The sum may
    // wrap around, which is harmless as its value is never interpreted.
    void print(const char32_t* characters, std::size_t count) override { seen += count + characters[0]; }
    void execute(unsigned char control) override { seen += control; }
    void escape(const TerminalSequence& sequence) override { seen += static_cast<unsigned char>(sequence.final); }
    void csi(const TerminalSequence& sequence) override { seen += static_cast<unsigned char>(sequence.final); }
    void osc(std::string_view body, bool, bool) override { seen += body.size(); }
    void dcs(const TerminalSequence&, std::string_view body, bool) override { seen += body.size(); }
};

// Has to keep the same stream, size and pieces as feedOurs; otherwise the two throughputs no
// longer differ by the emulation alone.
void feedBare(benchmark::State& state, const std::string& kind)
{
    const std::string bytes = stream(kind, 4 << 20);
    for (auto _ : state) {
        TerminalParser parser;
        NoActions actions;
        for (std::size_t offset = 0; offset < bytes.size(); offset += kPiece)
            parser.feed(std::string_view(bytes).substr(offset, kPiece), actions);
        benchmark::DoNotOptimize(actions.seen);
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
        // The column serves as the red value: 0 to 199 fits a colour byte and makes each change a
        // new colour.
        line += "\x1b[38;2;" + std::to_string(column) + ";100;200m";
        // Background codes cycle through 40 to 47: at column 90, 90 / 10 % 8 = 1 gives code 41.
        if (every > 1)
            line += "\x1b[4" + std::to_string(column / every % 8) + "m";
        // The ten letters limit `every` to 10; a larger step would leave the line short of 200
        // columns. The min shortens the last run when the step doesn't divide 200.
        line += std::string("abcdefghij").substr(0, static_cast<std::size_t>(std::min(every, 200 - column)));
    }
    line += "\x1b[0m\r\n";
    std::size_t bytes = 0;
    for (auto _ : state) {
        TerminalCore core(50, 200);
        // More lines than the 5000 counted below, since the last ones are still on the 50-row
        // screen: 5100 lines push over 5000 into the scroll-back.
        for (int i = 0; i < 5100; ++i)
            core.feed(line);
        // Has to be read while the core is alive, as it is destroyed at the end of each iteration.
        bytes = core.scrollback().heapBytes();
        benchmark::DoNotOptimize(bytes);
    }
    // One million cells; at 20 bytes each that is 20,000,000 bytes, so the 14 MiB goal is a ratio
    // of about 0.73 and the 8 MiB goal about 0.42.
    const double naive = 5000.0 * 200 * sizeof(TerminalCell);
    state.counters["MiB"] = static_cast<double>(bytes) / (1 << 20);
    state.counters["ratio"] = static_cast<double>(bytes) / naive;
}

} // namespace

// Each kind is registered as an ours/bare pair with the same string, so the two results can be
// divided. The string has to match a branch in lineOf, and the second argument is only the name
// shown.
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
BENCHMARK_CAPTURE(feedOurs, frames_ours, std::string("frames"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedBare, frames_bare, std::string("frames"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedOurs, mixed_ours, std::string("mixed"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedBare, mixed_bare, std::string("mixed"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedOurs, marks_ours, std::string("marks"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedBare, marks_bare, std::string("marks"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedOurs, erase_ours, std::string("erase"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedBare, erase_bare, std::string("erase"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedOurs, wide_ours, std::string("wide"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedBare, wide_bare, std::string("wide"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedOurs, region_ours, std::string("region"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedBare, region_bare, std::string("region"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedOurs, moves_ours, std::string("moves"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedBare, moves_bare, std::string("moves"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedOurs, wrap_ours, std::string("wrap"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedBare, wrap_bare, std::string("wrap"))->Unit(benchmark::kMillisecond);
// One iteration is enough, because the result is a byte count from fixed input and not a time.
BENCHMARK_CAPTURE(scrollbackMemory, change_every_cell, 1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(scrollbackMemory, change_every_10_cells, 10)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
