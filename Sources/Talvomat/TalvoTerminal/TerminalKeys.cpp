#include "TalvoTerminal/TerminalKeys.h"

#include "TalvoTerminalModel/TerminalCore.h"

#include <QKeyEvent>

#include <optional>
#include <string>

namespace TerminalKeys {
namespace {

bool isLetter(int key)
{
    return key >= Qt::Key_A && key <= Qt::Key_Z;
}

// The keypad as xterm treats it with its default numLock resource: while Num
// Lock is on, a keypad key types its character whatever the program's keypad
// mode, so numbers typed on the keypad stay numbers in the many programs that
// turn application keypad mode on along with the cursor keys (less, vim,
// everything built on curses); with Num Lock off the operators and Enter
// follow the keypad mode, and the digits arrive as cursor keys. Qt reports
// the digits, the decimal point and the separator only while Num Lock is on;
// for the other keys Num Lock is the Mod2 bit of the native modifiers, where
// X11's and Wayland's keymaps put it.
bool numLockOn(const QKeyEvent& event)
{
    constexpr quint32 kNumLockMask = 0x10;
    const int key = event.key();
    return (event.nativeModifiers() & kNumLockMask) != 0 || (key >= Qt::Key_0 && key <= Qt::Key_9)
        || key == Qt::Key_Period || key == Qt::Key_Comma;
}

// The keys the core encodes in the program's modes.
std::optional<TerminalInput::Key> specialKey(const QKeyEvent& event)
{
    using TerminalInput::Key;
    const int key = event.key();
    if ((event.modifiers() & Qt::KeypadModifier) && !numLockOn(event)) {
        switch (key) {
        case Qt::Key_Asterisk: return Key::KeypadMultiply;
        case Qt::Key_Plus: return Key::KeypadPlus;
        case Qt::Key_Minus: return Key::KeypadMinus;
        case Qt::Key_Slash: return Key::KeypadDivide;
        case Qt::Key_Enter: return Key::KeypadEnter;
        case Qt::Key_Equal: return Key::KeypadEqual;
        default: break;
        }
    }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return Key::Enter;
    case Qt::Key_Tab: return Key::Tab;
    case Qt::Key_Backspace: return Key::Backspace;
    case Qt::Key_Escape: return Key::Escape;
    case Qt::Key_Up: return Key::Up;
    case Qt::Key_Down: return Key::Down;
    case Qt::Key_Left: return Key::Left;
    case Qt::Key_Right: return Key::Right;
    case Qt::Key_Home: return Key::Home;
    case Qt::Key_End: return Key::End;
    case Qt::Key_PageUp: return Key::PageUp;
    case Qt::Key_PageDown: return Key::PageDown;
    case Qt::Key_Insert: return Key::Insert;
    case Qt::Key_Delete: return Key::Delete;
    default:
        break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return static_cast<Key>(static_cast<int>(Key::F1) + (key - Qt::Key_F1));
    return std::nullopt;
}

// The control byte of Ctrl with a key, as xterm sends it.
std::optional<char> controlByte(int key)
{
    if (isLetter(key))
        return static_cast<char>(key - Qt::Key_A + 1);
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_At:
    case Qt::Key_2:
        return '\x00';
    case Qt::Key_BracketLeft:
    case Qt::Key_3:
        return '\x1b';
    case Qt::Key_Backslash:
    case Qt::Key_4:
        return '\x1c';
    case Qt::Key_BracketRight:
    case Qt::Key_5:
        return '\x1d';
    case Qt::Key_AsciiCircum:
    case Qt::Key_6:
        return '\x1e';
    case Qt::Key_Underscore:
    case Qt::Key_Slash:
    case Qt::Key_7:
        return '\x1f';
    case Qt::Key_Question:
    case Qt::Key_8:
        return '\x7f';
    default:
        return std::nullopt;
    }
}

} // namespace

bool isTerminalKey(const QKeyEvent& event)
{
    const auto modifiers = event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event.key();
    if (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier)
        return key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape;
    if (modifiers == Qt::ControlModifier)
        return isLetter(key) || key == Qt::Key_BracketLeft || key == Qt::Key_BracketRight || key == Qt::Key_Backslash
            || key == Qt::Key_Slash || key == Qt::Key_Space;
    if (modifiers == Qt::AltModifier)
        return isLetter(key) || key == Qt::Key_Backspace || key == Qt::Key_Return || key == Qt::Key_Enter;
    return false;
}

bool send(const QKeyEvent& event, TerminalCore& core)
{
    const int key = event.key();
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool control = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;

    if (key == Qt::Key_Backtab) {
        // Shift+Tab, whether or not Qt still reports the Shift.
        core.key(TerminalInput::Key::Tab, modifiersOf(modifiers) | TerminalInput::Shift);
        return true;
    }
    if (const auto special = specialKey(event)) {
        core.key(*special, modifiersOf(modifiers));
        return true;
    }

    const QString text = event.text();
    if (control) {
        if (const auto byte = controlByte(key)) {
            std::string bytes;
            if (alt)
                bytes.push_back('\x1b');
            bytes.push_back(*byte);
            core.send(bytes);
            return true;
        }
        if (text.size() == 1 && text.at(0).unicode() < 0x20) {
            core.send(std::string(alt ? "\x1b" : "") + static_cast<char>(text.at(0).unicode()));
            return true;
        }
    }

    if (alt) {
        // Left Alt acts as Meta (ESC prefix) for ASCII; AltGr, or any layout
        // that makes a non-ASCII character with Alt, types that character
        // (Polish ą ę ś must not become ESC + letter).
        QString typed = text;
        if (typed.isEmpty() && isLetter(key))
            typed = QChar(shift ? key : key - Qt::Key_A + 'a');
        if (typed.size() == 1 && typed.at(0).unicode() >= 0x20 && typed.at(0).unicode() < 0x7f) {
            core.send(std::string("\x1b") + static_cast<char>(typed.at(0).unicode()));
            return true;
        }
    }

    if (text.isEmpty())
        return false;
    const QByteArray bytes = text.toUtf8();
    core.send(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    return true;
}

TerminalInput::Modifiers modifiersOf(Qt::KeyboardModifiers modifiers)
{
    TerminalInput::Modifiers result = TerminalInput::NoModifier;
    if (modifiers & Qt::ShiftModifier)
        result |= TerminalInput::Shift;
    if (modifiers & Qt::AltModifier)
        result |= TerminalInput::Alt;
    if (modifiers & Qt::ControlModifier)
        result |= TerminalInput::Control;
    return result;
}

} // namespace TerminalKeys
