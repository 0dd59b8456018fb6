#pragma once

// The terminal's emulation: what the program's output means. Our parser
// (TerminalParser) reads the bytes and hands over whole actions; the
// emulation keeps the cursor, the pen, the character sets, the margins, the
// tab stops and the modes, and acts on each action directly on the screen
// storage (TerminalScreen). Keys, mouse reports and focus reports are encoded
// in the program's modes (TerminalInputEncoding.h).
//
// The cursor, the scroll region and the margins are inside the screen by
// construction: every move clamps, every margin is checked when it is set
// and again at a resize, so no action can reach outside the grid.
//
// What the program did that the owner may act on comes as a TerminalEvent.
// No widgets, no threads of its own: the owner serialises every call.
//
// TerminalEmulation.cpp holds construction, feed(), the controls, the ESC
// sequences and what goes back to the program; TerminalEmulationCsi.cpp the
// CSI sequences and the modes; TerminalEmulationColors.cpp the colours the
// program sets (OSC 4, 5, 10–19); TerminalFastPath.cpp printing, with its short
// way for plain text; TerminalCursorMoves.cpp the cursor moves, line feeds,
// tabs and scrolls within the margins; TerminalRectangles.cpp the VT420's
// rectangular operations; TerminalReplies.cpp the answers to queries and the
// strings (OSC, DCS).

#include "TalvoTerminalModel/Scrollback.h"
#include "TalvoTerminalModel/TerminalCell.h"
#include "TalvoTerminalModel/TerminalInputEncoding.h"
#include "TalvoTerminalModel/TerminalParser.h"
#include "TalvoTerminalModel/TerminalWindow.h"

#include <QString>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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
/// The program set or reset colours (OSC 4, 10, 11, 12, 104, 110, 111, 112).
struct ColorsChanged {
    bool operator==(const ColorsChanged&) const = default;
};
/// The program changed the width of the grid (DECCOLM, or a full reset that
/// left 132 columns): the screen has fixedColumns() columns now. The size
/// comes with it, for the program's terminal to take at once.
struct ColumnsChanged {
    int rows = 0;
    int columns = 0;
    bool operator==(const ColumnsChanged&) const = default;
};
} // namespace TerminalEvents
using TerminalEvent = std::variant<TerminalEvents::Bell, TerminalEvents::ScrollbackCleared,
                                   TerminalEvents::TitleChanged, TerminalEvents::ColorsChanged,
                                   TerminalEvents::ColumnsChanged>;

class TerminalEmulation : private TerminalParserActions {
public:
    using Sink = std::function<void(const char* bytes, std::size_t length)>;
    /// Where the events go; called from inside feed(), so it must not call
    /// back into the model.
    using EventSink = std::function<void(const TerminalEvent& event)>;
    /// The clock the frame waits are measured by (tests set their own).
    using Clock = std::chrono::steady_clock::time_point (*)();

    /// The scroll region and the margins (bottom and right exclusive) and
    /// the tab stops: for checkers of the invariants.
    struct Geometry {
        int top = 0;
        int bottom = 0;
        int left = 0;
        int right = 0;
        std::vector<int> tabStops;
    };

    /// Writes into `screen`, which outlives it, at the screen's size.
    explicit TerminalEmulation(TerminalScreen& screen);
    ~TerminalEmulation() override;
    TerminalEmulation(const TerminalEmulation&) = delete;
    TerminalEmulation& operator=(const TerminalEmulation&) = delete;

    /// Where everything meant for the program goes: typed keys, mouse reports
    /// and the answers to queries (DA1, DSR). Called from inside feed() for
    /// answers, so the sink must only queue.
    void setSink(Sink sink) { m_sink = std::move(sink); }
    void send(std::string_view bytes);
    void setEventSink(EventSink sink) { m_events = std::move(sink); }

