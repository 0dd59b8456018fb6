// The emulation's front: construction, the feed, the C0 controls, the ESC
// sequences, the resets, and what goes back to the program (keys, mouse and
// focus reports, encoded in the program's modes).

#include "TalvoTerminalModel/TerminalEmulation.h"

#include "TalvoTerminalModel/TerminalScreen.h"

#include <algorithm>

using namespace TerminalCellCodes;

namespace {

constexpr int kTabWidth = 8;
// The two line widths of DECCOLM.
constexpr int kNarrowColumns = 80;
constexpr int kWideColumns = 132;
constexpr std::size_t kMaximumLinkLength = 2048;

} // namespace

TerminalEmulation::TerminalEmulation(TerminalScreen& screen)
    : m_screen(screen)
{
    m_bottom = m_screen.rows();
    m_right = m_screen.columns();
    defaultTabStops(0);
    m_screen.markDamaged();
}

TerminalEmulation::~TerminalEmulation() = default;

void TerminalEmulation::send(std::string_view bytes)
{
    if (m_sink && !bytes.empty())
        m_sink(bytes.data(), bytes.size());
}

void TerminalEmulation::feed(std::string_view bytes)
{
    const bool damaged = m_screen.hasDamage();
    m_parser.feed(bytes, *this);
    if (!damaged && m_screen.hasDamage())
        m_damagedSince = m_clock();
}

std::chrono::milliseconds TerminalEmulation::frameHold() const
{
    if (!m_synchronized || !m_screen.hasDamage())
        return std::chrono::milliseconds(0);
    const auto until = std::min(m_synchronizedSince + kSynchronizedLimit, m_damagedSince + kSynchronizedInterval);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - m_clock());
    return std::max(left, std::chrono::milliseconds(0));
}

// The normal screen is reflowed and the cursor follows its text; tab stops
// beyond the width go, new columns get the default ones.
void TerminalEmulation::resize(int rows, int columns)
{
    rows = std::max(rows, 1);
    columns = std::max(m_fixedColumns.value_or(columns), 1);
    const int oldRows = m_screen.rows();
    const int oldColumns = m_screen.columns();
    if (rows == oldRows && columns == oldColumns)
        return;
    // On the alternate screen the normal screen's cursor is the one saved on
    // the way in: it follows its line, or a program leaving after the window
    // grew would put its prompt back among the lines the reflow moved.
    const bool alternate = m_screen.altScreen();
    SavedCursor& normalSaved = m_savedCursors[0];
    int row = alternate ? normalSaved.row : m_cursorRow;
    int column = alternate ? normalSaved.column : m_cursorColumn;
    m_screen.resize(rows, columns, row, column);
    if (alternate) {
        normalSaved.row = row;
        normalSaved.column = column;
        normalSaved.wrapNext = false;
    } else {
        m_cursorRow = row;
        m_cursorColumn = column;
    }
    m_cursorRow = std::clamp(m_cursorRow, 0, rows - 1);
    m_cursorColumn = std::clamp(m_cursorColumn, 0, columns - 1);
    m_wrapNext = false;
    endText();
    // Margins a smaller screen no longer holds go, all of them, as xterm
    // drops them at any resize; margins that spanned the screen span it still.
    const bool beyond = m_bottom > rows || m_top >= rows || m_right > columns || m_left >= columns;
    if (beyond || (m_top == 0 && m_bottom == oldRows)) {
        m_top = 0;
        m_bottom = rows;
    }
    if (beyond || (m_left == 0 && m_right == oldColumns)) {
        m_left = 0;
        m_right = columns;
    }
    m_tabStops.resize(static_cast<std::size_t>(columns), 0);
    if (columns > oldColumns)
        defaultTabStops(oldColumns);
    m_screen.damageAll();
}

void TerminalEmulation::setColumnMode(bool wide)
{
    m_wideColumns = wide;
    if (!m_keepOnColumnMode)
        m_screen.eraseRect(0, m_screen.rows(), 0, m_screen.columns(), m_pen);
    setWidth(wide ? kWideColumns : kNarrowColumns);
    resetMargins();
    moveTo(0, 0);
}

