#include "Terminal/TerminalCore.h"

#include <vterm.h>

#include <QList>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_map>

using namespace TerminalCellCodes;
using Mark = ScrollbackLine::Mark;

namespace {

constexpr std::uint32_t kNoMarks[2] = {U' ', 0};
constexpr std::size_t kMaximumLinks = 4096;
constexpr std::size_t kMaximumLinkLength = 2048;
constexpr std::size_t kMaximumCsi = 64;
constexpr std::size_t kMaximumOsc = 8192;
// Printable ASCII runs at least this long are written to the screen without
// passing through libvterm glyph by glyph.
constexpr std::size_t kMinimumTextRun = 4;

// Characters a text run may hold besides ASCII, with the width libvterm
// gives them: letters, punctuation, box drawing and CJK blocks in which no
// character combines, is zero-width or changes width; 0 for the rest.
int directWidth(char32_t c)
{
    if (c < 0x80)
        return c >= 0x20 && c < 0x7f ? 1 : 0;
    if ((c >= 0xa0 && c <= 0x2ff && c != 0xad) || (c >= 0x400 && c <= 0x45f) || (c >= 0x2010 && c <= 0x2027)
        || (c >= 0x2500 && c <= 0x259f))
        return 1;
    if ((c >= 0x3000 && c <= 0x3029) || (c >= 0x3041 && c <= 0x3096) || (c >= 0x30a0 && c <= 0x30ff)
        || (c >= 0x4e00 && c <= 0x9fff) || (c >= 0xac00 && c <= 0xd7a3) || (c >= 0xff01 && c <= 0xff60))
        return 2;
    return 0;
}

// The UTF-8 sequence at `at` when it is whole within `size` and encodes a
// character of at most three bytes; its length goes to `length`.
char32_t decodeUtf8(const unsigned char* data, std::size_t at, std::size_t size, std::size_t& length)
{
    const unsigned char lead = data[at];
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    length = 0;
    if (lead >= 0xc2 && lead < 0xe0) {
        if (at + 1 >= size || (data[at + 1] & 0xc0) != 0x80)
            return 0;
        length = 2;
        return (char32_t(lead & 0x1f) << 6) | (data[at + 1] & 0x3f);
    }
    if (lead >= 0xe0 && lead < 0xf0) {
        if (at + 2 >= size || (data[at + 1] & 0xc0) != 0x80 || (data[at + 2] & 0xc0) != 0x80)
            return 0;
        const char32_t c = (char32_t(lead & 0x0f) << 12) | (char32_t(data[at + 1] & 0x3f) << 6) | (data[at + 2] & 0x3f);
        if (c < 0x800)
            return 0; // overlong
        length = 3;
        return c;
    }
    return 0;
}

std::uint32_t packColor(const VTermColor& color, bool isForeground)
{
    if (isForeground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color))
        return kDefaultColor;
    if (VTERM_COLOR_IS_INDEXED(&color))
        return indexed(color.indexed.idx);
    return rgb(color.rgb.red, color.rgb.green, color.rgb.blue);
}

// A cell that shows nothing and need not be kept at the end of a line.
bool isPlainBlank(const TerminalCell& cell)
{
    return isBlank(cell.codePoint) && cell.background == kDefaultColor
        && !(cell.attributes & (Reverse | Underline | DoubleUnderline | Strike)) && cell.link == 0;
}

bool isWordCharacter(char32_t codePoint)
{
    if (codePoint == 0 || codePoint == kContinuation)
        return false;
    if (QChar::isLetterOrNumber(codePoint))
        return true;
    return std::u32string_view(U"-_./~:@%+#=?&").find(codePoint) != std::u32string_view::npos;
}

void appendCodePoint(QString& text, char32_t codePoint)
{
    if (QChar::requiresSurrogates(codePoint)) {
        text.append(QChar(QChar::highSurrogate(codePoint)));
        text.append(QChar(QChar::lowSurrogate(codePoint)));
    } else {
        text.append(QChar(static_cast<char16_t>(codePoint)));
    }
}

// The text of cells [from, to] (inclusive), continuation cells skipped,
// trailing blanks trimmed unless `keepBlanks` (a row that wraps: its blanks
// are part of the text that goes on).
QString textOf(const std::vector<TerminalCell>& cells, const std::vector<char32_t>& combining, int from, int to,
               bool keepBlanks = false)
{
    QString text;
    std::size_t mark = 0;
    const int last = std::min<int>(to, static_cast<int>(cells.size()) - 1);
    for (int column = 0; column <= last; ++column) {
        const TerminalCell& cell = cells[static_cast<std::size_t>(column)];
        if (column >= from && cell.codePoint != kContinuation) {
            appendCodePoint(text, isBlank(cell.codePoint) ? U' ' : cell.codePoint);
            for (int i = 0; i < cell.combining; ++i)
                appendCodePoint(text, combining[mark + static_cast<std::size_t>(i)]);
        }
        mark += cell.combining;
    }
    if (!keepBlanks) {
        qsizetype end = text.size();
        while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
            --end;
        text.truncate(end);
    }
    return text;
}

void eraseMarks(std::vector<Mark>& marks, int from, int to)
{
    if (marks.empty())
        return;
    marks.erase(std::remove_if(marks.begin(), marks.end(),
                               [&](const Mark& mark) { return mark.column >= from && mark.column < to; }),
                marks.end());
}

void insertMark(std::vector<Mark>& marks, int column, char32_t codePoint)
{
    const auto at = std::upper_bound(marks.begin(), marks.end(), column,
                                     [](int value, const Mark& mark) { return value < mark.column; });
    marks.insert(at, Mark{static_cast<std::uint16_t>(column), codePoint});
}

// Trailing cells that show nothing are not stored; a wrapped row keeps all.
int storedWidth(const std::vector<TerminalCell>& cells, bool wrapped)
{
    int width = static_cast<int>(cells.size());
    if (wrapped)
        return width;
    while (width > 0 && isPlainBlank(cells[static_cast<std::size_t>(width) - 1]))
        --width;
    return width;
}

void compact(const TerminalCore::Row& row, ScrollbackLine& line)
{
    const int width = storedWidth(row.cells, row.wrapped);
    const TerminalCell* const cells = row.cells.data();
    line.codePoints.resize(static_cast<std::size_t>(width));
    char32_t* const codePoints = line.codePoints.data();
    for (int column = 0; column < width; ++column)
        codePoints[column] = cells[column].codePoint;
    // The runs are gathered in scratch space and copied at their exact
    // sizes: growth by doubling would leave up to half of every line's runs
    // unused for as long as the line is kept.
    thread_local std::vector<ScrollbackLine::Run> foregrounds;
    thread_local std::vector<ScrollbackLine::Run> backgrounds;
    thread_local std::vector<ScrollbackLine::Run> attributes;
    foregrounds.clear();
    backgrounds.clear();
    attributes.clear();
    auto run = [](int column, std::uint32_t value) {
        return ScrollbackLine::Run{static_cast<std::uint16_t>(column), static_cast<std::uint16_t>(value & 0xFFFF),
                                   static_cast<std::uint16_t>(value >> 16)};
    };
    std::uint16_t link = 0;
    for (int column = 0; column < width; ++column) {
        const TerminalCell& cell = cells[column];
        if (column == 0 || cells[column - 1].foreground != cell.foreground)
            foregrounds.push_back(run(column, cell.foreground));
        if (column == 0 || cells[column - 1].background != cell.background)
            backgrounds.push_back(run(column, cell.background));
        if (column == 0 || cells[column - 1].attributes != cell.attributes)
            attributes.push_back(run(column, cell.attributes));
        if (cell.link != link) [[unlikely]] {
            link = cell.link;
            line.links.push_back({static_cast<std::uint16_t>(column), link});
        }
    }
    line.foregrounds.assign(foregrounds.begin(), foregrounds.end());
    line.backgrounds.assign(backgrounds.begin(), backgrounds.end());
    line.attributes.assign(attributes.begin(), attributes.end());
    for (const Mark& mark : row.marks)
        if (mark.column < width)
            line.marks.push_back(mark);
    line.wrapped = row.wrapped;
}

} // namespace

// Our own scan of the byte stream, for what libvterm 0.1.4 swallows or does
// otherwise than xterm: it follows escape sequences across chunks and
// reports, with the offset just past each, the ones the core acts on.
struct TerminalCore::StreamScan {
    enum class State { Ground, Escape, EscapeIntermediate, Csi, Osc, OscEscape, String, StringEscape };
    enum class Kind {
        EraseScrollback, SynchronizedOn, SynchronizedOff, SynchronizedQuery, Dim, NoDim, Conceal, NoConceal, Link, Text,
        SaveCursor, RestoreCursor, Reset, Inject, Answer, CursorReport, ScrollColumns, GraphicsBlank,
    };
    struct Event {
        std::size_t end = 0;
        Kind kind = Kind::Dim;
        std::string uri; ///< Link: the target; Inject, Reset, RestoreCursor: bytes for libvterm; Answer: the answer
        std::size_t start = 0; ///< Text: where the run begins
        int value = 0; ///< SaveCursor, RestoreCursor: the screen; ScrollColumns: columns leftward
        bool origin = false; ///< RestoreCursor, CursorReport: positions count from the margins
        int top = 0;    ///< the margins then, 0-based; bottom and right 0 for the screen's edge
        int bottom = 0;
        int left = 0;
        int right = 0;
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

    bool plainText() const
    {
        return sets.ascii(sets.left) && !singleShift && !insertMode && !margins && !doubleWidth && utf8Pending == 0
            && !utf8Dirty && !conceal;
    }

    void setLeft(int set) { sets.left = set; }

