// The scan's state machine. In the ground state it first tries to gather a
// stretch (stretchItem(): the controls and text a full-screen program draws a
// frame with), which the emulation draws itself. Else text is looked at a
// run at a time: a run of at least kMinimumTextRun characters that libvterm
// would put one per cell (or two, for the wide ones) while plainText() holds
// becomes a Text event, which the emulation writes to the screen itself.
// Everything else goes byte by byte through step(), which follows ESC, CSI,
// OSC and string sequences as libvterm does (cancelled by CAN and SUB, ended
// by ST or BEL) and turns the few sequences the emulation cares about into
// events: CSI through csi() and sgr(), OSC 8 through osc(). What the scan
// keeps of a sequence is bounded (kMaximumCsi, kMaximumOsc); the rest of a
// longer one is not looked at.

#include "TalvoTerminal/TerminalStreamScan.h"

#include "TalvoTerminal/TerminalSgr.h"
#include "TalvoTerminal/TerminalUtf8.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace {

constexpr std::size_t kMaximumLinkLength = 2048;
constexpr std::size_t kMaximumCsi = 64;
constexpr std::size_t kMaximumOsc = 8192;

} // namespace

TerminalStreamScan::Event TerminalStreamScan::marginsEvent(std::size_t end, Kind kind) const
{
    Event event{end, kind, {}};
    event.origin = origin;
    event.top = top;
    event.bottom = bottom;
    event.left = margins ? leftMargin : 0;
    event.right = margins ? rightMargin : 0;
    return event;
}

void TerminalStreamScan::saveCursor(std::size_t end, bool screen)
{
    saved[screen] = {sets, origin, dim, conceal};
    Event event{end, Kind::SaveCursor, {}};
    event.value = screen;
    events.push_back(std::move(event));
}

void TerminalStreamScan::restoreCursor(std::size_t end, bool screen)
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

// RIS and DECSTR: ASCII in every set, no margins, no saved cursor, the
// modes DECSTR resets; RIS resets every mode and 7-bit controls.
void TerminalStreamScan::reset(std::size_t end, bool full)
{
    sets = {};
    saved = {};
    origin = false;
    top = bottom = leftMargin = rightMargin = 0;
    insertMode = false;
    margins = false;
    dim = false;
    conceal = false;
    for (const int mode : {1, 6, 7, 25, 45, 66, 69})
        decModes.erase(mode);
    if (full) {
        alternate = false;
        decModes.clear();
        savedModes.clear();
        lineFeedMode = false;
        eightBit = false;
    }
    Event event{end, Kind::Reset, sets.designation()};
    event.value = full;
    events.push_back(std::move(event));
}

