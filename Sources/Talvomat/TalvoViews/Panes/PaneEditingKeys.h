#pragma once

// The editing chords the pane area turns into terminal input or scrolling,
// under the Linux key map: word moves and deletes for readline and Claude
// Code, a newline inside the prompt, line start and end, page scrolling and
// the jump back to the newest output.

#include <QtCore/qnamespace.h>

#include <string>

namespace PaneEditingKeys {

struct Effect {
    enum class Kind { None, Send, PageBack, PageForward, JumpToBottom };
    Kind kind = Kind::None;
    std::string bytes; ///< Send only

    bool handled() const { return kind != Kind::None; }
    bool operator==(const Effect&) const = default;
};

/// The chord's effect. Only Shift, Control, Alt and Meta count (keypad and
/// group-switch flags are dropped) and a chord matches only with exactly its
/// modifiers. Home and End mean line start and end only outside the
/// alternate screen; full-screen programs get them as they are.
Effect effect(int key, Qt::KeyboardModifiers modifiers, bool alternateScreen);

} // namespace PaneEditingKeys