// No reflow, unlike a resize: a program that switches the width redraws
// what it wants where it wants it, and with DECNCSM expects the rest to
// stay in place.
void TerminalEmulation::setWidth(int columns)
{
    const int oldColumns = m_screen.columns();
    m_fixedColumns = columns;
    m_screen.setWidth(columns);
    for (SavedCursor& saved : m_savedCursors)
        saved.column = std::min(saved.column, columns - 1);
    m_cursorColumn = std::min(m_cursorColumn, columns - 1);
    m_wrapNext = false;
    endText();
    if (m_right > columns || m_left >= columns || (m_left == 0 && m_right == oldColumns)) {
        m_left = 0;
        m_right = columns;
    }
    // The stops of columns a narrower width hid are kept for when they come
    // back, as xterm keeps them (cleared ones stay cleared); columns never
    // shown get the default ones.
    if (const int known = static_cast<int>(m_tabStops.size()); columns > known)
        defaultTabStops(known);
    notify(TerminalEvents::ColumnsChanged{m_screen.rows(), columns});
}

void TerminalEmulation::defaultTabStops(int from)
{
    m_tabStops.resize(static_cast<std::size_t>(m_screen.columns()), 0);
    for (int column = std::max(from, 0); column < m_screen.columns(); ++column)
        m_tabStops[static_cast<std::size_t>(column)] = column % kTabWidth == 0 && column > 0 ? 1 : 0;
}

TerminalEmulation::Geometry TerminalEmulation::geometry() const
{
    Geometry geometry{m_top, m_bottom, m_left, m_right, {}};
    const std::size_t columns = std::min(m_tabStops.size(), static_cast<std::size_t>(m_screen.columns()));
    for (std::size_t column = 0; column < columns; ++column)
        if (m_tabStops[column])
            geometry.tabStops.push_back(static_cast<int>(column));
    return geometry;
}

TerminalPoint TerminalEmulation::cursor() const
{
    return {m_screen.screenTop() + m_cursorRow, m_cursorColumn};
}

void TerminalEmulation::execute(unsigned char control)
{
    endText();
    switch (control) {
    case 0x07:
        notify(TerminalEvents::Bell{});
        break;
    case 0x08:
        moveLeft(1);
        break;
    case 0x09:
        tab(1);
        break;
    case 0x0a:
    case 0x0b:
    case 0x0c:
        // In newline mode the carriage return comes after the line feed, as
        // NEL's: outside the margins the feed must not scroll.
        lineFeed();
        if (m_input.newline)
            carriageReturn();
        break;
    case 0x0d:
        carriageReturn();
        break;
    case 0x0e:
        m_charsets.left = 1;
        break;
    case 0x0f:
        m_charsets.left = 0;
        break;
    default:
        break;
    }
}

void TerminalEmulation::escape(const TerminalSequence& sequence)
{
    endText();
    const char final = sequence.final;
    if (sequence.intermediateCount > 0) {
        const char intermediate = sequence.intermediate();
        if (intermediate == '#' && final == '8') {
            align();
        } else if (intermediate == ' ' && (final == 'F' || final == 'G')) {
            m_eightBit = final == 'G';
        } else if (intermediate != 0) {
            designate(intermediate, final);
        }
        return;
    }
    switch (final) {
    case 'D':
        index();
        break;
    case 'E':
        nextLine();
        break;
    case 'H':
        if (m_cursorColumn < m_screen.columns())
            m_tabStops[static_cast<std::size_t>(m_cursorColumn)] = 1;
        break;
    case 'M':
        reverseIndex();
        break;
    case 'V': // SPA
    case 'W': // EPA
        setIsoProtection(final == 'V');
        break;
    case 'N':
    case 'O':
        m_charsets.single = final == 'N' ? 2 : 3;
        break;
    case 'Z': // DECID
        reply(kPrimaryAttributes);
        break;
    case 'c':
        fullReset();
        break;
    case 'n':
    case 'o':
        m_charsets.left = final == 'n' ? 2 : 3;
        break;
    case '6': // DECBI and DECFI, a VT420's
        if (atLevel(4))
            backIndex();
        break;
    case '7':
        saveCursor();
        break;
    case '8':
        restoreCursor();
        break;
    case '9':
        if (atLevel(4))
            forwardIndex();
        break;
    case '=':
    case '>':
        m_input.applicationKeypad = final == '=';
        break;
    default:
        break;
    }
}

