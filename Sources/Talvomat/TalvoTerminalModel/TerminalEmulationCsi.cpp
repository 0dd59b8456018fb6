// CSI sequences: cursor moves, editing and erasing, SGR, modes (set, reset,
// asked for with DECRQM, saved and restored with XTSAVE and XTRESTORE),
// margins, tab stops, the cursor's style, the protection attribute and the
// queries. A sequence with sub-parameters (colons) is read only as SGR;
// any other is ignored whole, as xterm ignores it.

#include "TalvoTerminalModel/TerminalEmulation.h"

#include "TalvoCore/Support/TalvoCoreInfo.h"
#include "TalvoTerminalModel/TerminalScreen.h"
#include "TalvoTerminalModel/TerminalSgr.h"

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

using namespace TerminalCellCodes;

namespace {

constexpr int kMaximumSavedModes = 16; ///< modes looked at in one XTSAVE or XTRESTORE
constexpr int kMaximumRepeat = 65535;

} // namespace

void TerminalEmulation::csi(const TerminalSequence& sequence)
{
    const bool repeat = sequence.final == 'b' && sequence.marker == 0 && sequence.intermediateCount == 0;
    if (!repeat)
        endText();
    if (sequence.hasSubParameters() && sequence.final != 'm')
        return;
    if (sequence.marker != 0) {
        csiPrivate(sequence);
        return;
    }
    if (sequence.intermediateCount > 0) {
        csiIntermediate(sequence);
        return;
    }
    switch (sequence.final) {
    case 'm':
        sgr(sequence);
        return;
    case 'b':
        repeatCharacter(std::min(sequence.at(0, 1), kMaximumRepeat));
        return;
    case 'h':
    case 'l':
        setModes(sequence, sequence.final == 'h');
        return;
    case 'r':
        setRegion(sequence);
        return;
    case 's':
        if (m_leftRightMode)
            setLeftRight(sequence);
        else
            saveCursor();
        return;
    case 'u':
        restoreCursor();
        return;
    case 'c':
        if (sequence.at(0, 0) == 0)
            reply(kPrimaryAttributes);
        return;
    case 'n':
        deviceStatus(sequence);
        return;
    case 't':
        windowReport(sequence);
        return;
    case 'g':
        tabClear(sequence.at(0, 0));
        return;
    case '@': case 'L': case 'M': case 'P': case 'X': case 'J': case 'K': case 'S': case 'T': case 'I': case 'Z':
        csiEdit(sequence);
        return;
    default:
        csiCursor(sequence);
        return;
    }
}

void TerminalEmulation::csiCursor(const TerminalSequence& sequence)
{
    const int count = sequence.at(0, 1);
    switch (sequence.final) {
    case 'A':
        moveUp(count);
        break;
    case 'B':
        moveDown(count);
        break;
    case 'C':
    case 'a':
        moveRight(count);
        break;
    case 'D':
        moveLeft(count);
        break;
    case 'E':
        moveDown(count);
        carriageReturn();
        break;
    case 'F':
        moveUp(count);
        carriageReturn();
        break;
    case 'G':
    case '`':
        positionColumn(count);
        break;
    case 'H':
    case 'f':
        position(count, sequence.at(1, 1));
        break;
    case 'd':
        positionRow(count);
        break;
    case 'e':
        moveTo(m_cursorRow + count, m_cursorColumn);
        break;
    default:
        break;
    }
}

void TerminalEmulation::csiEdit(const TerminalSequence& sequence)
{
    const int count = sequence.at(0, 1);
    switch (sequence.final) {
    case '@':
        insertCharacters(count);
        break;
    case 'L':
        insertLines(count);
        break;
    case 'M':
        deleteLines(count);
        break;
    case 'P':
        deleteCharacters(count);
        break;
    case 'X': // ECH writes spaces, as xterm's does
        m_screen.eraseRect(m_cursorRow, m_cursorRow + 1, m_cursorColumn, std::min(m_cursorColumn + count, m_screen.columns()),
                           m_pen, m_protection == Protection::Iso, true);
        break;
    case 'J':
        eraseInDisplay(sequence.at(0, 0), m_protection == Protection::Iso);
        break;
    case 'K':
        eraseInLine(sequence.at(0, 0), m_protection == Protection::Iso);
        break;
    case 'S':
        scrollRegion(std::min(count, m_bottom - m_top));
        break;
    case 'T':
        if (sequence.count <= 1) // more parameters: mouse highlighting, not a scroll
            scrollRegion(-std::min(count, m_bottom - m_top));
        break;
    case 'I':
        tab(count);
        break;
    case 'Z':
        backTab(count);
        break;
    default:
        break;
    }
}