    Event marginsEvent(std::size_t end, Kind kind) const
    {
        Event event{end, kind, {}};
        event.origin = origin;
        event.top = top;
        event.bottom = bottom;
        event.left = margins ? leftMargin : 0;
        event.right = margins ? rightMargin : 0;
        return event;
    }

    void saveCursor(std::size_t end, bool screen)
    {
        saved[screen] = {sets, origin, dim, conceal};
        Event event{end, Kind::SaveCursor, {}};
        event.value = screen;
        events.push_back(std::move(event));
    }

    void restoreCursor(std::size_t end, bool screen)
    {
        const Saved& from = saved[screen];
        sets = from.sets;
        origin = from.origin;
        dim = from.dim;
        conceal = from.conceal;
        Event event = marginsEvent(end, Kind::RestoreCursor);
        event.value = screen;
        event.uri = sets.designation();
        events.push_back(std::move(event));
    }

    // RIS and DECSTR: ASCII in every set, no margins, no saved cursor.
    void reset(std::size_t end, bool full)
    {
        sets = {};
        saved = {};
        origin = false;
        top = bottom = leftMargin = rightMargin = 0;
        insertMode = false;
        if (full) {
            margins = false;
            alternate = false;
            dim = false;
            conceal = false;
        }
        Event event{end, Kind::Reset, sets.designation()};
        event.value = full;
        events.push_back(std::move(event));
    }

    void inject(std::size_t end, std::string bytes) { events.push_back({end, Kind::Inject, std::move(bytes)}); }

    void scan(std::string_view bytes)
    {
        events.clear();
        const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
        const std::size_t size = bytes.size();
        std::size_t i = 0;
        while (i < size) {
            if (state != State::Ground) {
                step(data[i], i + 1);
                ++i;
                continue;
            }
            // A run of text every character of which lands in one or two
            // cells of its own.
            std::size_t end = i;
            std::size_t characters = 0;
            bool ascii = false;
            while (end < size) {
                std::size_t length = 1;
                ascii = ascii || data[end] < 0x80;
                if (data[end] >= 0x80) {
                    const char32_t c = decodeUtf8(data, end, size, length);
                    if (length == 0 || directWidth(c) == 0)
                        break;
                } else if (data[end] < 0x20 || data[end] == 0x7f) {
                    break;
                }
                end += length;
                ++characters;
            }
            if (end > i) {
                if (characters >= kMinimumTextRun && plainText())
                    events.push_back({end, Kind::Text, {}, i});
                else if (sets.final[static_cast<std::size_t>(sets.left)] == '0' && !sets.wide[static_cast<std::size_t>(sets.left)])
                    graphicsBlanks(data, singleShift ? i + 1 : i, end);
                singleShift = false;
                // libvterm's decoder is clean again once it has taken an
                // ASCII character; whole sequences alone leave it as it was.
                if (ascii)
                    utf8Dirty = false;
                else if (utf8Pending > 0)
                    utf8Dirty = true;
                utf8Pending = 0;
                i = end;
                continue;
            }
            const unsigned char byte = data[i++];
            if (byte == 0x1b)
                state = State::Escape;
            else if (byte == 0x0e || byte == 0x0f)
                setLeft(byte == 0x0e ? 1 : 0);
            else if (byte >= 0x80)
                utf8Byte(byte);
            else if (byte == 0x7f)
                utf8Dirty = true; // not known to leave the decoder alone
        }
    }

    // In DEC Special Graphics 0x5F is a blank; libvterm shows "_".
    void graphicsBlanks(const unsigned char* data, std::size_t from, std::size_t end)
    {
        for (std::size_t at = from; at < end; ++at)
            if (data[at] == '_')
                events.push_back({at + 1, Kind::GraphicsBlank, {}, at});
    }

    // libvterm's decoder keeps an open sequence across writes and controls,
    // and after a broken one it is not known to be clean until an ASCII
    // character has gone through it.
    void utf8Byte(unsigned char byte)
    {
        singleShift = false;
        if (byte < 0xc0) {
            if (utf8Pending > 0)
                --utf8Pending;
            else
                utf8Dirty = true;
            return;
        }
        if (utf8Pending > 0 || byte >= 0xf8)
            utf8Dirty = true;
        utf8Pending = byte < 0xe0 ? 1 : byte < 0xf0 ? 2 : byte < 0xf8 ? 3 : 0;
    }

    // ESC, intermediates, final: character set designations and line sizes.
    void escapeSequence(unsigned char final)
    {
        if (intermediate == '#') {
            if (final == '3' || final == '4' || final == '6')
                doubleWidth = true;
            return;
        }
        // ( ) * + designate G0–G3 as a 94-character set, - . / G1–G3 as a
        // 96-character one; only US-ASCII ("B") leaves ASCII as it is.
        constexpr std::string_view sets94 = "()*+";
        constexpr std::string_view sets96 = "_-./";
        if (const std::size_t set = sets94.find(intermediate); set != std::string_view::npos) {
            sets.final[set] = static_cast<char>(final);
            sets.wide[set] = false;
        } else if (const std::size_t set96 = sets96.find(intermediate); set96 != std::string_view::npos && set96 > 0) {
            sets.final[set96] = static_cast<char>(final);
            sets.wide[set96] = true;
        }
    }

    void step(unsigned char byte, std::size_t end)
    {
        // Shifts act inside escape sequences too (libvterm executes C0 there).
        if ((byte == 0x0e || byte == 0x0f) && state != State::Osc && state != State::String) {
            setLeft(byte == 0x0e ? 1 : 0);
            if (state != State::Escape && state != State::EscapeIntermediate && state != State::Csi)
                state = State::Ground;
            return;
        }
        switch (state) {
        case State::Ground:
            if (byte == 0x1b)
                state = State::Escape;
            return;
        case State::Escape:
            buffer.clear();
            if (byte == '[')
                state = State::Csi;
            else if (byte == ']')
                state = State::Osc;
            else if (byte == 'P' || byte == 'X' || byte == '^' || byte == '_')
                state = State::String;
            else if (byte == 0x1b)
                state = State::Escape;
            else if (byte >= 0x20 && byte <= 0x2f) {
                intermediate = static_cast<char>(byte);
                state = State::EscapeIntermediate;
            } else {
                if (byte == 'c') { // full reset (libvterm keeps its character sets)
                    reset(end, true);
                } else if (byte == 'N' || byte == 'O') {
                    singleShift = true;
                } else if (byte == 'n' || byte == 'o') {
                    setLeft(byte == 'n' ? 2 : 3);
                } else if (byte == '7') {
                    saveCursor(end, alternate);
                } else if (byte == '8') {
                    restoreCursor(end, alternate);
                }
                state = State::Ground;
            }
            return;
        case State::EscapeIntermediate:
            if (byte == 0x1b)
                state = State::Escape;
            else if (byte == 0x18 || byte == 0x1a)
                state = State::Ground;
            else if (byte >= 0x30 && byte <= 0x7e) {
                escapeSequence(byte);
                state = State::Ground;
            }
            return;
        case State::Csi:
            if (byte >= 0x40 && byte <= 0x7e) {
                csi(static_cast<char>(byte), end);
                state = State::Ground;
            } else if (byte == 0x1b) {
                state = State::Escape;
            } else if (byte == 0x18 || byte == 0x1a) {
                state = State::Ground;
            } else if (byte >= 0x20 && buffer.size() < kMaximumCsi) {
                buffer.push_back(static_cast<char>(byte));
            }
            return;
        case State::Osc:
            if (byte == 0x07) {
                osc(end);
                state = State::Ground;
            } else if (byte == 0x1b) {
                state = State::OscEscape;
            } else if (byte == 0x18 || byte == 0x1a) {
                state = State::Ground;
            } else if (buffer.size() < kMaximumOsc) {
                buffer.push_back(static_cast<char>(byte));
            }
            return;
        case State::OscEscape:
            if (byte == '\\') {
                osc(end);
                state = State::Ground;
            } else {
                state = State::Escape;
                step(byte, end);
            }
            return;
        case State::String:
            if (byte == 0x1b)
                state = State::StringEscape;
            else if (byte == 0x18 || byte == 0x1a)
                state = State::Ground;
            return;
        case State::StringEscape:
            if (byte == '\\') {
                state = State::Ground;
            } else {
                state = State::Escape;
                step(byte, end);
            }
            return;
        }
    }