// ( ) * + designate G0–G3 as a 94-character set, - . / G1–G3 as a
// 96-character one.
void TerminalEmulation::designate(char intermediate, char final)
{
    constexpr std::string_view sets94 = "()*+";
    constexpr std::string_view sets96 = "_-./";
    if (const std::size_t set = sets94.find(intermediate); set != std::string_view::npos) {
        m_charsets.final[set] = final;
        m_charsets.wide[set] = false;
    } else if (const std::size_t set96 = sets96.find(intermediate); set96 != std::string_view::npos && set96 > 0) {
        m_charsets.final[set96] = final;
        m_charsets.wide[set96] = true;
    }
}

void TerminalEmulation::setAttribute(std::uint16_t attribute, bool on)
{
    m_pen.attributes = static_cast<std::uint16_t>(on ? (m_pen.attributes | attribute) : (m_pen.attributes & ~attribute));
}

void TerminalEmulation::setDecProtection(bool on)
{
    setAttribute(Protected, on);
    m_protection = Protection::Dec;
}

void TerminalEmulation::setIsoProtection(bool on)
{
    setAttribute(Protected, on);
    if (on)
        m_protection = Protection::Iso;
}

void TerminalEmulation::setLink(std::string_view uri)
{
    if (uri.size() > kMaximumLinkLength)
        uri = {};
    m_pen.link = uri.empty() ? 0
                             : m_screen.linkId(std::string(uri),
                                               {m_pen.link, m_savedCursors[0].pen.link, m_savedCursors[1].pen.link});
}

void TerminalEmulation::clearScrollback()
{
    m_screen.clearScrollback();
    notify(TerminalEvents::ScrollbackCleared{});
}

// DECSC: the cursor, the pen, the character sets, origin mode and a wrap
// waiting at the last column, one per screen (as xterm keeps them).
void TerminalEmulation::saveCursor()
{
    m_savedCursors[m_screen.altScreen() ? 1 : 0]
        = {m_cursorRow, m_cursorColumn, m_pen, m_charsets, m_origin, m_wrapNext};
}

// DECRC: with nothing saved on this screen, the cursor goes home with the
// default pen and character sets.
void TerminalEmulation::restoreCursor()
{
    const SavedCursor& saved = m_savedCursors[m_screen.altScreen() ? 1 : 0];
    m_pen = saved.pen;
    m_charsets = saved.charsets;
    m_origin = saved.origin;
    moveTo(saved.row, saved.column);
    m_wrapNext = saved.wrapNext;
}

// As xterm: 1049 saves the cursor and clears the alternate screen (in the
// pen's colours) on the way in, and restores the cursor on the way out, on
// whichever screen it comes: a program that leaves twice (dialog does) has
// its cursor put back twice. 1047 clears on the way out, and 47 keeps what
// is on the alternate screen between switches.
void TerminalEmulation::switchScreen(int mode, bool alternate)
{
    const bool switching = alternate != m_screen.altScreen();
    if (alternate && mode == 1049)
        saveCursor();
    if (switching) {
        m_screen.switchScreen(alternate, !alternate && mode == 1047);
        m_alternateMode = alternate ? mode : 0;
        m_wrapNext = false;
    } else if (alternate) {
        m_alternateMode = mode;
    }
    if (alternate && mode == 1049)
        m_screen.eraseRect(0, m_screen.rows(), 0, m_screen.columns(), m_pen);
    if (!alternate && mode == 1049)
        restoreCursor();
}

