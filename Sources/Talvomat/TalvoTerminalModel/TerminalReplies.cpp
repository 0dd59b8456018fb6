// Answers to the program's queries, and the strings it sends (OSC, DCS): the
// cursor's place (CPR, DECXCPR, counted from the margins in origin mode), the
// window reports (CSI t), colours (OSC 4, 10, 11, 12, set, asked for and
// reset by OSC 104, 110, 111), the pen (DECRQSS
// for SGR) and the checksum of a rectangle of the screen (DECRQCRA). Every
// answer goes out with 8-bit controls when the program chose them (S8C1T,
// DECSCL). The window's title is never reported (CSI 20 t and 21 t stay
// unanswered), nor the clipboard (OSC 52 queries). OSC 0 and 2 set the
// title, OSC 8 the link the text written next carries.

#include "TalvoTerminalModel/TerminalEmulation.h"

#include "TalvoCore/Support/HexDigit.h"
#include "TalvoTerminalModel/TerminalScreen.h"
#include "TalvoTerminalModel/TerminalSgr.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <vector>

using namespace TerminalCellCodes;

namespace {

// The xterm 256-colour table beyond the 16 base colours.
std::uint32_t standardColor(int index)
{
    static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    if (index < 232) {
        const int i = index - 16;
        return static_cast<std::uint32_t>(kLevels[i / 36] << 16 | kLevels[(i / 6) % 6] << 8 | kLevels[i % 6]);
    }
    const int level = 8 + 10 * (index - 232);
    return static_cast<std::uint32_t>(level << 16 | level << 8 | level);
}

// One colour component of 1 to 4 hex digits. "rgb:" scales it to 16 bits
// (f → ffff), "#" takes the digits as the high ones (#f → f000), as X reads
// colours; a display of 8 bits a colour keeps the high 8.
std::optional<int> component(std::string_view digits, bool scaled)
{
    if (digits.empty() || digits.size() > 4)
        return std::nullopt;
    int value = 0;
    for (const char c : digits) {
        const int digit = TalvoCore::Support::hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + digit;
    }
    const int bits = 4 * static_cast<int>(digits.size());
    const long wide = scaled ? long{value} * 0xFFFF / ((1L << bits) - 1) : long{value} << (16 - bits);
    return static_cast<int>(wide >> 8);
}

// An "rgbi:" intensity from 0 to 1, to 8 bits.
std::optional<int> intensity(std::string_view text)
{
    double value = -1;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !(value >= 0.0 && value <= 1.0))
        return std::nullopt;
    return static_cast<int>(value * 0xFFFF) >> 8;
}

bool startsWithFolded(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b); });
}

// "rgb:r/g/b" (1–4 hex digits each), "rgbi:r/g/b" (intensities from 0 to 1,
// taken as linear) or "#rgb", "#rrggbb", "#rrrgggbbb", "#rrrrggggbbbb", as
// xterm reads them; colour names are not known.
std::optional<std::uint32_t> parseColor(std::string_view spec)
{
    std::array<std::optional<int>, 3> parts;
    const bool rgb = startsWithFolded(spec, "rgb:");
    if (rgb || startsWithFolded(spec, "rgbi:")) {
        spec.remove_prefix(rgb ? 4 : 5);
        for (std::size_t i = 0; i < 3; ++i) {
            const std::size_t slash = spec.find('/');
            if ((slash == std::string_view::npos) != (i == 2))
                return std::nullopt;
            const std::string_view part = spec.substr(0, slash);
            parts[i] = rgb ? component(part, true) : intensity(part);
            spec.remove_prefix(slash == std::string_view::npos ? spec.size() : slash + 1);
        }
    } else if (!spec.empty() && spec[0] == '#' && spec.size() > 1 && (spec.size() - 1) % 3 == 0 && spec.size() <= 13) {
        const std::size_t width = (spec.size() - 1) / 3;
        for (std::size_t i = 0; i < 3; ++i)
            parts[i] = component(spec.substr(1 + i * width, width), false);
    } else {
        return std::nullopt;
    }
    if (!parts[0] || !parts[1] || !parts[2])
        return std::nullopt;
    return static_cast<std::uint32_t>(*parts[0] << 16 | *parts[1] << 8 | *parts[2]);
}

std::string colorText(std::uint32_t color)
{
    char text[32];
    const auto part = [&](int shift) { return static_cast<unsigned>((color >> shift) & 0xFF) * 0x101u; };
    const int length = std::snprintf(text, sizeof text, "rgb:%04x/%04x/%04x", part(16), part(8), part(0));
    return std::string(text, static_cast<std::size_t>(length));
}

std::vector<std::string_view> fields(std::string_view text)
{
    std::vector<std::string_view> result;
    while (true) {
        const std::size_t semicolon = text.find(';');
        result.push_back(text.substr(0, semicolon));
        if (semicolon == std::string_view::npos)
            return result;
        text.remove_prefix(semicolon + 1);
    }
}

