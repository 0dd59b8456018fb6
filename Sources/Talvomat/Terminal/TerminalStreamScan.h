#pragma once

// The emulation's own scan of the program's output, beside libvterm's parser
// (see TerminalEmulation.h for what it is for). It follows escape sequences across the
// chunks fed, and keeps the little of libvterm's state that decides whether
// a run of text may skip libvterm (character sets, shifts, insert mode,
// margins, an open UTF-8 sequence) and whether a frame's controls may skip
// it too. For each chunk it lists events, each with the offset just past the
// sequence that caused it, in order; the emulation's feed() hands the bytes
// between them to libvterm and acts on each event at its place.
// Private to the emulation's files.

#include "TalvoTerminal/TerminalCell.h"

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct TerminalStreamScan {
    /// Printable runs at least this long are written to the screen without
    /// passing through libvterm glyph by glyph.
    static constexpr std::size_t kMinimumTextRun = 4;

    enum class State { Ground, Escape, EscapeIntermediate, Csi, Osc, OscEscape, String, StringEscape };
    enum class Kind {
        EraseScrollback, SynchronizedOn, SynchronizedOff, SynchronizedQuery, Dim, NoDim, Conceal, NoConceal, Link, Text,
        SaveCursor, RestoreCursor, Reset, Inject, Answer, CursorReport, ScrollColumns, GraphicsBlank, Stretch, Protect,
        Report, Move, MarginText, EightBit, Align,
    };
    /// What the emulation works out itself for a Report event (`value`).
    enum Report { TextAreaCells, TextAreaPixels, CellPixels, ColorQuery, ColorReset, Status, Checksum };
    struct Event {
        std::size_t end = 0;
        Kind kind = Kind::Dim;
        std::string uri; ///< Link: the target; Inject, Reset, RestoreCursor: bytes for libvterm; Answer: the answer
        std::size_t start = 0; ///< Text: where the run begins
        int value = 0; ///< SaveCursor, RestoreCursor: the screen; ScrollColumns: columns leftward; Protect: on
        bool origin = false; ///< RestoreCursor, CursorReport: positions count from the margins
        int top = 0;    ///< the margins then, 0-based; bottom and right 0 for the screen's edge
        int bottom = 0;
        int left = 0;
        int right = 0;
        std::size_t tail = 0; ///< Stretch: where the part libvterm takes begins (the last character written)
        /// libvterm must not act on the sequence: it gets a CAN instead of
        /// its final byte (CAN ends any sequence in libvterm's parser).
        bool swallow = false;
        bool eightBit = false; ///< answers go with 8-bit controls
        bool autowrap = true;  ///< Move, MarginText: DECAWM
        bool reverseWrap = false; ///< Move: mode 45
        bool bel = false;      ///< Report of an OSC: it ended with BEL
    };
    // A stretch being gathered: text and the controls a full-screen program
    // draws with (see stretchItem()).
    struct Stretch {
        static constexpr std::size_t kNoText = static_cast<std::size_t>(-1);
        std::size_t start = 0;
        std::size_t tail = kNoText; ///< the last character of its text
        int controls = 0;
        bool dimAtStart = false;
        bool open = false;
    };
    // The character sets G0–G3 (the final byte of each designation; a
    // 96-character set flagged) and the one shifted into GL.
    struct Charsets {
        std::array<char, 4> final{'B', 'B', 'B', 'B'};
        std::array<bool, 4> wide{};
        int left = 0;
        bool ascii(int set) const { return final[static_cast<std::size_t>(set)] == 'B' && !wide[static_cast<std::size_t>(set)]; }
        // Designates all four and shifts GL, as libvterm reads it.
        std::string designation() const
        {
            std::string bytes;
            for (std::size_t set = 0; set < 4; ++set) {
                bytes += '\x1b';
                bytes += wide[set] ? "_-./"[set] : "()*+"[set];
                bytes += final[set];
            }
            bytes += left == 0 ? "\x0f" : left == 1 ? "\x0e" : left == 2 ? "\x1bn" : "\x1bo";
            return bytes;
        }
    };
    /// What DECSC keeps besides the cursor and the pen, once per screen.
    struct Saved {
        Charsets sets;
        bool origin = false;
        bool dim = false;
        bool conceal = false;
    };

    State state = State::Ground;
    std::string buffer;
    std::vector<std::string_view> parameters; ///< of the SGR being read, reused
    bool dim = false;
    bool conceal = false;
    std::vector<Event> events;

    // What decides whether printable ASCII in the ground state reaches the
    // screen as itself, one cell each, in libvterm too: the character set
    // in GL is US-ASCII, no single shift waits, no insert mode, no left and
    // right margins, no double-width lines, and no UTF-8 sequence is left
    // open (libvterm would put a replacement character first).
    Charsets sets;
    bool singleShift = false;
    bool insertMode = false;
    bool margins = false;
    bool doubleWidth = false; ///< once seen, for good: it is a property of lines
    int utf8Pending = 0;
    bool utf8Dirty = false;
    char intermediate = 0;
    // The cursor saved by DECSC, kept per screen as xterm does (libvterm
    // keeps one, without the character sets), and the margins and origin
    // mode, which cursor reports and restores count from.
    std::array<Saved, 2> saved;
    bool alternate = false;
    bool origin = false;
    int top = 0;
    int bottom = 0;
    int leftMargin = 0;
    int rightMargin = 0;
    // Modes and settings the scan keeps for the answers it gives (DECRQM,
    // XTSAVE) and for what it does past libvterm (TerminalStreamScanOwn.cpp).
    std::map<int, bool> decModes; ///< set or reset by the program; the rest are at their defaults
    std::map<int, bool> savedModes; ///< by XTSAVE
    bool lineFeedMode = false;
    bool eightBit = false;
    bool oscBel = false;
    bool dcs = false;

    bool plainText() const
    {
        return sets.ascii(sets.left) && !singleShift && !insertMode && !margins && !doubleWidth && utf8Pending == 0
            && !utf8Dirty && !conceal;
    }

    void setLeft(int set) { sets.left = set; }

    Event marginsEvent(std::size_t end, Kind kind) const;
    void saveCursor(std::size_t end, bool screen);
    void restoreCursor(std::size_t end, bool screen);
    void reset(std::size_t end, bool full);
    void inject(std::size_t end, std::string bytes) { events.push_back({end, Kind::Inject, std::move(bytes)}); }

    void scan(std::string_view bytes);
    std::size_t stretchItem(const unsigned char* data, std::size_t at, std::size_t size, Stretch& stretch);
    bool closeStretch(Stretch& stretch, std::size_t end);
    void graphicsBlanks(const unsigned char* data, std::size_t from, std::size_t end);
    void utf8Byte(unsigned char byte);
    void escapeSequence(unsigned char final);
    void step(unsigned char byte, std::size_t end);
    void csi(char final, std::size_t end);
    // TerminalStreamScanOwn.cpp: what the scan answers or hands to the emulation
    // in place of libvterm.
    bool ownCsi(char final, std::size_t end);
    bool ownEscape(char intermediateByte, unsigned char final, std::size_t end);
    bool ownControl(unsigned char byte, std::size_t end);
    void ownDcs(std::size_t end);
    bool ownOsc(std::size_t end);
    std::size_t marginText(const unsigned char* data, std::size_t at, std::size_t size);
    void setDecMode(int mode, bool set, std::size_t end);
    bool decMode(int mode) const;
    int decModeReport(int mode) const;
    int ansiModeReport(int mode) const;
    void answer(std::size_t end, std::string text);
    Event ownEvent(std::size_t end, Kind kind, int value) const;
    bool marginsSet() const { return margins && (leftMargin > 0 || rightMargin > 0); }
    bool regionSet() const { return top > 0 || bottom > 0; }
    bool numeric() const;
    int number(int index) const;
    bool mayTurnOn() const;
    void sgr(std::size_t end);
    void osc(std::size_t end);
};
