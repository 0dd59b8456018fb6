// The terminal model fed random and structured output through the path the
// panes use (TerminalCore::feed, in pieces of varying size, with resizes,
// keys and mouse reports between them), parser included. After every call
// the model's invariants are checked, and a broken one aborts:
// - the cursor is inside the grid;
// - 0 ≤ top < bottom ≤ rows and 0 ≤ left < right ≤ columns;
// - every row has exactly `columns` cells, every wide character is followed
//   by its continuation cell and every continuation cell follows one;
// - so does every scroll-back line read at the current width (a line kept
//   from a wider grid included);
// - every cell of a row from its blank tail (blankFrom) on is empty;
// - the tab stops are inside the width;
// - a width the program chose (DECCOLM: 132 or 80) is the grid's, resizes
//   included;
// - each answer to the program is one complete control sequence.
// Colour specifications (OSC 4, 5, 10–19) are fed with random bodies too.

#include "TalvoTerminalModel/TerminalCore.h"
#include "TalvoTerminalModel/TerminalParser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// Counts what the parser makes of an answer: one CSI, DCS or OSC, the ESC \
// that ends a string, and nothing else.
struct AnswerShape : TerminalParserActions {
    int sequences = 0;
    int other = 0;
    void print(const char32_t*, std::size_t) override { ++other; }
    void execute(unsigned char) override { ++other; }
    void escape(const TerminalSequence& sequence) override
    {
        if (sequence.final != '\\' || sequence.intermediateCount != 0)
            ++other;
    }
    void csi(const TerminalSequence&) override { ++sequences; }
    void osc(std::string_view, bool, bool) override { ++sequences; }
    void dcs(const TerminalSequence&, std::string_view, bool) override { ++sequences; }
};

void checkAnswer(const char* bytes, std::size_t length)
{
    // 8-bit controls read as their 7-bit forms.
    std::string answer;
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const char* seven = byte == 0x9b ? "\x1b[" : byte == 0x90 ? "\x1bP" : byte == 0x9d ? "\x1b]" : byte == 0x9c ? "\x1b\\" : nullptr;
        if (seven)
            answer += seven;
        else
            answer += bytes[i];
    }
    TerminalParser parser;
    AnswerShape shape;
    parser.feed(answer, shape);
    if (shape.sequences != 1 || shape.other != 0 || parser.state() != TerminalParser::State::Ground)
        fail("an answer that is not one complete sequence");
}

// Each wide character followed by its continuation cell, each continuation
// cell following one.
void checkWidePairs(const std::vector<TerminalCell>& cells, const char* where)
{
    const std::size_t columns = cells.size();
    for (std::size_t column = 0; column < columns; ++column) {
        const TerminalCell& cell = cells[column];
        const bool wide = cell.width == 2 && cell.codePoint != TerminalCellCodes::kContinuation;
        const bool continued = column + 1 < columns && cells[column + 1].codePoint == TerminalCellCodes::kContinuation;
        if (wide != continued)
            fail(where);
        if (cell.codePoint == TerminalCellCodes::kContinuation && (column == 0 || cells[column - 1].width != 2))
            fail(where);
    }
}

// The scroll-back lines already checked at the current width: a line does
// not change once kept but by a resize (a rewrap of them all) or a change of
// width, so only the lines kept since are read again.
struct CheckedLines {
    int columns = -1;
    std::int64_t end = 0;
};