// With a private marker: DEC modes, DECSED, DECSEL, DA2, DA3, XTVERSION, DSR,
// XTSAVE and XTRESTORE; the rest (keyboard protocols) go unanswered.
bool TerminalEmulation::csiPrivate(const TerminalSequence& sequence)
{
    if (sequence.marker == '?') {
        if (sequence.intermediate() == '$' && sequence.final == 'p') {
            requestMode(sequence);
            return true;
        }
        if (sequence.intermediateCount > 0)
            return false;
        switch (sequence.final) {
        case 'h':
        case 'l':
            setModes(sequence, sequence.final == 'h');
            return true;
        case 'J': // DECSED, a VT220's
            if (atLevel(2))
                eraseInDisplay(sequence.at(0, 0), true);
            return true;
        case 'K': // DECSEL
            if (atLevel(2))
                eraseInLine(sequence.at(0, 0), true);
            return true;
        case 'n':
            deviceStatus(sequence);
            return true;
        case 's':
        case 'r':
            saveModes(sequence, sequence.final == 'r');
            return true;
        default:
            return false;
        }
    }
    if (sequence.intermediateCount != 0 || sequence.at(0, 0) != 0)
        return false;
    if (sequence.marker == '>' && sequence.final == 'c') {
        reply(kSecondaryAttributes);
        return true;
    }
    if (sequence.marker == '=' && sequence.final == 'c') { // DA3: a unit id of zeros, as xterm's
        reply("\x1bP!|00000000\x1b\\");
        return true;
    }
    if (sequence.marker == '>' && sequence.final == 'q') { // XTVERSION
        reply(std::string("\x1bP>|Talvomat(") + TalvoCore::Support::TalvoCoreInfo::version + ")\x1b\\");
        return true;
    }
    return false;
}

bool TerminalEmulation::csiIntermediate(const TerminalSequence& sequence)
{
    const char intermediate = sequence.intermediate();
    const char final = sequence.final;
    if (intermediate == ' ' && (final == '@' || final == 'A')) { // SL, SR
        scrollColumns(final == '@' ? sequence.at(0, 1) : -sequence.at(0, 1));
        return true;
    }
    if (intermediate == ' ' && final == 'q') {
        setCursorStyle(sequence.at(0, 0));
        return true;
    }
    if (intermediate == '"' && final == 'q') { // DECSCA
        if (atLevel(2))
            setDecProtection(sequence.at(0, 0) == 1);
        return true;
    }
    if (intermediate == '!' && final == 'p') {
        softReset();
        return true;
    }
    if (intermediate == '$' && final == 'p') {
        requestMode(sequence);
        return true;
    }
    if (intermediate == '"' && final == 'p') {
        setConformance(sequence);
        return true;
    }
    if (!atLevel(4)) // the rest are a VT420's
        return false;
    if (intermediate == '*' && final == 'y') {
        checksum(sequence);
        return true;
    }
    if (intermediate == '*' && final == 'x') { // DECSACE
        m_rectangleExtent = sequence.at(0, 0) == 2;
        return true;
    }
    if (intermediate == '\'' && (final == '}' || final == '~')) { // DECIC, DECDC
        insertColumns(final == '}' ? sequence.at(0, 1) : -sequence.at(0, 1));
        return true;
    }
    if (intermediate == '$') {
        switch (final) {
        case 'v': copyArea(sequence); return true;
        case 'z': eraseArea(sequence, false); return true;
        case '{': eraseArea(sequence, true); return true;
        case 'x': fillArea(sequence); return true;
        case 'r': changeArea(sequence, false); return true;
        case 't': changeArea(sequence, true); return true;
        default: break;
        }
    }
    return false;
}