void TerminalStreamScan::scan(std::string_view bytes)
{
    events.clear();
    const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    Stretch stretch;
    std::size_t barrier = 0; ///< a stretch given up is read again the usual way up to here
    while (true) {
        // What cannot join the open stretch ends it; one too small to be
        // worth drawing our own way is given up and read again as the rest.
        const bool ended = i >= size;
        if (!ended && state != State::Ground) {
            step(data[i], i + 1);
            ++i;
            continue;
        }
        if (!ended && i >= barrier && plainText() && !origin) {
            if (const std::size_t taken = stretchItem(data, i, size, stretch); taken > 0) {
                i += taken;
                continue;
            }
        }
        if (stretch.open) {
            const std::size_t start = stretch.start;
            if (!closeStretch(stretch, i)) {
                barrier = i;
                i = start;
                continue;
            }
        }
        if (ended)
            break;
        if (const std::size_t taken = marginText(data, i, size); taken > 0) {
            i += taken;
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
                const char32_t c = TerminalUtf8::decodeUtf8(data, end, size, length);
                if (length == 0 || TerminalUtf8::directWidth(c) == 0)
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
        else if (byte == '\r' || byte == '\b' || byte == '\t')
            ownControl(byte, i);
        else if (byte >= 0x80)
            utf8Byte(byte);
        else if (byte == 0x7f)
            utf8Dirty = true; // not known to leave the decoder alone
    }
}

// A stretch is what a full-screen program draws a frame with: text, carriage
// returns, cursor positioning (CUP, HVP, CHA, CUU, CUD, CUF, CUB), erasing in
// the line (EL) and SGR of the common kinds, beginning with a control, in the
// ground state, and with nothing in libvterm's state that would make them land
// otherwise (plainText(), no origin mode). The emulation draws it itself and tells
// libvterm where the cursor ended and, when it changed, the pen
// (TerminalFastPath.cpp). Each item must be whole within the chunk, and text
// must be followed by a carriage return or an escape there: a combining mark
// in the next chunk must find its character written by libvterm. Text that
// begins with a character that may combine is left out, since the last
// character libvterm wrote is not the one before it. Returns the item's
// length, 0 when it cannot join.
std::size_t TerminalStreamScan::stretchItem(const unsigned char* data, std::size_t at, std::size_t size,
                                                  Stretch& stretch)
{
    const unsigned char byte = data[at];
    if (!stretch.open && byte != 0x1b)
        return 0; // text before the first control goes the way of plain text
    const bool dimBefore = dim;
    std::size_t length = 0;
    if (byte == '\r') {
        length = 1;
    } else if (byte == 0x1b) {
        if (at + 2 >= size || data[at + 1] != '[')
            return 0;
        std::size_t final = at + 2;
        while (final < size && ((data[final] >= '0' && data[final] <= '9') || data[final] == ';'))
            ++final;
        if (final >= size || final - at - 2 > kMaximumCsi)
            return 0;
        const std::string_view parameters(reinterpret_cast<const char*>(data) + at + 2, final - at - 2);
        switch (data[final]) {
        case 'D':
            if (decMode(45) && decMode(7))
                return 0; // may wrap backwards
            break;
        case 'H': case 'f': case 'G': case 'A': case 'B': case 'C':
            break;
        case 'K':
            if (parameters.size() > 1 || (parameters.size() == 1 && parameters[0] > '2'))
                return 0;
            break;
        case 'm': {
            TerminalCell pen;
            pen.attributes = dim ? TerminalCellCodes::Dim : 0;
            if (!TerminalSgr::applySimpleSgr(parameters, pen))
                return 0;
            dim = pen.attributes & TerminalCellCodes::Dim;
            break;
        }
        default:
            return 0;
        }
        ++stretch.controls;
        length = final + 1 - at;
    } else if (byte >= 0x20 && byte != 0x7f) {
        std::size_t end = at;
        while (end < size && data[end] >= 0x20 && data[end] != 0x7f) {
            const std::size_t part = TerminalUtf8::utf8Length(data, end, size);
            if (part == 0)
                return 0;
            if (end == at && part > 1 && TerminalUtf8::mayCombine(data, end, part))
                return 0;
            end += part;
        }
        if (end >= size || (data[end] != 0x1b && data[end] != '\r'))
            return 0;
        // The tail is the run's last character with the marks after it: a
        // mark must find its character written by libvterm, in this chunk or
        // the next.
        std::size_t last = end;
        do {
            --last;
            while (last > at && (data[last] & 0xc0) == 0x80)
                --last;
        } while (last > at && TerminalUtf8::mayCombine(data, last, TerminalUtf8::utf8Length(data, last, size)));
        stretch.tail = last;
        length = end - at;
    } else {
        return 0;
    }
    if (!stretch.open) {
        stretch.open = true;
        stretch.start = at;
        stretch.dimAtStart = dimBefore;
    }
    return length;
}

// Two controls at least make a stretch worth its cost (libvterm is told of
// the cursor, and of the pen when it changed, once at its end); a smaller one
// is given up, and the dim state its SGRs changed is put back for the
// reading again. True when the stretch was kept.
bool TerminalStreamScan::closeStretch(Stretch& stretch, std::size_t end)
{
    stretch.open = false;
    if (stretch.controls < 2) {
        dim = stretch.dimAtStart;
        stretch = {};
        return false;
    }
    Event event{end, Kind::Stretch, {}, stretch.start};
    event.top = top;
    event.bottom = bottom;
    event.tail = stretch.tail == Stretch::kNoText ? end : stretch.tail;
    event.value = dim;
    events.push_back(std::move(event));
    stretch = {};
    return true;
}

// In DEC Special Graphics 0x5F is a blank; libvterm shows "_".
void TerminalStreamScan::graphicsBlanks(const unsigned char* data, std::size_t from, std::size_t end)
{
    for (std::size_t at = from; at < end; ++at)
        if (data[at] == '_')
            events.push_back({at + 1, Kind::GraphicsBlank, {}, at});
}

// libvterm's decoder keeps an open sequence across writes and controls,
// and after a broken one it is not known to be clean until an ASCII
// character has gone through it.
void TerminalStreamScan::utf8Byte(unsigned char byte)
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
void TerminalStreamScan::escapeSequence(unsigned char final)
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

void TerminalStreamScan::step(unsigned char byte, std::size_t end)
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
        else if (byte == 'P' || byte == 'X' || byte == '^' || byte == '_') {
            state = State::String;
            dcs = byte == 'P';
        }
        else if (byte == 0x1b)
            state = State::Escape;
        else if (byte >= 0x20 && byte <= 0x2f) {
            intermediate = static_cast<char>(byte);
            state = State::EscapeIntermediate;
        } else if (ownEscape(0, byte, end)) {
            state = State::Ground;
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
            if (!ownEscape(intermediate, byte, end))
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
            oscBel = true;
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
            oscBel = false;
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
        else if (dcs && byte >= 0x20 && buffer.size() < kMaximumCsi)
            buffer.push_back(static_cast<char>(byte));
        return;
    case State::StringEscape:
        if (byte == '\\') {
            if (dcs)
                ownDcs(end);
            state = State::Ground;
        } else {
            state = State::Escape;
            step(byte, end);
        }
        return;
    }
}