    /// Feeds program output.
    void feed(std::string_view bytes);
    /// Runs of plain text go to the screen a row at a time instead of a
    /// character at a time (on by default; off only to compare the two).
    void setDirectText(bool on) { m_directText = on; }
    /// At least 1×1; the normal screen and the scroll-back are reflowed.
    /// While the program holds the width (fixedColumns()) only the rows
    /// change.
    void resize(int rows, int columns);
    /// The width the program chose (DECCOLM, allowed by mode 40): 132 while
    /// the mode is set; 80 once it was reset, until the owner lets the grid
    /// follow its own width again (releaseColumns()); nothing while the
    /// grid follows the owner.
    std::optional<int> fixedColumns() const { return m_fixedColumns; }
    /// The user changed the width the terminal is shown in: 80 columns held
    /// since a reset of DECCOLM give way to it (132 columns stay while the
    /// mode is set).
    void releaseColumns()
    {
        if (!m_wideColumns)
            m_fixedColumns.reset();
    }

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
    MouseMode mouseMode() const { return m_input.mouse; }
    bool bracketedPaste() const { return m_input.bracketedPaste; }
    bool applicationCursor() const { return m_input.applicationCursor; }
    const TerminalInput::Modes& inputModes() const { return m_input; }
    TerminalPoint cursor() const; ///< absolute line
    bool cursorVisible() const { return m_cursorVisible; }
    bool cursorBlink() const { return m_cursorBlink; }
    CursorShape cursorShape() const { return m_cursorShape; }
    bool reverseScreen() const { return m_reverseScreen; }
    const QString& title() const { return m_title; }
    Geometry geometry() const;

    /// Default colours and the 16 base colours as 0xRRGGBB, which the
    /// program may ask for (OSC 4, 10, 11).
    void setColors(std::uint32_t foreground, std::uint32_t background, const std::array<std::uint32_t, 16>& ansi);
    /// A cell's size in pixels, for the size reports (CSI 14 t, CSI 16 t).
    void setCellSize(int width, int height)
    {
        m_cellWidth = std::max(width, 1);
        m_cellHeight = std::max(height, 1);
    }
    /// Where the terminal is shown, in pixels, for the window reports (CSI
    /// 13 t, 14 t, 15 t, 19 t); sizes of 0 are not known.
    struct Placement {
        int textX = 0; ///< the text area's place on the screen
        int textY = 0;
        int textWidth = 0;
        int textHeight = 0;
        int windowX = 0; ///< the window's place on the screen
        int windowY = 0;
        int windowWidth = 0;
        int windowHeight = 0;
        int screenWidth = 0;
        int screenHeight = 0;
    };
    void setPlacement(const Placement& placement) { m_placement = placement; }
    /// Colours the program set (OSC 4, 10, 11, 12) in place of the theme's:
    /// palette index → 0xRRGGBB, the default foreground and background, and
    /// the cursor's.
    const std::map<int, std::uint32_t>& paletteOverrides() const { return m_paletteOverrides; }
    std::optional<std::uint32_t> foregroundOverride() const { return m_foregroundOverride; }
    std::optional<std::uint32_t> backgroundOverride() const { return m_backgroundOverride; }
    std::optional<std::uint32_t> cursorColorOverride() const { return m_cursorOverride; }
    /// The theme's cursor colour, which the program may ask for (OSC 12).
    void setCursorColor(std::uint32_t color) { m_themeCursor = color; }

    // Keyboard and mouse, in the program's modes.
    void key(TerminalInput::Key key, TerminalInput::Modifiers modifiers);
    /// A cell counted from 0, clamped to the screen.
    void mouseMove(int row, int column, TerminalInput::Modifiers modifiers);
    /// Buttons 1–3, and 4–7 for the wheel.
    void mouseButton(int button, bool pressed, TerminalInput::Modifiers modifiers);
    void focusIn();
    void focusOut();

private:
    /// The character sets G0–G3 (the final byte of each designation; a
    /// 96-character set flagged) and the one shifted into GL.
    struct Charsets {
        std::array<char, 4> final{'B', 'B', 'B', 'B'};
        std::array<bool, 4> wide{};
        int left = 0;
        int single = -1; ///< G2 or G3 for the next character (SS2, SS3)
    };
    /// What DECSC keeps, once per screen.
    struct SavedCursor {
        int row = 0;
        int column = 0;
        TerminalCell pen;
        Charsets charsets;
        bool origin = false;
        bool wrapNext = false;
    };

