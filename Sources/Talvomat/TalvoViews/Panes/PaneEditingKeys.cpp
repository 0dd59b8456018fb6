/*
 * Maps a key and its modifiers to bytes for the terminal or to a scrolling action, without keeping
 * state or touching a widget. The caller carries out the returned effect; a chord that matches no
 * case comes back as None.
 */
#include "TalvoViews/Panes/PaneEditingKeys.h"

namespace PaneEditingKeys {

namespace {

Effect send(const char* bytes)
{
    return {Effect::Kind::Send, bytes};
}

} // namespace

Effect effect(int key, Qt::KeyboardModifiers modifiers, bool alternateScreen)
{
    // Enter on the keypad carries a keypad flag, which would make the exact comparisons below fail
    // if it were kept.
    const Qt::KeyboardModifiers mods
        = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool none = mods == Qt::NoModifier;
    const bool shift = mods == Qt::ShiftModifier;
    const bool alt = mods == Qt::AltModifier;
    const bool control = mods == Qt::ControlModifier;
    const bool controlShift = mods == (Qt::ControlModifier | Qt::ShiftModifier);

    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (shift || alt)
            return send("\x1b\r");
        break;
    case Qt::Key_Left:
        // The literal is split because a hex escape takes every hex digit after it: joined, the b,
        // or the f below, would become part of the escape.
        if (alt || control)
            return send("\x1b"
                        "b");
        break;
    case Qt::Key_Right:
        if (alt || control)
            return send("\x1b"
                        "f");
        break;
    case Qt::Key_Backspace:
        if (alt || control)
            return send("\x1b\x7f");
        // 0x15 is Ctrl+U, which in readline's default keys deletes back to the line start.
        if (controlShift)
            return send("\x15");
        break;
    case Qt::Key_Home:
        if (none && !alternateScreen)
            return send("\x01");
        break;
    case Qt::Key_End:
        // On the alternate screen plain End falls through to None, while the chords with Shift
        // still jump.
        if (none && !alternateScreen)
            return send("\x05");
        if (shift || controlShift)
            return {Effect::Kind::JumpToBottom, {}};
        break;
    case Qt::Key_PageUp:
        if (shift)
            return {Effect::Kind::PageBack, {}};
        break;
    case Qt::Key_PageDown:
        if (shift)
            return {Effect::Kind::PageForward, {}};
        break;
    case Qt::Key_Up:
        if (controlShift)
            return {Effect::Kind::PageBack, {}};
        break;
    case Qt::Key_Down:
        if (controlShift)
            return {Effect::Kind::PageForward, {}};
        break;
    default:
        break;
    }
    return {};
}

} // namespace PaneEditingKeys
