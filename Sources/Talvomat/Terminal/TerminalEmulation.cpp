// The emulation's front: construction, the feed, and what goes back to the
// program. feed() runs our stream scan (TerminalStreamScan) over each chunk
// first and then hands the chunk to libvterm piece by piece, acting on each of
// the scan's events at its place in the stream: a run of plain text is
// written straight to the screen (TerminalFastPath.cpp), a query libvterm
// answers otherwise than xterm has its answer replaced, and what libvterm
// swallows (dim, concealed, links, the saved cursor per screen, erasing the
// scroll-back, synchronized output) is done here, or by feeding libvterm
// sequences of its own after the original one. Keys and mouse reports are
// encoded by libvterm, which follows the program's modes.

#include "TalvoTerminal/TerminalEmulation.h"

#include "TalvoTerminal/TerminalInputGuard.h"
#include "TalvoTerminal/TerminalScreen.h"
#include "TalvoTerminal/TerminalSgr.h"
#include "TalvoTerminal/TerminalUtf8.h"

#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <string>

using namespace TerminalCellCodes;

TerminalEmulation::TerminalEmulation(TerminalScreen& screen)
    : m_screen(screen)
{
    m_input = std::make_unique<TerminalInputGuard>(
        [](void* user, const char* bytes, std::size_t length) {
            vterm_input_write(static_cast<TerminalEmulation*>(user)->m_vterm, bytes, length);
        },
        [](void* user, std::uint32_t color) { static_cast<TerminalEmulation*>(user)->setUnderlineColor(color); },
        [](void* user, std::uint32_t count) { static_cast<TerminalEmulation*>(user)->repeatCharacter(count); }, this);
    m_vterm = vterm_new(m_screen.rows(), m_screen.columns());
    vterm_set_utf8(m_vterm, 1);
    m_state = vterm_obtain_state(m_vterm);
    attachCallbacks();
    vterm_state_reset(m_state, 1);
    m_screen.markDamaged();
}

TerminalEmulation::~TerminalEmulation()
{
    vterm_free(m_vterm);
}

void TerminalEmulation::send(std::string_view bytes)
{
    if (m_sink && !bytes.empty())
        m_sink(bytes.data(), bytes.size());
}

// libvterm 0.1.4 does not carry a UTF-8 character cut by the end of a
// write over to the next one: it shows the halves as replacement characters.
// A read ends anywhere, so the cut character waits for its rest here.
void TerminalEmulation::feed(std::string_view bytes)
{
    const bool damaged = m_screen.hasDamage();
    feedCarried(bytes);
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

void TerminalEmulation::resize(int rows, int columns)
{
    rows = std::max(rows, 1);
    columns = std::max(columns, 1);
    if (rows == m_screen.rows() && columns == m_screen.columns())
        return;
    vterm_set_size(m_vterm, rows, columns);
    dropMarginsBeyondScreen();
    m_screen.damageAll();
}

void TerminalEmulation::feedCarried(std::string_view bytes)
{
    if (!m_carry.empty()) {
        std::size_t taken = 0;
        while (taken < bytes.size() && m_carry.size() + taken < 4 && (static_cast<unsigned char>(bytes[taken]) & 0xc0) == 0x80)
            ++taken;
        std::string whole = std::move(m_carry);
        m_carry.clear();
        whole.append(bytes.substr(0, taken));
        bytes.remove_prefix(taken);
        if (TerminalUtf8::utf8Length(reinterpret_cast<const unsigned char*>(whole.data()), 0, whole.size()) > 0) {
            feedWhole(whole);
        } else if (bytes.empty()) {
            m_carry = std::move(whole); // still not whole
            return;
        } else {
            // Broken: libvterm sees it with what follows, as it would have.
            whole.append(bytes);
            m_carry.clear();
            feedCut(whole);
            return;
        }
    }
    feedCut(bytes);
}

void TerminalEmulation::feedCut(std::string_view bytes)
{
    std::size_t cut = 0;
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, bytes.size()); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xc0) == 0x80)
            continue;
        const std::size_t needed = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 1;
        if (byte >= 0xc0 && needed > back)
            cut = back;
        break;
    }
    m_carry.assign(bytes.substr(bytes.size() - cut));
    feedWhole(bytes.substr(0, bytes.size() - cut));
}