    void csi(char final, std::size_t end)
    {
        if (final == 'm') { // the most frequent by far
            sgr(end);
            return;
        }
        if (final == 'J' && buffer == "3") {
            events.push_back({end, Kind::EraseScrollback, {}});
        } else if ((final == 'h' || final == 'l') && !buffer.empty() && (buffer[0] == '?' || std::isdigit(static_cast<unsigned char>(buffer[0])))) {
            const bool priv = buffer[0] == '?';
            std::string_view rest = std::string_view(buffer).substr(priv ? 1 : 0);
            while (!rest.empty()) {
                const std::size_t semicolon = rest.find(';');
                const std::string_view mode = rest.substr(0, semicolon);
                const bool set = final == 'h';
                if (priv && mode == "2026") {
                    events.push_back({end, set ? Kind::SynchronizedOn : Kind::SynchronizedOff, {}});
                } else if (priv && mode == "69") {
                    margins = set;
                    leftMargin = rightMargin = 0;
                } else if (priv && mode == "1049") {
                    // The normal screen's cursor is saved and restored.
                    if (set)
                        saveCursor(end, false);
                    alternate = set;
                    if (!set)
                        restoreCursor(end, false);
                } else if (priv && (mode == "1047" || mode == "47")) {
                    // libvterm knows only the first; the screens switch alike.
                    alternate = set;
                    if (mode == "47")
                        inject(end, set ? "\x1b[?1047h" : "\x1b[?1047l");
                } else if (priv && mode == "1048") {
                    set ? saveCursor(end, alternate) : restoreCursor(end, alternate);
                } else if (priv && mode == "6") {
                    origin = set;
                } else if (priv && mode == "3") {
                    // Switching between 80 and 132 columns clears the screen,
                    // resets the margins and homes the cursor; the width stays.
                    top = bottom = leftMargin = rightMargin = 0;
                    inject(end, margins ? "\x1b[r\x1b[s\x1b[H\x1b[2J" : "\x1b[r\x1b[H\x1b[2J");
                } else if (!priv && mode == "4") {
                    insertMode = set;
                }
                if (semicolon == std::string_view::npos)
                    break;
                rest.remove_prefix(semicolon + 1);
            }
        } else if (final == 's' && margins && numeric()) {
            leftMargin = std::max(number(0), 1) - 1; // DECSLRM
            rightMargin = number(1);
        } else if (final == 's' && buffer.empty()) {
            saveCursor(end, alternate);
        } else if (final == 'u' && buffer.empty()) {
            restoreCursor(end, alternate);
        } else if (final == 'r' && numeric()) {
            const int first = std::max(number(0), 1);
            const int last = number(1);
            if (last == 0 || first < last) { // xterm ignores an empty region
                top = first - 1;
                bottom = last;
            }
        } else if (final == 'p' && buffer == "?2026$") {
            events.push_back({end, Kind::SynchronizedQuery, {}});
        } else if (final == 'p' && buffer == "!") {
            reset(end, false);
        } else if (final == 'c' && (buffer.empty() || buffer == "0")) {
            // A VT220 with colour: what the terminal does, and no more.
            events.push_back({end, Kind::Answer, "\x1b[?62;22c"});
        } else if (final == 'n' && (buffer == "?6" || (buffer == "6" && origin))) {
            Event event = marginsEvent(end, Kind::CursorReport);
            event.value = buffer[0] == '?';
            events.push_back(std::move(event));
        } else if ((final == '@' || final == 'A') && !buffer.empty() && buffer.back() == ' ') {
            // SL and SR: the margins' contents move sideways.
            buffer.pop_back();
            if (numeric()) {
                Event event = marginsEvent(end, Kind::ScrollColumns);
                const int count = std::max(number(0), 1);
                event.value = final == '@' ? count : -count;
                events.push_back(std::move(event));
            }
        }
    }

    // Only digits and semicolons: no private marker or intermediate.
    bool numeric() const
    {
        return std::all_of(buffer.begin(), buffer.end(), [](char c) { return (c >= '0' && c <= '9') || c == ';'; });
    }

    // The index-th parameter of the sequence read; 0 when missing or empty.
    int number(int index) const
    {
        std::string_view rest(buffer);
        for (int i = 0; i < index; ++i) {
            const std::size_t semicolon = rest.find(';');
            if (semicolon == std::string_view::npos)
                return 0;
            rest.remove_prefix(semicolon + 1);
        }
        int value = 0;
        const auto result = std::from_chars(rest.data(), rest.data() + rest.size(), value);
        return result.ec == std::errc() ? std::min(value, 9999) : 0;
    }

    // A lone "2" or "8" among the parameters (perhaps part of a colour).
    bool mayTurnOn() const
    {
        const std::size_t size = buffer.size();
        for (std::size_t at = 0; at < size; ++at)
            if ((buffer[at] == '2' || buffer[at] == '8') && (at == 0 || buffer[at - 1] == ';')
                && (at + 1 == size || buffer[at + 1] == ';'))
                return true;
        return false;
    }

    // SGR: only dim (2 on, 22 and 0 off) and concealed (8 on, 28 and 0
    // off) are ours; colour parameters are skipped whole so that "38;5;2"
    // does not read as dim.
    void sgr(std::size_t end)
    {
        if (!buffer.empty() && (buffer[0] < '0' || buffer[0] > ';'))
            return; // a private or intermediate form
        if (!dim && !conceal && !mayTurnOn())
            return; // nothing here can turn either on
        bool next = dim;
        bool hidden = conceal;
        parameters.clear();
        std::string_view rest(buffer);
        while (true) {
            const std::size_t semicolon = rest.find(';');
            parameters.push_back(rest.substr(0, semicolon));
            if (semicolon == std::string_view::npos)
                break;
            rest.remove_prefix(semicolon + 1);
        }
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            const std::string_view parameter = parameters[i];
            if (parameter.find(':') != std::string_view::npos)
                continue;
            if (parameter.empty() || parameter == "0")
                next = hidden = false;
            else if (parameter == "22")
                next = false;
            else if (parameter == "2")
                next = true;
            else if (parameter == "8" || parameter == "28")
                hidden = parameter == "8";
            else if (parameter == "38" || parameter == "48" || parameter == "58") {
                if (i + 1 < parameters.size() && parameters[i + 1] == "5")
                    i += 2;
                else if (i + 1 < parameters.size() && parameters[i + 1] == "2")
                    i += 4;
            }
        }
        if (next != dim) {
            dim = next;
            events.push_back({end, dim ? Kind::Dim : Kind::NoDim, {}});
        }
        if (hidden != conceal) {
            conceal = hidden;
            events.push_back({end, conceal ? Kind::Conceal : Kind::NoConceal, {}});
        }
    }

    // OSC 8 ; parameters ; target
    void osc(std::size_t end)
    {
        if (buffer.size() < 2 || buffer[0] != '8' || buffer[1] != ';')
            return;
        const std::size_t separator = buffer.find(';', 2);
        if (separator == std::string::npos)
            return;
        std::string uri = buffer.substr(separator + 1);
        if (uri.size() > kMaximumLinkLength)
            uri.clear();
        events.push_back({end, Kind::Link, std::move(uri)});
    }
};

struct TerminalCoreCallbacks {
    static TerminalCore& core(void* user) { return *static_cast<TerminalCore*>(user); }

    static int putglyph(VTermGlyphInfo* info, VTermPos pos, void* user)
    {
        core(user).putGlyph(info->chars, info->width, pos.row, pos.col);
        return 1;
    }

    static int movecursor(VTermPos pos, VTermPos oldpos, int, void* user)
    {
        auto& self = core(user);
        self.m_cursorRow = pos.row;
        self.m_cursorColumn = pos.col;
        if (self.m_wrapCandidate >= 0
            && (pos.row != self.m_wrapCandidate - self.m_screenTop || pos.col != self.m_columns - 1))
            self.m_wrapCandidate = -1;
        self.markRows(oldpos.row, oldpos.row + 1);
        self.markRows(pos.row, pos.row + 1);
        return 1;
    }

    static int scrollrect(VTermRect rect, int downward, int rightward, void* user)
    {
        core(user).scrollRect(rect.start_row, rect.end_row, rect.start_col, rect.end_col, downward, rightward);
        return 1;
    }

    static int moverect(VTermRect dest, VTermRect src, void* user)
    {
        // Only reached when scrollrect declines, which ours never does; kept
        // correct for completeness.
        auto& self = core(user);
        const int height = dest.end_row - dest.start_row;
        const int width = dest.end_col - dest.start_col;
        const bool up = dest.start_row <= src.start_row;
        for (int i = 0; i < height; ++i) {
            const int offset = up ? i : height - 1 - i;
            self.copyCells(self.row(dest.start_row + offset), dest.start_col, self.row(src.start_row + offset),
                           src.start_col, width);
        }
        self.markRows(dest.start_row, dest.end_row);
        return 1;
    }

    static int erase(VTermRect rect, int, void* user)
    {
        core(user).eraseRect(rect.start_row, rect.end_row, rect.start_col, rect.end_col);
        return 1;
    }

    static int initpen(void* user)
    {
        auto& pen = core(user).m_pen;
        pen.foreground = kDefaultColor;
        pen.background = kDefaultColor;
        pen.attributes &= Dim | Conceal; // these come from our own scan
        return 1;
    }

    static int setpenattr(VTermAttr attr, VTermValue* value, void* user)
    {
        auto& pen = core(user).m_pen;
        auto flag = [&](std::uint16_t bit, bool on) {
            pen.attributes = static_cast<std::uint16_t>(on ? (pen.attributes | bit) : (pen.attributes & ~bit));
        };
        switch (attr) {
        case VTERM_ATTR_BOLD:
            flag(Bold, value->boolean);
            break;
        case VTERM_ATTR_UNDERLINE:
            flag(Underline, value->number == 1 || value->number > 2);
            flag(DoubleUnderline, value->number == 2);
            break;
        case VTERM_ATTR_ITALIC:
            flag(Italic, value->boolean);
            break;
        case VTERM_ATTR_BLINK:
            flag(Blink, value->boolean);
            break;
        case VTERM_ATTR_REVERSE:
            flag(Reverse, value->boolean);
            break;
        case VTERM_ATTR_STRIKE:
            flag(Strike, value->boolean);
            break;
        case VTERM_ATTR_FOREGROUND:
            pen.foreground = packColor(value->color, true);
            break;
        case VTERM_ATTR_BACKGROUND:
            pen.background = packColor(value->color, false);
            break;
        default:
            break;
        }
        return 1;
    }

