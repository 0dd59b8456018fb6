// Keys and the mouse as xterm encodes them with its default settings
// (PC-style function keys, modifyCursorKeys 2): a modified key carries
// 1 + the modifier bits as its last parameter, CSI 1;5A for Ctrl+Up.

#include "TalvoTerminalModel/TerminalInputEncoding.h"

#include <algorithm>

namespace TerminalInput {
namespace {

constexpr unsigned kModifierMask = Shift | Alt | Control;

// Enter, Tab, Backspace and Escape as the terminal has always sent them:
// Shift+Enter and Alt+Enter give ESC CR, the newline-in-prompt chord of
// Claude Code and readline (never a CSI-u form most programs print as junk).
std::string enter(Modifiers modifiers, const Modes& modes)
{
    std::string bytes = (modifiers & (Shift | Alt)) && !(modifiers & Control) ? "\x1b\r" : "\r";
    if (modes.newline)
        bytes.push_back('\n');
    return bytes;
}

// A key of the cursor block or F1–F4: SS3 or CSI and the final byte alone,
// CSI 1;m and the final byte when modified.
std::string finalKey(char final, bool ss3, Modifiers modifiers)
{
    if (modifiers == 0)
        return std::string(ss3 ? "\x1bO" : "\x1b[") + final;
    return "\x1b[1;" + std::to_string(1 + modifiers) + final;
}

// Insert, Delete, the page keys and F5–F12: CSI n ~, or CSI n;m ~.
std::string tildeKey(int number, Modifiers modifiers)
{
    std::string bytes = "\x1b[" + std::to_string(number);
    if (modifiers != 0)
        bytes += ';' + std::to_string(1 + modifiers);
    return bytes + '~';
}

// The keypad: SS3 and a letter in application keypad mode, the modifier
// parameter between them when modified (SS3 5 u: xterm keeps the VT220 form
// here); the key's own character in numeric mode (Alt puts ESC first, as it
// does for typing).
std::string keypadKey(Key key, Modifiers modifiers, const Modes& modes)
{
    static constexpr char kApplication[] = "pqrstuvwxyjklmnoMX";
    static constexpr char kNumeric[] = "0123456789*+,-./\r=";
    const auto index = static_cast<std::size_t>(key) - static_cast<std::size_t>(Key::Keypad0);
    if (modes.applicationKeypad)
        return "\x1bO" + (modifiers != 0 ? std::to_string(1 + modifiers) : std::string()) + kApplication[index];
    if (key == Key::KeypadEnter)
        return enter(modifiers, modes);
    std::string bytes = modifiers & Alt ? "\x1b" : "";
    return bytes + kNumeric[index];
}

} // namespace

std::string key(Key key, Modifiers modifiers, const Modes& modes)
{
    modifiers &= kModifierMask;
    switch (key) {
    case Key::Enter: return enter(modifiers, modes);
    case Key::Tab: return modifiers & Shift ? "\x1b[Z" : "\t";
    case Key::Backspace: return (modifiers & Alt) && !(modifiers & Control) ? "\x1b\x7f" : "\x7f";
    case Key::Escape: return modifiers & Alt ? "\x1b\x1b" : "\x1b";
    case Key::Up: return finalKey('A', modes.applicationCursor, modifiers);
    case Key::Down: return finalKey('B', modes.applicationCursor, modifiers);
    case Key::Right: return finalKey('C', modes.applicationCursor, modifiers);
    case Key::Left: return finalKey('D', modes.applicationCursor, modifiers);
    case Key::Home: return finalKey('H', modes.applicationCursor, modifiers);
    case Key::End: return finalKey('F', modes.applicationCursor, modifiers);
    case Key::Insert: return tildeKey(2, modifiers);
    case Key::Delete: return tildeKey(3, modifiers);
    case Key::PageUp: return tildeKey(5, modifiers);
    case Key::PageDown: return tildeKey(6, modifiers);
    case Key::F1:
    case Key::F2:
    case Key::F3:
    case Key::F4: return finalKey(static_cast<char>('P' + (static_cast<int>(key) - static_cast<int>(Key::F1))), true, modifiers);
    case Key::F5:
    case Key::F6:
    case Key::F7:
    case Key::F8:
    case Key::F9:
    case Key::F10:
    case Key::F11:
    case Key::F12: {
        // The VT220 numbering, with gaps where its keys were: 16 and 22.
        static constexpr int kNumbers[] = {15, 17, 18, 19, 20, 21, 23, 24};
        return tildeKey(kNumbers[static_cast<int>(key) - static_cast<int>(Key::F5)], modifiers);
    }
    default: return keypadKey(key, modifiers, modes);
    }
}

std::string focus(bool in, const Modes& modes)
{
    if (!modes.focusReports)
        return {};
    return in ? "\x1b[I" : "\x1b[O";
}

std::string pasteStart(const Modes& modes)
{
    return modes.bracketedPaste ? "\x1b[200~" : "";
}

std::string pasteEnd(const Modes& modes)
{
    return modes.bracketedPaste ? "\x1b[201~" : "";
}

namespace {

// Shift 4, Meta 8, Control 16 in a report's button code.
unsigned mouseModifiers(Modifiers modifiers)
{
    return (modifiers & kModifierMask) << 2;
}

// One coordinate (counted from 0) in the X10 or the UTF-8 form: 32 + the
// position counted from 1. Positions past what the form holds give a zero
// byte at the first one beyond (xterm's "past the end" marker, once the
// 256 that wrapped to zero) and the same zero after it.
void appendCoordinate(std::string& bytes, int value, MouseEncoding encoding)
{
    // 0-based: 223 is the first that 32 + 1 + value does not fit a byte,
    // 2015 the first beyond two bytes of UTF-8.
    const int limit = encoding == MouseEncoding::Utf8 ? 2015 : 223;
    value = std::clamp(value, 0, limit);
    if (value == limit) {
        bytes.push_back('\0');
        return;
    }
    const int code = 32 + 1 + value;
    if (code < 0x80 || encoding == MouseEncoding::X10) {
        bytes.push_back(static_cast<char>(code));
        return;
    }
    bytes.push_back(static_cast<char>(0xC0 | (code >> 6)));
    bytes.push_back(static_cast<char>(0x80 | (code & 0x3F)));
}

// A report of `code` (the button, the modifiers, 32 for motion) at a cell.
// Only SGR tells a release by its final byte; the others send code 3.
std::string report(unsigned code, bool release, int row, int column, MouseEncoding encoding)
{
    if (release && encoding != MouseEncoding::Sgr)
        code = (code & ~3u) | 3;
    switch (encoding) {
    case MouseEncoding::Sgr:
        return "\x1b[<" + std::to_string(code) + ';' + std::to_string(std::max(column, 0) + 1) + ';'
            + std::to_string(std::max(row, 0) + 1) + (release ? 'm' : 'M');
    case MouseEncoding::Urxvt:
        // urxvt writes the X10 byte (32 added) as a decimal number.
        return "\x1b[" + std::to_string(32 + code) + ';' + std::to_string(std::max(column, 0) + 1) + ';'
            + std::to_string(std::max(row, 0) + 1) + 'M';
    case MouseEncoding::X10:
    case MouseEncoding::Utf8:
        break;
    }
    std::string bytes = "\x1b[M";
    bytes.push_back(static_cast<char>(32 + code));
    appendCoordinate(bytes, column, encoding);
    appendCoordinate(bytes, row, encoding);
    return bytes;
}

} // namespace

std::string Mouse::move(int row, int column, Modifiers modifiers, const Modes& modes)
{
    if (modes.mouse == MouseMode::None || (row == m_row && column == m_column))
        return {};
    m_row = row;
    m_column = column;
    if (!(modes.mouse == MouseMode::Move || (modes.mouse == MouseMode::Drag && m_held != 0)))
        return {};
    // The first button held, or 3 for none (any-motion mode).
    const unsigned button = m_held & 1 ? 0 : m_held & 2 ? 1 : m_held & 4 ? 2 : 3;
    return report(button + 32 + mouseModifiers(modifiers), false, row, column, modes.mouseEncoding);
}

std::string Mouse::button(int button, bool pressed, Modifiers modifiers, const Modes& modes)
{
    if (modes.mouse == MouseMode::None || button < 1 || button > 7)
        return {};
    unsigned code = 0;
    if (button <= 3) {
        const unsigned bit = 1u << (button - 1);
        // A press of a button held already, or a release of one not held
        // (pressed before the program asked for reports): nothing to tell.
        if (((m_held & bit) != 0) == pressed)
            return {};
        m_held = pressed ? m_held | bit : m_held & ~bit;
        code = static_cast<unsigned>(button - 1);
    } else {
        // The wheel: 64 up, 65 down, 66 and 67 sideways; it has no release.
        if (!pressed)
            return {};
        code = 64 + static_cast<unsigned>(button - 4);
    }
    // X10 compatibility: presses alone, without the modifiers.
    if (modes.mouse == MouseMode::Press) {
        if (!pressed)
            return {};
    } else {
        code += mouseModifiers(modifiers);
    }
    return report(code, !pressed, m_row, m_column, modes.mouseEncoding);
}

void Mouse::reset()
{
    m_held = 0;
}

} // namespace TerminalInput
