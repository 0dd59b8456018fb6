#pragma once

// The reader of a program's output: UTF-8 decoding, then the DEC/ECMA-48
// state machine (ground, escape, escape intermediate, CSI entry, parameter,
// intermediate and ignore, DCS entry, parameter, intermediate, passthrough
// and ignore, OSC string, and SOS, PM and APC strings). It hands whole
// actions to a TerminalParserActions: runs of printable characters,
// controls to execute, ESC and CSI sequences with their parameters, and OSC,
// DCS and APC strings. Its state is kept across feeds, so a sequence or a
// character split at any byte reads the same as a whole one.
//
// Everything it keeps is bounded: at most kMaximumParameters parameters (the
// rest of a longer list is dropped), each at most kMaximumValue, two
// intermediates (a sequence with more is ignored), and kMaximumString bytes
// of a string (the rest is dropped and the string marked cut).
//
// Bytes that are not UTF-8 are printed as U+FFFD, one for each bad byte or
// cut sequence. Characters U+0080–U+009F written in UTF-8 are dropped: no
// cell, no move, no action (C1 controls are only ever recognised in their
// 7-bit forms).

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// An ESC or CSI sequence, or a DCS string's header.
struct TerminalSequence {
    static constexpr int kMaximumParameters = 256;
    static constexpr int kMaximumValue = 65535;

    std::array<int, kMaximumParameters> values; ///< a missing parameter is 0; [count, …) undefined
    int count = 0;                  ///< parameters given (an empty list: 0)
    std::bitset<kMaximumParameters> subParameters; ///< bit i: parameter i came after a colon
    char marker = 0;                 ///< private marker: < = > ? or 0
    std::array<char, 2> intermediates{};
    int intermediateCount = 0;
    char final = 0;

    /// Parameter i, or `fallback` when it is missing or 0.
    int at(int index, int fallback) const
    {
        return index < count && values[static_cast<std::size_t>(index)] != 0 ? values[static_cast<std::size_t>(index)]
                                                                              : fallback;
    }
    bool isSubParameter(int index) const
    {
        return index > 0 && index < kMaximumParameters && subParameters[static_cast<std::size_t>(index)];
    }
    bool hasSubParameters() const { return subParameters.any(); }
    /// The only intermediate, or 0 (none, or more than one).
    char intermediate() const { return intermediateCount == 1 ? intermediates[0] : 0; }
};

/// What the parser hands over, in the order of the stream.
class TerminalParserActions {
public:
    virtual ~TerminalParserActions() = default;
    /// Printable characters (U+0020 up, never U+007F–U+009F), in order.
    virtual void print(const char32_t* characters, std::size_t count) = 0;
    /// A C0 control other than ESC, CAN and SUB.
    virtual void execute(unsigned char control) = 0;
    virtual void escape(const TerminalSequence& sequence) = 0;
    virtual void csi(const TerminalSequence& sequence) = 0;
    /// `body` without its terminator; `bel`: it ended with BEL (not ST);
    /// `cut`: longer than kMaximumString, only the start kept.
    virtual void osc(std::string_view body, bool bel, bool cut) = 0;
    virtual void dcs(const TerminalSequence& header, std::string_view body, bool cut) = 0;
    /// APC, PM and SOS strings (`kind` is '_', '^' or 'X').
    virtual void string(char kind, std::string_view body, bool cut)
    {
        (void)kind;
        (void)body;
        (void)cut;
    }
};

class TerminalParser {
public:
    static constexpr std::size_t kMaximumString = 16384;

    enum class State : std::uint8_t {
        Ground,
        Escape,
        EscapeIntermediate,
        CsiEntry,
        CsiParameter,
        CsiIntermediate,
        CsiIgnore,
        DcsEntry,
        DcsParameter,
        DcsIntermediate,
        DcsPassthrough,
        DcsIgnore,
        OscString,
        String, ///< SOS, PM or APC
    };

    void feed(std::string_view bytes, TerminalParserActions& actions);
    State state() const { return m_state; }

private:
    void byte(unsigned char value, TerminalParserActions& actions);
    void codePoint(char32_t value, TerminalParserActions& actions);
    void decodeInto(unsigned char value, TerminalParserActions& actions);
    void printOne(char32_t value, TerminalParserActions& actions);
    void flush(TerminalParserActions& actions);
    void clearSequence();
    void collect(unsigned char value);
    void parameter(unsigned char value);
    std::size_t csiParameters(const unsigned char* data, std::size_t at, std::size_t size);
    std::size_t groundText(const unsigned char* data, std::size_t at, std::size_t size, TerminalParserActions& actions);
    std::size_t shortCsi(const unsigned char* data, std::size_t at, std::size_t size, TerminalParserActions& actions);
    void appendString(unsigned char value);
    void appendCodePoint(char32_t value);
    void endString(TerminalParserActions& actions, bool bel);
    void escapeByte(unsigned char value, TerminalParserActions& actions);
    void csiByte(unsigned char value, TerminalParserActions& actions);
    void dcsByte(unsigned char value, TerminalParserActions& actions);
    /// `entry` is followed by its parameter state in State.
    void headerParameter(unsigned char value, State entry, State intermediate, State ignore);
    void escapeDispatch(unsigned char final, TerminalParserActions& actions);

    State m_state = State::Ground;
    TerminalSequence m_sequence;
    bool m_tooMany = false; ///< more intermediates than kept: the sequence is ignored
    char m_stringKind = 0;
    bool m_stringCut = false;
    std::string m_string;
    // A UTF-8 character being read: the bytes still to come, what is
    // decoded so far and the smallest value its length may encode.
    int m_utf8Left = 0;
    char32_t m_utf8Value = 0;
    char32_t m_utf8Minimum = 0;
    // Printable characters gathered for one print action.
    static constexpr std::size_t kRun = 1024;
    std::array<char32_t, kRun> m_run{};
    std::size_t m_runLength = 0;
};
