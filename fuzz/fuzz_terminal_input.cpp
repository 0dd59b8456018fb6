// The terminal model fed random and structured output through the path the
// panes use (TerminalCore::feed, in pieces of varying size, with resizes,
// keys and mouse reports between them). Debian's libvterm is not built with
// the sanitizers and survives some of what would corrupt its memory, so a
// crash alone proves little: every write that reaches vterm_input_write is
// checked here against a model of libvterm 0.1.4's parser. No CSI sequence
// may carry more than 16 parameters (15 separators) or a number of more than
// nine significant digits, no control character may reach it inside an OSC or DCS string,
// and no APC, PM or SOS may open (libvterm would print them).

#include "TalvoTerminal/TerminalCore.h"

#include <vterm.h>

#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// libvterm's parser as far as it matters here, across writes.
struct ParserModel {
    enum class State { Normal, Escape, Csi, String, StringEscape } state = State::Normal;
    int separators = 0;
    int digits = 0;
    bool intermediate = false; ///< of the escape being read

    void fail(const char* what) const
    {
        (void)what;
        std::abort();
    }
    void escape(unsigned char c)
    {
        if (c == '[') {
            state = State::Csi;
            separators = 0;
            digits = 0;
        } else if (c == ']' || c == 'P') {
            state = State::String;
        } else if ((c == '_' || c == '^' || c == 'X') && !intermediate) {
            fail("APC, PM or SOS handed to libvterm");
        } else if (c >= 0x20 && c <= 0x2f) {
            intermediate = true;
        } else if (c >= 0x30 && c <= 0x7e) {
            state = State::Normal;
        }
    }
    void take(unsigned char c)
    {
        if (c == 0x18 || c == 0x1a) {
            state = State::Normal;
            return;
        }
        if (c == 0x1b) {
            state = state == State::String ? State::StringEscape : State::Escape;
            intermediate = false;
            return;
        }
        if (c == 0x00 || c == 0x7f)
            return;
        switch (state) {
        case State::Normal:
            return;
        case State::Escape:
            escape(c);
            return;
        case State::Csi:
            if (c < 0x20)
                return; // executed, the sequence goes on
            if (c >= '0' && c <= '9') {
                // Leading zeros keep the value at 0: only the digits after them count.
                if ((digits > 0 || c != '0') && ++digits > 9)
                    fail("a number libvterm cannot hold");
            } else if (c == ';' || c == ':') {
                digits = 0;
                if (++separators > kMaximumSeparators)
                    fail("more than 16 parameters handed to libvterm");
            } else if (!(c >= 0x3c && c <= 0x3f) && !(c >= 0x20 && c <= 0x2f)) {
                state = State::Normal; // a final byte, or an invalid one
            }
            return;
        case State::String:
            if (c == 0x07)
                state = State::Normal;
            else if (c < 0x20)
                fail("a control character inside a string handed to libvterm");
            return;
        case State::StringEscape:
            if (c == '\\') {
                state = State::Normal;
            } else if (c < 0x20) {
                fail("a control character inside a string handed to libvterm");
            } else {
                state = State::Escape;
                escape(c);
            }
            return;
        }
    }
    static constexpr int kMaximumSeparators = 15;
};

ParserModel model;

using Write = std::size_t (*)(VTerm*, const char*, std::size_t);

} // namespace

// Every write of the model to libvterm passes here first.
extern "C" std::size_t vterm_input_write(VTerm* vt, const char* bytes, std::size_t length)
{
    static const auto real = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "vterm_input_write"));
    static const bool trace = std::getenv("TALVO_FUZZ_TRACE") != nullptr; // to read a crash's writes
    if (trace) {
        for (std::size_t i = 0; i < length; ++i)
            std::fprintf(stderr, static_cast<unsigned char>(bytes[i]) < 0x20 ? "^%02x" : "%c", static_cast<unsigned char>(bytes[i]));
        std::fputc('\n', stderr);
    }
    for (std::size_t i = 0; i < length; ++i)
        model.take(static_cast<unsigned char>(bytes[i]));
    return real(vt, bytes, length);
}

namespace {

// Pieces of sequences the structured part builds from.
const char* const kPieces[] = {
    "\x1b[", "\x1b[?", "\x1b[>", ";", ":", "::", "38;2;", "38:2::", "38:2:0:", "48;5;", "58;2;", "58:5:", "59", "0", "1",
    "1049", "1000", "1006", "2026", "m", "H", "h", "l", "r", "J", "K", "\x1b]2;", "\x1b]8;;", "\x1bP", "\x1b_", "\x1b^",
    "\x1bX", "\x1b\\", "\x07", "\x18", "\n", "\r", "\t", "\x1b", "\x1b(0", "\xe4\xb8\x80", "e\xcc\x81", "999999999999",
    " ", "$", "q", "p", "\"", "!", "abc"};
constexpr std::size_t kPieceCount = sizeof kPieces / sizeof *kPieces;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    model = {};
    TerminalCore core(6, 20, 50);
    core.setSink([](const char*, std::size_t) {});
    std::size_t at = 0;
    auto next = [&]() -> unsigned { return at < size ? data[at++] : 0u; };
    while (at < size) {
        const unsigned op = next();
        switch (op % 8) {
        case 0:
        case 1:
        case 2: { // raw bytes, in one piece
            const std::size_t length = std::min<std::size_t>(next() % 64 + 1, size - std::min(at, size));
            core.feed(std::string_view(reinterpret_cast<const char*>(data) + at, length));
            at += length;
            break;
        }
        case 3: { // pieces of sequences, fed in chunks
            std::string bytes;
            const unsigned count = next() % 32 + 1;
            for (unsigned i = 0; i < count; ++i)
                bytes += kPieces[next() % kPieceCount];
            const std::size_t chunk = next() % 7 + 1;
            for (std::size_t from = 0; from < bytes.size(); from += chunk)
                core.feed(std::string_view(bytes).substr(from, chunk));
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
            bytes += "mHhrJ"[next() % 5];
            const std::size_t chunk = op & 0x40 ? bytes.size() : next() % 13 + 1;
            for (std::size_t from = 0; from < bytes.size(); from += chunk)
                core.feed(std::string_view(bytes).substr(from, chunk));
            break;
        }
        case 5:
            core.resize(static_cast<int>(next() % 12 + 1), static_cast<int>(next() % 40 + 1));
            break;
        case 6:
            core.mouseButton(static_cast<int>(next() % 8), next() & 1, next() % 8);
            core.mouseMove(static_cast<int>(next() % 8), static_cast<int>(next() % 24), next() % 8);
            break;
        case 7:
            core.key(static_cast<TerminalInput::Key>(next() % (static_cast<unsigned>(TerminalInput::Key::KeypadEqual) + 1)),
                     next() % 8);
            break;
        }
    }
    return 0;
}
