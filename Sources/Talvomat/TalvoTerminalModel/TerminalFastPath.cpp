// Printing: characters the parser hands over, placed at the cursor with the
// pen. Each goes through the character set in use, takes its width's cells
// (a combining mark goes onto the character before it), wraps at the right
// margin when the one before filled it, and pushes the rest of the row right
// in insert mode.
//
// Most output is plain text with nothing in the way (no character set to
// map, no insert mode, no concealed pen), and it takes a short way: as much
// of a run as fits in the row goes into it in one write (printRow). With
// autowrap over the whole width the run fills the last column too and leaves
// the wrap waiting, as a character at a time would; the next character
// wraps and the run goes on in the next row. Long lines thus stay on the
// short way. A wide character that does not fit at the row's end, and the
// last column under margins or without autowrap, take the usual way, one
// character at a time. A test compares both ways cell by cell.

#include "TalvoTerminalModel/TerminalEmulation.h"

#include "TalvoTerminalModel/TerminalScreen.h"
#include "TalvoTerminalModel/TerminalUtf8.h"

#include <algorithm>
#include <array>
#include <bit>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

using namespace TerminalCellCodes;

namespace {

// DEC Special Graphics from 0x5F to 0x7E (0x5F is a blank).
constexpr std::array<char32_t, 32> kSpecialGraphics = {
    U' ',      U'\u25c6', U'\u2592', U'\u2409', U'\u240c', U'\u240d', U'\u240a', U'\u00b0',
    U'\u00b1', U'\u2424', U'\u240b', U'\u2518', U'\u2510', U'\u250c', U'\u2514', U'\u253c',
    U'\u23ba', U'\u23bb', U'\u2500', U'\u23bc', U'\u23bd', U'\u251c', U'\u2524', U'\u2534',
    U'\u252c', U'\u2502', U'\u2264', U'\u2265', U'\u03c0', U'\u2260', U'\u00a3', U'\u00b7',
};

constexpr std::size_t kRepeatChunk = 256;

// How many of the first `limit` characters are printable ASCII: four
// compared at once where SSE2 is there.
std::size_t printableAsciiPrefix(const char32_t* characters, std::size_t limit)
{
    std::size_t taken = 0;
#ifdef __SSE2__
    // Code points are below 2^31: a signed comparison holds.
    const __m128i below = _mm_set1_epi32(0x1f);
    const __m128i above = _mm_set1_epi32(0x7f);
    for (; taken + 4 <= limit; taken += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(characters + taken));
        const __m128i printable = _mm_and_si128(_mm_cmpgt_epi32(four, below), _mm_cmplt_epi32(four, above));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(printable));
        if (mask != 0xFFFF)
            return taken + static_cast<std::size_t>(std::countr_one(mask)) / 4;
    }
#endif
    while (taken < limit && characters[taken] - 0x20u < 0x5fu)
        ++taken;
    return taken;
}

} // namespace

bool TerminalEmulation::plainText() const
{
    return m_directText && !m_insert && m_charsets.single < 0 && m_charsets.final[static_cast<std::size_t>(m_charsets.left)] == 'B'
        && !m_charsets.wide[static_cast<std::size_t>(m_charsets.left)] && !(m_pen.attributes & Conceal);
}

void TerminalEmulation::print(const char32_t* characters, std::size_t count)
{
    std::size_t at = 0;
    while (at < count) {
        if (plainText()) {
            // printOne() would wrap first, then write the character: a
            // mark (which does not wrap) and what the short way does not
            // measure are left to it.
            if (m_wrapNext && m_autowrap && TerminalUtf8::directWidth(characters[at]) > 0)
                wrapLine();
            if (!m_wrapNext) {
                if (const std::size_t taken = printRow(characters + at, count - at); taken > 0) {
                    at += taken;
                    continue;
                }
            }
        }
        const char32_t character = mapped(characters[at++]);
        const int width = character < 0x80 ? 1 : TerminalUtf8::width(character);
        if (width == 0)
            attachMark(character);
        else
            printOne(character, width);
    }
}