void TerminalStreamScan::csi(char final, std::size_t end)
{
    if (final == 'm') { // the most frequent by far
        sgr(end);
        return;
    }
    if (ownCsi(final, end))
        return;
    if (final == 'J' && buffer == "3") {
        events.push_back({end, Kind::EraseScrollback, {}});
    } else if ((final == 'h' || final == 'l') && !buffer.empty() && (buffer[0] == '?' || std::isdigit(static_cast<unsigned char>(buffer[0])))) {
        const bool priv = buffer[0] == '?';
        const bool set = final == 'h';
        std::string_view rest = std::string_view(buffer).substr(priv ? 1 : 0);
        // The input guard hands libvterm each mode of a list on its own (it
        // takes only the first); the scan follows every one of them.
        while (!rest.empty()) {
            const std::size_t semicolon = rest.find(';');
            const std::string_view mode = rest.substr(0, semicolon);
            int number = 0;
            const auto parsed = std::from_chars(mode.data(), mode.data() + mode.size(), number);
            if (parsed.ec == std::errc() && parsed.ptr == mode.data() + mode.size()) {
                if (priv)
                    setDecMode(number, set, end);
                else if (number == 4)
                    insertMode = set;
                else if (number == 20)
                    lineFeedMode = set;
            }
            if (semicolon == std::string_view::npos)
                break;
            rest.remove_prefix(semicolon + 1);
        }
    } else if (final == 's' && margins && numeric()) {
        // DECSLRM; xterm ignores margins less than two columns apart,
        // libvterm would take them.
        const int left = std::max(number(0), 1) - 1;
        const int right = number(1);
        if (right > 0 && right < left + 2) {
            Event ignored{end, Kind::Inject, {}};
            ignored.swallow = true;
            events.push_back(std::move(ignored));
        } else {
            leftMargin = left;
            rightMargin = right;
        }
    } else if (final == 's' && buffer.empty()) {
        // SCOSC: libvterm would take it for DECSLRM and home the cursor.
        saveCursor(end, alternate);
        events.back().swallow = true;
    } else if (final == 'u' && buffer.empty()) {
        restoreCursor(end, alternate);
    } else if (final == 'r' && numeric()) {
        const int first = std::max(number(0), 1);
        const int last = number(1);
        if (last == 0 || first < last) { // xterm ignores an empty region
            top = first - 1;
            bottom = last;
        } else {
            // So must libvterm, which would keep a region of one row that
            // the model never saw (and scroll it with a negative length once
            // a resize left it beyond the screen).
            Event ignored{end, Kind::Inject, {}};
            ignored.swallow = true;
            events.push_back(std::move(ignored));
        }
    } else if (final == 'q' && (buffer == "\"" || buffer == "0\"" || buffer == "1\"" || buffer == "2\"")) {
        // DECSCA: libvterm keeps it to itself, but text drawn past it must carry it.
        Event event{end, Kind::Protect, {}};
        event.value = buffer == "1\"";
        events.push_back(std::move(event));
    } else if (final == 'p' && buffer == "!") {
        reset(end, false);
    } else if (final == 'c' && (buffer.empty() || buffer == "0")) {
        // A VT220 with colour: what the terminal does, and no more.
        answer(end, "\x1b[?62;22c");
    } else if (final == 'n' && (buffer == "?6" || (buffer == "6" && origin))) {
        Event event = marginsEvent(end, Kind::CursorReport);
        event.value = buffer[0] == '?';
        event.swallow = true;
        event.eightBit = eightBit;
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

// A DEC private mode set or reset, in the stream or by XTRESTORE.
void TerminalStreamScan::setDecMode(int mode, bool set, std::size_t end)
{
    decModes[mode] = set;
    switch (mode) {
    case 2026:
        events.push_back({end, set ? Kind::SynchronizedOn : Kind::SynchronizedOff, {}});
        break;
    case 69:
        margins = set;
        leftMargin = rightMargin = 0;
        break;
    case 1049:
        // The normal screen's cursor is saved and restored.
        if (set)
            saveCursor(end, false);
        alternate = set;
        if (!set)
            restoreCursor(end, false);
        break;
    case 1047:
    case 47:
        // libvterm knows only the first; the screens switch alike.
        alternate = set;
        if (mode == 47)
            inject(end, set ? "\x1b[?1047h" : "\x1b[?1047l");
        break;
    case 1048:
        set ? saveCursor(end, alternate) : restoreCursor(end, alternate);
        break;
    case 6:
        origin = set;
        break;
    case 66: // DECNKM is the keypad mode libvterm sets with ESC = and ESC >
        inject(end, set ? "\x1b=" : "\x1b>");
        break;
    case 3:
        // Switching between 80 and 132 columns clears the screen, resets
        // the margins and homes the cursor; the width stays.
        decModes.erase(3);
        top = bottom = leftMargin = rightMargin = 0;
        inject(end, margins ? "\x1b[r\x1b[s\x1b[H\x1b[2J" : "\x1b[r\x1b[H\x1b[2J");
        break;
    default:
        break;
    }
}

// Only digits and semicolons: no private marker or intermediate.
bool TerminalStreamScan::numeric() const
{
    return std::all_of(buffer.begin(), buffer.end(), [](char c) { return (c >= '0' && c <= '9') || c == ';'; });
}

// The index-th parameter of the sequence read; 0 when missing or empty.
int TerminalStreamScan::number(int index) const
{
    return TerminalSgr::csiParameter(buffer, index);
}


// A lone "2" or "8" among the parameters (perhaps part of a colour).
bool TerminalStreamScan::mayTurnOn() const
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
void TerminalStreamScan::sgr(std::size_t end)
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
void TerminalStreamScan::osc(std::size_t end)
{
    if (ownOsc(end))
        return;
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
