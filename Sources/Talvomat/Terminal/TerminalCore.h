#pragma once

// The terminal model: libvterm's parser and state machine (escape sequences,
// cursor, pen, modes) drive our own screen through VTermStateCallbacks; the
// screen, the scroll-back ring and search are ours, all in absolute line
// numbers. A view's reading position, selection and search match are its
// TerminalWindow's, which the model keeps on their text as lines change.
//
// The screen is a ring of rows: a scroll of the whole screen moves the ring's
// top index and hands the row that left to the scroll-back, where it is
// compacted into attribute runs. Each row records whether its text goes on in
// the next row (a soft wrap). libvterm 0.1.4 reports no wraps, so one is
// inferred when a glyph lands at column 0 of the next row with no cursor move
// since the previous glyph filled the last column. Wrapped rows are joined for
// copying, links, search and reflow; a change of width reflows the screen and
// the scroll-back and keeps the cursor and the reading position on their text.
//
// Plain text, and the stretches of text, cursor moves, line erasing and
// colours a full-screen program draws its frames with, skip libvterm's
// parser: the core writes them and tells libvterm where its cursor is.
//
// A few things libvterm 0.1.4 swallows or does otherwise than xterm are
// taken from our own scan of the byte stream, carried across chunks: ESC[3J
// (erase the scroll-back), synchronized output (mode 2026: set, reset and
// DECRQM, whose "not supported" reply from libvterm is dropped), OSC 8
// hyperlinks, SGR 2 (dim) and 8 (concealed, kept as blanks), the cursor saved
// by DECSC (one per screen, with the character sets), modes 47 and 3
// (DECCOLM: clear and home, the width stays), SL and SR, 0x5F of DEC Special
// Graphics (a blank), DA1 (a VT220 with colour) and cursor reports in origin
// mode. What libvterm must do differently is fed to it as sequences of its
// own after the original one, or its answer replaced. A UTF-8 character cut
// by the end of a feed waits for its rest (libvterm would show the halves as
// two replacement characters).
//
// Absolute line n is the n-th line that ever entered the normal screen's
// history: the scroll-back holds lines [firstLine(), screenTop()), screen row r
// is line screenTop() + r. Pushing a line into the scroll-back does not change
// any line's number, so a selection or a search hit stays on its text while
// output scrolls, and eviction only has to clip what falls off the front.
//
// No widgets, no threads of its own: the owner serialises every call.
//
// The class is one thing written in several files, a concern each:
// TerminalCore.cpp (construction, feed(), answers to the program, keys and
// mouse), TerminalStreamScan (our scan of the byte stream), TerminalScreen.cpp
// (libvterm's callbacks and the writes to the screen behind them, damage),
// TerminalFastPath.cpp (text and frames drawn past libvterm),
// TerminalReflow.cpp (rows into scroll-back lines, resize and reflow) and
// TerminalSelection.cpp (lines as text, and search); TerminalCoreDetail.h
// holds what they share. What the program does that the owner may act on
// comes as a TerminalEvent.

#include "Terminal/Scrollback.h"
#include "Terminal/TerminalCell.h"
#include "Terminal/TerminalWindow.h"

#include <QString>

#include <algorithm>
#include <array>
#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <vterm_keycodes.h>

typedef struct VTerm VTerm;
typedef struct VTermState VTermState;
class TerminalInputGuard;

enum class MouseMode { None = 0, Click = 1, Drag = 2, Move = 3 };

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

enum class CursorShape { Block, Underline, Bar };

class TerminalCore {
public:
    using Sink = std::function<void(const char* bytes, std::size_t length)>;

    static constexpr std::size_t kScrollbackLines = 5000;

    TerminalCore(int rows, int columns, std::size_t scrollbackLines = kScrollbackLines);
    ~TerminalCore();
    TerminalCore(const TerminalCore&) = delete;
    TerminalCore& operator=(const TerminalCore&) = delete;

    /// Where everything meant for the program goes: typed keys, mouse reports
    /// and libvterm's answers to queries (DA1, DSR). Called from inside
    /// feed() for answers, so the sink must only queue.
    void setSink(Sink sink) { m_sink = std::move(sink); }
    void send(std::string_view bytes);

    /// Feeds program output.
    void feed(std::string_view bytes);
    /// Long runs of plain ASCII go straight to the screen instead of through
    /// libvterm glyph by glyph (on by default; off only to compare the two).
    void setDirectText(bool on) { m_directText = on; }

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    /// At least 1×1. The normal screen and the scroll-back are reflowed to the
    /// new width: wrapped lines are joined and wrapped again, the cursor and
    /// the line at the top of the view stay on their text. The alternate
    /// screen is cut or padded (its program redraws).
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
    /// The clock the waits above are measured by (tests set their own).
    using Clock = std::chrono::steady_clock::time_point (*)();
    void setClock(Clock clock) { m_clock = clock; }

    // Modes.
    bool altScreen() const { return m_altScreen; }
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

