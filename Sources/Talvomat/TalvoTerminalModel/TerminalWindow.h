#pragma once

// A view's window onto a terminal model: where it reads (how many lines it
// is above the newest output), what it has selected and the search match it
// shows. All of it is in the model's absolute line numbers, so it stays on
// its text while output scrolls. The model's screen storage tells the window
// attached to it what happens to the lines beneath it, from inside feed() and
// resize(): a
// line entering the scroll-back (a window reading the history stays on its
// text), lines leaving it (what falls off is clipped), a write into selected
// cells (the selection goes, as in xterm), the screen switched, cleared or
// reflowed (the selection and the match go; the reading position stays on
// its text across a reflow). So the window is used under the same lock as
// its model, and lives no longer than it.

#include <compare>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include <QString>

class TerminalCore;
class TerminalScreen;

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
    int length = 0; ///< in columns, on this line
    bool continued = false; ///< the part of a match that wrapped onto this line from the one above
    std::int64_t startLine = 0; ///< where the whole match begins (its first part)
    int startColumn = 0;
    bool operator==(const SearchMatch&) const = default;
    /// This is a part (the first or a continued one) of `match`.
    bool partOf(const SearchMatch& match) const { return startLine == match.startLine && startColumn == match.startColumn; }
};

class TerminalWindow {
public:
    /// Attached to `core` until destroyed; one window per model.
    explicit TerminalWindow(TerminalCore& core);
    /// Attached to the screen storage alone (a model without an emulation).
    explicit TerminalWindow(TerminalScreen& screen);
    ~TerminalWindow();
    TerminalWindow(const TerminalWindow&) = delete;
    TerminalWindow& operator=(const TerminalWindow&) = delete;

    // The reading position: how many lines the view is above the newest output.
    int linesAboveBottom() const { return m_linesAboveBottom; }
    /// Positive n moves toward older lines; clamped to what exists (the
    /// model's canScroll()).
    void scrollBy(std::int64_t lines);
    void scrollToBottom() { m_linesAboveBottom = 0; }
    /// The absolute line shown at view row `row`.
    std::int64_t visibleLine(int row) const;

    // Selection.
    const std::optional<TerminalSelection>& selection() const { return m_selection; }
    bool hasSelection() const { return m_selection.has_value(); }
    /// Clamped to the lines and columns there are.
    void setSelection(const std::optional<TerminalSelection>& selection);
    void clearSelection() { m_selection.reset(); }
    void selectAll();
    /// Inclusive first and last cell of the selection after word or line
    /// expansion; nullopt without a selection.
    std::optional<std::pair<TerminalPoint, TerminalPoint>> selectionRange() const;
    /// Selected text: lines joined by LF, trailing blanks of each trimmed, a
    /// wide character once.
    QString selectedText() const;

    // Selection gestures (a drag, a double or a triple click), for copy on
    // select: a gesture copies only a selection it changed.
    /// A press of the selecting button at `ms` (any clock, in milliseconds),
    /// before it changes the selection. Returns true when it is the third
    /// click of a line selection: within `doubleClickInterval` of a double
    /// click.
    bool pressed(std::int64_t ms, int doubleClickInterval);
    /// A double click at `ms`, which comes in place of its second press:
    /// the gesture began with the first.
    void doubleClicked(std::int64_t ms) { m_lastDoubleClick = ms; }
    /// The gesture ended: the selected text when it differs from what was
    /// selected as the gesture began, else nullopt.
    std::optional<QString> gestureEnded() const;

    // The search match shown (the model finds it: TerminalScreen::find).
    const std::optional<SearchMatch>& searchMatch() const { return m_searchMatch; }
    void setSearchMatch(const std::optional<SearchMatch>& match) { m_searchMatch = match; }

    // From the model.
    /// A line of the screen went into the scroll-back.
    void lineEnteredHistory();
    /// Lines left the scroll-back: what was on them is clipped.
    void historyClipped();
    /// Cells [startColumn, endColumn) of screen rows [startRow, endRow)
    /// were written.
    void cellsWritten(int startRow, int endRow, int startColumn, int endColumn);
    /// The screen was switched or the scroll-back cleared: back to the
    /// newest output, nothing selected or matched.
    void reset();
    /// The model was reflowed: `readingTop` is the line now at the top of
    /// the view when it was reading the history, else nullopt.
    void reflowed(std::optional<std::int64_t> readingTop);
    /// The line at the top of the view while it reads the history, else
    /// nullopt (the model keeps it on its text through a reflow).
    std::optional<std::int64_t> readingTop() const;

private:
    TerminalPoint wordStart(TerminalPoint point) const;
    TerminalPoint wordEnd(TerminalPoint point) const;

    TerminalScreen& m_screen;
    int m_linesAboveBottom = 0;
    std::optional<TerminalSelection> m_selection;
    std::optional<SearchMatch> m_searchMatch;
    std::int64_t m_lastDoubleClick = std::numeric_limits<std::int64_t>::min() / 2;
    std::optional<QString> m_atGestureStart; ///< selected when the last press came
};