void checkInvariants(const TerminalCore& core, CheckedLines& checked)
{
    const int rows = core.rows();
    const int columns = core.columns();
    const TerminalPoint cursor = core.cursor();
    const std::int64_t cursorRow = cursor.line - core.screenTop();
    if (cursorRow < 0 || cursorRow >= rows || cursor.column < 0 || cursor.column >= columns)
        fail("the cursor outside the grid");
    const TerminalEmulation::Geometry geometry = core.geometry();
    if (geometry.top < 0 || geometry.top >= geometry.bottom || geometry.bottom > rows)
        fail("a scroll region outside the screen");
    if (geometry.left < 0 || geometry.left >= geometry.right || geometry.right > columns)
        fail("margins outside the screen");
    if (const auto fixed = core.fixedColumns(); fixed && (*fixed != columns || (*fixed != 80 && *fixed != 132)))
        fail("a grid not as wide as the program chose");
    for (const int stop : geometry.tabStops)
        if (stop < 0 || stop >= columns)
            fail("a tab stop outside the width");
    for (int row = 0; row < rows; ++row) {
        const std::vector<TerminalCell>& cells = core.screen().rowAt(row).cells;
        if (cells.size() != static_cast<std::size_t>(columns))
            fail("a row that is not as wide as the screen");
        checkWidePairs(cells, "a wide character of a row without its continuation cell, or the reverse");
        for (int column = core.screen().rowAt(row).blankFrom; column < columns; ++column)
            if (!(cells[static_cast<std::size_t>(column)] == TerminalCell{}))
                fail("a cell that holds something in its row's blank tail");
    }
    thread_local std::vector<TerminalCell> lineCells;
    thread_local std::vector<char32_t> marks;
    if (checked.columns != columns) {
        checked.columns = columns;
        checked.end = core.firstLine();
    }
    const std::int64_t from = std::max(checked.end, core.firstLine());
    checked.end = core.screenTop();
    for (std::int64_t line = from; line < core.screenTop(); ++line) {
        core.lineCells(line, lineCells, marks);
        if (lineCells.size() != static_cast<std::size_t>(columns))
            fail("a scroll-back line not read at the screen's width");
        checkWidePairs(lineCells, "a wide character of a scroll-back line without its continuation cell, or the reverse");
    }
}

// Pieces of sequences the structured part builds from.
const char* const kPieces[] = {
    "\x1b[", "\x1b[?", "\x1b[>", ";", ":", "::", "38;2;", "38:2::", "38:2:0:", "48;5;", "58;2;", "58:5:", "59", "0", "1",
    "2", "3", "7", "25", "45", "69", "1049", "1047", "47", "1000", "1006", "2026", "m", "H", "h", "l", "r", "s", "u",
    "J", "K", "@", "P", "L", "M", "X", "S", "T", "b", "n", "6n", "G", "d", "I", "Z", "g", "A", "B", "C", "D", "E", "F",
    "\x1b]2;", "\x1b]8;;", "\x1b]4;1;?", "\x1bP", "\x1bP$q", "\x1b_", "\x1b^", "\x1bX", "\x1b\\", "\x07", "\x18",
    "\n", "\r", "\t", "\b", "\x0e", "\x0f", "\x1b", "\x1b(0", "\x1b)0", "\x1bn", "\x1bN", "\x1b" "7", "\x1b" "8",
    "\x1b" "6", "\x1b" "9", "\x1bM", "\x1b" "D", "\x1b" "E", "\x1bH", "\x1b#8", "\x1b" "c", "\x1b G", "\x1b[!p",
    "\xe4\xb8\x80", "e\xcc\x81", "\xcc\x81", "\xf0\x9f\x98\x80", "\xc2\x9c", "\xc2\x85", "\x9b", "999999999999",
    " ", "$", "q", "p", "\"", "!", "*y", "abc", "\x1b[4h", "\x1b[?7l", "\x1b[?6h", "\x1b[?69h\x1b[3;7s", "\x1b[2;5r",
    "$v", "$z", "${", "$x", "$r", "$t", "*x", "65;", "2*x", "\x1b[?47h", "\x1b[?47l", "\x1b[>q", "\x1b[=c", "14t", "13;2t",
    "\x1b]12;?\x07", "\x1b]4;1;rgbi:0.5/1/0\x07", "\x1b]4;2;#fff\x07", "'}", "'~", "\x1bV", "\x1bW", "41", "\x1b[?41h",
    "61\"p", "62\"p", "63;1\"p", "65;1\"p", "\x1bP$q\"p\x1b\\", "\x1bP$q\"q\x1b\\", "\x1b]5;0;?\x07", "\x1b]4;256;#123\x07",
    "\x1b]105\x07", "\x1b]13;?;?\x07", "\x1b]117\x07", "\x1b]11;navy\x07", "\x1b]4;1;CIELab:5/1/1\x07",
    "\x1b]4;1;TekHVC:90/50/10\x07", "\x1b]10;CIExyY:0.5/0.5/0.5\x07", "\x1b#6", "\x1b#3", "\x1b#4", "\x1b#5", "16t",
    "\x1b[?40h\x1b[?3h", "\x1b[?40h\x1b[?3l", "\x1b[?95h", "\x1b[?95l", "40", "95", "18t"};