// As much of a run as fits in the row: its characters in one write, and the
// combining marks among them, each onto the character before it, as
// attachMark() would put it. Up to the last column with autowrap over the
// whole width (a wrap then waits, as printOne() leaves it), else up to the
// column before the right edge. Returns how many were taken.
std::size_t TerminalEmulation::printRow(const char32_t* characters, std::size_t count)
{
    const int edge = rightEdge();
    const bool toTheEdge = m_autowrap && m_left == 0 && m_right == m_screen.columns();
    const int room = edge - (toTheEdge ? 0 : 1) - m_cursorColumn;
    // Printable ASCII first, the bulk of most runs, without the width table.
    std::size_t taken = printableAsciiPrefix(characters, std::min(count, static_cast<std::size_t>(std::max(room, 0))));
    int used = static_cast<int>(taken);
    int lastColumn = taken > 0 ? m_cursorColumn + used - 1 : m_cursorColumn;
    // Once a mark comes, the characters are gathered without the marks,
    // which wait with their columns: written through pointers into buffers
    // sized for the whole run up front, as a check of room per character
    // cost as much as the rest of its handling.
    char32_t* glyphs = nullptr;
    ScrollbackLine::Mark* marks = nullptr;
    for (; taken < count; ++taken) {
        const char32_t character = characters[taken];
        int width = 0;
        if (character - 0x300u < 0x70u) {
            // The Combining Diacritical Marks, Latin text's, all combine:
            // known before the blocks are looked through.
        } else if (width = TerminalUtf8::directWidth(character); width == 0) {
            // Past the blocks measured inline (symbols, emoji, scripts
            // with marks of their own): the table's width, as the general
            // path measures them. Below U+0300 only controls are left.
            if (character < 0x300)
                break;
            width = TerminalUtf8::wideWidth(character);
        }
        if (width == 0) {
            if (taken == 0)
                break;
            if (!glyphs) {
                if (m_rowGlyphs.size() < count)
                    m_rowGlyphs.resize(count);
                if (m_rowMarks.size() < count)
                    m_rowMarks.resize(count);
                glyphs = std::copy(characters, characters + taken, m_rowGlyphs.data());
                marks = m_rowMarks.data();
            }
            *marks++ = {static_cast<std::uint16_t>(lastColumn), character};
            continue;
        }
        if (used + width > room)
            break;
        if (glyphs)
            *glyphs++ = character;
        lastColumn = m_cursorColumn + used;
        used += width;
    }
    if (taken == 0)
        return 0;
    const bool marked = glyphs != nullptr;
    const char32_t* const written = marked ? m_rowGlyphs.data() : characters;
    const std::size_t writtenCount = marked ? static_cast<std::size_t>(glyphs - m_rowGlyphs.data()) : taken;
    m_screen.writeCells(written, writtenCount, m_cursorRow, m_cursorColumn, m_cursorColumn + used, m_pen);
    m_repeatCharacter = written[writtenCount - 1];
    m_repeatWidth = m_cursorColumn + used - lastColumn;
    m_lastGlyphRow = m_cursorRow;
    m_lastGlyphColumn = lastColumn;
    m_cursorColumn += used;
    if (m_cursorColumn >= edge) {
        m_cursorColumn = edge - 1;
        m_wrapNext = true;
    }
    if (marked && !m_screen.addMarks(m_cursorRow, m_rowMarks.data(), static_cast<std::size_t>(marks - m_rowMarks.data()), lastColumn))
        m_repeatCharacter = 0; // a mark that found no character after the last: REP has nothing
    return taken;
}