    // TerminalParserActions.
    void print(const char32_t* characters, std::size_t count) override;
    void execute(unsigned char control) override;
    void escape(const TerminalSequence& sequence) override;
    void csi(const TerminalSequence& sequence) override;
    void osc(std::string_view body, bool bel, bool cut) override;
    void dcs(const TerminalSequence& header, std::string_view body, bool cut) override;

    /// The terminal this is, in one place: a VT520-class terminal (level 5)
    /// that programs may step down to an earlier level with DECSCL.
    static constexpr int kMaximumLevel = 5;
    /// DA1: the level and the features there are (selective erase,
    /// horizontal scrolling, colour, rectangular editing).
    static constexpr std::string_view kPrimaryAttributes = "\x1b[?65;6;21;22;28c";
    /// DA2: a VT520, at the xterm patch level whose answers the emulation
    /// follows (programs tune themselves to xterm's by this number).
    static constexpr std::string_view kSecondaryAttributes = "\x1b[>64;379;0c";
    /// The level in effect at least `level` (DECSCL selects a lower one).
    bool atLevel(int level) const { return m_level >= level; }
    void notify(const TerminalEvent& event) const
    {
        if (m_events)
            m_events(event);
    }
    /// Anything but a character: REP and combining marks have nothing to follow.
    void endText()
    {
        m_repeatCharacter = 0;
        m_lastGlyphColumn = -1;
    }
    void setAttribute(std::uint16_t attribute, bool on);
    /// DECSCA, and SPA and EPA: the characters written next are protected.
    void setDecProtection(bool on);
    void setIsoProtection(bool on);
    void setLink(std::string_view uri);
    void clearScrollback();
    void designate(char intermediate, char final);
    void fullReset();
    void softReset();
    void saveCursor();
    void restoreCursor();
    void switchScreen(int mode, bool alternate);
    void resetMargins();
    /// DECCOLM: 132 or 80 columns, the screen cleared (unless DECNCSM), the
    /// margins reset and the cursor home.
    void setColumnMode(bool wide);
    /// The grid `columns` wide, the text left where it is.
    void setWidth(int columns);
    void defaultTabStops(int from);

    // TerminalEmulationCsi.cpp
    void csiCursor(const TerminalSequence& sequence);
    void csiEdit(const TerminalSequence& sequence);
    bool csiPrivate(const TerminalSequence& sequence);
    bool csiIntermediate(const TerminalSequence& sequence);
    void setModes(const TerminalSequence& sequence, bool set);
    void setDecMode(int mode, bool set);
    void setAnsiMode(int mode, bool set);
    bool decMode(int mode) const;
    /// DEC modes only kept to be reported: smooth scroll, print form feed
    /// and extent, the Hebrew keyboard mapping, national characters,
    /// backarrow sends BS.
    static bool recordedOnly(int mode)
    {
        return mode == 4 || mode == 18 || mode == 19 || mode == 35 || mode == 42 || mode == 67;
    }
    int decModeReport(int mode) const;
    int ansiModeReport(int mode) const;
    void requestMode(const TerminalSequence& sequence);
    void saveModes(const TerminalSequence& sequence, bool restore);
    void sgr(const TerminalSequence& sequence);
    void setRegion(const TerminalSequence& sequence);
    void setLeftRight(const TerminalSequence& sequence);
    void setConformance(const TerminalSequence& sequence);
    void eraseInDisplay(int mode, bool selective);
    void eraseInLine(int mode, bool selective);
    void tabClear(int mode);
    void setCursorStyle(int style);