void TerminalEmulation::resetMargins()
{
    m_top = 0;
    m_bottom = m_screen.rows();
    m_left = 0;
    m_right = m_screen.columns();
}

// DECSTR: the modes and settings xterm resets, the cursor staying where it is.
void TerminalEmulation::softReset()
{
    m_cursorVisible = true;
    m_insert = false;
    m_keyboardLocked = false;
    m_autowrap = true;
    m_origin = false;
    m_reverseWrap = false;
    m_leftRightMode = false;
    m_input.applicationCursor = false;
    m_input.applicationKeypad = false;
    resetMargins();
    const std::uint16_t link = m_pen.link;
    m_pen = TerminalCell{};
    m_pen.link = link;
    m_protection = Protection::None;
    m_charsets = {};
    m_savedCursors = {};
    m_wrapNext = false;
    m_screen.damageAll();
    // xterm gives the palette back at a soft reset too (and so at DECSCL);
    // the dynamic and special colours stay.
    if (!m_paletteOverrides.empty()) {
        m_paletteOverrides.clear();
        notify(TerminalEvents::ColorsChanged{});
    }
}

// RIS: everything as when the terminal started, the screen cleared, the
// normal screen shown, the palette the theme's; the scroll-back, the
// dynamic and special colours, the conformance level (DECSCL) and what the
// alternate screen holds for mode 47 stay, as they stay in xterm.
void TerminalEmulation::fullReset()
{
    m_screen.switchScreen(false, false); // xterm keeps the alternate screen's contents too
    m_alternateMode = 0;
    m_pen = TerminalCell{};
    m_screen.eraseRect(0, m_screen.rows(), 0, m_screen.columns(), m_pen);
    softReset();
    m_input = {};
    m_mouse.reset();
    m_eightBit = false;
    m_savedModes.clear();
    m_sendReceive = true;
    m_rectangleExtent = false;
    // xterm keeps the printer's and the Hebrew mapping's modes at a reset.
    for (const int mode : {4, 42, 67})
        m_recordedModes.erase(mode);
    m_cursorBlink = false;
    m_cursorShape = CursorShape::Block;
    m_reverseScreen = false;
    if (m_synchronized) {
        m_synchronized = false;
        m_screen.markDamaged();
    }
    // Back to 80 columns, as xterm goes back; whether DECCOLM is allowed
    // stays as it was.
    m_keepOnColumnMode = false;
    if (m_wideColumns) {
        m_wideColumns = false;
        setWidth(kNarrowColumns);
        resetMargins();
    }
    defaultTabStops(0);
    moveTo(0, 0);
}

void TerminalEmulation::setColors(std::uint32_t foreground, std::uint32_t background, const std::array<std::uint32_t, 16>& ansi)
{
    m_themeForeground = foreground;
    m_themeBackground = background;
    m_themeAnsi = ansi;
    m_screen.damageAll();
}

void TerminalEmulation::key(TerminalInput::Key key, TerminalInput::Modifiers modifiers)
{
    send(TerminalInput::key(key, modifiers, m_input));
}

void TerminalEmulation::mouseMove(int row, int column, TerminalInput::Modifiers modifiers)
{
    if (m_input.mouse == MouseMode::None)
        return;
    send(m_mouse.move(std::clamp(row, 0, m_screen.rows() - 1), std::clamp(column, 0, m_screen.columns() - 1), modifiers,
                      m_input));
}

void TerminalEmulation::mouseButton(int button, bool pressed, TerminalInput::Modifiers modifiers)
{
    if (m_input.mouse == MouseMode::None)
        return;
    send(m_mouse.button(button, pressed, modifiers, m_input));
}

void TerminalEmulation::focusIn()
{
    send(TerminalInput::focus(true, m_input));
}

void TerminalEmulation::focusOut()
{
    send(TerminalInput::focus(false, m_input));
}
