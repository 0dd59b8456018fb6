// The core's front: construction, the feed, and what goes back to the
// program. feed() runs our stream scan (TerminalStreamScan) over each chunk
// first and then hands the chunk to libvterm piece by piece, acting on each of
// the scan's events at its place in the stream: a run of plain text is
// written straight to the screen (TerminalScreen.cpp), a query libvterm
// answers otherwise than xterm has its answer replaced, and what libvterm
// swallows (dim, concealed, links, the saved cursor per screen, erasing the
// scroll-back, synchronized output) is done here, or by feeding libvterm
// sequences of its own after the original one. Keys and mouse reports are
// encoded by libvterm, which follows the program's modes.

#include "Terminal/TerminalCore.h"

#include "Terminal/TerminalCoreDetail.h"
#include "Terminal/TerminalCoreOwn.h"
#include "Terminal/TerminalInputGuard.h"
#include "Terminal/TerminalStreamScan.h"

#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <string>

using namespace TerminalCellCodes;

namespace {

constexpr std::size_t kMaximumLinks = 4096;
// The most recently given link ids, looked through for a repeat first.
constexpr std::size_t kRecentLinks = 64;
constexpr std::size_t kLinksBetweenReclaims = 512;
constexpr std::size_t kMaximumUnderlineColors = 1024;

} // namespace

TerminalCore::TerminalCore(int rows, int columns, std::size_t scrollbackLines)
    : m_rows(std::max(rows, 1))
    , m_columns(std::max(columns, 1))
    , m_scrollback(scrollbackLines)
{
    m_scan = std::make_unique<StreamScan>();
    m_input = std::make_unique<TerminalInputGuard>(
        [](void* user, const char* bytes, std::size_t length) {
            vterm_input_write(static_cast<TerminalCore*>(user)->m_vterm, bytes, length);
        },
        [](void* user, std::uint32_t color) { static_cast<TerminalCore*>(user)->setUnderlineColor(color); },
        [](void* user, std::uint32_t count) { static_cast<TerminalCore*>(user)->repeatCharacter(count); }, this);
    m_primary.rows.assign(static_cast<std::size_t>(m_rows), Row{std::vector<TerminalCell>(static_cast<std::size_t>(m_columns)), {}, false});
    m_vterm = vterm_new(m_rows, m_columns);
    vterm_set_utf8(m_vterm, 1);
    vterm_output_set_callback(m_vterm, &TerminalCoreDetail::output, this);
    m_state = vterm_obtain_state(m_vterm);
    vterm_state_set_callbacks(m_state, &TerminalCoreDetail::stateCallbacks(), this);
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

// libvterm 0.1.4 does not carry a UTF-8 character cut by the end of a
// write over to the next one: it shows the halves as replacement characters.
// A read ends anywhere, so the cut character waits for its rest here.
void TerminalCore::feed(std::string_view bytes)
{
    const bool damaged = m_damaged;
    feedCarried(bytes);
    if (!damaged && m_damaged)
        m_damagedSince = m_clock();
}

std::chrono::milliseconds TerminalCore::frameHold() const
{
    if (!m_synchronized || !m_damaged)
        return std::chrono::milliseconds(0);
    const auto until = std::min(m_synchronizedSince + kSynchronizedLimit, m_damagedSince + kSynchronizedInterval);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - m_clock());
    return std::max(left, std::chrono::milliseconds(0));
}

