#pragma once

// The terminal's emulation: what the program's output means. libvterm's
// parser and state machine (escape sequences, cursor, pen, modes) drive the
// screen storage (TerminalScreen) through its state callbacks; the cells go
// into the storage through its writes, with the pen kept here.
//
// Plain text, and the stretches of text, cursor moves, line erasing and
// colours a full-screen program draws its frames with, skip libvterm's
// parser: the emulation writes them and tells libvterm where its cursor is.
//
// A few things libvterm 0.1.4 swallows or does otherwise than xterm are
// taken from our own scan of the byte stream (TerminalStreamScan), carried
// across chunks: ESC[3J (erase the scroll-back), synchronized output (mode
// 2026: set, reset and DECRQM, whose "not supported" reply from libvterm is
// dropped), OSC 8 hyperlinks, SGR 2 (dim) and 8 (concealed, kept as blanks),
// the cursor saved by DECSC (one per screen, with the character sets), modes
// 47 and 3 (DECCOLM: clear and home, the width stays), SL and SR, 0x5F of DEC
// Special Graphics (a blank), DA1 (a VT220 with colour) and cursor reports in
// origin mode. What libvterm must do differently is fed to it as sequences of
// its own after the original one, or its answer replaced. Every byte for
// libvterm passes TerminalInputGuard. A UTF-8 character cut by the end of a
// feed waits for its rest (libvterm would show the halves as two replacement
// characters).
//
// What the program did that the owner may act on comes as a TerminalEvent.
// No widgets, no threads of its own: the owner serialises every call.
//
// TerminalEmulation.cpp holds construction, feed() and what goes back to
// the program; TerminalEmulationCallbacks.cpp libvterm's callbacks;
// TerminalFastPath.cpp text and frames drawn past libvterm;
// TerminalCursorMoves.cpp the cursor moves done in libvterm's place;
// TerminalReplies.cpp the answers to queries.

#include "TalvoTerminal/TerminalCell.h"
#include "TalvoTerminal/TerminalInputEncoding.h"
#include "TalvoTerminal/TerminalStreamScan.h"
#include "TalvoTerminal/TerminalWindow.h"

#include <QString>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

typedef struct VTerm VTerm;
typedef struct VTermState VTermState;
class TerminalInputGuard;
class TerminalScreen;

enum class CursorShape { Block, Underline, Bar };

/// What the program did that the model's owner may act on, told from inside
/// feed(); the new state itself is read from the model (title(), the
/// colour overrides).
namespace TerminalEvents {
struct Bell {
    bool operator==(const Bell&) const = default;
};
struct ScrollbackCleared {
    bool operator==(const ScrollbackCleared&) const = default;
};
struct TitleChanged {
    bool operator==(const TitleChanged&) const = default;
};
/// The program set or reset colours (OSC 4, 10, 11, 104, 110, 111).
struct ColorsChanged {
    bool operator==(const ColorsChanged&) const = default;
};
} // namespace TerminalEvents
using TerminalEvent = std::variant<TerminalEvents::Bell, TerminalEvents::ScrollbackCleared,
                                   TerminalEvents::TitleChanged, TerminalEvents::ColorsChanged>;

class TerminalEmulation {
public:
    using Sink = std::function<void(const char* bytes, std::size_t length)>;
    /// Where the events go; called from inside feed(), so it must not call
    /// back into the model.
    using EventSink = std::function<void(const TerminalEvent& event)>;
    /// The clock the frame waits are measured by (tests set their own).
    using Clock = std::chrono::steady_clock::time_point (*)();

    /// Writes into `screen`, which outlives it, at the screen's size.
    explicit TerminalEmulation(TerminalScreen& screen);
    ~TerminalEmulation();
    TerminalEmulation(const TerminalEmulation&) = delete;
    TerminalEmulation& operator=(const TerminalEmulation&) = delete;

    /// Where everything meant for the program goes: typed keys, mouse reports
    /// and libvterm's answers to queries (DA1, DSR). Called from inside
    /// feed() for answers, so the sink must only queue.
    void setSink(Sink sink) { m_sink = std::move(sink); }
    void send(std::string_view bytes);
    void setEventSink(EventSink sink) { m_events = std::move(sink); }