void TerminalEmulation::feedWhole(std::string_view bytes)
{
    using Kind = TerminalStreamScan::Kind;
    if (m_screen.wrapPending() && m_scan.state == TerminalStreamScan::State::Ground && !bytes.empty()
        && static_cast<unsigned char>(bytes[0]) >= 0xc0) [[unlikely]]
        bytes.remove_prefix(marksOnPendingWrap(bytes));
    m_scan.scan(bytes);
    const bool wasFeeding = m_feeding;
    m_feeding = true; // libvterm's answers go out with the controls the program chose
    std::size_t done = 0;
    for (const auto& event : m_scan.events) {
        if (event.kind == Kind::Text) {
            if (!m_directText)
                continue;
            feedPart(bytes.data() + done, event.start - done);
            done = event.start + writeText(bytes.data() + event.start, event.end - event.start);
            continue;
        }
        if (event.kind == Kind::Stretch) {
            feedPart(bytes.data() + done, event.start - done);
            drawStretch(bytes.data(), event.start, event.tail, event.end, event.value != 0, event.top, event.bottom);
            done = event.end;
            continue;
        }
        if (event.kind == Kind::GraphicsBlank) {
            feedPart(bytes.data() + done, event.start - done);
            feedPart(" ", 1);
            done = event.end;
            continue;
        }
        if (event.kind == Kind::MarginText) {
            feedPart(bytes.data() + done, event.start - done);
            marginText(bytes.data(), event.start, event.end, event);
            done = event.end;
            continue;
        }
        if (done < event.end) {
            if (event.swallow) {
                // libvterm must neither act nor answer: its parser drops
                // the sequence at the CAN.
                feedPart(bytes.data() + done, event.end - 1 - done);
                feedPart("\x18", 1);
            } else {
                feedPart(bytes.data() + done, event.end - done);
            }
        }
        switch (event.kind) {
        case Kind::SynchronizedQuery:
            reply(m_synchronized ? "\x1b[?2026;1$y" : "\x1b[?2026;2$y", event.eightBit);
            break;
        case Kind::Answer:
            reply(event.uri, event.eightBit);
            break;
        case Kind::CursorReport:
            reportCursor(event.value == 1, event.origin ? event.top : 0, event.origin ? event.left : 0, event.eightBit);
            break;
        case Kind::Report:
            report(event);
            break;
        case Kind::Move:
            move(event);
            break;
        case Kind::EightBit:
            m_eightBit = event.value != 0;
            break;
        case Kind::Align:
            align();
            break;
        case Kind::EraseScrollback:
            clearScrollback();
            break;
        case Kind::SynchronizedOn:
            if (!m_synchronized)
                m_synchronizedSince = m_clock();
            m_synchronized = true;
            break;
        case Kind::SynchronizedOff:
            m_synchronized = false;
            m_screen.markDamaged();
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
        case Kind::Protect:
            setAttribute(Protected, event.value != 0);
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
            m_pen.underlineColor = 0;
            m_pen.attributes &= static_cast<std::uint16_t>(~Protected);
            m_input->setUnderline(kDefaultColor);
            m_savedCursors = {};
            m_pen.attributes &= static_cast<std::uint16_t>(~(Dim | Conceal));
            if (event.value)
                m_eightBit = false;
            else
                softReset();
            break;
        case Kind::Inject:
            feedPart(event.uri.data(), event.uri.size());
            break;
        case Kind::ScrollColumns: {
            const int rows = m_screen.rows();
            const int columns = m_screen.columns();
            m_screen.scrollRect(event.top, event.bottom > 0 ? std::min(event.bottom, rows) : rows, event.left,
                                event.right > 0 ? std::min(event.right, columns) : columns, 0, event.value, m_pen);
            break;
        }
        case Kind::MarginText:
        case Kind::GraphicsBlank:
        case Kind::Stretch:
        case Kind::Text:
            break;
        }
        done = std::max(done, event.end);
    }
    feedPart(bytes.data() + done, bytes.size() - done);
    m_feeding = wasFeeding;
}