    // Lines.
    const Scrollback& scrollback() const { return m_scrollback; }
    std::int64_t firstLine() const { return m_screenTop - static_cast<std::int64_t>(m_scrollback.size()); }
    std::int64_t screenTop() const { return m_screenTop; }
    std::int64_t endLine() const { return m_screenTop + m_rows; }
    /// The cells of an absolute line, padded with blanks to columns().
    void lineCells(std::int64_t line, std::vector<TerminalCell>& cells, std::vector<char32_t>& combining) const;
    /// A line's text, continuation cells skipped, trailing blanks trimmed.
    QString lineText(std::int64_t line) const;
    /// A line's text left of `column`, blanks kept: where a cursor at that
    /// column stands in the line's text.
    QString lineTextBefore(std::int64_t line, int column) const;
    /// The line's text goes on in the next line (a soft wrap).
    bool lineWraps(std::int64_t line) const;
    /// The first and last line of the wrapped line that holds `line`.
    std::pair<std::int64_t, std::int64_t> logicalLine(std::int64_t line) const;
    /// The text of the wrapped line that holds `line`, rows joined without a
    /// break; `columnStart`, when given, gets the text offset of each row's
    /// first column (one entry per row, in UTF-16 units).
    QString logicalText(std::int64_t line, std::vector<qsizetype>* rowStarts = nullptr) const;
    /// The whole active buffer (scroll-back and screen, or the alternate
    /// screen alone): wrapped lines joined, lines joined by LF.
    QString allText() const;
    /// The packed colour (TerminalCellCodes) of a cell's `underlineColor`
    /// id; kDefaultColor for 0 (the text's colour).
    std::uint32_t underlineColor(std::uint16_t id) const
    {
        return id == 0 || id > m_underlineColors.size() ? TerminalCellCodes::kDefaultColor : m_underlineColors[id - 1u];
    }
    /// Every underline colour by id − 1; the list only grows.
    const std::vector<std::uint32_t>& underlineColors() const { return m_underlineColors; }
    /// The target of an OSC 8 link on a cell, if any.
    std::optional<std::string> linkAt(std::int64_t line, int column) const;

    /// Something for a window to scroll: scroll-back lines on the normal screen.
    bool canScroll() const { return !m_altScreen && !m_scrollback.empty(); }

    // Search: case-insensitive, within lines.
    /// The next match after `from` (forward) or before it (backward), wrapping
    /// around the buffer; without `from` the search starts at the end
    /// (backward) or the beginning (forward).
    std::optional<SearchMatch> find(const QString& query, std::optional<TerminalPoint> from, bool backward) const;
    /// Matches of `query` on one line (for highlighting); a match that
    /// crosses a soft wrap is found too and reported line by line.
    void matchesOnLine(const QString& foldedQuery, std::int64_t line, std::vector<SearchMatch>& out) const;
    static QString foldForSearch(const QString& text);

    // Keyboard and mouse through libvterm (they follow the program's modes).
    void key(VTermKey key, VTermModifier modifiers);
    void mouseMove(int row, int column, VTermModifier modifiers);
    void mouseButton(int button, bool pressed, VTermModifier modifiers);
    void focusIn();
    void focusOut();

    // Damage for painting: screen rows changed since the last take, and how
    // far the whole screen scrolled up meanwhile (the view moves those pixels
    // instead of repainting them).
    struct Damage {
        bool all = false;   ///< repaint every row
        int scrolledUp = 0; ///< whole-screen scroll, in rows; `rows` are already in the scrolled positions
    };
    bool hasDamage() const { return m_damaged; }
    /// Fills `rows` with one flag per screen row.
    Damage takeDamage(std::vector<char>& rows);
    /// Rows the whole screen scrolled since the damage was last taken.
    int pendingScroll() const { return m_scrolledUp; }
    void damageAll();

    /// Where the events go; called from inside feed(), so it must not call
    /// back into the core.
    using EventSink = std::function<void(const TerminalEvent& event)>;
    void setEventSink(EventSink sink) { m_events = std::move(sink); }

    /// One row of the screen: its cells, its combining marks and whether it
    /// wraps into the next row.
    struct Row {
        std::vector<TerminalCell> cells;
        std::vector<ScrollbackLine::Mark> marks;
        bool wrapped = false;
    };

private:
    friend struct TerminalCoreCallbacks;
    friend struct TerminalCoreOwn;
    friend class TerminalWindow;
    struct Buffer {
        std::vector<Row> rows;
        int top = 0; ///< ring index of screen row 0
    };
    struct StreamScan;