    static int settermprop(VTermProp prop, VTermValue* value, void* user)
    {
        auto& self = core(user);
        switch (prop) {
        case VTERM_PROP_ALTSCREEN:
            if (self.m_altScreen != static_cast<bool>(value->boolean)) {
                self.m_altScreen = value->boolean;
                if (self.m_altScreen) {
                    self.m_alternate.rows.assign(static_cast<std::size_t>(self.m_rows),
                                                 TerminalCore::Row{std::vector<TerminalCell>(static_cast<std::size_t>(self.m_columns)), {}, false});
                    self.m_alternate.top = 0;
                    self.m_buffer = &self.m_alternate;
                } else {
                    self.m_buffer = &self.m_primary;
                    self.m_alternate.rows.clear();
                }
                self.m_wrapCandidate = -1;
                self.m_selection.reset();
                self.m_searchMatch.reset();
                self.m_linesAboveBottom = 0;
                self.damageAll();
            }
            break;
        case VTERM_PROP_MOUSE:
            self.m_mouseMode = static_cast<MouseMode>(std::clamp(value->number, 0, 3));
            break;
        case VTERM_PROP_CURSORVISIBLE:
            self.m_cursorVisible = value->boolean;
            self.damageAll();
            break;
        case VTERM_PROP_CURSORBLINK:
            self.m_cursorBlink = value->boolean;
            break;
        case VTERM_PROP_CURSORSHAPE:
            self.m_cursorShape = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? CursorShape::Underline
                : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT                ? CursorShape::Bar
                                                                                  : CursorShape::Block;
            break;
        case VTERM_PROP_REVERSE:
            self.m_reverseScreen = value->boolean;
            self.damageAll();
            break;
        case VTERM_PROP_TITLE:
            self.m_title = QString::fromUtf8(value->string ? value->string : "");
            if (self.onTitleChanged)
                self.onTitleChanged();
            break;
        default:
            break;
        }
        return 1;
    }

    static int bell(void* user)
    {
        auto& self = core(user);
        if (self.onBell)
            self.onBell();
        return 1;
    }

    static int resize(int rows, int columns, VTermPos* delta, void* user)
    {
        auto& self = core(user);
        VTermPos now;
        vterm_state_get_cursorpos(self.m_state, &now);
        int cursorRow = self.m_cursorRow;
        int cursorColumn = self.m_cursorColumn;
        self.reflow(rows, columns, cursorRow, cursorColumn);
        if (!self.m_altScreen) {
            delta->row = cursorRow - now.row;
            delta->col = cursorColumn - now.col;
            self.m_cursorRow = cursorRow;
            self.m_cursorColumn = cursorColumn;
        }
        return 1;
    }

    static int setlineinfo(int, const VTermLineInfo*, const VTermLineInfo*, void*)
    {
        return 1;
    }

    static void output(const char* bytes, std::size_t length, void* user)
    {
        auto& self = core(user);
        if (self.m_captured)
            self.m_captured->append(bytes, length);
        else if (self.m_sink)
            self.m_sink(bytes, length);
    }

    static const VTermStateCallbacks& stateCallbacks()
    {
        static const VTermStateCallbacks callbacks = {
            putglyph, movecursor, scrollrect, moverect, erase, initpen, setpenattr, settermprop, bell, resize, setlineinfo,
        };
        return callbacks;
    }
};

TerminalCore::TerminalCore(int rows, int columns, std::size_t scrollbackLines)
    : m_rows(std::max(rows, 1))
    , m_columns(std::max(columns, 1))
    , m_scrollback(scrollbackLines)
{
    m_scan = std::make_unique<StreamScan>();
    m_primary.rows.assign(static_cast<std::size_t>(m_rows), Row{std::vector<TerminalCell>(static_cast<std::size_t>(m_columns)), {}, false});
    m_vterm = vterm_new(m_rows, m_columns);
    vterm_set_utf8(m_vterm, 1);
    vterm_output_set_callback(m_vterm, &TerminalCoreCallbacks::output, this);
    m_state = vterm_obtain_state(m_vterm);
    vterm_state_set_callbacks(m_state, &TerminalCoreCallbacks::stateCallbacks(), this);
    m_dirtyRows.assign(static_cast<std::size_t>(m_rows), 1);
    vterm_state_reset(m_state, 1);
    m_damaged = true;
}

TerminalCore::~TerminalCore()
{
    vterm_free(m_vterm);
}

void TerminalCore::send(std::string_view bytes)
{
    if (m_sink && !bytes.empty())
        m_sink(bytes.data(), bytes.size());
}

void TerminalCore::feed(std::string_view bytes)
{
    using Kind = StreamScan::Kind;
    m_scan->scan(bytes);
    std::size_t done = 0;
    for (const auto& event : m_scan->events) {
        if (event.kind == Kind::Text) {
            if (!m_directText)
                continue;
            feedPart(bytes.data() + done, event.start - done);
            done = event.start + writeText(bytes.data() + event.start, event.end - event.start);
            continue;
        }
        if (event.kind == Kind::GraphicsBlank) {
            feedPart(bytes.data() + done, event.start - done);
            feedPart(" ", 1);
            done = event.end;
            continue;
        }
        if (event.kind == Kind::SynchronizedQuery || event.kind == Kind::Answer || event.kind == Kind::CursorReport) {
            // libvterm answers these itself, otherwise than we do: keep
            // every other answer of the piece and put ours in place of its
            // own, the last it wrote (the query ends the piece).
            std::string captured;
            m_captured = &captured;
            feedPart(bytes.data() + done, event.end - done);
            m_captured = nullptr;
            if (event.kind == Kind::SynchronizedQuery) {
                const std::size_t at = captured.find("\x1b[?2026;");
                const std::size_t end = at == std::string::npos ? at : captured.find("$y", at);
                if (end != std::string::npos)
                    captured.erase(at, end + 2 - at);
            } else if (const std::size_t at = captured.rfind("\x1b["); at != std::string::npos
                       && (captured.back() == 'c' || captured.back() == 'R')) {
                captured.erase(at);
            }
            send(captured);
            if (event.kind == Kind::SynchronizedQuery)
                answerSynchronizedQuery();
            else if (event.kind == Kind::Answer)
                send(event.uri);
            else
                reportCursor(event.value == 1, event.origin ? event.top : 0, event.origin ? event.left : 0);
        } else {
            feedPart(bytes.data() + done, event.end - done);
            switch (event.kind) {
            case Kind::EraseScrollback:
                clearScrollback();
                break;
            case Kind::SynchronizedOn:
                if (!m_synchronized)
                    m_synchronizedSince = std::chrono::steady_clock::now();
                m_synchronized = true;
                break;
            case Kind::SynchronizedOff:
                m_synchronized = false;
                m_damaged = true;
                break;
            case Kind::Dim:
            case Kind::NoDim:
                setAttribute(Dim, event.kind == Kind::Dim);
                break;
            case Kind::Conceal:
            case Kind::NoConceal:
                setAttribute(Conceal, event.kind == Kind::Conceal);
                break;
            case Kind::Link:
                setLink(event.uri);
                break;
            case Kind::SaveCursor: {
                VTermPos position;
                vterm_state_get_cursorpos(m_state, &position);
                m_savedCursors[static_cast<std::size_t>(event.value)] = {position.row, position.col, m_pen};
                break;
            }
            case Kind::RestoreCursor:
                restoreCursor(m_savedCursors[static_cast<std::size_t>(event.value)], event.origin, event.top, event.left,
                              event.uri);
                break;
            case Kind::Reset:
                feedPart(event.uri.data(), event.uri.size());
                m_savedCursors = {};
                if (event.value)
                    m_pen.attributes &= static_cast<std::uint16_t>(~(Dim | Conceal));
                break;
            case Kind::Inject:
                feedPart(event.uri.data(), event.uri.size());
                break;
            case Kind::ScrollColumns:
                scrollRect(event.top, event.bottom > 0 ? std::min(event.bottom, m_rows) : m_rows, event.left,
                           event.right > 0 ? std::min(event.right, m_columns) : m_columns, 0, event.value);
                break;
            case Kind::SynchronizedQuery:
            case Kind::Answer:
            case Kind::CursorReport:
            case Kind::GraphicsBlank:
            case Kind::Text:
                break;
            }
        }
        done = event.end;
    }
    feedPart(bytes.data() + done, bytes.size() - done);
}

void TerminalCore::answerSynchronizedQuery()
{
    send(m_synchronized ? "\x1b[?2026;1$y" : "\x1b[?2026;2$y");
}

void TerminalCore::setAttribute(std::uint16_t attribute, bool on)
{
    m_pen.attributes = static_cast<std::uint16_t>(on ? (m_pen.attributes | attribute) : (m_pen.attributes & ~attribute));
}

void TerminalCore::reportCursor(bool extended, int top, int left)
{
    VTermPos position;
    vterm_state_get_cursorpos(m_state, &position);
    char answer[32];
    const int row = std::max(position.row - top, 0) + 1;
    const int column = std::max(position.col - left, 0) + 1;
    const int length = extended ? std::snprintf(answer, sizeof answer, "\x1b[?%d;%d;1R", row, column)
                                : std::snprintf(answer, sizeof answer, "\x1b[%d;%dR", row, column);
    send(std::string_view(answer, static_cast<std::size_t>(length)));
}

// libvterm has restored its own saved cursor (one for both screens, without
// the character sets); the screen's own saved state is put over it: origin
// mode, position, pen and character sets.
void TerminalCore::restoreCursor(const SavedCursor& saved, bool origin, int top, int left, const std::string& charsets)
{
    std::string bytes = origin ? "\x1b[?6h" : "\x1b[?6l";
    char position[32];
    const int length = std::snprintf(position, sizeof position, "\x1b[%d;%dH",
                                     std::max(saved.row - (origin ? top : 0), 0) + 1,
                                     std::max(saved.column - (origin ? left : 0), 0) + 1);
    bytes.append(position, static_cast<std::size_t>(length));
    const TerminalCell& pen = saved.pen;
    bytes += "\x1b[0";
    for (const auto& [attribute, parameter] : {std::pair{Bold, ";1"}, {Italic, ";3"}, {Underline, ";4"},
                                               {DoubleUnderline, ";21"}, {Blink, ";5"}, {Reverse, ";7"}, {Strike, ";9"}})
        if (pen.attributes & attribute)
            bytes += parameter;
    auto color = [&](std::uint32_t packed, int base, int brightBase, const char* extended) {
        if ((packed & kTagMask) == kIndexedTag) {
            const int index = static_cast<int>(packed & 0xFF);
            if (index < 16)
                bytes += ';' + std::to_string(index < 8 ? base + index : brightBase + index - 8);
            else
                bytes += ';' + std::string(extended) + ";5;" + std::to_string(index);
        } else if ((packed & kTagMask) == kRgbTag) {
            bytes += ';' + std::string(extended) + ";2;" + std::to_string((packed >> 16) & 0xFF) + ';'
                + std::to_string((packed >> 8) & 0xFF) + ';' + std::to_string(packed & 0xFF);
        }
    };
    color(pen.foreground, 30, 90, "38");
    color(pen.background, 40, 100, "48");
    bytes += 'm';
    bytes += charsets;
    feedPart(bytes.data(), bytes.size());
    setAttribute(Dim, pen.attributes & Dim);
    setAttribute(Conceal, pen.attributes & Conceal);
}

