#pragma once

// What a screen reader reads of a terminal: the rows the view shows, as one
// text with the cursor's place in it, and how one such text became the next
// as removed and inserted stretches. Output that scrolls the screen removes
// the rows that left at the top before the rest is compared, so new lines at
// the bottom are announced as what they are, an insertion, not as a new
// screen; rows that stayed are never sent again, and a row whose only change
// is Claude Code's spinner glyph or its seconds is not sent at all.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

class TerminalCore;

struct TerminalScreenText {
    /// The absolute line of the first row shown.
    std::int64_t topLine = 0;
    bool altScreen = false;
    /// The rows shown, trailing blanks trimmed; blank rows below the last
    /// text and the cursor are left out.
    QStringList lines;
    /// The cursor's offset in text(), also while the program hides it (at
    /// most its row's end); the text's end when its row is not shown.
    int cursorOffset = -1;

    QString text() const { return lines.join(QLatin1Char('\n')); }
    bool operator==(const TerminalScreenText&) const = default;
};

/// The rows of `core` from `topLine` on (a window's first visible line; the
/// screen's first row without one); call it with the core locked.
TerminalScreenText terminalScreenText(const TerminalCore& core, std::optional<std::int64_t> topLine = std::nullopt);

struct TerminalTextChange {
    int offset = 0;
    QString removed;
    QString inserted;
    bool operator==(const TerminalTextChange&) const = default;
};

/// The changes that turn `before` into `after`, to apply in order: the rows
/// that scrolled off the top (when the screen scrolled), then each stretch of
/// rows that differs, top to bottom, less what it shares at its ends, each at
/// its offset in the text the changes before it leave. Stretches that differ
/// only in spinner glyphs (· ✢ ✳ ✶ ✻ ✽) and elapsed seconds are left out, so
/// applying the changes may leave those rows as they were. Empty when the
/// texts are equal.
std::vector<TerminalTextChange> terminalTextChanges(const TerminalScreenText& before, const TerminalScreenText& after);