void TerminalEmulation::setCursorStyle(int style)
{
    m_cursorBlink = style <= 1 || style % 2 == 1;
    m_cursorShape = style >= 5 ? CursorShape::Bar : style >= 3 ? CursorShape::Underline : CursorShape::Block;
    m_screen.markDamaged();
}

void TerminalEmulation::sgr(const TerminalSequence& sequence)
{
    std::optional<std::uint32_t> underline;
    TerminalSgr::apply(sequence, m_pen, underline);
    if (underline)
        m_pen.underlineColor = m_screen.underlineColorId(*underline);
}

void TerminalEmulation::setModes(const TerminalSequence& sequence, bool set)
{
    for (int i = 0; i < sequence.count; ++i) {
        const int mode = sequence.values[static_cast<std::size_t>(i)];
        if (sequence.marker == '?')
            setDecMode(mode, set);
        else
            setAnsiMode(mode, set);
    }
}

void TerminalEmulation::setAnsiMode(int mode, bool set)
{
    if (mode == 4)
        m_insert = set;
    else if (mode == 20)
        m_input.newline = set;
    else if (mode == 2)
        m_keyboardLocked = set;
    else if (mode == 12)
        m_sendReceive = set;
}

void TerminalEmulation::setDecMode(int mode, bool set)
{
    using TerminalInput::MouseEncoding;
    switch (mode) {
    case 1:
        m_input.applicationCursor = set;
        break;
    case 3:
        // Not even cleared when mode 40 does not allow it, as in xterm.
        if (m_allowColumnMode)
            setColumnMode(set);
        break;
    case 40:
        m_allowColumnMode = set;
        break;
    case 95:
        // A VT510's mode: below level 5 it is not known, and what was set
        // before stays (DECCOLM still follows it), as in xterm.
        if (atLevel(5))
            m_keepOnColumnMode = set;
        break;
    case 5:
        if (m_reverseScreen != set)
            m_screen.damageAll();
        m_reverseScreen = set;
        break;
    case 6:
        m_origin = set;
        position(1, 1);
        break;
    case 7:
        m_autowrap = set;
        if (!set)
            m_wrapNext = false;
        break;
    case 9:
    case 1000:
    case 1002:
    case 1003:
        m_input.mouse = !set ? MouseMode::None
            : mode == 1003   ? MouseMode::Move
            : mode == 1002   ? MouseMode::Drag
            : mode == 1000   ? MouseMode::Click
                             : MouseMode::Press;
        break;
    case 12:
        m_cursorBlink = set;
        break;
    case 25:
        if (m_cursorVisible != set)
            m_screen.damageAll();
        m_cursorVisible = set;
        break;
    case 41:
        m_moreFix = set;
        break;
    case 45:
        m_reverseWrap = set;
        break;
    case 47:
    case 1047:
    case 1049:
        switchScreen(mode, set);
        break;
    case 66:
        m_input.applicationKeypad = set;
        break;
    case 69: // a VT420's: not there below level 4
        if (!atLevel(4))
            break;
        m_leftRightMode = set;
        m_left = 0;
        m_right = m_screen.columns();
        break;
    case 1004:
        m_input.focusReports = set;
        break;
    case 1005:
    case 1006:
    case 1015: {
        const MouseEncoding encoding = mode == 1005 ? MouseEncoding::Utf8 : mode == 1006 ? MouseEncoding::Sgr : MouseEncoding::Urxvt;
        if (set)
            m_input.mouseEncoding = encoding;
        else if (m_input.mouseEncoding == encoding)
            m_input.mouseEncoding = MouseEncoding::X10;
        break;
    }
    case 1048:
        set ? saveCursor() : restoreCursor();
        break;
    case 2004:
        m_input.bracketedPaste = set;
        break;
    case 2026:
        if (set && !m_synchronized)
            m_synchronizedSince = m_clock();
        if (!set)
            m_screen.markDamaged();
        m_synchronized = set;
        break;
    default:
        if (recordedOnly(mode) && set)
            m_recordedModes.insert(mode);
        else if (recordedOnly(mode))
            m_recordedModes.erase(mode);
        break;
    }
}