    // TerminalRectangles.cpp
    /// A rectangle on the screen, bottom and right exclusive.
    struct Area {
        int top = 0;
        int bottom = 0;
        int left = 0;
        int right = 0;
    };
    /// The rectangle of parameters `first` to `first` + 3, cut to the
    /// screen or the margins; nothing when it holds no cell.
    std::optional<Area> area(const TerminalSequence& sequence, int first) const;
    void copyArea(const TerminalSequence& sequence);
    void eraseArea(const TerminalSequence& sequence, bool selective);
    void fillArea(const TerminalSequence& sequence);
    void changeArea(const TerminalSequence& sequence, bool reverse);

    // TerminalFastPath.cpp
    /// The character as the character set in use shows it.
    char32_t mapped(char32_t character);
    void printOne(char32_t character, int width);
    std::size_t printRow(const char32_t* characters, std::size_t count);
    void attachMark(char32_t mark);
    void repeatCharacter(int count);
    bool plainText() const;

    // TerminalCursorMoves.cpp: every move keeps the cursor on the screen.
    int rightEdge() const; ///< exclusive: the right margin when the cursor is left of it
    int leftEdge() const;  ///< the left margin when the cursor is right of it
    bool insideMargins() const;
    bool insideRegion() const { return m_cursorRow >= m_top && m_cursorRow < m_bottom; }
    /// Moves the cursor to (row, column) on the screen, clamped.
    void moveTo(int row, int column);
    /// CUP and HVP: 1-based, counted from the margins in origin mode.
    void position(int row, int column);
    void positionColumn(int column);
    void positionRow(int row);
    void moveUp(int count);
    void moveDown(int count);
    void moveRight(int count);
    void moveLeft(int count);
    void carriageReturn();
    void lineFeed();
    void index();
    void reverseIndex();
    void nextLine();
    void backIndex();
    void forwardIndex();
    void tab(int count);
    void backTab(int count);
    void wrapLine();
    /// The region's contents (within the margins) up by `count` rows (down
    /// when negative).
    void scrollRegion(int count);
    void scrollColumns(int count);
    void insertLines(int count);
    void deleteLines(int count);
    void insertCharacters(int count);
    void deleteCharacters(int count);
    /// DECIC (count > 0) and DECDC (count < 0).
    void insertColumns(int count);
    void align();

    // TerminalReplies.cpp: answers to the program.
    void reportCursor(bool extended);
    void deviceStatus(const TerminalSequence& sequence);
    void windowReport(const TerminalSequence& sequence);
    /// An answer to the program, written with 7-bit controls; sent with
    /// 8-bit ones when the program asked for those.
    void reply(std::string_view answer);
    static std::string toEightBit(std::string_view answer);
    // TerminalEmulationColors.cpp
    /// A colour the program may set: palette 0–255, special 0–4 (bold,
    /// underline, blink, reverse, italic), dynamic 10–19 (OSC 10–19).
    struct ColorSlot {
        enum Kind { Palette, Special, Dynamic } kind = Palette;
        int index = 0;
    };
    /// OSC 4, 5 or 10–19.
    static bool isColorCode(std::string_view code);
    std::uint32_t colorOf(ColorSlot slot) const;
    void setColor(ColorSlot slot, std::uint32_t color);
    void colors(std::string_view body, bool bel);
    void resetColors(std::string_view body);
    static std::string sgrText(const TerminalCell& pen, std::uint32_t underline);
    void status(std::string_view request);
    void checksum(const TerminalSequence& sequence);