    void notify(const TerminalEvent& event) const
    {
        if (m_events)
            m_events(event);
    }
    void feedCarried(std::string_view bytes);
    void dropMarginsBeyondScreen();
    void feedCut(std::string_view bytes);
    void feedWhole(std::string_view bytes);
    void feedPart(const char* bytes, std::size_t length);
    void clearScrollback();
    void markRows(int start, int end);
    // The ring index without a division in the common case (a row on the screen).
    std::size_t ringIndex(int screenRow) const
    {
        const int index = m_buffer->top + screenRow;
        return static_cast<std::size_t>(index < m_rows ? index : index % m_rows);
    }
    Row& row(int screenRow) { return m_buffer->rows[ringIndex(screenRow)]; }
    const Row& row(int screenRow) const { return m_buffer->rows[ringIndex(screenRow)]; }
    TerminalCell blankCell() const;
    void blankCutWideHalves(Row& target, int from, int to);
    void putGlyph(const std::uint32_t* chars, int width, int row, int column);
    void glyphAfterWrapCandidate(std::int64_t line, int column);
    std::size_t writeText(const char* text, std::size_t length);
    void drawStretch(const char* data, std::size_t start, std::size_t tail, std::size_t end, bool dimAtEnd, int top,
                     int bottom);
    void passThrough(const char* data, std::size_t from, std::size_t to, int top, int bottom);
    void writeCells(const char32_t* characters, std::size_t count, int row, int column, int end);
    void eraseCells(int row, int startColumn, int endColumn, const TerminalCell& blank);
    void eraseRect(int startRow, int endRow, int startColumn, int endColumn, bool selective = false);
    void scrollRect(int startRow, int endRow, int startColumn, int endColumn, int downward, int rightward);
    void copyCells(Row& destination, int destinationColumn, const Row& source, int sourceColumn, int count);
    void pushToScrollback(Row& row);
    void reflow(int rows, int columns, int& cursorRow, int& cursorColumn);
    /// Cells of the screen were written: the window's selection may go.
    void written(int startRow, int endRow, int startColumn, int endColumn)
    {
        if (m_window && m_window->hasSelection()) [[unlikely]]
            m_window->cellsWritten(startRow, endRow, startColumn, endColumn);
    }
    std::string capture(const std::function<void()>& action);
    struct SavedCursor {
        int row = 0;
        int column = 0;
        TerminalCell pen;
    };
    void setAttribute(std::uint16_t attribute, bool on);
    void reportCursor(bool extended, int top, int left, bool eightBit);
    void restoreCursor(const SavedCursor& saved, bool origin, int top, int left, const std::string& charsets);
    void setLink(const std::string& uri);
    void reclaimLinks();
    void setUnderlineColor(std::uint32_t color);
    void repeatCharacter(std::uint32_t count);
    std::size_t marksOnWrapCandidate(std::string_view bytes);

    VTerm* m_vterm = nullptr;
    VTermState* m_state = nullptr;
    std::unique_ptr<TerminalInputGuard> m_input; ///< every byte for libvterm passes it
    Buffer m_primary;
    Buffer m_alternate;
    Buffer* m_buffer = &m_primary;
    TerminalCell m_pen;
    char32_t m_repeatCharacter = 0; ///< what REP repeats: the last character written, 0 for none
    int m_repeatWidth = 1;
    int m_cursorRow = 0;
    int m_cursorColumn = 0;
    std::int64_t m_wrapCandidate = -1; ///< line whose last column the previous glyph filled
    bool m_synchronized = false;
    bool m_eightBit = false; ///< answers with 8-bit controls (S8C1T)
    bool m_feeding = false;  ///< inside feed(): what libvterm writes is an answer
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
    bool m_directText = true;
    std::chrono::steady_clock::time_point m_synchronizedSince;
    std::chrono::steady_clock::time_point m_damagedSince; ///< since when damage waits to be taken
    Clock m_clock = &std::chrono::steady_clock::now;
    std::vector<std::string> m_links; ///< id − 1 → target; empty for a free id
    std::vector<std::uint16_t> m_freeLinks;   ///< ids no cell holds, for new links
    std::vector<std::uint16_t> m_recentLinks; ///< the ids given last, oldest first
    std::size_t m_newLinksSinceReclaim = 0;
    std::vector<std::uint32_t> m_underlineColors; ///< id − 1 → packed colour
    std::unique_ptr<StreamScan> m_scan;
    std::array<SavedCursor, 2> m_savedCursors; ///< by DECSC, for the normal and the alternate screen
    std::string* m_captured = nullptr;
    std::string m_carry; ///< the start of a UTF-8 character the last feed cut
    Sink m_sink;
    EventSink m_events;
    int m_rows;
    int m_columns;
    Scrollback m_scrollback;
    std::int64_t m_screenTop = 0;
    TerminalWindow* m_window = nullptr; ///< the one attached, if any
    bool m_altScreen = false;
    MouseMode m_mouseMode = MouseMode::None;
    bool m_cursorVisible = true;
    bool m_cursorBlink = false;
    CursorShape m_cursorShape = CursorShape::Block;
    bool m_reverseScreen = false;
    QString m_title;
    std::vector<char> m_dirtyRows;
    bool m_damaged = false;
    bool m_damagedAll = true;
    int m_scrolledUp = 0;
};