bool TerminalEmulation::decMode(int mode) const
{
    using TerminalInput::MouseEncoding;
    switch (mode) {
    case 1: return m_input.applicationCursor;
    case 3: return m_wideColumns;
    case 40: return m_allowColumnMode;
    case 95: return m_keepOnColumnMode;
    case 5: return m_reverseScreen;
    case 6: return m_origin;
    case 7: return m_autowrap;
    case 9: return m_input.mouse == MouseMode::Press;
    case 1000: return m_input.mouse == MouseMode::Click;
    case 1002: return m_input.mouse == MouseMode::Drag;
    case 1003: return m_input.mouse == MouseMode::Move;
    case 12: return m_cursorBlink;
    case 25: return m_cursorVisible;
    case 41: return m_moreFix;
    case 45: return m_reverseWrap;
    case 47:
    case 1047:
    case 1049: return m_alternateMode == mode;
    case 66: return m_input.applicationKeypad;
    case 69: return m_leftRightMode;
    case 1004: return m_input.focusReports;
    case 1005: return m_input.mouseEncoding == MouseEncoding::Utf8;
    case 1006: return m_input.mouseEncoding == MouseEncoding::Sgr;
    case 1015: return m_input.mouseEncoding == MouseEncoding::Urxvt;
    case 2004: return m_input.bracketedPaste;
    case 2026: return m_synchronized;
    default: return recordedOnly(mode) && m_recordedModes.count(mode) > 0;
    }
}

// DECRQM for a DEC mode, as xterm answers: 1 set, 2 reset, 0 not known.
int TerminalEmulation::decModeReport(int mode) const
{
    if ((mode == 69 && !atLevel(4)) || (mode == 95 && !atLevel(5)))
        return 0;
    switch (mode) {
    case 1: case 3: case 5: case 6: case 7: case 9: case 12: case 25: case 40: case 41: case 45: case 47: case 66: case 69: case 95: case 1000:
    case 1002: case 1003: case 1004: case 1005: case 1006: case 1015: case 1047: case 1049: case 2004: case 2026:
    // Only kept to be reported: smooth scroll, print form feed and extent,
    // the Hebrew keyboard mapping, national characters, backarrow sends BS.
    case 4: case 18: case 19: case 35: case 42: case 67:
        return decMode(mode) ? 1 : 2;
    case 1048:
        return 1; // xterm's answer: saving is always possible
    case 2:
        return 1; // ANSI, not VT52
    // What the terminal does not do, always off.
    case 1001:
        return 2;
    default:
        return recordedOnly(mode) ? (decMode(mode) ? 1 : 2) : 0;
    }
}

// DECRQM for an ANSI mode: IRM and LNM follow the program, KAM and SRM report
// what it last set (kept only to be reported: the keyboard is never locked,
// nothing is echoed), CRM is reset, and the ones xterm never offers are
// permanently reset.
int TerminalEmulation::ansiModeReport(int mode) const
{
    switch (mode) {
    case 4:
        return m_insert ? 1 : 2;
    case 20:
        return m_input.newline ? 1 : 2;
    case 2:
        return m_keyboardLocked ? 1 : 2;
    case 12:
        return m_sendReceive ? 1 : 2;
    case 3:
        return 2;
    case 1: case 5: case 7: case 10: case 11: case 13: case 14: case 15: case 16: case 17: case 18: case 19:
        return 4;
    default:
        return 0;
    }
}

// DECRQM; below level 3 only DEC modes are answered, as xterm answers.
void TerminalEmulation::requestMode(const TerminalSequence& sequence)
{
    const bool dec = sequence.marker == '?';
    if ((sequence.marker != 0 && !dec) || sequence.intermediateCount != 1 || (!dec && !atLevel(3)))
        return;
    const int mode = sequence.at(0, 0);
    const int state = dec ? decModeReport(mode) : ansiModeReport(mode);
    reply("\x1b[" + std::string(dec ? "?" : "") + std::to_string(mode) + ';' + std::to_string(state) + "$y");
}