    /// Feeds program output.
    void feed(std::string_view bytes);
    /// Long runs of plain ASCII go straight to the screen instead of through
    /// libvterm glyph by glyph (on by default; off only to compare the two).
    void setDirectText(bool on) { m_directText = on; }
    /// At least 1×1; the screen is resized (reflowed) through libvterm.
    void resize(int rows, int columns);

    /// Synchronized output (mode 2026) is on: the program is drawing a frame
    /// and painting should wait, at most kSynchronizedLimit after it began.
    bool synchronizedOutput() const { return m_synchronized; }
    std::chrono::steady_clock::time_point synchronizedSince() const { return m_synchronizedSince; }
    static constexpr std::chrono::milliseconds kSynchronizedLimit{150};
    /// A program drawing frames back to back is in a frame at almost every
    /// moment: what it drew is shown at least this often all the same.
    static constexpr std::chrono::milliseconds kSynchronizedInterval{100};
    /// How much longer painting should wait for the frame being drawn; zero
    /// when what there is should be shown now.
    std::chrono::milliseconds frameHold() const;
    void setClock(Clock clock) { m_clock = clock; }

    // Modes.
    MouseMode mouseMode() const { return m_mouseMode; }
    bool bracketedPaste();    ///< probed: libvterm keeps the mode private
    bool applicationCursor(); ///< probed the same way
    TerminalPoint cursor() const; ///< absolute line
    bool cursorVisible() const { return m_cursorVisible; }
    bool cursorBlink() const { return m_cursorBlink; }
    CursorShape cursorShape() const { return m_cursorShape; }
    bool reverseScreen() const { return m_reverseScreen; }
    const QString& title() const { return m_title; }

    /// Default colours and the 16 base colours as 0xRRGGBB; libvterm needs
    /// them for reverse video and for its own colour conversions, and the
    /// program may ask for them (OSC 4, 10, 11).
    void setColors(std::uint32_t foreground, std::uint32_t background, const std::array<std::uint32_t, 16>& ansi);
    /// A cell's size in pixels, for the size reports (CSI 14 t, CSI 16 t).
    void setCellSize(int width, int height)
    {
        m_cellWidth = std::max(width, 1);
        m_cellHeight = std::max(height, 1);
    }
    /// Colours the program set (OSC 4, 10, 11) in place of the theme's:
    /// palette index → 0xRRGGBB, and the default foreground and background.
    const std::map<int, std::uint32_t>& paletteOverrides() const { return m_paletteOverrides; }
    std::optional<std::uint32_t> foregroundOverride() const { return m_foregroundOverride; }
    std::optional<std::uint32_t> backgroundOverride() const { return m_backgroundOverride; }

    // Keyboard and mouse, in the program's modes (TerminalInputEncoding.h).
    void key(TerminalInput::Key key, TerminalInput::Modifiers modifiers);
    /// A cell counted from 0, kept inside the screen.
    void mouseMove(int row, int column, TerminalInput::Modifiers modifiers);
    /// Buttons as TerminalInput::Mouse counts them.
    void mouseButton(int button, bool pressed, TerminalInput::Modifiers modifiers);
    void focusIn();
    void focusOut();

private:
    friend struct TerminalEmulationCallbacks;
    using ScanEvent = TerminalStreamScan::Event;
    struct SavedCursor {
        int row = 0;
        int column = 0;
        TerminalCell pen;
    };

    /// Registers TerminalEmulationCallbacks with libvterm.
    void attachCallbacks();
    void notify(const TerminalEvent& event) const
    {
        if (m_events)
            m_events(event);
    }
    void feedCarried(std::string_view bytes);
    void feedCut(std::string_view bytes);
    void feedWhole(std::string_view bytes);
    void feedPart(const char* bytes, std::size_t length);
    void dropMarginsBeyondScreen();
    std::size_t marksOnPendingWrap(std::string_view bytes);
    std::string capture(const std::function<void()>& action);
    void setAttribute(std::uint16_t attribute, bool on);
    void setLink(const std::string& uri);
    void setUnderlineColor(std::uint32_t color);
    void repeatCharacter(std::uint32_t count);
    void restoreCursor(const SavedCursor& saved, bool origin, int top, int left, const std::string& charsets);
    void clearScrollback();

