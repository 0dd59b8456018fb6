#pragma once

// Keyboard input for the terminal: which Qt key events the terminal takes
// before the menus (plain Ctrl+letter and Alt+letter belong to the program),
// and the bytes each key sends.

#include "TalvoTerminalModel/TerminalInputEncoding.h"

#include <QtCore/qnamespace.h>

class QKeyEvent;
class TerminalCore;

namespace TerminalKeys {

/// True for keys the terminal must receive even when an application shortcut
/// would match: Ctrl+letter and Alt+letter without Shift, Ctrl with
/// [ ] \ / and Space, Tab, Backtab and Escape. Never for the menus'
/// Ctrl+Shift, Alt+digit, Ctrl+Tab (next session) or function-key shortcuts.
bool isTerminalKey(const QKeyEvent& event);

/// Sends the bytes for one key press through the core (so arrows follow the
/// program's cursor-key mode, the keypad its keypad mode and Enter its
/// newline mode). Returns false when the key sends nothing
/// (a bare modifier or an unknown key: neither has text).
bool send(const QKeyEvent& event, TerminalCore& core);

/// Shift, Alt and Control as the terminal's modifier bits.
TerminalInput::Modifiers modifiersOf(Qt::KeyboardModifiers modifiers);

} // namespace TerminalKeys
