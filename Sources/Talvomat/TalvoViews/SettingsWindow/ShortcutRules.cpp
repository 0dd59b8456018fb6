#include "TalvoViews/SettingsWindow/ShortcutRules.h"

#include "TalvoServices/Shortcuts.h"

#include <QKeySequence>

namespace ShortcutRules {

Decision decide(QKeyCombination keys)
{
    const int key = keys.key();
    const Qt::KeyboardModifiers modifiers = keys.keyboardModifiers()
        & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    if (key == Qt::Key_Escape)
        return {Decision::Kind::Cancel, {}};
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && modifiers == Qt::NoModifier)
        return {Decision::Kind::Clear, {}};
    // A key the stored form cannot name could never be kept (F13 and above).
    if (Shortcuts::serialize(QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)))).isEmpty())
        return {Decision::Kind::Refuse, kNeedsModifier};
    const bool functionKey = key >= Qt::Key_F1 && key <= Qt::Key_F12;
    if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return functionKey ? Decision{Decision::Kind::Accept, {}} : Decision{Decision::Kind::Refuse, kNeedsModifier};
    // The shortcut layer's own rule, so the editor and the menu agree on what the terminal keeps.
    if (Shortcuts::belongsToTerminal(QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)))))
        return {Decision::Kind::Refuse, kTerminalLetter};
    return {Decision::Kind::Accept, {}};
}

} // namespace ShortcutRules
