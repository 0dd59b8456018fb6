// Answers to the program's queries, and the strings it sends (OSC, DCS): the
// cursor's place (CPR, DECXCPR, counted from the margins in origin mode), the
// window reports (CSI t), the pen and settings (DECRQSS) and the checksum
// of a rectangle of the screen (DECRQCRA); colours are
// TerminalEmulationColors.cpp's. Every answer goes out with 8-bit controls when the program chose them (S8C1T,
// DECSCL). The window's title is never reported (CSI 20 t and 21 t stay
// unanswered), nor the clipboard (OSC 52 queries). OSC 0 and 2 set the
// title, OSC 8 the link the text written next carries.

#include "TalvoTerminalModel/TerminalEmulation.h"

#include "TalvoTerminalModel/TerminalScreen.h"
#include "TalvoTerminalModel/TerminalSgr.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

using namespace TerminalCellCodes;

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
    // DECXCPR names the page too from level 3 on, as xterm's does.
    const int length = extended && atLevel(3) ? std::snprintf(answer, sizeof answer, "\x1b[?%d;%d;1R", row, column)
        : extended                            ? std::snprintf(answer, sizeof answer, "\x1b[?%d;%dR", row, column)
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
    // The reports of a level answered from it on, as xterm answers them.
    const int level = request == 5 || request == 6 ? 1 : request == 53 || request == 55 || request == 56 ? 3
        : request == 15 || request == 25 || request == 26                                            ? 2
                                                                                                       : 4;
    if (!atLevel(level))
        return;
    switch (request) {
    case 5: reply("\x1b[?0n"); break;
    case 6: reportCursor(true); break;
    case 15: reply("\x1b[?13n"); break;       // no printer
    case 25: reply("\x1b[?20n"); break;       // user-defined keys unlocked
    case 26: // North American keyboard, and from level 3 ready, from 4 an LK201
        reply(atLevel(4) ? "\x1b[?27;1;0;0n" : atLevel(3) ? "\x1b[?27;1;0n" : "\x1b[?27;1n");
        break;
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
// 5, 10–19; 104, 105, 110–119). A string cut short is not acted on, but for a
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
    } else if (isColorCode(code) && semicolon != std::string_view::npos) {
        colors(body, bel);
    } else if (code.size() == 3 && code[0] == '1' && isColorCode(code.substr(1))) {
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

// DECRQSS: SGR (every attribute of the pen), DECSTBM, DECSLRM, DECSCUSR,
// DECSCL and DECSNLS (the rows the pane has; a program cannot change them);
// "0 $ r" for what is not known.
void TerminalEmulation::status(std::string_view request)
{
    std::string setting;
    if (request == "m") {
        setting = sgrText(m_pen, m_screen.underlineColor(m_pen.underlineColor)) + "m";
    } else if (request == "r") {
        setting = std::to_string(m_top + 1) + ';' + std::to_string(m_bottom) + 'r';
    } else if (request == "s" && atLevel(4)) {
        setting = std::to_string(m_left + 1) + ';' + std::to_string(m_right) + 's';
    } else if (request == " q") {
        const int shape = m_cursorShape == CursorShape::Underline ? 4 : m_cursorShape == CursorShape::Bar ? 6 : 2;
        setting = std::to_string(m_cursorBlink ? shape - 1 : shape) + " q";
    } else if (request == "\"p") {
        if (!atLevel(2)) // a VT100 has no levels to tell of
            return;
        setting = std::to_string(60 + m_level) + (m_eightBit ? ";0" : ";1") + "\"p";
    } else if (request == "*|") {
        setting = std::to_string(m_screen.rows()) + "*|";
    } else if (request == "\"q") {
        setting = std::string((m_pen.attributes & Protected) && m_protection == Protection::Dec ? "1" : "0") + "\"q";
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