constexpr std::size_t kPieceCount = sizeof kPieces / sizeof *kPieces;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TerminalCore core(6, 20, 50);
    CheckedLines checked;
    bool feeding = false;
    core.setSink([&feeding](const char* bytes, std::size_t length) {
        if (feeding)
            checkAnswer(bytes, length);
    });
    std::size_t at = 0;
    auto next = [&]() -> unsigned { return at < size ? data[at++] : 0u; };
    // TALVO_FUZZ_TRACE=1 prints what a crash's input did, to read it back.
    static const bool trace = std::getenv("TALVO_FUZZ_TRACE") != nullptr;
    auto feed = [&](std::string_view bytes) {
        if (trace) {
            std::fprintf(stderr, "feed ");
            for (const char c : bytes)
                std::fprintf(stderr, static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f ? "\\x%02x" : "%c",
                             static_cast<unsigned char>(c));
            std::fputc('\n', stderr);
        }
        feeding = true;
        core.feed(bytes);
        feeding = false;
        checkInvariants(core, checked);
    };
    while (at < size) {
        const unsigned op = next();
        switch (op % 9) {
        case 0:
        case 1:
        case 2: { // raw bytes, in one piece
            const std::size_t length = std::min<std::size_t>(next() % 64 + 1, size - std::min(at, size));
            feed(std::string_view(reinterpret_cast<const char*>(data) + at, length));
            at += length;
            break;
        }
        case 3: { // pieces of sequences, cut at points the input gives
            std::string bytes;
            const unsigned count = next() % 32 + 1;
            for (unsigned i = 0; i < count; ++i)
                bytes += kPieces[next() % kPieceCount];
            for (std::size_t from = 0; from < bytes.size();) {
                const std::size_t chunk = next() % 9 + 1;
                feed(std::string_view(bytes).substr(from, chunk));
                from += chunk;
            }
            break;
        }
        case 4: { // a CSI with many parameters, sub-parameters and empties
            std::string bytes = op & 0x80 ? "\x1b[?" : "\x1b[";
            const unsigned count = next() * 4 + next() % 4;
            for (unsigned i = 0; i < count; ++i) {
                const unsigned kind = next();
                if (kind % 3 != 0)
                    bytes += std::to_string(kind % 60);
                bytes += (kind & 0x40) ? ':' : ';';
            }
            bytes += "mHhrJsbL@P"[next() % 10];
            const std::size_t chunk = op & 0x40 ? bytes.size() : next() % 13 + 1;
            for (std::size_t from = 0; from < bytes.size(); from += chunk)
                feed(std::string_view(bytes).substr(from, chunk));
            break;
        }
        case 5: {
            const int rows = static_cast<int>(next() % 12 + 1);
            const int columns = static_cast<int>(next() % 40 + 1);
            if (trace)
                std::fprintf(stderr, "resize %d×%d\n", rows, columns);
            core.resize(rows, columns);
            checked = {}; // the scroll-back was rewrapped
            checkInvariants(core, checked);
            break;
        }
        case 6:
            core.mouseButton(static_cast<int>(next() % 7 + 1), next() & 1, next() % 8);
            core.mouseMove(static_cast<int>(next() % 8) - 1, static_cast<int>(next() % 24) - 1, next() % 8);
            checkInvariants(core, checked);
            break;
        case 7:
            core.key(static_cast<TerminalInput::Key>(next() % (static_cast<unsigned>(TerminalInput::Key::KeypadEqual) + 1)),
                     next() % 8);
            core.focusIn();
            checkInvariants(core, checked);
            break;
        case 8: { // a colour: a form's prefix and raw bytes for its fields, then asked for back
            static constexpr const char* kForms[] = {"rgb:", "rgbi:", "#", "CIEXYZ:", "CIEuvY:", "CIExyY:", "CIELab:", "CIELuv:",
                                                     "TekHVC:", "", "ciexyz:"};
            static constexpr const char* kTargets[] = {"4;1;", "4;258;", "5;3;", "10;", "12;", "17;"};
            const char* target = kTargets[next() % std::size(kTargets)];
            std::string bytes = std::string("\x1b]") + target + kForms[next() % std::size(kForms)];
            const std::size_t length = std::min<std::size_t>(next() % 24, size - std::min(at, size));
            bytes.append(reinterpret_cast<const char*>(data) + at, length);
            at += length;
            bytes += std::string("\x07\x1b]") + target + "?\x07";
            feed(bytes);
            break;
        }
        }
    }
    return 0;
}
