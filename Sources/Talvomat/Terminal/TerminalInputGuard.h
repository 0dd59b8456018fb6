#pragma once

// The last step before libvterm: everything the core hands vterm_input_write
// goes through here, so libvterm 0.1.4 only ever reads what it reads right.
//
// - Its CSI parser keeps 16 parameters and writes past them when a sequence
//   has more (16 or more separators, `;` or `:`): that corrupts memory and
//   ends the whole program. A longer SGR is split into several, never inside
//   a colour, so every attribute takes effect; any other sequence keeps its
//   first 16 parameters. A number too long for its 31 bits is capped.
// - It reads `38:2::r:g:b` (and `38:2:cs:r:g:b`, `38:2:r:g:b`) with the
//   colour space as red; those reach it as `38;2;r;g;b`. It knows no
//   underline colour (58, 59) and reads its numbers as attributes: those are
//   taken out and reported through `underline` in their place in the stream.
// - It executes control characters inside OSC and DCS strings, and prints
//   APC, PM and SOS strings as text: the controls are dropped, the strings it
//   does not know are dropped whole.
// - It sets or resets only the first of several modes in one sequence
//   (`CSI ? 1049 ; 1000 ; 1006 h`): each goes to it in a sequence of its own.
// - It repeats a character (REP) only up to the end of the row, where xterm
//   wraps and goes on, and for good after a character of no width (a lone
//   combining mark): REP goes to the caller instead, its count capped at
//   xterm's 65535, and only right after a character, as xterm repeats one
//   only then (not after a control or another sequence).
// - A sequence malformed in the middle (a parameter after an intermediate, a
//   private marker after a parameter) is ignored up to its final byte, as
//   xterm does; libvterm would print the rest as text.
//
// Sequences that need none of this pass in the caller's buffer, uncopied.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class TerminalInputGuard {
public:
    /// libvterm 0.1.4 holds this many parameters of a CSI sequence.
    static constexpr int kMaximumParameters = 16;
    /// Parameters kept of one SGR; xterm keeps 30.
    static constexpr int kMaximumSgrParameters = 256;

    using Write = void (*)(void* user, const char* bytes, std::size_t length);
    /// The underline colour an SGR leaves: 0 for the default, else a packed
    /// colour (TerminalCellCodes::indexed or rgb).
    using Underline = void (*)(void* user, std::uint32_t color);
    /// REP: the last character written, `count` times more.
    using Repeat = void (*)(void* user, std::uint32_t count);
    /// xterm takes no larger count for REP.
    static constexpr std::uint32_t kMaximumRepeats = 65535;

    TerminalInputGuard(Write write, Underline underline, Repeat repeat, void* user)
        : m_write(write), m_underline(underline), m_repeat(repeat), m_user(user) {}

    void write(const char* bytes, std::size_t length);
    /// The pen's underline colour was set past the guard (a reset, a
    /// restored cursor).
    void setUnderline(std::uint32_t color) { m_underlineColor = color; }

private:
    enum class State : std::uint8_t { Ground, Escape, Csi, String, StringEscape, Ignore, IgnoreEscape };
    struct Parameter {
        std::uint32_t value = 0;
        bool missing = true;
        bool colon = false; ///< a sub-parameter follows
    };

    void out(const char* bytes, std::size_t length)
    {
        if (length > 0)
            m_write(m_user, bytes, length);
    }
    void startCsi();
    void finishCsi(const char* bytes, std::size_t at, std::size_t& passFrom, std::size_t sequenceStart, char final);
    bool sgr(bool mustRewrite);
    void appendParameters(std::string& bytes, int from, int to) const;

    Write m_write;
    Underline m_underline;
    Repeat m_repeat;
    void* m_user;
    State m_state = State::Ground;
    bool m_dcs = false;       ///< the string is a DCS (BEL does not end it)
    std::string m_held;       ///< an escape begun in an earlier write, not yet handed on
    int m_intermediates = 0;  ///< of the escape being read
    // The CSI being read.
    bool m_canonical = false; ///< its start is not in this write: it is written anew
    bool m_invalid = false;
    bool m_capped = false;    ///< a number or the parameters were cut
    bool m_subParameters = false; ///< a ':' among the parameters
    bool m_digits = false;
    std::string m_leader;
    std::string m_csiIntermediates;
    int m_count = 0;          ///< parameters kept
    std::array<Parameter, kMaximumSgrParameters> m_parameters{};
    std::uint32_t m_underlineColor = 0;
    bool m_textBefore = false; ///< the last byte handed on was text, in the ground state
    bool m_repeatable = false; ///< the escape being read came right after text
    std::string m_scratch;
};
