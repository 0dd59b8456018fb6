#pragma once

// The terminal model: libvterm for escape sequences, the screen and the
// modes, plus what libvterm does not keep: the scroll-back ring, the reading
// position, the selection and search, all in absolute line numbers.
//
// Absolute line n is the n-th line that ever entered the normal screen's
// history: the scroll-back holds lines [firstLine(), screenTop()), screen row r
// is line screenTop() + r. Pushing a line into the scroll-back does not change
// any line's number, so a selection or a search hit stays on its text while
// output scrolls, and eviction only has to clip what falls off the front.
//
// Everything here runs on the GUI thread; no widgets.

#include "Terminal/Scrollback.h"
#include "Terminal/TerminalCell.h"

#include <QString>

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vterm_keycodes.h>

typedef struct VTerm VTerm;
typedef struct VTermScreen VTermScreen;
typedef struct VTermState VTermState;

struct TerminalPoint {
    std::int64_t line = 0;
    int column = 0;
    auto operator<=>(const TerminalPoint&) const = default;
};

enum class SelectionMode { Character, Word, Line };

struct TerminalSelection {
    TerminalPoint anchor;
    TerminalPoint head;
    SelectionMode mode = SelectionMode::Character;
    bool operator==(const TerminalSelection&) const = default;
};

struct SearchMatch {
    std::int64_t line = 0;
    int column = 0;
    int length = 0; ///< in columns
    bool operator==(const SearchMatch&) const = default;
};

enum class MouseMode { None = 0, Click = 1, Drag = 2, Move = 3 };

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

    /// Feeds program output. ESC[3J also empties our scroll-back, which
    /// libvterm 0.1.4 does not tell us about.
    void feed(std::string_view bytes);

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    /// At least 1×1. Shrinking pushes lines to the scroll-back; growing takes
    /// them back (no reflow).
    void resize(int rows, int columns);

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
    /// them for reverse video and for its own colour conversions.
    void setColors(std::uint32_t foreground, std::uint32_t background, const std::array<std::uint32_t, 16>& ansi);

    // Lines.
    const Scrollback& scrollback() const { return m_scrollback; }
    std::int64_t firstLine() const { return m_screenTop - static_cast<std::int64_t>(m_scrollback.size()); }
    std::int64_t screenTop() const { return m_screenTop; }
    std::int64_t endLine() const { return m_screenTop + m_rows; }
    /// The cells of an absolute line, padded with blanks to columns().
    void lineCells(std::int64_t line, std::vector<TerminalCell>& cells, std::vector<char32_t>& combining) const;
    /// A line's text, continuation cells skipped, trailing blanks trimmed.
    QString lineText(std::int64_t line) const;
    /// The whole active buffer (scroll-back and screen, or the alternate
    /// screen alone), lines joined by LF.
    QString allText() const;

    // The reading position: how many lines the view is above the newest output.
    int linesAboveBottom() const { return m_linesAboveBottom; }
    /// Something to scroll: scroll-back lines on the normal screen.
    bool canScroll() const { return !m_altScreen && !m_scrollback.empty(); }
    /// Positive n moves toward older lines; clamped to what exists.
    void scrollBy(std::int64_t lines);
    void scrollToBottom() { m_linesAboveBottom = 0; }
    /// The absolute line shown at view row `row`.
    std::int64_t visibleLine(int row) const { return m_screenTop - m_linesAboveBottom + row; }

    // Selection.
    const std::optional<TerminalSelection>& selection() const { return m_selection; }
    void setSelection(const std::optional<TerminalSelection>& selection);
    void clearSelection() { m_selection.reset(); }
    void selectAll();
    /// Inclusive first and last cell of the selection after word or line
    /// expansion; nullopt without a selection.
    std::optional<std::pair<TerminalPoint, TerminalPoint>> selectionRange() const;
    /// Selected text: lines joined by LF, trailing blanks of each trimmed, a
    /// wide character once.
    QString selectedText() const;

    // Search: case-insensitive, within lines.
    /// The next match after `from` (forward) or before it (backward), wrapping
    /// around the buffer; without `from` the search starts at the end
    /// (backward) or the beginning (forward).
    std::optional<SearchMatch> find(const QString& query, std::optional<TerminalPoint> from, bool backward) const;
    const std::optional<SearchMatch>& searchMatch() const { return m_searchMatch; }
    void setSearchMatch(const std::optional<SearchMatch>& match) { m_searchMatch = match; }
    /// Matches of `query` on one line (for highlighting).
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
    void damageAll();

    std::function<void()> onBell;
    std::function<void()> onScrollbackCleared;
    std::function<void()> onTitleChanged;

private:
    friend struct TerminalCoreCallbacks;

    void feedPart(const char* bytes, std::size_t length);
    void clearScrollback();
    void markRows(int start, int end);
    void moved(int destinationTop, int destinationBottom, int sourceTop, int sourceBottom, bool fullWidth);
    void pushLine(int columns, const void* cells);
    int popLine(int columns, void* cells);
    void clipToHistory();
    void writeIntoScreen(int startRow, int endRow, int startColumn, int endColumn);
    std::string capture(const std::function<void()>& action);
    TerminalPoint wordStart(TerminalPoint point) const;
    TerminalPoint wordEnd(TerminalPoint point) const;

    VTerm* m_vterm = nullptr;
    VTermScreen* m_screen = nullptr;
    VTermState* m_state = nullptr;
    Sink m_sink;
    int m_rows;
    int m_columns;
    Scrollback m_scrollback;
    std::int64_t m_screenTop = 0;
    int m_linesAboveBottom = 0;
    int m_pushesInFlight = 0;
    bool m_altScreen = false;
    MouseMode m_mouseMode = MouseMode::None;
    bool m_cursorVisible = true;
    bool m_cursorBlink = false;
    CursorShape m_cursorShape = CursorShape::Block;
    bool m_reverseScreen = false;
    QString m_title;
    std::optional<TerminalSelection> m_selection;
    std::optional<SearchMatch> m_searchMatch;
    std::vector<char> m_dirtyRows;
    bool m_damaged = false;
    bool m_damagedAll = true;
    int m_scrolledUp = 0;
    std::string m_carry; ///< the last bytes of the previous chunk, for ESC[3J across chunks
};