    // TerminalFastPath.cpp
    std::size_t writeText(const char* text, std::size_t length);
    void drawStretch(const char* data, std::size_t start, std::size_t tail, std::size_t end, bool dimAtEnd, int top,
                     int bottom);
    void passThrough(const char* data, std::size_t from, std::size_t to, int top, int bottom);

    // TerminalCursorMoves.cpp: cursor moves within the scroll region and
    // the margins, text within the left and right margins, DECALN and
    // DECSTR, done in libvterm's place.
    void move(const ScanEvent& event);
    void marginText(const char* data, std::size_t start, std::size_t end, const ScanEvent& event);
    void align();
    void softReset();
    /// Puts libvterm's cursor on a screen cell, counting as CUP does in
    /// origin mode when it is on.
    void setCursor(int row, int column, const ScanEvent& event);

    // TerminalReplies.cpp: answers to the program.
    void reportCursor(bool extended, int top, int left, bool eightBit);
    void report(const ScanEvent& event);
    /// An answer to the program, written with 7-bit controls; sent with
    /// 8-bit ones when the program asked for those.
    void reply(std::string_view answer, bool eightBit);
    static std::string toEightBit(std::string_view answer);
    /// The theme's colours changed: libvterm gets them with the program's on top.
    void applyTheme() { applyColors(false); }
    /// Palette index, or -1 for the default foreground, -2 the background.
    std::uint32_t colorOf(int index) const;
    void colors(const ScanEvent& event);
    void resetColors(const std::string& body);
    void applyColors(bool byProgram = true);
    static std::string sgrText(const TerminalCell& pen);
    void status(const ScanEvent& event);
    void checksum(const ScanEvent& event);

    TerminalScreen& m_screen;
    VTerm* m_vterm = nullptr;
    VTermState* m_state = nullptr;
    std::unique_ptr<TerminalInputGuard> m_input; ///< every byte for libvterm passes it
    TerminalStreamScan m_scan;
    TerminalCell m_pen;
    char32_t m_repeatCharacter = 0; ///< what REP repeats: the last character written, 0 for none
    int m_repeatWidth = 1;
    int m_cursorRow = 0;
    int m_cursorColumn = 0;
    bool m_synchronized = false;
    bool m_eightBit = false; ///< answers with 8-bit controls (S8C1T)
    bool m_feeding = false;  ///< inside feed(): what libvterm writes is an answer
    bool m_directText = true;
    int m_cellWidth = 8;
    int m_cellHeight = 16;
    std::uint32_t m_themeForeground = 0xd4d4d4;
    std::uint32_t m_themeBackground = 0x1e1e1e;
    std::array<std::uint32_t, 16> m_themeAnsi{};
    std::map<int, std::uint32_t> m_paletteOverrides;
    std::optional<std::uint32_t> m_foregroundOverride;
    std::optional<std::uint32_t> m_backgroundOverride;
    // A wrap waiting at the right margin (left and right margins set): the
    // next character goes to the left margin of the next line.
    bool m_marginWrap = false;
    int m_marginWrapRow = 0;
    int m_marginWrapColumn = 0;
    std::chrono::steady_clock::time_point m_synchronizedSince;
    std::chrono::steady_clock::time_point m_damagedSince; ///< since when damage waits to be taken
    Clock m_clock = &std::chrono::steady_clock::now;
    std::array<SavedCursor, 2> m_savedCursors; ///< by DECSC, for the normal and the alternate screen
    std::string* m_captured = nullptr;
    std::string m_carry; ///< the start of a UTF-8 character the last feed cut
    Sink m_sink;
    EventSink m_events;
    MouseMode m_mouseMode = MouseMode::None;
    bool m_cursorVisible = true;
    bool m_cursorBlink = false;
    CursorShape m_cursorShape = CursorShape::Block;
    bool m_reverseScreen = false;
    QString m_title;
};