void TerminalCore::setLink(const std::string& uri)
{
    if (uri.empty()) {
        m_pen.link = 0;
        return;
    }
    // The last few links are the likely repeats (a program redrawing).
    const std::size_t from = m_links.size() - std::min<std::size_t>(m_links.size(), 64);
    for (std::size_t i = m_links.size(); i > from; --i) {
        if (m_links[i - 1] == uri) {
            m_pen.link = static_cast<std::uint16_t>(i);
            return;
        }
    }
    if (m_links.size() >= kMaximumLinks) {
        m_pen.link = 0;
        return;
    }
    m_links.push_back(uri);
    m_pen.link = static_cast<std::uint16_t>(m_links.size());
}

std::optional<std::string> TerminalCore::linkAt(std::int64_t line, int column) const
{
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    lineCells(line, cells, combining);
    if (column < 0 || column >= static_cast<int>(cells.size()))
        return std::nullopt;
    const std::uint16_t id = cells[static_cast<std::size_t>(column)].link;
    if (id == 0 || id > m_links.size())
        return std::nullopt;
    return m_links[id - 1u];
}

void TerminalCore::feedPart(const char* bytes, std::size_t length)
{
    if (length > 0)
        vterm_input_write(m_vterm, bytes, length);
}

void TerminalCore::clearScrollback()
{
    m_scrollback.clear();
    m_selection.reset();
    m_searchMatch.reset();
    m_linesAboveBottom = 0;
    damageAll();
    if (onScrollbackCleared)
        onScrollbackCleared();
}

TerminalCell TerminalCore::blankCell() const
{
    TerminalCell blank;
    blank.foreground = m_pen.foreground;
    blank.background = m_pen.background;
    return blank;
}

// Columns [from, to) are about to be overwritten or erased: a wide character
// with only one half inside goes whole, its other half becoming a blank that
// keeps its colours.
void TerminalCore::blankCutWideHalves(Row& target, int from, int to)
{
    auto& cells = target.cells;
    if (from > 0 && cells[static_cast<std::size_t>(from)].codePoint == kContinuation) {
        TerminalCell& left = cells[static_cast<std::size_t>(from) - 1];
        left.codePoint = 0;
        left.width = 1;
        eraseMarks(target.marks, from - 1, from);
    }
    if (to < m_columns && cells[static_cast<std::size_t>(to)].codePoint == kContinuation) {
        TerminalCell& right = cells[static_cast<std::size_t>(to)];
        right.codePoint = 0;
        right.width = 1;
    }
}

void TerminalCore::glyphAfterWrapCandidate(std::int64_t line, int column)
{
    if (column == 0 && line == m_wrapCandidate + 1) {
        const std::int64_t above = m_wrapCandidate - m_screenTop;
        if (above >= 0)
            row(static_cast<int>(above)).wrapped = true;
        else if (above == -1 && !m_altScreen && !m_scrollback.empty())
            m_scrollback.at(m_scrollback.size() - 1).wrapped = true;
    }
    m_wrapCandidate = -1;
}

// A run of text in the ground state, with nothing in libvterm's state that
// would change how it lands (see StreamScan::plainText): written straight
// into the screen, up to the column before the last, after which libvterm's
// cursor is moved past it. The last column (where a wrap begins) and the
// run's last character (a combining mark may follow it) go through libvterm
// as usual. Returns how many bytes were taken.
std::size_t TerminalCore::writeText(const char* text, std::size_t length)
{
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
            characters[total] = decodeUtf8(data, at, length, size);
            at += std::max<std::size_t>(size, 1);
        }
    }
    offsets[total] = static_cast<std::uint32_t>(length);
    std::size_t taken = 0;
    while (total - taken > 1) {
        VTermPos cursor;
        vterm_state_get_cursorpos(m_state, &cursor);
        if (cursor.row < 0 || cursor.row >= m_rows || cursor.col < 0 || cursor.col >= m_columns)
            break;
        int column = cursor.col;
        std::size_t count = 0;
        while (taken + count < total - 1) {
            const int width = directWidth(characters[taken + count]);
            if (column + width > m_columns - 1)
                break;
            column += width;
            ++count;
        }
        if (count < kMinimumTextRun) {
            // Near the last column: libvterm fills it and wraps.
            const std::size_t part = std::min(count + 1, total - 1 - taken);
            vterm_input_write(m_vterm, text + offsets[taken], offsets[taken + part] - offsets[taken]);
            taken += part;
            continue;
        }
        writeCells(characters.get() + taken, count, cursor.row, cursor.col, column);
        char move[16] = "\x1b[";
        char* const end = std::to_chars(move + 2, move + sizeof move - 1, column - cursor.col).ptr;
        *end = 'C';
        vterm_input_write(m_vterm, move, static_cast<std::size_t>(end + 1 - move));
        taken += count;
    }
    return offsets[taken];
}

void TerminalCore::writeCells(const char32_t* characters, std::size_t count, int screenRow, int column, int end)
{
    if (m_wrapCandidate >= 0)
        glyphAfterWrapCandidate(m_screenTop + screenRow, column);
    Row& target = row(screenRow);
    TerminalCell* const cells = target.cells.data();
    if ((column > 0 && cells[column].codePoint == kContinuation)
        || (end < m_columns && cells[end].codePoint == kContinuation))
        blankCutWideHalves(target, column, end);
    if (!target.marks.empty())
        eraseMarks(target.marks, column, end);
    TerminalCell* cell = cells + column;
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(cell, &m_pen, sizeof *cell);
        cell->codePoint = characters[i];
        if (characters[i] >= 0x1100 && directWidth(characters[i]) == 2) {
            // Both halves carry the character's colours and attributes.
            cell->width = 2;
            ++cell;
            std::memcpy(cell, &m_pen, sizeof *cell);
            cell->codePoint = kContinuation;
            cell->width = 0;
        }
        ++cell;
    }
    m_dirtyRows[static_cast<std::size_t>(screenRow)] = 1;
    m_damaged = true;
    if (m_selection)
        writeIntoScreen(screenRow, screenRow + 1, column, end);
}

// Called by libvterm for every character written, so it is kept to a few
// stores in the common case: a narrow glyph over a narrow cell in a row
// without combining marks.
void TerminalCore::putGlyph(const std::uint32_t* chars, int width, int screenRow, int column)
{
    if (screenRow < 0 || screenRow >= m_rows || column < 0 || column >= m_columns) [[unlikely]]
        return;
    const std::int64_t line = m_screenTop + screenRow;
    if (m_wrapCandidate >= 0)
        glyphAfterWrapCandidate(line, column);

    Row& target = row(screenRow);
    TerminalCell* const cells = target.cells.data();
    width = width >= 2 ? 2 : 1;
    const int end = std::min(column + width, m_columns);
    if ((column > 0 && cells[column].codePoint == kContinuation)
        || (end < m_columns && cells[end].codePoint == kContinuation)) [[unlikely]]
        blankCutWideHalves(target, column, end);
    if (!target.marks.empty()) [[unlikely]]
        eraseMarks(target.marks, column, end);
    // Copied whole from the pen, then the glyph's own fields: building the
    // cell in a local first stalls on the partial writes into it.
    TerminalCell& cell = cells[column];
    std::memcpy(&cell, &m_pen, sizeof cell);
    cell.codePoint = chars[0];
    if (m_pen.attributes & Conceal) [[unlikely]] {
        // Concealed text is kept as blanks: never shown, copied or found.
        cell.codePoint = U' ';
        if (width == 2 && column + 1 < m_columns) {
            std::memcpy(&cells[column + 1], &m_pen, sizeof cell);
            cells[column + 1].codePoint = U' ';
        }
        width = 1;
        chars = kNoMarks;
    }
    if (width == 2) {
        cell.width = 2;
        if (column + 1 < m_columns) {
            // Both halves carry the character's colours and attributes.
            TerminalCell& right = cells[column + 1];
            std::memcpy(&right, &m_pen, sizeof right);
            right.codePoint = kContinuation;
            right.width = 0;
        }
    }
    if (chars[1] != 0) [[unlikely]] {
        for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && chars[i] != 0; ++i)
            insertMark(target.marks, column, chars[i]);
    }
    if (end >= m_columns)
        m_wrapCandidate = line;
    m_dirtyRows[static_cast<std::size_t>(screenRow)] = 1;
    m_damaged = true;
    if (m_selection) [[unlikely]]
        writeIntoScreen(screenRow, screenRow + 1, column, end);
}

void TerminalCore::eraseCells(int screenRow, int startColumn, int endColumn, const TerminalCell& blank)
{
    Row& target = row(screenRow);
    auto& cells = target.cells;
    startColumn = std::clamp(startColumn, 0, m_columns);
    endColumn = std::clamp(endColumn, startColumn, m_columns);
    if (startColumn == endColumn)
        return;
    blankCutWideHalves(target, startColumn, endColumn);
    std::fill(cells.begin() + startColumn, cells.begin() + endColumn, blank);
    eraseMarks(target.marks, startColumn, endColumn);
    if (endColumn == m_columns)
        target.wrapped = false;
}

