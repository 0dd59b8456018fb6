#pragma once

// The scroll-back: a ring of compact lines with O(1) eviction.
//
// Every row that leaves the top of the normal screen comes here. Keeping its
// 20-byte cells would cost 20 MB for 5000 lines of 200 columns, so a line
// keeps one code point per column (trailing default blanks trimmed), its
// foreground, background and attributes as runs of their own, and combining
// marks in a side list: a line whose colour changes in every cell costs about
// 10 bytes a cell, one that changes every 10 cells about 5. Evicted lines are
// recycled, so a busy pane stops allocating once the ring is full.

#include "TalvoTerminalModel/TerminalCell.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

struct ScrollbackLine {
    /// A value (a colour or the attributes) from `start` up to the next
    /// run's start: 6 bytes, so a line whose colour changes in every cell
    /// costs 10 bytes a cell.
    struct Run {
        std::uint16_t start = 0;
        std::uint16_t low = 0;
        std::uint16_t high = 0;
        std::uint32_t value() const { return (std::uint32_t(high) << 16) | low; }
    };
    static_assert(sizeof(Run) == 6);
    struct Mark {
        std::uint16_t column = 0;
        char32_t codePoint = 0;
    };
    struct LinkRun {
        std::uint16_t start = 0;
        std::uint16_t link = 0; ///< 0 ends the previous link
    };

    std::vector<char32_t> codePoints; ///< one per column; kContinuation for a wide character's right half
    std::vector<Run> foregrounds;     ///< sorted by start; the first starts at 0 when the line has cells
    std::vector<Run> backgrounds;     ///< the same for backgrounds
    std::vector<Run> attributes;      ///< the same for attributes, the underline colour's id in the upper 16 bits
    std::vector<Mark> marks;          ///< combining marks, in column order
    std::vector<LinkRun> links;       ///< OSC 8 links, sorted by start; empty for most lines
    bool wrapped = false;             ///< the text goes on in the next line (a soft wrap, not a line end)

    int width() const { return static_cast<int>(codePoints.size()); }
    void clear();
    /// Bytes this line holds on the heap (for the memory figure).
    std::size_t heapBytes() const;

    /// Appends the cell's colours and attributes, as the cell at `column`
    /// (columns in order).
    void append(int column, const TerminalCell& cell);

    /// Fills `cells` (resized to `columns`, blanks past the line's end) and
    /// `combining` (code points of marks, in column order).
    void expand(int columns, std::vector<TerminalCell>& cells, std::vector<char32_t>& combining) const;
};

class Scrollback {
public:
    explicit Scrollback(std::size_t capacity);

    std::size_t capacity() const { return m_capacity; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    /// A line to fill and then hand to push(): the evicted oldest line when
    /// the ring is full (its buffers are reused), else a new one.
    ScrollbackLine takeSlot();
    /// Appends as the newest line; evicts the oldest when full. Returns true
    /// when a line was evicted.
    bool push(ScrollbackLine&& line);
    /// The slot of a line appended as the newest, to be filled in place: it
    /// still holds what an evicted or earlier line left there (buffers to
    /// reuse). `evicted` tells whether the oldest line went to make room.
    ScrollbackLine& appendSlot(bool& evicted);
    void clear();
    /// Room for `lines` lines (at most the capacity) without growing.
    void reserve(std::size_t lines) { m_lines.reserve(std::min(lines, m_capacity)); }

    /// index 0 is the oldest line.
    const ScrollbackLine& at(std::size_t index) const;
    ScrollbackLine& at(std::size_t index);

    std::size_t heapBytes() const;

private:
    std::size_t physical(std::size_t index) const { return (m_head + index) % m_capacity; }

    std::size_t m_capacity;
    std::vector<ScrollbackLine> m_lines;
    std::size_t m_head = 0;
    std::size_t m_size = 0;
};
