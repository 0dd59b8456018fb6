// The short ways to the screen, past libvterm's parser and callbacks, for
// what programs write most: runs of plain text (writeText), and the stretches
// of text and controls a full-screen program draws its frames with
// (drawStretch). The stream scan decides what may take them (nothing in
// libvterm's state would make it land otherwise); they must leave every cell,
// wrap and the cursor as libvterm's own way would (a test compares the two
// ways cell by cell). libvterm is kept in step by what it is told instead: a
// cursor move past a run, the cursor's place and the pen at a stretch's end.
// The last character written always goes through libvterm, so a combining
// mark that follows finds it there, and so does a wrap at the last column.

#include "TalvoTerminal/TerminalEmulation.h"

#include "TalvoTerminal/TerminalScreen.h"
#include "TalvoTerminal/TerminalSgr.h"
#include "TalvoTerminal/TerminalUtf8.h"

#include <vterm.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace TerminalCellCodes;

namespace {

// The first two numeric parameters of a CSI (checked whole by the scan),
// missing ones 0.
std::array<int, 2> csiParameters(const char* from, const char* to)
{
    std::array<int, 2> values{};
    std::size_t k = 0;
    for (; from < to && k < values.size(); ++from) {
        if (*from == ';')
            ++k;
        else if (values[k] < 10000)
            values[k] = values[k] * 10 + (*from - '0');
    }
    values[0] = std::min(values[0], 9999);
    values[1] = std::min(values[1], 9999);
    return values;
}

} // namespace

// A run of text in the ground state, with nothing in libvterm's state that
// would change how it lands (see TerminalStreamScan::plainText): written straight
// into the screen, up to the column before the last, after which libvterm's
// cursor is moved past it. The last column (where a wrap begins) and the
// run's last character (a combining mark may follow it) go through libvterm
// as usual. Returns how many bytes were taken.
std::size_t TerminalEmulation::writeText(const char* text, std::size_t length)
{
    const int rows = m_screen.rows();
    const int columns = m_screen.columns();
    // Scratch space that keeps its size: a run is at most one read.
    thread_local std::unique_ptr<char32_t[]> characters;
    thread_local std::unique_ptr<std::uint32_t[]> offsets; ///< of each character, then the end
    thread_local std::size_t capacity = 0;
    if (capacity < length + 1) {
        capacity = std::max(length + 1, capacity * 2);
        characters = std::make_unique_for_overwrite<char32_t[]>(capacity);
        offsets = std::make_unique_for_overwrite<std::uint32_t[]>(capacity);
    }
    const auto* const data = reinterpret_cast<const unsigned char*>(text);
    std::size_t total = 0;
    for (std::size_t at = 0; at < length; ++total) {
        offsets[total] = static_cast<std::uint32_t>(at);
        if (data[at] < 0x80) {
            characters[total] = data[at++];
        } else {
            std::size_t size = 1;
            characters[total] = TerminalUtf8::decodeUtf8(data, at, length, size);
            at += std::max<std::size_t>(size, 1);
        }
    }
    offsets[total] = static_cast<std::uint32_t>(length);
    std::size_t taken = 0;
    while (total - taken > 1) {
        VTermPos cursor;
        vterm_state_get_cursorpos(m_state, &cursor);
        if (cursor.row < 0 || cursor.row >= rows || cursor.col < 0 || cursor.col >= columns)
            break;
        int column = cursor.col;
        std::size_t count = 0;
        while (taken + count < total - 1) {
            const int width = TerminalUtf8::directWidth(characters[taken + count]);
            if (column + width > columns - 1)
                break;
            column += width;
            ++count;
        }
        if (count < TerminalStreamScan::kMinimumTextRun) {
            // Near the last column: libvterm fills it and wraps.
            const std::size_t part = std::min(count + 1, total - 1 - taken);
            feedPart(text + offsets[taken], offsets[taken + part] - offsets[taken]);
            taken += part;
            continue;
        }
        m_screen.writeCells(characters.get() + taken, count, cursor.row, cursor.col, column, m_pen);
        char move[16] = "\x1b[";
        char* const end = std::to_chars(move + 2, move + sizeof move - 1, column - cursor.col).ptr;
        *end = 'C';
        feedPart(move, static_cast<std::size_t>(end + 1 - move));
        taken += count;
    }
    return offsets[taken];
}