void TerminalCore::eraseRect(int startRow, int endRow, int startColumn, int endColumn)
{
    startRow = std::clamp(startRow, 0, m_rows);
    endRow = std::clamp(endRow, startRow, m_rows);
    const TerminalCell blank = blankCell();
    for (int r = startRow; r < endRow; ++r)
        eraseCells(r, startColumn, endColumn, blank);
    if (startRow < endRow) {
        markRows(startRow, endRow);
        if (m_selection)
            writeIntoScreen(startRow, endRow, startColumn, endColumn);
    }
}

void TerminalCore::copyCells(Row& destination, int destinationColumn, const Row& source, int sourceColumn, int count)
{
    count = std::min({count, m_columns - destinationColumn, m_columns - sourceColumn});
    if (count <= 0)
        return;
    std::vector<Mark> moved;
    for (const Mark& mark : source.marks)
        if (mark.column >= sourceColumn && mark.column < sourceColumn + count)
            moved.push_back({static_cast<std::uint16_t>(mark.column - sourceColumn + destinationColumn), mark.codePoint});
    // std::copy/copy_backward pick the overlap-safe direction within a row.
    auto from = source.cells.begin() + sourceColumn;
    auto to = destination.cells.begin() + destinationColumn;
    if (&destination == &source && destinationColumn > sourceColumn)
        std::copy_backward(from, from + count, to + count);
    else
        std::copy(from, from + count, to);
    eraseMarks(destination.marks, destinationColumn, destinationColumn + count);
    for (const Mark& mark : moved)
        insertMark(destination.marks, mark.column, mark.codePoint);
}

void TerminalCore::pushToScrollback(Row& source)
{
    ScrollbackLine line = m_scrollback.takeSlot();
    compact(source, line);
    const bool evicted = m_scrollback.push(std::move(line));
    ++m_screenTop;
    if (m_linesAboveBottom >= 1)
        m_linesAboveBottom = std::min<int>(m_linesAboveBottom + 1, static_cast<int>(m_scrollback.size()));
    if (evicted)
        clipToHistory();
}

void TerminalCore::scrollRect(int startRow, int endRow, int startColumn, int endColumn, int downward, int rightward)
{
    startRow = std::clamp(startRow, 0, m_rows);
    endRow = std::clamp(endRow, startRow, m_rows);
    startColumn = std::clamp(startColumn, 0, m_columns);
    endColumn = std::clamp(endColumn, startColumn, m_columns);
    const int height = endRow - startRow;
    const int width = endColumn - startColumn;
    if (height == 0 || width == 0)
        return;
    // The row a wrap may continue from moves with the text: the scroll
    // that a wrapping glyph causes at the bottom must not lose it.
    if (m_wrapCandidate >= 0) {
        const std::int64_t candidateRow = m_wrapCandidate - m_screenTop;
        const bool ringOnly = m_altScreen || startRow != 0 || endRow != m_rows;
        if (rightward != 0 || downward < 0 || candidateRow < startRow || candidateRow >= endRow)
            m_wrapCandidate = -1;
        else if (ringOnly)
            m_wrapCandidate = candidateRow - downward >= startRow ? m_wrapCandidate - downward : -1;
    }
    if (std::abs(downward) >= height || std::abs(rightward) >= width) {
        eraseRect(startRow, endRow, startColumn, endColumn);
        return;
    }
    const TerminalCell blank = blankCell();
    const bool fullWidth = startColumn == 0 && endColumn == m_columns;
    if (rightward == 0 && fullWidth) {
        if (downward > 0 && startRow == 0 && endRow == m_rows) {
            // The whole screen scrolls up: the ring turns, the rows that
            // leave go to the scroll-back (normal screen only) and come back
            // blank at the bottom.
            for (int i = 0; i < downward; ++i) {
                Row& leaving = row(0);
                if (!m_altScreen)
                    pushToScrollback(leaving);
                leaving.cells.assign(static_cast<std::size_t>(m_columns), blank);
                leaving.marks.clear();
                leaving.wrapped = false;
                m_buffer->top = (m_buffer->top + 1) % m_rows;
            }
            std::move(m_dirtyRows.begin() + downward, m_dirtyRows.end(), m_dirtyRows.begin());
            std::fill(m_dirtyRows.end() - downward, m_dirtyRows.end(), 1);
            m_scrolledUp += downward;
            m_damaged = true;
            if (m_selection && m_altScreen)
                m_selection.reset();
            return;
        }
        // A region: rows change places (cheap swaps), the vacated ones are erased.
        if (downward > 0) {
            for (int r = startRow; r < endRow - downward; ++r)
                std::swap(row(r), row(r + downward));
            for (int r = endRow - downward; r < endRow; ++r) {
                row(r).wrapped = false;
                eraseCells(r, 0, m_columns, blank);
            }
        } else {
            const int n = -downward;
            for (int r = endRow - 1; r >= startRow + n; --r)
                std::swap(row(r), row(r - n));
            for (int r = startRow; r < startRow + n; ++r) {
                row(r).wrapped = false;
                eraseCells(r, 0, m_columns, blank);
            }
        }
        markRows(startRow, endRow);
        if (m_selection)
            writeIntoScreen(startRow, endRow, startColumn, endColumn);
        return;
    }
    // Part of the width (left and right margins, inserted or deleted
    // characters): cells move row by row.
    if (downward > 0) {
        for (int r = startRow; r < endRow - downward; ++r)
            copyCells(row(r), startColumn, row(r + downward), startColumn, width);
        for (int r = endRow - downward; r < endRow; ++r)
            eraseCells(r, startColumn, endColumn, blank);
    } else if (downward < 0) {
        const int n = -downward;
        for (int r = endRow - 1; r >= startRow + n; --r)
            copyCells(row(r), startColumn, row(r - n), startColumn, width);
        for (int r = startRow; r < startRow + n; ++r)
            eraseCells(r, startColumn, endColumn, blank);
    }
    if (rightward > 0) {
        for (int r = startRow; r < endRow; ++r) {
            copyCells(row(r), startColumn, row(r), startColumn + rightward, width - rightward);
            eraseCells(r, endColumn - rightward, endColumn, blank);
        }
    } else if (rightward < 0) {
        const int n = -rightward;
        for (int r = startRow; r < endRow; ++r) {
            copyCells(row(r), startColumn + n, row(r), startColumn, width - n);
            eraseCells(r, startColumn, startColumn + n, blank);
        }
    }
    markRows(startRow, endRow);
    if (m_selection)
        writeIntoScreen(startRow, endRow, startColumn, endColumn);
}

void TerminalCore::resize(int rows, int columns)
{
    rows = std::max(rows, 1);
    columns = std::max(columns, 1);
    if (rows == m_rows && columns == m_columns)
        return;
    vterm_set_size(m_vterm, rows, columns);
    damageAll();
}