// XTSAVE and XTRESTORE of DEC modes xterm can report.
void TerminalEmulation::saveModes(const TerminalSequence& sequence, bool restore)
{
    for (int i = 0; i < std::min(sequence.count, kMaximumSavedModes); ++i) {
        const int mode = sequence.values[static_cast<std::size_t>(i)];
        if (mode <= 0)
            continue;
        if (!restore) {
            const int report = decModeReport(mode);
            if (report == 1 || report == 2)
                m_savedModes[mode] = decMode(mode);
            continue;
        }
        if (const auto saved = m_savedModes.find(mode); saved != m_savedModes.end())
            setDecMode(mode, saved->second);
    }
}

namespace {

// The margins DECSTBM and DECSLRM give, 0-based with the end exclusive, cut
// to the screen's `size`; nothing for margins less than two apart, which
// xterm ignores.
std::optional<std::pair<int, int>> marginsOf(const TerminalSequence& sequence, int size)
{
    const int first = sequence.at(0, 1) - 1;
    const int end = std::min(sequence.at(1, size), size);
    if (first + 1 >= end)
        return std::nullopt;
    return std::pair{first, end};
}

} // namespace

// DECSTBM; the cursor goes home.
void TerminalEmulation::setRegion(const TerminalSequence& sequence)
{
    if (const auto margins = marginsOf(sequence, m_screen.rows())) {
        std::tie(m_top, m_bottom) = *margins;
        position(1, 1);
    }
}

// DECSLRM; the cursor goes home.
void TerminalEmulation::setLeftRight(const TerminalSequence& sequence)
{
    if (const auto margins = marginsOf(sequence, m_screen.columns())) {
        std::tie(m_left, m_right) = *margins;
        position(1, 1);
    }
}

// DECSCL: a level from a VT100's (61) to a VT500's (65), answers with
// 8-bit controls unless the second parameter is 1 (level 1 leaves the
// controls as they are). As in xterm, a soft reset comes with it and the
// screen stays; other levels are ignored.
void TerminalEmulation::setConformance(const TerminalSequence& sequence)
{
    const int level = sequence.at(0, 0) - 60;
    if (level < 1 || level > kMaximumLevel)
        return;
    softReset();
    m_level = level;
    if (level > 1)
        m_eightBit = sequence.at(1, 0) != 1;
}

void TerminalEmulation::eraseInDisplay(int mode, bool selective)
{
    const int rows = m_screen.rows();
    const int columns = m_screen.columns();
    switch (mode) {
    case 0:
        m_screen.eraseRect(m_cursorRow, m_cursorRow + 1, m_cursorColumn, columns, m_pen, selective);
        m_screen.eraseRect(m_cursorRow + 1, rows, 0, columns, m_pen, selective);
        break;
    case 1:
        m_screen.eraseRect(0, m_cursorRow, 0, columns, m_pen, selective);
        m_screen.eraseRect(m_cursorRow, m_cursorRow + 1, 0, m_cursorColumn + 1, m_pen, selective);
        break;
    case 2:
        m_screen.eraseRect(0, rows, 0, columns, m_pen, selective);
        break;
    case 3:
        if (!selective)
            clearScrollback();
        break;
    default:
        break;
    }
}

void TerminalEmulation::eraseInLine(int mode, bool selective)
{
    const int columns = m_screen.columns();
    if (mode == 0)
        m_screen.eraseRect(m_cursorRow, m_cursorRow + 1, m_cursorColumn, columns, m_pen, selective);
    else if (mode == 1)
        m_screen.eraseRect(m_cursorRow, m_cursorRow + 1, 0, m_cursorColumn + 1, m_pen, selective);
    else if (mode == 2)
        m_screen.eraseRect(m_cursorRow, m_cursorRow + 1, 0, columns, m_pen, selective);
}

void TerminalEmulation::tabClear(int mode)
{
    if (mode == 0)
        m_tabStops[static_cast<std::size_t>(m_cursorColumn)] = 0;
    else if (mode == 3)
        std::fill(m_tabStops.begin(), m_tabStops.end(), 0);
}
