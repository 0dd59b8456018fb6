#pragma once

// The scroll-back: a ring of compact lines with O(1) eviction.
//
// libvterm hands over every line that leaves the top of the normal screen.
// Copying its 40-byte cells would cost about 40 MB per full pane, so a line
// keeps one code point per column (trailing default blanks trimmed), its
// colours and attributes as runs, and combining marks in a side list. A
// coloured 200-column line costs about 1 KB; 5000 of them stay well under
// 8 MiB. Evicted lines are recycled, so a busy pane stops allocating once the
// ring is full.

#include "Terminal/TerminalCell.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct ScrollbackLine {
    struct Run {
        std::uint16_t start = 0; ///< first column of the run
        std::uint16_t attributes = 0;
        std::uint32_t foreground = 0;
        std::uint32_t background = 0;
    };
    struct Mark {
        std::uint16_t column = 0;
        char32_t codePoint = 0;
    };
    struct LinkRun {
        std::uint16_t start = 0;
        std::uint16_t link = 0; ///< 0 ends the previous link
    };

    std::vector<char32_t> codePoints; ///< one per column; kContinuation for a wide character's right half
    std::vector<Run> runs;            ///< sorted by start; the first starts at 0 when the line has cells
    std::vector<Mark> marks;          ///< combining marks, in column order
    std::vector<LinkRun> links;       ///< OSC 8 links, sorted by start; empty for most lines
    bool wrapped = false;             ///< the text goes on in the next line (a soft wrap, not a line end)

    int width() const { return static_cast<int>(codePoints.size()); }
    void clear();
    /// Bytes this line holds on the heap (for the memory figure).
    std::size_t heapBytes() const;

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
    /// Removes and returns the newest line. Requires !empty().
    ScrollbackLine popNewest();
    void clear();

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