// A stretch from the scan (TerminalStreamScan::stretchItem): its items are drawn here
// with the cursor kept in `row` and `column`, as libvterm would draw them,
// while the cursor stays short of the last column (text that would reach it,
// and text libvterm may measure otherwise than we do, goes through libvterm,
// after which its cursor is read back). From `tail` on, libvterm takes the
// rest; before anything goes to it, it is told where the cursor is and, if
// an SGR changed the pen, what the pen is. `top` and `bottom` are the scroll
// region's (bottom exclusive, 0 for the screen's), where CUU and CUD stop.
void TerminalEmulation::drawStretch(const char* data, std::size_t start, std::size_t tail, std::size_t end,
                                    bool dimAtEnd, int top, int bottom)
{
    const int rows = m_screen.rows();
    const int columns = m_screen.columns();
    VTermPos cursor;
    vterm_state_get_cursorpos(m_state, &cursor);
    if (!m_directText || m_screen.wrapPending() || cursor.row < 0 || cursor.row >= rows || cursor.col < 0
        || cursor.col >= columns - 1) {
        // A wrap may be waiting (the last glyph filled the last column): libvterm's way.
        passThrough(data, start, end, top, bottom);
        return;
    }
    int row = cursor.row;
    int column = cursor.col;
    bool penChanged = false;
    auto tell = [&] {
        char bytes[96];
        std::size_t length = 0;
        if (penChanged) {
            const std::string pen = TerminalSgr::penSequence(m_pen);
            feedPart(pen.data(), pen.size());
            penChanged = false;
        }
        if (row != cursor.row || column != cursor.col) {
            // Each number stops short of the buffer's last byte, which the
            // sequence's final letter may need.
            const auto number = [&](int value) {
                length = static_cast<std::size_t>(std::to_chars(bytes + length, bytes + sizeof bytes - 1, value).ptr - bytes);
            };
            bytes[length++] = '\x1b';
            bytes[length++] = '[';
            number(row + 1);
            bytes[length++] = ';';
            number(column + 1);
            bytes[length++] = 'H';
            feedPart(bytes, length);
        }
    };
    thread_local std::vector<char32_t> characters;
    std::size_t at = start;
    while (at < tail) {
        const char byte = data[at];
        if (byte == '\r') {
            column = 0;
            ++at;
            continue;
        }
        if (byte == '\x1b') {
            std::size_t final = at + 2;
            while ((data[final] >= '0' && data[final] <= '9') || data[final] == ';')
                ++final;
            const auto [first, second] = csiParameters(data + at + 2, data + final);
            switch (data[final]) {
            case 'H':
            case 'f':
                row = std::clamp(first - 1, 0, rows - 1);
                column = std::clamp(second - 1, 0, columns - 1);
                break;
            case 'G':
                column = std::clamp(first - 1, 0, columns - 1);
                break;
            case 'A': // from inside the scroll region, to its top at most
                row = std::max(row - std::max(first, 1), row >= top ? top : 0);
                break;
            case 'B': {
                const int regionBottom = bottom > 0 ? std::min(bottom, rows) : rows;
                row = std::min(row + std::max(first, 1), row < regionBottom ? regionBottom - 1 : rows - 1);
                break;
            }
            case 'C':
                column = std::min(column + std::max(first, 1), columns - 1);
                break;
            case 'D':
                column = std::max(column - std::max(first, 1), 0);
                break;
            case 'K':
                m_screen.eraseRect(row, row + 1, first == 0 ? column : 0, first == 1 ? column + 1 : columns, m_pen);
                break;
            case 'm':
                TerminalSgr::applySimpleSgr(std::string_view(data + at + 2, final - at - 2), m_pen);
                penChanged = true;
                break;
            default:
                break;
            }
            at = final + 1;
            continue;
        }
        // Text, up to the carriage return or escape after it; the last
        // character of the stretch's text is the tail's.
        std::size_t runEnd = at;
        while (runEnd < end && data[runEnd] != '\x1b' && data[runEnd] != '\r')
            ++runEnd;
        const std::size_t ours = std::min(runEnd, tail);
        const auto* const bytes = reinterpret_cast<const unsigned char*>(data);
        characters.clear();
        int width = 0;
        for (std::size_t k = at; k < ours;) {
            std::size_t length = 1;
            const char32_t c = bytes[k] < 0x80 ? bytes[k] : TerminalUtf8::decodeUtf8(bytes, k, ours, length);
            const int cells = length == 0 ? 0 : TerminalUtf8::directWidth(c);
            if (cells == 0) {
                width = columns; // not ours to measure
                break;
            }
            characters.push_back(c);
            width += cells;
            k += length;
        }
        if (column + width <= columns - 1) {
            if (!characters.empty())
                m_screen.writeCells(characters.data(), characters.size(), row, column, column + width, m_pen);
            column += width;
            at = ours;
            continue;
        }
        tell();
        if (runEnd > tail) {
            passThrough(data, at, end, top, bottom);
            setAttribute(Dim, dimAtEnd);
            return;
        }
        feedPart(data + at, runEnd - at);
        vterm_state_get_cursorpos(m_state, &cursor);
        if (cursor.col >= columns - 1 || m_screen.wrapPending()) {
            passThrough(data, runEnd, end, top, bottom);
            return;
        }
        row = cursor.row;
        column = cursor.col;
        at = runEnd;
    }
    tell();
    passThrough(data, tail, end, top, bottom);
    setAttribute(Dim, dimAtEnd);
}