// libvterm keeps a scroll region or margins that a smaller screen no longer
// holds, and scrolls them with a negative length (a crash). Such margins are
// dropped, as xterm drops all of them at a resize; the cursor stays.
void TerminalEmulation::dropMarginsBeyondScreen()
{
    TerminalStreamScan& scan = m_scan;
    const int rows = m_screen.rows();
    const int columns = m_screen.columns();
    const bool rowsBeyond = scan.top >= rows || scan.bottom > rows;
    const bool columnsBeyond = scan.margins && (scan.leftMargin >= columns || scan.rightMargin > columns);
    if (!rowsBeyond && !columnsBeyond)
        return;
    VTermPos position;
    vterm_state_get_cursorpos(m_state, &position);
    scan.top = scan.bottom = scan.leftMargin = scan.rightMargin = 0;
    char bytes[48];
    const int length = std::snprintf(bytes, sizeof bytes, "\x1b[r%s\x1b[%d;%dH", scan.margins ? "\x1b[s" : "",
                                     position.row + 1, position.col + 1);
    feedPart(bytes, static_cast<std::size_t>(length));
}

void TerminalEmulation::setAttribute(std::uint16_t attribute, bool on)
{
    m_pen.attributes = static_cast<std::uint16_t>(on ? (m_pen.attributes | attribute) : (m_pen.attributes & ~attribute));
}

// libvterm has restored its own saved cursor (one for both screens, without
// the character sets); the screen's own saved state is put over it: origin
// mode, position, pen and character sets.
void TerminalEmulation::restoreCursor(const SavedCursor& saved, bool origin, int top, int left, const std::string& charsets)
{
    std::string bytes = origin ? "\x1b[?6h" : "\x1b[?6l";
    char position[32];
    const int length = std::snprintf(position, sizeof position, "\x1b[%d;%dH",
                                     std::max(saved.row - (origin ? top : 0), 0) + 1,
                                     std::max(saved.column - (origin ? left : 0), 0) + 1);
    bytes.append(position, static_cast<std::size_t>(length));
    const TerminalCell& pen = saved.pen;
    bytes += TerminalSgr::penSequence(pen);
    bytes += charsets;
    feedPart(bytes.data(), bytes.size());
    m_pen.underlineColor = pen.underlineColor;
    m_input->setUnderline(m_screen.underlineColor(pen.underlineColor));
    setAttribute(Dim, pen.attributes & Dim);
    setAttribute(Conceal, pen.attributes & Conceal);
}

void TerminalEmulation::setLink(const std::string& uri)
{
    m_pen.link = uri.empty() ? 0
                             : m_screen.linkId(uri, {m_pen.link, m_savedCursors[0].pen.link, m_savedCursors[1].pen.link});
}

void TerminalEmulation::setUnderlineColor(std::uint32_t color)
{
    m_pen.underlineColor = m_screen.underlineColorId(color);
}

// libvterm 0.1.4 puts a combining mark that comes in a write of its own,
// after a character written to the last column, on the next row (it wraps
// first): marks at the start of a write in the ground state, while a wrap
// waits, go on that character here and libvterm never sees them. Returns the
// bytes taken.
std::size_t TerminalEmulation::marksOnPendingWrap(std::string_view bytes)
{
    if (m_marginWrap)
        return 0;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t taken = 0;
    while (taken < bytes.size()) {
        std::size_t length = 0;
        const char32_t c = TerminalUtf8::decodeUtf8(data, taken, bytes.size(), length);
        if (length < 2 || !TerminalUtf8::isMark(c) || !m_screen.attachMarkAtWrap(c))
            break; // not a mark, or nothing for it to go on: libvterm's way
        taken += length;
    }
    return taken;
}

void TerminalEmulation::feedPart(const char* bytes, std::size_t length)
{
    if (length > 0)
        m_input->write(bytes, length);
}

// REP, as xterm does it: the last character written (without its marks),
// wrapping at the end of the row. Past as many repeats as fill the screen
// only the cursor's place in the last row changes: the count is cut to that,
// so a count of 65535 costs no more than a screenful.
void TerminalEmulation::repeatCharacter(std::uint32_t count)
{
    const char32_t character = m_repeatCharacter;
    if (character == 0)
        return;
    const auto perRow = static_cast<std::uint32_t>(std::max(1, m_screen.columns() / m_repeatWidth));
    const std::uint32_t fill = static_cast<std::uint32_t>(m_screen.rows()) * perRow;
    if (count >= fill + perRow)
        count = fill + (count - fill) % perRow;
    char encoded[4];
    std::size_t length = 0;
    if (character < 0x80) {
        encoded[length++] = static_cast<char>(character);
    } else if (character < 0x800) {
        encoded[length++] = static_cast<char>(0xC0 | (character >> 6));
        encoded[length++] = static_cast<char>(0x80 | (character & 0x3F));
    } else if (character < 0x10000) {
        encoded[length++] = static_cast<char>(0xE0 | (character >> 12));
        encoded[length++] = static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        encoded[length++] = static_cast<char>(0x80 | (character & 0x3F));
    } else {
        encoded[length++] = static_cast<char>(0xF0 | (character >> 18));
        encoded[length++] = static_cast<char>(0x80 | ((character >> 12) & 0x3F));
        encoded[length++] = static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        encoded[length++] = static_cast<char>(0x80 | (character & 0x3F));
    }
    // Plain text: libvterm takes it straight, past the guard that called here.
    std::string text;
    text.reserve(std::min<std::size_t>(count, 1024) * length);
    while (count > 0) {
        text.clear();
        for (; count > 0 && text.size() + length <= 4096; --count)
            text.append(encoded, length);
        vterm_input_write(m_vterm, text.data(), text.size());
    }
}

