// The scan's state machine. Text in the ground state is looked at a run at a
// time: a run of at least kMinimumTextRun characters that libvterm would put
// one per cell (or two, for the wide ones) while plainText() holds becomes a
// Text event, which the core writes to the screen itself. Everything else goes
// byte by byte through step(), which follows ESC, CSI, OSC and string
// sequences as libvterm does (cancelled by CAN and SUB, ended by ST or BEL)
// and turns the few sequences the core cares about into events: CSI through
// csi() and sgr(), OSC 8 through osc(). Sequences are bounded (kMaximumCsi,
// kMaximumOsc): what a program sends beyond that is dropped, as libvterm
// drops it.

#include "Terminal/TerminalStreamScan.h"

#include "Terminal/TerminalCoreDetail.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

constexpr std::size_t kMaximumLinkLength = 2048;
constexpr std::size_t kMaximumCsi = 64;
constexpr std::size_t kMaximumOsc = 8192;

} // namespace

TerminalCore::StreamScan::Event TerminalCore::StreamScan::marginsEvent(std::size_t end, Kind kind) const
{
    Event event{end, kind, {}};
    event.origin = origin;
    event.top = top;
    event.bottom = bottom;
    event.left = margins ? leftMargin : 0;
    event.right = margins ? rightMargin : 0;
    return event;
}

void TerminalCore::StreamScan::saveCursor(std::size_t end, bool screen)
{
    saved[screen] = {sets, origin, dim, conceal};
    Event event{end, Kind::SaveCursor, {}};
    event.value = screen;
    events.push_back(std::move(event));
}

void TerminalCore::StreamScan::restoreCursor(std::size_t end, bool screen)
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
void TerminalCore::StreamScan::reset(std::size_t end, bool full)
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

void TerminalCore::StreamScan::scan(std::string_view bytes)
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
                const char32_t c = TerminalCoreDetail::decodeUtf8(data, end, size, length);
                if (length == 0 || TerminalCoreDetail::directWidth(c) == 0)
                    break;
            } else if (data[end] < 0x20 || data[end] == 0x7f) {
                break;
            }
            end += length;
            ++characters;
        }
        if (end > i) {
            if (characters >= TerminalCoreDetail::kMinimumTextRun && plainText())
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
void TerminalCore::StreamScan::graphicsBlanks(const unsigned char* data, std::size_t from, std::size_t end)
{
    for (std::size_t at = from; at < end; ++at)
        if (data[at] == '_')
            events.push_back({at + 1, Kind::GraphicsBlank, {}, at});
}

// libvterm's decoder keeps an open sequence across writes and controls,
// and after a broken one it is not known to be clean until an ASCII
// character has gone through it.
void TerminalCore::StreamScan::utf8Byte(unsigned char byte)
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
void TerminalCore::StreamScan::escapeSequence(unsigned char final)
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

void TerminalCore::StreamScan::step(unsigned char byte, std::size_t end)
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

void TerminalCore::StreamScan::csi(char final, std::size_t end)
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
bool TerminalCore::StreamScan::numeric() const
{
    return std::all_of(buffer.begin(), buffer.end(), [](char c) { return (c >= '0' && c <= '9') || c == ';'; });
}

// The index-th parameter of the sequence read; 0 when missing or empty.
int TerminalCore::StreamScan::number(int index) const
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
bool TerminalCore::StreamScan::mayTurnOn() const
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
void TerminalCore::StreamScan::sgr(std::size_t end)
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
void TerminalCore::StreamScan::osc(std::size_t end)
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