// A stretch through libvterm, an SGR at a time: dim is ours to follow; and
// CUU and CUD stop at the scroll region's margins (libvterm's go to the
// screen's edge).
void TerminalEmulation::passThrough(const char* data, std::size_t from, std::size_t to, int top, int bottom)
{
    const int rows = m_screen.rows();
    std::size_t done = from;
    for (std::size_t at = from; at < to; ++at) {
        if (data[at] != '\x1b')
            continue;
        std::size_t final = at + 2;
        while (final < to && ((data[final] >= '0' && data[final] <= '9') || data[final] == ';'))
            ++final;
        if (final < to && (data[final] == 'A' || data[final] == 'B') && (top > 0 || bottom > 0)) {
            feedPart(data + done, at - done);
            VTermPos cursor;
            vterm_state_get_cursorpos(m_state, &cursor);
            const int count = std::max(csiParameters(data + at + 2, data + final)[0], 1);
            const int regionBottom = bottom > 0 ? std::min(bottom, rows) : rows;
            const int row = data[final] == 'A' ? std::max(cursor.row - count, cursor.row >= top ? top : 0)
                                               : std::min(cursor.row + count, cursor.row < regionBottom ? regionBottom - 1 : rows - 1);
            char move[32];
            const int length = std::snprintf(move, sizeof move, "\x1b[%d;%dH", row + 1, cursor.col + 1);
            feedPart(move, static_cast<std::size_t>(length));
            done = final + 1;
            at = final;
            continue;
        }
        if (final >= to || data[final] != 'm')
            continue;
        feedPart(data + done, final + 1 - done);
        TerminalCell pen;
        pen.attributes = m_pen.attributes & Dim;
        TerminalSgr::applySimpleSgr(std::string_view(data + at + 2, final - at - 2), pen);
        setAttribute(Dim, pen.attributes & Dim);
        done = final + 1;
        at = final;
    }
    feedPart(data + done, to - done);
}