void TerminalEmulation::clearScrollback()
{
    m_screen.clearScrollback();
    notify(TerminalEvents::ScrollbackCleared{});
}

bool TerminalEmulation::bracketedPaste()
{
    return !capture([this] { vterm_keyboard_start_paste(m_vterm); }).empty();
}

bool TerminalEmulation::applicationCursor()
{
    return capture([this] { vterm_keyboard_key(m_vterm, VTERM_KEY_UP, VTERM_MOD_NONE); }) == "\x1bOA";
}

std::string TerminalEmulation::capture(const std::function<void()>& action)
{
    std::string captured;
    std::string* saved = m_captured;
    m_captured = &captured;
    action();
    m_captured = saved;
    return captured;
}

TerminalPoint TerminalEmulation::cursor() const
{
    VTermPos position;
    vterm_state_get_cursorpos(m_state, &position);
    return {m_screen.screenTop() + position.row, position.col};
}

void TerminalEmulation::setColors(std::uint32_t foreground, std::uint32_t background, const std::array<std::uint32_t, 16>& ansi)
{
    m_themeForeground = foreground;
    m_themeBackground = background;
    m_themeAnsi = ansi;
    applyTheme();
}

// ---- keyboard and mouse: a bridge while libvterm keeps the modes ----------
// Keys are encoded by TerminalInput in the modes probed from libvterm (its key
// output keeps no state, so probing changes nothing); the mouse still goes to
// libvterm, which keeps the report state and the encoding the program chose.
// TerminalInput's modifier bits are libvterm's.
static_assert(unsigned(TerminalInput::Shift) == VTERM_MOD_SHIFT && unsigned(TerminalInput::Alt) == VTERM_MOD_ALT
              && unsigned(TerminalInput::Control) == VTERM_MOD_CTRL);

void TerminalEmulation::key(TerminalInput::Key key, TerminalInput::Modifiers modifiers)
{
    const auto sends = [this](VTermKey probe, std::string_view bytes) {
        return capture([this, probe] { vterm_keyboard_key(m_vterm, probe, VTERM_MOD_NONE); }) == bytes;
    };
    TerminalInput::Modes modes;
    modes.applicationCursor = sends(VTERM_KEY_UP, "\x1bOA");
    modes.applicationKeypad = sends(VTERM_KEY_KP_0, "\x1bOp");
    modes.newline = sends(VTERM_KEY_ENTER, "\r\n");
    send(TerminalInput::key(key, modifiers, modes));
}

// libvterm reports the mouse whenever it is asked to, mode or not.
void TerminalEmulation::mouseMove(int row, int column, TerminalInput::Modifiers modifiers)
{
    if (m_mouseMode == MouseMode::None)
        return;
    vterm_mouse_move(m_vterm, std::clamp(row, 0, m_screen.rows() - 1), std::clamp(column, 0, m_screen.columns() - 1),
                     static_cast<VTermModifier>(modifiers & (TerminalInput::Shift | TerminalInput::Alt | TerminalInput::Control)));
}

void TerminalEmulation::mouseButton(int button, bool pressed, TerminalInput::Modifiers modifiers)
{
    if (m_mouseMode == MouseMode::None)
        return;
    vterm_mouse_button(m_vterm, button, pressed,
                       static_cast<VTermModifier>(modifiers & (TerminalInput::Shift | TerminalInput::Alt | TerminalInput::Control)));
}
// ---- end of the bridge ------------------------------------------------------

void TerminalEmulation::focusIn()
{
    vterm_state_focus_in(m_state);
}

void TerminalEmulation::focusOut()
{
    vterm_state_focus_out(m_state);
}