int number(std::string_view text, int fallback)
{
    int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() ? value : fallback;
}

} // namespace

std::string TerminalEmulation::toEightBit(std::string_view answer)
{
    std::string converted;
    converted.reserve(answer.size());
    for (std::size_t i = 0; i < answer.size(); ++i) {
        if (answer[i] == '\x1b' && i + 1 < answer.size()) {
            const char next = answer[i + 1];
            const char c1 = next == '[' ? '\x9b' : next == 'P' ? '\x90' : next == ']' ? '\x9d' : next == '\\' ? '\x9c' : 0;
            if (c1 != 0) {
                converted += c1;
                ++i;
                continue;
            }
        }
        converted += answer[i];
    }
    return converted;
}

void TerminalEmulation::reply(std::string_view answer)
{
    if (m_eightBit)
        send(toEightBit(answer));
    else
        send(answer);
}

// CPR and DECXCPR, counted from the margins in origin mode.
void TerminalEmulation::reportCursor(bool extended)
{
    char answer[32];
    const int row = std::max(m_cursorRow - (m_origin ? m_top : 0), 0) + 1;
    const int column = std::max(m_cursorColumn - (m_origin ? m_left : 0), 0) + 1;
    const int length = extended ? std::snprintf(answer, sizeof answer, "\x1b[?%d;%d;1R", row, column)
                                : std::snprintf(answer, sizeof answer, "\x1b[%d;%dR", row, column);
    reply(std::string_view(answer, static_cast<std::size_t>(length)));
}

void TerminalEmulation::deviceStatus(const TerminalSequence& sequence)
{
    const int request = sequence.at(0, 0);
    if (sequence.marker == 0) {
        if (request == 5)
            reply("\x1b[0n");
        else if (request == 6)
            reportCursor(false);
        return;
    }
    switch (request) {
    case 5: reply("\x1b[?0n"); break;
    case 6: reportCursor(true); break;
    case 15: reply("\x1b[?13n"); break;       // no printer
    case 25: reply("\x1b[?20n"); break;       // user-defined keys unlocked
    case 26: reply("\x1b[?27;1;0;0n"); break; // North American keyboard, ready
    case 53: // xterm's name for the locator query
    case 55: reply("\x1b[?50n"); break;       // no DEC locator
    case 56: reply("\x1b[?57;0n"); break;     // locator of no known kind
    case 62: reply("\x1b[0000*{"); break;     // no macro space
    case 63: // memory checksum: nothing stored
        reply("\x1bP" + std::to_string(std::min(sequence.at(1, 0), 99999)) + "!~0000\x1b\\");
        break;
    case 75: reply("\x1b[?70n"); break;       // data integrity: ready, no errors
    case 85: reply("\x1b[?83n"); break;       // not in a multi-session configuration
    default: break;
    }
}

// The window operations xterm answers when they are allowed, the title
// excepted: the state (never iconified), the place of the window or the
// text area, the text area's and the window's size in pixels, the screen's
// in pixels and in cells, the text area's in cells and a cell's size.
void TerminalEmulation::windowReport(const TerminalSequence& sequence)
{
    const Placement& place = m_placement;
    const int textHeight = place.textHeight > 0 ? place.textHeight : m_screen.rows() * m_cellHeight;
    const int textWidth = place.textWidth > 0 ? place.textWidth : m_screen.columns() * m_cellWidth;
    const bool alternative = sequence.at(1, 0) == 2; // 13;2: the text area, 14;2: the window
    std::string answer;
    const auto report = [&answer](int code, int first, int second) {
        answer = "\x1b[" + std::to_string(code) + ';' + std::to_string(first) + ';' + std::to_string(second) + 't';
    };
    switch (sequence.at(0, 0)) {
    case 11:
        answer = "\x1b[1t";
        break;
    case 13:
        report(3, alternative ? place.textX : place.windowX, alternative ? place.textY : place.windowY);
        break;
    case 14:
        if (alternative && place.windowWidth > 0 && place.windowHeight > 0)
            report(4, place.windowHeight, place.windowWidth);
        else
            report(4, textHeight, textWidth);
        break;
    case 15:
        report(5, place.screenHeight > 0 ? place.screenHeight : textHeight, place.screenWidth > 0 ? place.screenWidth : textWidth);
        break;
    case 16:
        report(6, m_cellHeight, m_cellWidth);
        break;
    case 18:
        report(8, m_screen.rows(), m_screen.columns());
        break;
    case 19:
        report(9, place.screenHeight > 0 ? place.screenHeight / m_cellHeight : m_screen.rows(),
               place.screenWidth > 0 ? place.screenWidth / m_cellWidth : m_screen.columns());
        break;
    default:
        break;
    }
    if (!answer.empty())
        reply(answer);
}