// Joins wrapped lines of the normal screen and its scroll-back and wraps
// them again at the new width. `cursorRow`/`cursorColumn` come in as the
// cursor's place and go out as its new one.
void TerminalCore::reflow(int newRows, int newColumns, int& cursorRow, int& cursorColumn)
{
    const bool trackCursor = !m_altScreen;
    const std::int64_t oldFirst = firstLine();
    // The normal screen's rows in use: up to the cursor and the last row with
    // something on it; blank rows below are not carried.
    int lastUsed = trackCursor ? std::clamp(cursorRow, 0, m_rows - 1) : -1;
    for (int r = 0; r < m_rows; ++r) {
        const Row& candidate = m_primary.rows[static_cast<std::size_t>((m_primary.top + r) % m_rows)];
        if (candidate.wrapped || storedWidth(candidate.cells, false) > 0)
            lastUsed = std::max(lastUsed, r);
    }
    const std::int64_t anchorLine = m_linesAboveBottom > 0 ? visibleLine(0) : -1;
    const std::int64_t cursorLine = trackCursor ? m_screenTop + cursorRow : -1;
    Buffer* const current = m_buffer;
    m_buffer = &m_primary; // lineCells reads the normal screen while on the alternate one
    const bool wasAlt = m_altScreen;
    m_altScreen = false;

    std::vector<Row> out;
    std::vector<TerminalCell> logical;
    std::vector<char32_t> logicalMarks;
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    std::ptrdiff_t cursorOffset = -1;
    std::ptrdiff_t anchorOffset = -1;
    std::ptrdiff_t cursorOut = -1;
    int cursorOutColumn = 0;
    std::ptrdiff_t anchorOut = -1;

    auto wrapLogical = [&] {
        std::size_t pos = 0;
        std::size_t mark = 0;
        const std::size_t count = logical.size();
        do {
            Row next{std::vector<TerminalCell>(static_cast<std::size_t>(newColumns)), {}, false};
            int column = 0;
            while (pos < count && column < newColumns) {
                const TerminalCell& cell = logical[pos];
                const int width = cell.codePoint == kContinuation ? 1 : std::max<int>(cell.width, 1);
                if (width == 2 && column + 1 >= newColumns && column > 0)
                    break; // a wide character does not split: it starts the next row
                for (int i = 0; i < width && pos + static_cast<std::size_t>(i) < count; ++i) {
                    const auto offset = static_cast<std::ptrdiff_t>(pos) + i;
                    if (offset == cursorOffset) {
                        cursorOut = static_cast<std::ptrdiff_t>(out.size());
                        cursorOutColumn = std::min(column + i, newColumns - 1);
                    }
                    if (offset == anchorOffset)
                        anchorOut = static_cast<std::ptrdiff_t>(out.size());
                    if (column + i < newColumns) {
                        TerminalCell placed = logical[pos + static_cast<std::size_t>(i)];
                        for (int m = 0; m < placed.combining; ++m)
                            next.marks.push_back({static_cast<std::uint16_t>(column + i), logicalMarks[mark++]});
                        placed.combining = 0;
                        next.cells[static_cast<std::size_t>(column + i)] = placed;
                    }
                }
                pos += static_cast<std::size_t>(width);
                column += width;
            }
            next.wrapped = pos < count;
            if (count == 0) {
                if (cursorOffset == 0)
                    cursorOut = static_cast<std::ptrdiff_t>(out.size()), cursorOutColumn = 0;
                if (anchorOffset == 0)
                    anchorOut = static_cast<std::ptrdiff_t>(out.size());
            }
            out.push_back(std::move(next));
        } while (pos < logical.size());
        logical.clear();
        logicalMarks.clear();
        cursorOffset = -1;
        anchorOffset = -1;
    };

    const std::int64_t end = m_screenTop + lastUsed + 1;
    for (std::int64_t line = oldFirst; line < end; ++line) {
        lineCells(line, cells, combining);
        const bool wraps = lineWraps(line);
        if (line == anchorLine)
            anchorOffset = static_cast<std::ptrdiff_t>(logical.size());
        int width = storedWidth(cells, wraps);
        if (line == cursorLine) {
            cursorOffset = static_cast<std::ptrdiff_t>(logical.size()) + std::clamp(cursorColumn, 0, m_columns - 1);
            width = std::max(width, std::clamp(cursorColumn, 0, m_columns - 1) + 1);
        }
        std::size_t mark = 0;
        for (int column = 0; column < static_cast<int>(cells.size()); ++column) {
            const TerminalCell& cell = cells[static_cast<std::size_t>(column)];
            if (column < width) {
                logical.push_back(cell);
                for (int m = 0; m < cell.combining; ++m)
                    logicalMarks.push_back(combining[mark + static_cast<std::size_t>(m)]);
            }
            mark += cell.combining;
        }
        if (!wraps || line + 1 == end)
            wrapLogical();
    }
    m_buffer = current;
    m_altScreen = wasAlt;

    // The last rows form the new screen, the rest the new scroll-back.
    const std::size_t total = out.size();
    const std::size_t onScreen = std::min<std::size_t>(total, static_cast<std::size_t>(newRows));
    const std::size_t history = total - onScreen;
    Scrollback scrollback(m_scrollback.capacity());
    const std::size_t skipped = history > scrollback.capacity() ? history - scrollback.capacity() : 0;
    for (std::size_t i = skipped; i < history; ++i) {
        ScrollbackLine line = scrollback.takeSlot();
        compact(out[i], line);
        scrollback.push(std::move(line));
    }
    m_scrollback = std::move(scrollback);
    Buffer primary;
    primary.rows.reserve(static_cast<std::size_t>(newRows));
    for (std::size_t i = history; i < total; ++i)
        primary.rows.push_back(std::move(out[i]));
    while (primary.rows.size() < static_cast<std::size_t>(newRows))
        primary.rows.push_back(Row{std::vector<TerminalCell>(static_cast<std::size_t>(newColumns)), {}, false});
    m_primary = std::move(primary);

    if (m_altScreen) {
        Buffer alternate;
        for (int r = 0; r < newRows; ++r) {
            Row next{std::vector<TerminalCell>(static_cast<std::size_t>(newColumns)), {}, false};
            if (r < m_rows) {
                const Row& old = row(r);
                std::copy_n(old.cells.begin(), std::min(newColumns, m_columns), next.cells.begin());
                for (const Mark& mark : old.marks)
                    if (mark.column < newColumns)
                        next.marks.push_back(mark);
            }
            alternate.rows.push_back(std::move(next));
        }
        m_alternate = std::move(alternate);
        m_buffer = &m_alternate;
    } else {
        m_buffer = &m_primary;
    }

    m_rows = newRows;
    m_columns = newColumns;
    m_screenTop = oldFirst + static_cast<std::int64_t>(m_scrollback.size()) + static_cast<std::int64_t>(skipped);
    if (trackCursor && cursorOut >= 0) {
        cursorRow = std::clamp(static_cast<int>(cursorOut - static_cast<std::ptrdiff_t>(history)), 0, m_rows - 1);
        cursorColumn = cursorOutColumn;
    } else {
        cursorRow = std::clamp(cursorRow, 0, m_rows - 1);
        cursorColumn = std::clamp(cursorColumn, 0, m_columns - 1);
    }
    if (anchorOut >= 0 && !m_altScreen) {
        const std::int64_t anchor = oldFirst + anchorOut;
        m_linesAboveBottom = static_cast<int>(std::clamp<std::int64_t>(m_screenTop - anchor, 0, static_cast<std::int64_t>(m_scrollback.size())));
    } else {
        m_linesAboveBottom = 0;
    }
    m_wrapCandidate = -1;
    m_selection.reset();
    m_searchMatch.reset();
    m_dirtyRows.assign(static_cast<std::size_t>(m_rows), 1);
    damageAll();
}

bool TerminalCore::bracketedPaste()
{
    return !capture([this] { vterm_keyboard_start_paste(m_vterm); }).empty();
}

bool TerminalCore::applicationCursor()
{
    return capture([this] { vterm_keyboard_key(m_vterm, VTERM_KEY_UP, VTERM_MOD_NONE); }) == "\x1bOA";
}

std::string TerminalCore::capture(const std::function<void()>& action)
{
    std::string captured;
    std::string* saved = m_captured;
    m_captured = &captured;
    action();
    m_captured = saved;
    return captured;
}

TerminalPoint TerminalCore::cursor() const
{
    VTermPos position;
    vterm_state_get_cursorpos(m_state, &position);
    return {m_screenTop + position.row, position.col};
}

void TerminalCore::setColors(std::uint32_t foreground, std::uint32_t background, const std::array<std::uint32_t, 16>& ansi)
{
    auto make = [](std::uint32_t value) {
        VTermColor color;
        vterm_color_rgb(&color, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
        return color;
    };
    const VTermColor fg = make(foreground);
    const VTermColor bg = make(background);
    vterm_state_set_default_colors(m_state, &fg, &bg);
    for (int i = 0; i < 16; ++i) {
        const VTermColor color = make(ansi[static_cast<std::size_t>(i)]);
        vterm_state_set_palette_color(m_state, i, &color);
    }
    damageAll();
}

void TerminalCore::clipToHistory()
{
    const std::int64_t first = firstLine();
    if (m_searchMatch && m_searchMatch->line < first)
        m_searchMatch.reset();
    if (!m_selection)
        return;
    auto& [anchor, head, mode] = *m_selection;
    if (std::max(anchor, head).line < first) {
        m_selection.reset();
        return;
    }
    TerminalPoint& start = anchor < head ? anchor : head;
    if (start.line < first)
        start = {first, 0};
}

void TerminalCore::writeIntoScreen(int startRow, int endRow, int startColumn, int endColumn)
{
    const auto range = selectionRange();
    if (!range)
        return;
    const std::int64_t top = m_screenTop + startRow;
    const std::int64_t bottom = m_screenTop + endRow - 1;
    if (bottom < range->first.line || top > range->second.line)
        return;
    // Rows strictly inside the selection are covered whole; on its first and
    // last row only the selected columns count.
    for (std::int64_t line = std::max(top, range->first.line); line <= std::min(bottom, range->second.line); ++line) {
        const int from = line == range->first.line ? range->first.column : 0;
        const int to = line == range->second.line ? range->second.column : std::numeric_limits<int>::max();
        if (endColumn - 1 >= from && startColumn <= to) {
            m_selection.reset();
            return;
        }
    }
}

void TerminalCore::markRows(int start, int end)
{
    const int count = static_cast<int>(m_dirtyRows.size());
    start = std::clamp(start, 0, count);
    end = std::clamp(end, 0, count);
    for (int row = start; row < end; ++row)
        m_dirtyRows[static_cast<std::size_t>(row)] = 1;
    m_damaged = true;
}

void TerminalCore::damageAll()
{
    m_damagedAll = true;
    m_damaged = true;
}

TerminalCore::Damage TerminalCore::takeDamage(std::vector<char>& rows)
{
    rows = m_dirtyRows;
    std::fill(m_dirtyRows.begin(), m_dirtyRows.end(), 0);
    const Damage damage{m_damagedAll || m_scrolledUp >= m_rows, m_scrolledUp};
    m_damagedAll = false;
    m_scrolledUp = 0;
    m_damaged = false;
    return damage;
}

void TerminalCore::lineCells(std::int64_t line, std::vector<TerminalCell>& cells, std::vector<char32_t>& combining) const
{
    if (line < firstLine() || line >= endLine()) {
        cells.assign(static_cast<std::size_t>(m_columns), TerminalCell{});
        combining.clear();
        return;
    }
    if (line < m_screenTop) {
        m_scrollback.at(static_cast<std::size_t>(line - firstLine())).expand(m_columns, cells, combining);
        return;
    }
    const Row& source = row(static_cast<int>(line - m_screenTop));
    cells = source.cells;
    combining.clear();
    for (const Mark& mark : source.marks) {
        combining.push_back(mark.codePoint);
        ++cells[mark.column].combining;
    }
}

bool TerminalCore::lineWraps(std::int64_t line) const
{
    if (line < firstLine() || line >= endLine() - 1)
        return false;
    if (line < m_screenTop)
        return !m_altScreen && m_scrollback.at(static_cast<std::size_t>(line - firstLine())).wrapped;
    return row(static_cast<int>(line - m_screenTop)).wrapped;
}

std::pair<std::int64_t, std::int64_t> TerminalCore::logicalLine(std::int64_t line) const
{
    const std::int64_t first = m_altScreen ? m_screenTop : firstLine();
    std::int64_t start = line;
    while (start > first && lineWraps(start - 1))
        --start;
    std::int64_t last = line;
    while (lineWraps(last))
        ++last;
    return {start, last};
}

QString TerminalCore::logicalText(std::int64_t line, std::vector<qsizetype>* rowStarts) const
{
    const auto [first, last] = logicalLine(line);
    QString text;
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    if (rowStarts)
        rowStarts->clear();
    for (std::int64_t at = first; at <= last; ++at) {
        if (rowStarts)
            rowStarts->push_back(text.size());
        lineCells(at, cells, combining);
        text.append(textOf(cells, combining, 0, m_columns - 1, at < last));
    }
    return text;
}

QString TerminalCore::lineText(std::int64_t line) const
{
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    lineCells(line, cells, combining);
    return textOf(cells, combining, 0, m_columns - 1);
}

QString TerminalCore::allText() const
{
    QString text;
    const std::int64_t first = m_altScreen ? m_screenTop : firstLine();
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    for (std::int64_t line = first; line < endLine(); ++line) {
        lineCells(line, cells, combining);
        const bool wraps = lineWraps(line);
        text.append(textOf(cells, combining, 0, m_columns - 1, wraps));
        if (!wraps && line + 1 < endLine())
            text.append(QLatin1Char('\n'));
    }
    return text;
}

void TerminalCore::scrollBy(std::int64_t lines)
{
    if (!canScroll())
        return;
    const std::int64_t target = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(m_linesAboveBottom) + std::clamp<std::int64_t>(lines, -(std::int64_t(1) << 40), std::int64_t(1) << 40),
        0, static_cast<std::int64_t>(m_scrollback.size()));
    if (target != m_linesAboveBottom) {
        m_linesAboveBottom = static_cast<int>(target);
        damageAll();
    }
}

