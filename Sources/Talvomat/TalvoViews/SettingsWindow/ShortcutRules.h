#pragma once

// What a key pressed while recording a menu shortcut does, decided in this
// order: Escape cancels; Backspace or Delete alone takes the shortcut away;
// without Ctrl, Alt and Super only F1–F12 are accepted (anything else would
// take a letter from typing); a letter with Ctrl, Alt or both and neither
// Shift nor Super belongs to the terminal; everything else is accepted.
// AltGr does not count as Alt: it types Polish letters, and they arrive as
// the letter itself ("ą"), which the first refusal catches.

#include <QKeyCombination>
#include <QString>

namespace ShortcutRules {

inline const QString kNeedsModifier = QStringLiteral(
    "Skrót musi mieć Ctrl, Alt albo Super (albo być klawiszem F1–F12) — inaczej zabrałby literę z pisania.");
inline const QString kTerminalLetter = QStringLiteral(
    "Ctrl albo Alt z literą należy do terminala (Ctrl+C przerywa Claude, Ctrl+R szuka w historii). Dodaj Shift.");

struct Decision {
    enum class Kind { Cancel, Clear, Refuse, Accept };
    Kind kind;
    QString refusal; ///< the sentence of a refusal, else empty
    bool operator==(const Decision&) const = default;
};

/// The decision for one pressed combination (modifiers other than Ctrl,
/// Alt, Shift and Super are ignored).
Decision decide(QKeyCombination keys);

} // namespace ShortcutRules
