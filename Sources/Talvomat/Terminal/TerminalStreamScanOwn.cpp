// The part of the scan that answers queries and takes sequences away from
// libvterm 0.1.4 where it does otherwise than xterm: the answers it can give
// from what it keeps (DECRQM, status reports, DA1 and DECID), the reports the
// core works out (sizes, colours, the pen, checksums), the cursor moves that
// must stop at the scroll region's and the left and right margins, text
// within the margins, reverse wraparound, 8-bit controls, and XTSAVE and
// XTRESTORE of DEC modes. An event marked `swallow` reaches libvterm with a
// CAN in place of its final byte, so libvterm neither acts nor answers.

#include "TalvoTerminal/TerminalStreamScan.h"

#include "TalvoTerminal/TerminalUtf8.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaximumModes = 16; ///< modes looked at in one XTSAVE or XTRESTORE

} // namespace

TerminalStreamScan::Event TerminalStreamScan::ownEvent(std::size_t end, Kind kind, int value) const
{
    Event event = marginsEvent(end, kind);
    event.value = value;
    event.swallow = true;
    event.eightBit = eightBit;
    event.autowrap = decMode(7);
    event.reverseWrap = decMode(45);
    return event;
}

void TerminalStreamScan::answer(std::size_t end, std::string text)
{
    Event event{end, Kind::Answer, std::move(text)};
    event.swallow = true;
    event.eightBit = eightBit;
    events.push_back(std::move(event));
}

bool TerminalStreamScan::decMode(int mode) const
{
    const auto found = decModes.find(mode);
    if (found != decModes.end())
        return found->second;
    return mode == 7 || mode == 25;
}

// DECRQM for a DEC mode, as xterm answers: 1 set, 2 reset, 0 not known.
int TerminalStreamScan::decModeReport(int mode) const
{
    switch (mode) {
    case 1: case 5: case 6: case 7: case 12: case 25: case 45: case 47: case 66: case 69: case 1000: case 1002:
    case 1003: case 1004: case 1005: case 1006: case 1015: case 1047: case 1049: case 2004:
        return decMode(mode) ? 1 : 2;
    case 1048:
        return 1; // xterm's answer: saving is always possible
    case 2:
        return 1; // ANSI, not VT52
    // What the terminal does not do, always off.
    case 3: case 4: case 9: case 18: case 19: case 35: case 40: case 42: case 67: case 95: case 1001:
        return 2;
    default:
        return 0;
    }
}

// DECRQM for an ANSI mode: IRM and LNM follow the program, SRM is set (no
// local echo), KAM and CRM are reset, and the ones xterm never offers are
// permanently reset.
int TerminalStreamScan::ansiModeReport(int mode) const
{
    switch (mode) {
    case 4:
        return insertMode ? 1 : 2;
    case 20:
        return lineFeedMode ? 1 : 2;
    case 12:
        return 1;
    case 2: case 3:
        return 2;
    case 1: case 5: case 7: case 10: case 11: case 13: case 14: case 15: case 16: case 17: case 18: case 19:
        return 4;
    default:
        return 0;
    }
}