void TerminalCore::feedCarried(std::string_view bytes)
{
    if (!m_carry.empty()) {
        std::size_t taken = 0;
        while (taken < bytes.size() && m_carry.size() + taken < 4 && (static_cast<unsigned char>(bytes[taken]) & 0xc0) == 0x80)
            ++taken;
        std::string whole = std::move(m_carry);
        m_carry.clear();
        whole.append(bytes.substr(0, taken));
        bytes.remove_prefix(taken);
        if (TerminalCoreDetail::utf8Length(reinterpret_cast<const unsigned char*>(whole.data()), 0, whole.size()) > 0) {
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

void TerminalCore::feedCut(std::string_view bytes)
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

void TerminalCore::feedWhole(std::string_view bytes)
{
    using Kind = StreamScan::Kind;
    if (m_wrapCandidate >= 0 && m_scan->state == StreamScan::State::Ground && !bytes.empty()
        && static_cast<unsigned char>(bytes[0]) >= 0xc0) [[unlikely]]
        bytes.remove_prefix(marksOnWrapCandidate(bytes));
    m_scan->scan(bytes);
    const bool wasFeeding = m_feeding;
    m_feeding = true; // libvterm's answers go out with the controls the program chose
    std::size_t done = 0;
    for (const auto& event : m_scan->events) {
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
            TerminalCoreOwn::marginText(*this, bytes.data(), event.start, event.end, event);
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
            TerminalCoreOwn::reply(*this, m_synchronized ? "\x1b[?2026;1$y" : "\x1b[?2026;2$y", event.eightBit);
            break;
        case Kind::Answer:
            TerminalCoreOwn::reply(*this, event.uri, event.eightBit);
            break;
        case Kind::CursorReport:
            reportCursor(event.value == 1, event.origin ? event.top : 0, event.origin ? event.left : 0, event.eightBit);
            break;
        case Kind::Report:
            TerminalCoreOwn::report(*this, event);
            break;
        case Kind::Move:
            TerminalCoreOwn::move(*this, event);
            break;
        case Kind::EightBit:
            m_eightBit = event.value != 0;
            break;
        case Kind::Align:
            TerminalCoreOwn::align(*this);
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
                TerminalCoreOwn::softReset(*this);
            break;
        case Kind::Inject:
            feedPart(event.uri.data(), event.uri.size());
            break;
        case Kind::ScrollColumns:
            scrollRect(event.top, event.bottom > 0 ? std::min(event.bottom, m_rows) : m_rows, event.left,
                       event.right > 0 ? std::min(event.right, m_columns) : m_columns, 0, event.value);
            break;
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
void TerminalCore::dropMarginsBeyondScreen()
{
    StreamScan& scan = *m_scan;
    const bool rowsBeyond = scan.top >= m_rows || scan.bottom > m_rows;
    const bool columnsBeyond = scan.margins && (scan.leftMargin >= m_columns || scan.rightMargin > m_columns);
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

void TerminalCore::setAttribute(std::uint16_t attribute, bool on)
{
    m_pen.attributes = static_cast<std::uint16_t>(on ? (m_pen.attributes | attribute) : (m_pen.attributes & ~attribute));
}

void TerminalCore::reportCursor(bool extended, int top, int left, bool eightBit)
{
    VTermPos position;
    vterm_state_get_cursorpos(m_state, &position);
    char answer[32];
    const int row = std::max(position.row - top, 0) + 1;
    const int column = std::max(position.col - left, 0) + 1;
    const int length = extended ? std::snprintf(answer, sizeof answer, "\x1b[?%d;%d;1R", row, column)
                                : std::snprintf(answer, sizeof answer, "\x1b[%d;%dR", row, column);
    TerminalCoreOwn::reply(*this, std::string(answer, static_cast<std::size_t>(length)), eightBit);
}

std::string TerminalCoreDetail::penSequence(const TerminalCell& pen)
{
    std::string bytes = "\x1b[0";
    for (const auto& [attribute, parameter] : {std::pair{Bold, ";1"}, {Italic, ";3"}, {Underline, ";4"},
                                               {DoubleUnderline, ";21"}, {Blink, ";5"}, {Reverse, ";7"}, {Strike, ";9"}})
        if (pen.attributes & attribute)
            bytes += parameter;
    appendSgrColor(bytes, pen.foreground, true, ';');
    appendSgrColor(bytes, pen.background, false, ';');
    bytes += 'm';
    return bytes;
}

void TerminalCoreDetail::appendSgrColor(std::string& bytes, std::uint32_t packed, bool foreground, char separator)
{
    const std::string extended = foreground ? "38" : "48";
    if ((packed & kTagMask) == kIndexedTag) {
        const int index = static_cast<int>(packed & 0xFF);
        if (index < 16)
            bytes += ';' + std::to_string(index < 8 ? (foreground ? 30 : 40) + index : (foreground ? 90 : 100) + index - 8);
        else
            bytes += ';' + extended + separator + '5' + separator + std::to_string(index);
    } else if ((packed & kTagMask) == kRgbTag) {
        // xterm states a direct colour with an empty colour space in the colon form.
        bytes += ';' + extended + separator + '2' + separator + (separator == ':' ? ":" : "")
            + std::to_string((packed >> 16) & 0xFF) + separator + std::to_string((packed >> 8) & 0xFF) + separator
            + std::to_string(packed & 0xFF);
    }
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
    bytes += TerminalCoreDetail::penSequence(pen);
    bytes += charsets;
    feedPart(bytes.data(), bytes.size());
    m_pen.underlineColor = pen.underlineColor;
    m_input->setUnderline(underlineColor(pen.underlineColor));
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
    for (auto recent = m_recentLinks.rbegin(); recent != m_recentLinks.rend(); ++recent) {
        if (m_links[*recent - 1u] == uri) {
            m_pen.link = *recent;
            return;
        }
    }
    ++m_newLinksSinceReclaim;
    if (m_freeLinks.empty() && m_links.size() >= kMaximumLinks && m_newLinksSinceReclaim >= kLinksBetweenReclaims)
        reclaimLinks();
    std::uint16_t id = 0;
    if (!m_freeLinks.empty()) {
        id = m_freeLinks.back();
        m_freeLinks.pop_back();
        m_links[id - 1u] = uri;
    } else if (m_links.size() < kMaximumLinks) {
        m_links.push_back(uri);
        id = static_cast<std::uint16_t>(m_links.size());
    }
    m_pen.link = id;
    if (id == 0)
        return;
    if (m_recentLinks.size() >= kRecentLinks)
        m_recentLinks.erase(m_recentLinks.begin());
    m_recentLinks.push_back(id);
}

// A pane sees far more links over a day than it holds at once: when the
// table is full, the ids no cell holds any more (their text overwritten or
// gone from the scroll-back) are given to new links, and their targets freed.
// Without it a long session's links stopped being links once the table had
// filled. Not again before some more new links came: the scan reads the
// whole scroll-back.
void TerminalCore::reclaimLinks()
{
    m_newLinksSinceReclaim = 0;
    std::vector<bool> held(m_links.size() + 1, false);
    const auto hold = [&held](std::uint16_t id) {
        if (id < held.size())
            held[id] = true;
    };
    hold(m_pen.link);
    for (const SavedCursor& saved : m_savedCursors)
        hold(saved.pen.link);
    for (const Buffer* buffer : {&m_primary, &m_alternate})
        for (const Row& row : buffer->rows)
            for (const TerminalCell& cell : row.cells)
                hold(cell.link);
    for (std::size_t line = 0; line < m_scrollback.size(); ++line)
        for (const ScrollbackLine::LinkRun& run : m_scrollback.at(line).links)
            hold(run.link);
    m_recentLinks.clear();
    m_freeLinks.clear();
    for (std::size_t id = m_links.size(); id >= 1; --id) {
        if (!held[id]) {
            std::string().swap(m_links[id - 1]);
            m_freeLinks.push_back(static_cast<std::uint16_t>(id));
        }
    }
}

// Underline colours get ids as links do: the cell has two bytes for one.
void TerminalCore::setUnderlineColor(std::uint32_t color)
{
    if (color == kDefaultColor) {
        m_pen.underlineColor = 0;
        return;
    }
    const auto found = std::find(m_underlineColors.rbegin(), m_underlineColors.rend(), color);
    if (found != m_underlineColors.rend()) {
        m_pen.underlineColor = static_cast<std::uint16_t>(m_underlineColors.rend() - found);
        return;
    }
    if (m_underlineColors.size() >= kMaximumUnderlineColors) {
        m_pen.underlineColor = 0;
        return;
    }
    m_underlineColors.push_back(color);
    m_pen.underlineColor = static_cast<std::uint16_t>(m_underlineColors.size());
}

std::optional<std::string> TerminalCore::linkAt(std::int64_t line, int column) const
{
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    lineCells(line, cells, combining);
    if (column < 0 || column >= static_cast<int>(cells.size()))
        return std::nullopt;
    const std::uint16_t id = cells[static_cast<std::size_t>(column)].link;
    if (id == 0 || id > m_links.size() || m_links[id - 1u].empty())
        return std::nullopt;
    return m_links[id - 1u];
}

void TerminalCore::feedPart(const char* bytes, std::size_t length)
{
    if (length > 0)
        m_input->write(bytes, length);
}

// REP, as xterm does it: the last character written (without its marks),
// wrapping at the end of the row. Past as many repeats as fill the screen
// only the cursor's place in the last row changes: the count is cut to that,
// so a count of 65535 costs no more than a screenful.
void TerminalCore::repeatCharacter(std::uint32_t count)
{
    const char32_t character = m_repeatCharacter;
    if (character == 0)
        return;
    const auto perRow = static_cast<std::uint32_t>(std::max(1, m_columns / m_repeatWidth));
    const std::uint32_t fill = static_cast<std::uint32_t>(m_rows) * perRow;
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

void TerminalCore::clearScrollback()
{
    m_scrollback.clear();
    if (m_window)
        m_window->reset();
    damageAll();
    notify(TerminalEvents::ScrollbackCleared{});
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
    m_themeForeground = foreground;
    m_themeBackground = background;
    m_themeAnsi = ansi;
    TerminalCoreOwn::applyTheme(*this);
}

void TerminalCore::key(VTermKey key, VTermModifier modifiers)
{
    vterm_keyboard_key(m_vterm, key, modifiers);
}

// libvterm reports the mouse whenever it is asked to, mode or not.
void TerminalCore::mouseMove(int row, int column, VTermModifier modifiers)
{
    if (m_mouseMode == MouseMode::None)
        return;
    vterm_mouse_move(m_vterm, std::clamp(row, 0, m_rows - 1), std::clamp(column, 0, m_columns - 1), modifiers);
}

void TerminalCore::mouseButton(int button, bool pressed, VTermModifier modifiers)
{
    if (m_mouseMode == MouseMode::None)
        return;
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