char32_t TerminalEmulation::mapped(char32_t character)
{
    int set = m_charsets.left;
    if (m_charsets.single >= 0) { // a single shift is for the next character, whatever it is
        set = m_charsets.single;
        m_charsets.single = -1;
    }
    if (character >= 0x80 || character < 0x20)
        return character;
    const char final = m_charsets.final[static_cast<std::size_t>(set)];
    if (m_charsets.wide[static_cast<std::size_t>(set)])
        return final == 'A' ? character + 0x80 : character; // Latin-1's upper half
    if (final == '0' && character >= 0x5f && character <= 0x7e)
        return kSpecialGraphics[character - 0x5f];
    if (final == 'A' && character == '#')
        return U'\u00a3';
    return character;
}

// One character of `width` cells at the cursor, wrapping first when the one
// before filled the last column.
void TerminalEmulation::printOne(char32_t character, int width)
{
    if (m_wrapNext && m_autowrap)
        wrapLine();
    m_wrapNext = false;
    const int left = leftEdge();
    int edge = rightEdge();
    if (edge - left < width)
        width = 1; // a wide character in a single column shows in one
    if (m_cursorColumn + width > edge) {
        if (m_autowrap) {
            wrapLine();
            edge = rightEdge();
        } else {
            m_cursorColumn = edge - width;
        }
    }
    if (m_insert)
        m_screen.scrollRect(m_cursorRow, m_cursorRow + 1, m_cursorColumn, edge, 0, -width, m_pen);
    const std::uint32_t glyph[2] = {static_cast<std::uint32_t>(character), 0};
    m_screen.putGlyph(glyph, width, m_cursorRow, m_cursorColumn, m_pen);
    m_repeatCharacter = character;
    m_repeatWidth = width;
    m_lastGlyphRow = m_cursorRow;
    m_lastGlyphColumn = m_cursorColumn;
    m_cursorColumn += width;
    if (m_cursorColumn >= edge) {
        m_cursorColumn = edge - 1;
        m_wrapNext = m_autowrap;
    }
}

// A combining mark goes onto the character before it; one with nothing
// before it (after a control, a move or a sequence) is dropped. REP then has
// nothing to repeat.
void TerminalEmulation::attachMark(char32_t mark)
{
    if (m_lastGlyphColumn < 0 || !m_screen.addMark(m_lastGlyphRow, m_lastGlyphColumn, mark))
        m_repeatCharacter = 0;
}

// REP, as xterm does it: the last character written (without its marks),
// wrapping at the end of the row, each row that scrolls off the top going
// to the scroll-back. Once the screen and the scroll-back are full of the
// character, a row's worth of repeats more changes nothing but how many
// lines ever passed: the count is cut by whole rows to that, so a count of
// 65535 on a small grid costs no more than filling both. Under left and
// right margins rows hold fewer repeats; the count is taken as it is.
void TerminalEmulation::repeatCharacter(int count)
{
    const char32_t character = m_repeatCharacter;
    if (character == 0 || count <= 0)
        return;
    const int width = m_repeatWidth;
    if (m_left == 0 && m_right == m_screen.columns()) {
        const std::int64_t perRow = std::max(1, m_screen.columns() / width);
        const std::int64_t fill =
            (m_screen.rows() + 1 + static_cast<std::int64_t>(m_screen.scrollback().capacity())) * perRow;
        if (count >= fill + perRow)
            count = static_cast<int>(fill + (count - fill) % perRow);
    }
    std::array<char32_t, kRepeatChunk> run;
    run.fill(character);
    const bool plain = plainText();
    while (count > 0) {
        const int part = std::min<int>(count, static_cast<int>(kRepeatChunk));
        count -= part;
        if (plain && TerminalUtf8::directWidth(character) == width) {
            std::size_t at = 0;
            while (at < static_cast<std::size_t>(part)) {
                if (m_wrapNext && m_autowrap)
                    wrapLine();
                const std::size_t taken = m_wrapNext ? 0 : printRow(run.data() + at, static_cast<std::size_t>(part) - at);
                if (taken > 0) {
                    at += taken;
                } else {
                    printOne(character, width);
                    ++at;
                }
            }
        } else {
            for (int i = 0; i < part; ++i)
                printOne(character, width);
        }
    }
}
