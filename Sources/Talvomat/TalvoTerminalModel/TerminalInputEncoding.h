#pragma once

// What the user does at the keyboard and with the mouse, as the bytes a
// program expects in the modes it set: xterm's encodings. Plain C++ with no
// state of the screen: the emulation keeps the modes (set by the program's
// output), the view turns Qt's events into these types.

#include <string>

/// What the program asked the mouse to report: nothing, presses and releases
/// (1000), with motion while a button is held (1002), all motion (1003), or
/// presses alone without modifiers (9, X10 compatibility).
enum class MouseMode { None = 0, Click = 1, Drag = 2, Move = 3, Press = 4 };

namespace TerminalInput {

/// Modifier bits as xterm counts them: a key's parameter is 1 + the bits.
enum Modifier : unsigned { NoModifier = 0, Shift = 1, Alt = 2, Control = 4 };
using Modifiers = unsigned;

enum class Key {
    Enter,
    Tab,
    Backspace,
    Escape,
    Up,
    Down,
    Left,
    Right,
    Insert,
    Delete,
    Home,
    End,
    PageUp,
    PageDown,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Keypad0,
    Keypad1,
    Keypad2,
    Keypad3,
    Keypad4,
    Keypad5,
    Keypad6,
    Keypad7,
    Keypad8,
    Keypad9,
    KeypadMultiply,
    KeypadPlus,
    KeypadComma,
    KeypadMinus,
    KeypadPeriod,
    KeypadDivide,
    KeypadEnter,
    KeypadEqual,
};

/// How mouse reports are written: X10 bytes, UTF-8 (1005), SGR (1006) or
/// urxvt's decimal form (1015).
enum class MouseEncoding { X10, Utf8, Sgr, Urxvt };

/// The program's input modes, as the emulation keeps them.
struct Modes {
    bool applicationCursor = false; ///< DECCKM (?1): arrows send SS3
    bool applicationKeypad = false; ///< DECKPAM / DECKPNM
    bool newline = false;           ///< LNM (20): Enter sends CR LF
    MouseMode mouse = MouseMode::None;
    MouseEncoding mouseEncoding = MouseEncoding::X10;
    bool focusReports = false;   ///< ?1004
    bool bracketedPaste = false; ///< ?2004
    bool operator==(const Modes&) const = default;
};

/// The bytes a special key sends; empty when it sends nothing.
std::string key(Key key, Modifiers modifiers, const Modes& modes);
/// ESC [ I or ESC [ O when the program asked for focus reports, else empty.
std::string focus(bool in, const Modes& modes);
/// The markers around pasted text in bracketed-paste mode, else empty.
std::string pasteStart(const Modes& modes);
std::string pasteEnd(const Modes& modes);

/// Mouse reports in the program's mouse mode and encoding. Keeps which
/// buttons are held and the cell last reported, so motion is reported only
/// as the mode asks (with a button held for Drag, always for Move) and only
/// when the cell changed.
class Mouse {
public:
    /// A cell counted from 0; returns the report, or empty.
    std::string move(int row, int column, Modifiers modifiers, const Modes& modes);
    /// Buttons 1–3 are left, middle and right; 4–7 the wheel up, down, left
    /// and right (pressed only: a wheel has no release).
    std::string button(int button, bool pressed, Modifiers modifiers, const Modes& modes);
    /// Forgets held buttons (the program reset its modes).
    void reset();

private:
    unsigned m_held = 0; ///< bit n-1 for button n
    int m_row = 0;
    int m_column = 0;
};

} // namespace TerminalInput