// OSC: the title (0, 2), links (8), colours set, asked for and reset (4,
// 10, 11, 104, 110, 111). A string cut short is not acted on, but for a
// link, which then ends.
void TerminalEmulation::osc(std::string_view body, bool bel, bool cut)
{
    endText();
    const std::size_t semicolon = body.find(';');
    const std::string_view code = body.substr(0, semicolon);
    const std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : body.substr(semicolon + 1);
    if (code == "8") {
        const std::size_t separator = rest.find(';');
        if (separator != std::string_view::npos)
            setLink(cut ? std::string_view() : rest.substr(separator + 1));
        return;
    }
    if (cut)
        return;
    if ((code == "0" || code == "2") && semicolon != std::string_view::npos) {
        m_title = QString::fromUtf8(rest.data(), static_cast<qsizetype>(rest.size()));
        notify(TerminalEvents::TitleChanged{});
    } else if ((code == "4" || code == "10" || code == "11" || code == "12") && semicolon != std::string_view::npos) {
        colors(body, bel);
    } else if (code == "104" || code == "110" || code == "111" || code == "112") {
        resetColors(body);
    }
}

// DCS: DECRQSS ($ q) is answered; the rest (tmux passthrough, sixel) is not read.
void TerminalEmulation::dcs(const TerminalSequence& header, std::string_view body, bool cut)
{
    endText();
    if (!cut && header.marker == 0 && header.count == 0 && header.intermediate() == '$' && header.final == 'q')
        status(body);
}

std::uint32_t TerminalEmulation::colorOf(int index) const
{
    if (index == -1)
        return m_foregroundOverride.value_or(m_themeForeground);
    if (index == -2)
        return m_backgroundOverride.value_or(m_themeBackground);
    if (index == -3)
        return m_cursorOverride.value_or(m_themeCursor);
    if (const auto found = m_paletteOverrides.find(index); found != m_paletteOverrides.end())
        return found->second;
    return index < 16 ? m_themeAnsi[static_cast<std::size_t>(index)] : standardColor(index);
}

// OSC 4 ; index ; spec … and OSC 10 ; spec ; spec … (10 the foreground, 11
// the background, 12 the cursor): "?" asks, a colour sets.
void TerminalEmulation::colors(std::string_view body, bool bel)
{
    const std::vector<std::string_view> parts = fields(body);
    const std::string terminator = bel ? "\x07" : "\x1b\\";
    bool changed = false;
    auto handle = [&](const std::string& prefix, int index, std::string_view spec) {
        if (spec == "?") {
            reply("\x1b]" + prefix + colorText(colorOf(index)) + terminator);
            return;
        }
        const std::optional<std::uint32_t> color = parseColor(spec);
        if (!color)
            return;
        if (index == -1)
            m_foregroundOverride = *color;
        else if (index == -2)
            m_backgroundOverride = *color;
        else if (index == -3)
            m_cursorOverride = *color;
        else
            m_paletteOverrides[index] = *color;
        changed = true;
    };
    if (parts[0] == "4") {
        for (std::size_t i = 1; i + 1 < parts.size(); i += 2) {
            const int index = number(parts[i], -1);
            if (index >= 0 && index < 256)
                handle("4;" + std::to_string(index) + ';', index, parts[i + 1]);
        }
    } else {
        const int first = number(parts[0], 0);
        for (std::size_t i = 1; i < parts.size() && first + static_cast<int>(i) - 1 <= 12; ++i) {
            const int code = first + static_cast<int>(i) - 1;
            handle(std::to_string(code) + ';', 9 - code, parts[i]);
        }
    }
    if (changed) {
        m_screen.damageAll();
        notify(TerminalEvents::ColorsChanged{});
    }
}

void TerminalEmulation::resetColors(std::string_view body)
{
    const std::vector<std::string_view> parts = fields(body);
    if (parts[0] == "104") {
        if (parts.size() == 1 || (parts.size() == 2 && parts[1].empty()))
            m_paletteOverrides.clear();
        for (std::size_t i = 1; i < parts.size(); ++i)
            m_paletteOverrides.erase(number(parts[i], -1));
    } else if (parts[0] == "110") {
        m_foregroundOverride.reset();
    } else if (parts[0] == "111") {
        m_backgroundOverride.reset();
    } else if (parts[0] == "112") {
        m_cursorOverride.reset();
    }
    m_screen.damageAll();
    notify(TerminalEvents::ColorsChanged{});
}