// CSI sequences answered here or handed to the emulation; false for the rest.
bool TerminalStreamScan::ownCsi(char final, std::size_t end)
{
    const char last = buffer.empty() ? 0 : buffer.back();
    if (final == 'p' && last == '$') { // DECRQM
        const bool priv = !buffer.empty() && buffer[0] == '?';
        const std::string_view digits = std::string_view(buffer).substr(priv ? 1 : 0, buffer.size() - (priv ? 2 : 1));
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        int mode = 0;
        for (const char c : digits)
            mode = std::min(mode * 10 + (c - '0'), 99999);
        if (priv && mode == 2026) {
            Event event{end, Kind::SynchronizedQuery, {}};
            event.swallow = true;
            event.eightBit = eightBit;
            events.push_back(std::move(event));
            return true;
        }
        const int state = priv ? decModeReport(mode) : ansiModeReport(mode);
        answer(end, "\x1b[" + std::string(priv ? "?" : "") + std::to_string(mode) + ';' + std::to_string(state) + "$y");
        return true;
    }
    if (final == 'p' && last == '"') { // DECSCL: the level stays, the controls may change
        buffer.pop_back();
        if (numeric() && number(0) >= 61 && number(0) <= 65) {
            eightBit = number(0) > 61 && number(1) != 1;
            Event event{end, Kind::EightBit, {}};
            event.value = eightBit;
            events.push_back(std::move(event));
        }
        return true;
    }
    if (final == 't' && numeric()) {
        const int operation = number(0);
        const int report = operation == 18 ? Report::TextAreaCells : operation == 14 ? Report::TextAreaPixels
            : operation == 16                                       ? Report::CellPixels
                                                                    : -1;
        if (report < 0)
            return false;
        events.push_back(ownEvent(end, Kind::Report, report));
        return true;
    }
    if (final == 'y' && last == '*') { // DECRQCRA
        Event event = ownEvent(end, Kind::Report, Report::Checksum);
        event.uri = buffer.substr(0, buffer.size() - 1);
        events.push_back(std::move(event));
        return true;
    }
    if (final == 'n' && !buffer.empty() && buffer[0] == '?') {
        static const std::map<std::string, std::string, std::less<>> kStatus = {
            {"?15", "\x1b[?13n"},       // no printer
            {"?25", "\x1b[?20n"},       // user-defined keys unlocked
            {"?26", "\x1b[?27;1;0;0n"}, // North American keyboard, ready
            {"?55", "\x1b[?50n"},       // no DEC locator
            {"?56", "\x1b[?57;0n"},     // locator of no known kind
            {"?62", "\x1b[0000*{"},     // no macro space
            {"?75", "\x1b[?70n"},       // data integrity: ready, no errors
            {"?85", "\x1b[?83n"},       // not in a multi-session configuration
        };
        if (const auto found = kStatus.find(buffer); found != kStatus.end()) {
            answer(end, found->second);
            return true;
        }
        if (buffer.rfind("?63", 0) == 0) { // memory checksum: nothing stored
            const std::size_t semicolon = buffer.find(';');
            std::string id = semicolon == std::string::npos ? "0" : buffer.substr(semicolon + 1);
            if (id.empty() || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
                id = "0";
            answer(end, "\x1bP" + id.substr(0, 5) + "!~0000\x1b\\");
            return true;
        }
        return false;
    }
    if ((final == 's' || final == 'r') && buffer.size() > 1 && buffer[0] == '?') { // XTSAVE, XTRESTORE
        std::vector<int> modes;
        std::string_view rest = std::string_view(buffer).substr(1);
        while (!rest.empty() && modes.size() < kMaximumModes) {
            const std::size_t semicolon = rest.find(';');
            int mode = 0;
            for (const char c : rest.substr(0, semicolon)) {
                if (mode < 0)
                    break; // not a number: no mode
                mode = c >= '0' && c <= '9' ? std::min(mode * 10 + (c - '0'), 99999) : -1;
            }
            if (mode > 0)
                modes.push_back(mode);
            if (semicolon == std::string_view::npos)
                break;
            rest.remove_prefix(semicolon + 1);
        }
        Event swallowed{end, Kind::Inject, {}};
        swallowed.swallow = true;
        events.push_back(std::move(swallowed));
        for (const int mode : modes) {
            if (final == 's') {
                if (decModeReport(mode) == 1 || decModeReport(mode) == 2)
                    savedModes[mode] = decMode(mode);
                continue;
            }
            const auto saved = savedModes.find(mode);
            if (saved == savedModes.end())
                continue;
            inject(end, "\x1b[?" + std::to_string(mode) + (saved->second ? "h" : "l"));
            setDecMode(mode, saved->second, end);
        }
        return true;
    }
    if (!numeric())
        return false;
    // Cursor moves libvterm makes otherwise than xterm: vertical ones from
    // inside the scroll region stop at its margins, horizontal ones at the
    // left and right margins, CUB may wrap backwards (mode 45), CHA and HPA
    // in origin mode count from the left margin.
    const bool vertical = final == 'A' || final == 'B' || final == 'E' || final == 'F';
    const bool mine = (vertical && (regionSet() || marginsSet())) || ((final == 'C' || final == 'D') && marginsSet())
        || (final == 'D' && decMode(45) && decMode(7)) || ((final == 'G' || final == '`') && origin && marginsSet());
    if (!mine)
        return false;
    Event event = ownEvent(end, Kind::Move, final);
    event.uri = buffer;
    events.push_back(std::move(event));
    return true;
}

// ESC sequences: DECID, DECBI and DECFI (libvterm has neither), NEL within
// the margins, the keypad modes (mode 66 follows them), 8-bit controls and
// DECALN.
bool TerminalStreamScan::ownEscape(char intermediateByte, unsigned char final, std::size_t end)
{
    if (intermediateByte == 0) {
        switch (final) {
        case 'Z':
            answer(end, "\x1b[?62;22c");
            return true;
        case '6':
        case '9':
            events.push_back(ownEvent(end, Kind::Move, 0x100 + final));
            return true;
        case 'E':
            if (!marginsSet())
                return false;
            events.push_back(ownEvent(end, Kind::Move, 0x100 + final));
            return true;
        case '=':
        case '>':
            decModes[66] = final == '=';
            return false;
        default:
            return false;
        }
    }
    if (intermediateByte == ' ' && (final == 'G' || final == 'F')) {
        // libvterm stays with 7-bit controls; the emulation turns answers into 8-bit ones.
        eightBit = final == 'G';
        Event event{end, Kind::EightBit, {}};
        event.value = eightBit;
        event.swallow = true;
        events.push_back(std::move(event));
        return true;
    }
    if (intermediateByte == '#' && final == '8') { // DECALN: margins reset, the cursor home
        top = bottom = leftMargin = rightMargin = 0;
        events.push_back({end, Kind::Align, {}});
        return true;
    }
    return false;
}

// CR, BS and HT within left and right margins, and BS wrapping backwards.
bool TerminalStreamScan::ownControl(unsigned char byte, std::size_t end)
{
    if (!marginsSet() && !(byte == '\b' && decMode(45) && decMode(7)))
        return false;
    events.push_back(ownEvent(end, Kind::Move, byte));
    return true;
}

// DECRQSS: answered by the emulation (libvterm loses a request cut between two
// feeds), but for the protection attribute (DECSCA), which libvterm keeps.
void TerminalStreamScan::ownDcs(std::size_t end)
{
    if (buffer.rfind("$q", 0) != 0 || buffer == "$q\"q")
        return;
    Event event = ownEvent(end, Kind::Report, Report::Status);
    event.uri = buffer.substr(2);
    events.push_back(std::move(event));
}

// OSC 4, 10 and 11 (colours set or asked for) and OSC 104, 110 and 111
// (colours back to the theme's).
bool TerminalStreamScan::ownOsc(std::size_t end)
{
    const std::size_t semicolon = buffer.find(';');
    const std::string_view code = std::string_view(buffer).substr(0, semicolon);
    int report = -1;
    if ((code == "4" || code == "10" || code == "11") && semicolon != std::string::npos)
        report = Report::ColorQuery;
    else if (code == "104" || code == "110" || code == "111")
        report = Report::ColorReset;
    if (report < 0)
        return false;
    Event event = ownEvent(end, Kind::Report, report);
    event.uri = buffer;
    event.bel = oscBel;
    events.push_back(std::move(event));
    return true;
}

// Text while left and right margins are set: the emulation writes it a
// character at a time, wrapping at the margins. Returns the bytes taken.
std::size_t TerminalStreamScan::marginText(const unsigned char* data, std::size_t at, std::size_t size)
{
    if (!marginsSet())
        return 0;
    std::size_t end = at;
    while (end < size && data[end] >= 0x20 && data[end] != 0x7f) {
        const std::size_t length = TerminalUtf8::utf8Length(data, end, size);
        if (length == 0)
            break;
        end += length;
    }
    if (end == at)
        return 0;
    Event event = ownEvent(end, Kind::MarginText, 0);
    event.swallow = false;
    event.start = at;
    events.push_back(std::move(event));
    singleShift = false;
    utf8Pending = 0;
    utf8Dirty = false;
    return end - at;
}
