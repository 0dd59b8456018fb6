/*
 * Turns a Qt key press into the bytes or libvterm key that a terminal program expects, and
 * separately tells which chords belong to the terminal. The send path tries the cases from most
 * specific to most general: fixed sequences, cursor and function keys, control bytes, Alt as an
 * ESC prefix, then plain text as UTF-8. The first case that matches writes to the core and ends
 * the call. Nothing is kept between calls.
 */
#include "TalvoTerminal/TerminalKeys.h"

#include "TalvoTerminal/TerminalCore.h"

#include <QKeyEvent>

#include <optional>
#include <string>

namespace TerminalKeys {
namespace {

bool isLetter(int key)
{
    return key >= Qt::Key_A && key <= Qt::Key_Z;
}

std::optional<VTermKey> specialKey(int key)
{
    switch (key) {
    case Qt::Key_Up: return VTERM_KEY_UP;
    case Qt::Key_Down: return VTERM_KEY_DOWN;
    case Qt::Key_Left: return VTERM_KEY_LEFT;
    case Qt::Key_Right: return VTERM_KEY_RIGHT;
    case Qt::Key_Home: return VTERM_KEY_HOME;
    case Qt::Key_End: return VTERM_KEY_END;
    case Qt::Key_PageUp: return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown: return VTERM_KEY_PAGEDOWN;
    case Qt::Key_Insert: return VTERM_KEY_INS;
    case Qt::Key_Delete: return VTERM_KEY_DEL;
    default:
        break;
    }
    // The function keys have consecutive codes, so F5 gives 5 as its number; F13 and above get
    // nullopt and fall back to their text, if any.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return static_cast<VTermKey>(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1));
    return std::nullopt;
}

// The control byte of Ctrl with a key, as xterm sends it.
std::optional<char> controlByte(int key)
{
    // Letter key codes are the capital ASCII letters, whatever Shift does: Ctrl+C is 'C' - 'A' + 1
    // = 3.
    if (isLetter(key))
        return static_cast<char>(key - Qt::Key_A + 1);
    // The signs from @ to _ keep their low five bits, so [ (0x5B) becomes 0x1B; the digits 2 to 8
    // are second ways to type these bytes and DEL.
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
    // Drops the keypad flag, which would make the exact comparisons below fail for Alt with the
    // keypad's Enter. Combinations such as Ctrl+Shift equal none of them and give false.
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

// Returns true once something went to the core, false when the key yields nothing to send.
bool send(const QKeyEvent& event, TerminalCore& core)
{
    const int key = event.key();
    if (isModifierKey(key))
        return false;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool control = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;

    // These keys come before the text fallback because Qt gives them text of their own, such as a
    // backspace character where DEL is sent here.
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Shift+Enter and Alt+Enter give ESC CR, the newline-in-prompt chord
        // of Claude Code and readline; libvterm's CSI-u form would be printed
        // as junk by most programs.
        core.send((shift || alt) && !control ? "\x1b\r" : "\r");
        return true;
    case Qt::Key_Tab:
        core.send(shift ? "\x1b[Z" : "\t");
        return true;
    case Qt::Key_Backtab:
        core.send("\x1b[Z");
        return true;
    case Qt::Key_Backspace:
        core.send(alt && !control ? "\x1b\x7f" : "\x7f");
        return true;
    case Qt::Key_Escape:
        core.send(alt ? "\x1b\x1b" : "\x1b");
        return true;
    default:
        break;
    }

    // Passed on as a key with modifiers, not as bytes, because the sequence for an arrow depends
    // on the terminal's cursor key mode.
    if (const auto special = specialKey(key)) {
        core.key(*special, modifiersOf(modifiers));
        return true;
    }

    const QString text = event.text();
    if (control) {
        if (const auto byte = controlByte(key)) {
            std::string bytes;
            if (alt)
                bytes.push_back('\x1b');
            // A std::string carries its length, so the zero byte of Ctrl+Space is not taken for
            // the end of the text.
            bytes.push_back(*byte);
            core.send(bytes);
            return true;
        }
        // For keys the table lacks, a control character already in the event's text is used; other
        // text goes on to the cases below.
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
        // Without text the letter is rebuilt from its key code: B without Shift is 0x42 - 0x41 +
        // 0x61, 'b'.
        if (typed.isEmpty() && isLetter(key))
            typed = QChar(shift ? key : key - Qt::Key_A + 'a');
        if (typed.size() == 1 && typed.at(0).unicode() >= 0x20 && typed.at(0).unicode() < 0x7f) {
            core.send(std::string("\x1b") + static_cast<char>(typed.at(0).unicode()));
            return true;
        }
    }

    if (text.isEmpty())
        return false;
    // The named array must outlive the call, since the view only points into it.
    const QByteArray bytes = text.toUtf8();
    core.send(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    return true;
}

VTermModifier modifiersOf(Qt::KeyboardModifiers modifiers)
{
    int result = VTERM_MOD_NONE;
    if (modifiers & Qt::ShiftModifier)
        result |= VTERM_MOD_SHIFT;
    if (modifiers & Qt::AltModifier)
        result |= VTERM_MOD_ALT;
    if (modifiers & Qt::ControlModifier)
        result |= VTERM_MOD_CTRL;
    return static_cast<VTermModifier>(result);
}

} // namespace TerminalKeys