void TerminalCore::setSelection(const std::optional<TerminalSelection>& selection)
{
    m_selection = selection;
    if (m_selection) {
        const std::int64_t first = m_altScreen ? m_screenTop : firstLine();
        for (TerminalPoint* point : {&m_selection->anchor, &m_selection->head}) {
            point->line = std::clamp(point->line, first, endLine() - 1);
            point->column = std::clamp(point->column, 0, m_columns - 1);
        }
    }
}

void TerminalCore::selectAll()
{
    const std::int64_t first = m_altScreen ? m_screenTop : firstLine();
    m_selection = TerminalSelection{{first, 0}, {endLine() - 1, m_columns - 1}, SelectionMode::Character};
}

TerminalPoint TerminalCore::wordStart(TerminalPoint point) const
{
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    lineCells(point.line, cells, combining);
    auto at = [&](int column) { return cells[static_cast<std::size_t>(column)].codePoint; };
    if (at(point.column) == kContinuation && point.column > 0)
        --point.column;
    if (!isWordCharacter(at(point.column)))
        return point;
    while (point.column > 0 && (isWordCharacter(at(point.column - 1)) || at(point.column - 1) == kContinuation))
        --point.column;
    return point;
}

TerminalPoint TerminalCore::wordEnd(TerminalPoint point) const
{
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    lineCells(point.line, cells, combining);
    auto at = [&](int column) { return cells[static_cast<std::size_t>(column)].codePoint; };
    if (!isWordCharacter(at(point.column)) && at(point.column) != kContinuation)
        return point;
    while (point.column + 1 < m_columns && (isWordCharacter(at(point.column + 1)) || at(point.column + 1) == kContinuation))
        ++point.column;
    return point;
}

std::optional<std::pair<TerminalPoint, TerminalPoint>> TerminalCore::selectionRange() const
{
    if (!m_selection)
        return std::nullopt;
    TerminalPoint start = std::min(m_selection->anchor, m_selection->head);
    TerminalPoint end = std::max(m_selection->anchor, m_selection->head);
    switch (m_selection->mode) {
    case SelectionMode::Character:
        break;
    case SelectionMode::Word:
        start = wordStart(start);
        end = wordEnd(end);
        break;
    case SelectionMode::Line:
        start.column = 0;
        end.column = m_columns - 1;
        break;
    }
    return std::make_pair(start, end);
}

QString TerminalCore::selectedText() const
{
    const auto range = selectionRange();
    if (!range)
        return {};
    QString text;
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    for (std::int64_t line = range->first.line; line <= range->second.line; ++line) {
        lineCells(line, cells, combining);
        int from = line == range->first.line ? range->first.column : 0;
        // Starting on the right half of a wide character takes the character.
        if (from > 0 && cells[static_cast<std::size_t>(from)].codePoint == kContinuation)
            --from;
        const bool last = line == range->second.line;
        const int to = last ? range->second.column : m_columns - 1;
        // A soft-wrapped line goes on without a break, its blanks kept.
        const bool wraps = !last && lineWraps(line);
        text.append(textOf(cells, combining, from, to, wraps));
        if (!last && !wraps)
            text.append(QLatin1Char('\n'));
    }
    return text;
}

QString TerminalCore::foldForSearch(const QString& text)
{
    // Folding code point by code point keeps one folded unit per cell, so a
    // match's position maps back to columns.
    QString folded;
    folded.reserve(text.size());
    for (const char32_t codePoint : text.toUcs4())
        appendCodePoint(folded, QChar::toCaseFolded(codePoint));
    return folded;
}

void TerminalCore::matchesOnLine(const QString& foldedQuery, std::int64_t line, std::vector<SearchMatch>& out) const
{
    if (foldedQuery.isEmpty())
        return;
    // Folded text of the whole wrapped line and, for every UTF-16 unit, the
    // line and column it came from; a match may cross a soft wrap.
    const auto [first, last] = logicalLine(line);
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    QString text;
    struct Place {
        std::int64_t line;
        int column;
        int width;
    };
    std::vector<Place> placeOf;
    for (std::int64_t at = first; at <= last; ++at) {
        lineCells(at, cells, combining);
        std::size_t mark = 0;
        for (int column = 0; column < static_cast<int>(cells.size()); ++column) {
            const TerminalCell& cell = cells[static_cast<std::size_t>(column)];
            if (cell.codePoint != kContinuation) {
                auto add = [&](char32_t codePoint) {
                    const qsizetype before = text.size();
                    appendCodePoint(text, QChar::toCaseFolded(codePoint));
                    for (qsizetype i = before; i < text.size(); ++i)
                        placeOf.push_back({at, column, std::max<int>(cell.width, 1)});
                };
                add(isBlank(cell.codePoint) ? U' ' : cell.codePoint);
                for (int i = 0; i < cell.combining; ++i)
                    add(combining[mark + static_cast<std::size_t>(i)]);
            }
            mark += cell.combining;
        }
    }
    qsizetype from = 0;
    while (true) {
        const qsizetype found = text.indexOf(foldedQuery, from);
        if (found < 0)
            break;
        from = found + 1;
        const Place& start = placeOf[static_cast<std::size_t>(found)];
        const Place& end = placeOf[static_cast<std::size_t>(found + foldedQuery.size() - 1)];
        if (line < start.line || line > end.line)
            continue;
        const int startColumn = line == start.line ? start.column : 0;
        const int endColumn = line == end.line ? end.column + end.width : m_columns;
        out.push_back({line, startColumn, endColumn - startColumn, line != start.line, start.line, start.column});
    }
}

std::optional<SearchMatch> TerminalCore::find(const QString& query, std::optional<TerminalPoint> from, bool backward) const
{
    const QString folded = foldForSearch(query);
    if (folded.isEmpty())
        return std::nullopt;
    const std::int64_t first = m_altScreen ? m_screenTop : firstLine();
    const std::int64_t end = endLine();
    const std::int64_t count = end - first;
    if (count <= 0)
        return std::nullopt;
    std::int64_t startLine = from ? std::clamp(from->line, first, end - 1) : (backward ? end - 1 : first);
    std::vector<SearchMatch> matches;
    // One pass over every line from the starting one, plus the starting line
    // again for the matches on the other side of `from`.
    for (std::int64_t step = 0; step <= count; ++step) {
        const std::int64_t offset = backward ? -step : step;
        const std::int64_t line = first + (((startLine - first + offset) % count) + count) % count;
        matches.clear();
        matchesOnLine(folded, line, matches);
        std::erase_if(matches, [](const SearchMatch& match) { return match.continued; });
        if (matches.empty())
            continue;
        if (!from) {
            return backward ? matches.back() : matches.front();
        }
        const TerminalPoint origin = *from;
        if (backward) {
            for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
                const TerminalPoint at{it->line, it->column};
                if (step == 0 ? at < origin : (step < count || at >= origin))
                    return *it;
            }
        } else {
            for (const auto& match : matches) {
                const TerminalPoint at{match.line, match.column};
                if (step == 0 ? at > origin : (step < count || at <= origin))
                    return match;
            }
        }
    }
    return std::nullopt;
}

void TerminalCore::key(VTermKey key, VTermModifier modifiers)
{
    vterm_keyboard_key(m_vterm, key, modifiers);
}

void TerminalCore::mouseMove(int row, int column, VTermModifier modifiers)
{
    vterm_mouse_move(m_vterm, std::clamp(row, 0, m_rows - 1), std::clamp(column, 0, m_columns - 1), modifiers);
}

void TerminalCore::mouseButton(int button, bool pressed, VTermModifier modifiers)
{
    vterm_mouse_button(m_vterm, button, pressed, modifiers);
}

void TerminalCore::focusIn()
{
    vterm_state_focus_in(m_state);
}

void TerminalCore::focusOut()
{
    vterm_state_focus_out(m_state);
}