    TerminalScreen& m_screen;
    TerminalParser m_parser;
    TerminalCell m_pen;
    int m_cursorRow = 0;
    int m_cursorColumn = 0;
    bool m_wrapNext = false; ///< the last column is written: the next character wraps first
    int m_top = 0;           ///< the scroll region, bottom exclusive
    int m_bottom = 0;
    int m_left = 0;          ///< the left and right margins, right exclusive
    int m_right = 0;
    std::vector<char> m_tabStops; ///< one flag per column, and for columns DECCOLM hid
    Charsets m_charsets;
    std::array<SavedCursor, 2> m_savedCursors; ///< by DECSC, for the normal and the alternate screen
    // printRow()'s characters and marks when marks come among them.
    std::vector<char32_t> m_rowGlyphs;
    std::vector<ScrollbackLine::Mark> m_rowMarks;
    char32_t m_repeatCharacter = 0; ///< what REP repeats: the last character written, 0 for none
    int m_repeatWidth = 1;
    int m_lastGlyphRow = 0; ///< where the last character went, for a combining mark after it
    int m_lastGlyphColumn = -1;
    // Modes.
    TerminalInput::Modes m_input;
    TerminalInput::Mouse m_mouse;
    bool m_insert = false;
    bool m_autowrap = true;
    bool m_origin = false;
    bool m_reverseWrap = false;
    bool m_leftRightMode = false;
    bool m_moreFix = false; ///< mode 41: a tab after the last column wraps first; kept through resets, as xterm keeps it
    bool m_wideColumns = false;      ///< DECCOLM: 132 columns
    bool m_allowColumnMode = false;  ///< mode 40: DECCOLM is obeyed
    bool m_keepOnColumnMode = false; ///< DECNCSM (mode 95): DECCOLM leaves the screen as it is
    std::optional<int> m_fixedColumns;
    bool m_rectangleExtent = false; ///< DECSACE 2: DECCARA and DECRARA over the rectangle, not the stream
    /// Which protection the Protected cells have, as the last DECSCA or SPA
    /// set it: DEC's (DECSED, DECSEL and DECSERA spare them) or ISO's (ED,
    /// EL, ECH, DECSED and DECSEL spare them, DECSERA does not). One flag
    /// per cell, as xterm keeps it.
    enum class Protection { None, Dec, Iso } m_protection = Protection::None;
    int m_alternateMode = 0; ///< 47, 1047 or 1049 while the alternate screen is shown
    std::map<int, bool> m_savedModes; ///< by XTSAVE
    // Modes only kept to be reported (DECRQM): KAM, SRM, and the DEC modes
    // of recordedOnly() that are set.
    bool m_keyboardLocked = false;
    bool m_sendReceive = true;
    std::set<int> m_recordedModes;
    bool m_synchronized = false;
    bool m_eightBit = false; ///< answers with 8-bit controls (S8C1T)
    int m_level = kMaximumLevel; ///< the conformance level DECSCL selected, 1–5
    bool m_directText = true;
    bool m_cursorVisible = true;
    bool m_cursorBlink = false;
    CursorShape m_cursorShape = CursorShape::Block;
    bool m_reverseScreen = false;
    QString m_title;
    int m_cellWidth = 8;
    int m_cellHeight = 16;
    Placement m_placement;
    std::uint32_t m_themeForeground = 0xd4d4d4;
    std::uint32_t m_themeBackground = 0x1e1e1e;
    std::array<std::uint32_t, 16> m_themeAnsi{};
    std::map<int, std::uint32_t> m_paletteOverrides;
    std::optional<std::uint32_t> m_foregroundOverride;
    std::optional<std::uint32_t> m_backgroundOverride;
    std::optional<std::uint32_t> m_cursorOverride;
    std::map<int, std::uint32_t> m_specialOverrides; ///< OSC 5: only reported, never painted
    std::map<int, std::uint32_t> m_dynamicOverrides; ///< OSC 13–19: only reported
    std::uint32_t m_themeCursor = 0xd4d4d4;
    std::chrono::steady_clock::time_point m_synchronizedSince;
    std::chrono::steady_clock::time_point m_damagedSince; ///< since when damage waits to be taken
    Clock m_clock = &std::chrono::steady_clock::now;
    Sink m_sink;
    EventSink m_events;
};
