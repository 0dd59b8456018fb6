/*
 * Judges one key combination for use as a shortcut: the checks in decide() run in order and the
 * first that matches gives the answer.
 */
#include "SettingsWindow/ShortcutRules.h"

#include <QChar>

namespace ShortcutRules {
namespace {

bool isLetter(int key)
{
    // Qt gives printable keys their (upper-case) character code; named keys
    // live above the Unicode range.
    return key > 0 && key <= 0xffff && QChar(static_cast<char16_t>(key)).isLetter();
}

} // namespace

Decision decide(QKeyCombination keys)
{
    const int key = keys.key();
    // Other modifiers are dropped, so Delete on the keypad still counts as having none.
    const Qt::KeyboardModifiers modifiers = keys.keyboardModifiers()
        & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    if (key == Qt::Key_Escape)
        return {Decision::Kind::Cancel, {}};
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && modifiers == Qt::NoModifier)
        return {Decision::Kind::Clear, {}};
    const bool functionKey = key >= Qt::Key_F1 && key <= Qt::Key_F12;
    // Shift alone is not enough: Shift+A is refused, Shift+F5 accepted.
    if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return functionKey ? Decision{Decision::Kind::Accept, {}} : Decision{Decision::Kind::Refuse, kNeedsModifier};
    // Ctrl+C is refused here, while Ctrl+Shift+C goes on to Accept.
    if (isLetter(key) && (modifiers & (Qt::ControlModifier | Qt::AltModifier))
        && !(modifiers & (Qt::ShiftModifier | Qt::MetaModifier)))
        return {Decision::Kind::Refuse, kTerminalLetter};
    return {Decision::Kind::Accept, {}};
}

} // namespace ShortcutRules