// The pen as xterm states it: 0, then bold, underline, blink, inverse,
// invisible, faint, italic, crossed out, and the colours (indexed ones past
// the first 16 and direct ones in colons), then the underline's own colour
// (packed, TerminalCellCodes), which xterm does not keep.
std::string TerminalEmulation::sgrText(const TerminalCell& pen, std::uint32_t underline)
{
    std::string text = "0";
    for (const auto& [attribute, parameter] :
         {std::pair{Bold, ";1"}, {Underline, ";4"}, {DoubleUnderline, ";21"}, {Blink, ";5"}, {Reverse, ";7"},
          {Conceal, ";8"}, {Dim, ";2"}, {Italic, ";3"}, {Strike, ";9"}})
        if (pen.attributes & attribute)
            text += parameter;
    TerminalSgr::appendSgrColor(text, pen.foreground, true, ':');
    TerminalSgr::appendSgrColor(text, pen.background, false, ':');
    if ((underline & kTagMask) == kIndexedTag)
        text += ";58:5:" + std::to_string(underline & 0xFF);
    else if ((underline & kTagMask) == kRgbTag)
        text += ";58:2::" + std::to_string((underline >> 16) & 0xFF) + ':' + std::to_string((underline >> 8) & 0xFF)
            + ':' + std::to_string(underline & 0xFF);
    return text;
}

// DECRQSS: SGR (every attribute of the pen), DECSTBM, DECSLRM, DECSCUSR and
// DECSCL; "0 $ r" for what is not known.
void TerminalEmulation::status(std::string_view request)
{
    std::string setting;
    if (request == "m") {
        setting = sgrText(m_pen, m_screen.underlineColor(m_pen.underlineColor)) + "m";
    } else if (request == "r") {
        setting = std::to_string(m_top + 1) + ';' + std::to_string(m_bottom) + 'r';
    } else if (request == "s") {
        setting = std::to_string(m_left + 1) + ';' + std::to_string(m_right) + 's';
    } else if (request == " q") {
        const int shape = m_cursorShape == CursorShape::Underline ? 4 : m_cursorShape == CursorShape::Bar ? 6 : 2;
        setting = std::to_string(m_cursorBlink ? shape - 1 : shape) + " q";
    } else if (request == "\"p") {
        setting = std::string("62;") + (m_eightBit ? "0" : "1") + "\"p";
    } else if (request == "\"q") {
        setting = std::string(m_pen.attributes & Protected ? "1" : "2") + "\"q";
    } else {
        reply("\x1bP0$r\x1b\\");
        return;
    }
    reply("\x1bP1$r" + setting + "\x1b\\");
}

// DECRQCRA: CSI Pi ; Pg ; Pt ; Pl ; Pb ; Pr * y, answered DCS Pi ! ~ xxxx ST
// with the checksum as xterm computes it by default: the negated sum, in 16
// bits, of each cell's character (its low 8 bits; a concealed one counts as
// a space, an empty cell as nothing) and of its bold (0x80), blink (0x40),
// inverse (0x20) and underline (0x10). The rectangle counts from the margins
// in origin mode and is cut to the screen (or the region).
void TerminalEmulation::checksum(const TerminalSequence& sequence)
{
    auto at = [&](int i, int fallback) { return std::min(sequence.at(i, fallback), 9999); };
    const int id = sequence.at(0, 0);
    const int rowOffset = m_origin ? m_top : 0;
    const int columnOffset = m_origin ? m_left : 0;
    const int top = at(2, 1) - 1 + rowOffset;
    const int left = at(3, 1) - 1 + columnOffset;
    const int bottom = std::min(at(4, m_screen.rows()) + rowOffset, m_screen.rows());
    const int right = std::min(at(5, m_screen.columns()) + columnOffset, m_screen.columns());
    // An empty cell in the rectangle's first corner counts as a space, as
    // in xterm: a rectangle of empty cells sums to one.
    unsigned sum = top < bottom && left < right && m_screen.rowAt(top).cells[static_cast<std::size_t>(left)].codePoint == 0
        ? 0x20
        : 0;
    for (int row = top; row < bottom; ++row) {
        const auto& cells = m_screen.rowAt(row).cells;
        for (int column = left; column < right; ++column) {
            const TerminalCell& cell = cells[static_cast<std::size_t>(column)];
            if (cell.codePoint == 0)
                continue;
            if (cell.attributes & Conceal)
                sum += 0x20;
            else
                sum += cell.codePoint == kContinuation ? 0xFF : cell.codePoint & 0xFF;
            if (cell.attributes & Bold)
                sum += 0x80;
            if (cell.attributes & Blink)
                sum += 0x40;
            if (cell.attributes & Reverse)
                sum += 0x20;
            if (cell.attributes & (Underline | DoubleUnderline))
                sum += 0x10;
        }
    }
    char text[32];
    const int length = std::snprintf(text, sizeof text, "\x1bP%d!~%04X\x1b\\", id, (0x10000u - (sum & 0xFFFF)) & 0xFFFF);
    reply(std::string_view(text, static_cast<std::size_t>(length)));
}
