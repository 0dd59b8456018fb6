#pragma once

// Recognition of Claude Code's folder-trust dialog in a terminal's raw output.
//
// The dialog shows two options, "No, exit" and "Yes, I trust this folder",
// with the selection cursor "❯" in front of the chosen one. The renderer
// places words with cursor-forward and cursor-to-column sequences, colours
// letters and sets the window title, so the raw bytes are first reduced to
// plain text. The last "❯" in the text decides: earlier frames of the same
// dialog and earlier cursor positions do not count.
//
// Pure functions on UTF-8 text; the caller joins output chunks so that the
// three bytes of "❯" are not split, and passes a bounded recent stretch.

#include <optional>
#include <string>
#include <string_view>

namespace TalvoCore::Claude::ClaudePrompts {

enum class TrustDialog {
    NoSelected,  ///< the cursor is on "No, exit"
    YesSelected, ///< the cursor is on "Yes, I trust …"
};

/// The text with terminal escape sequences neutralised, in two passes:
/// 1. each cursor-forward or cursor-to-column sequence (ESC [ digits C or G)
///    becomes one space, whatever its count;
/// 2. control sequences (CSI), operating-system commands ended by BEL or
///    ESC \, character-set designations, other two-character escapes and
///    SO/SI are deleted. An escape that is none of these (an unterminated
///    OSC, for one) stays in the text; line breaks stay too.
std::string stripEscapes(std::string_view raw);

/// Which option the dialog's cursor is on; absent when the output does not
/// show the dialog or shows it without a recognisable selection.
std::optional<TrustDialog> trustDialog(std::string_view stream);

/// Whether a window title is Claude Code's idle title. Claude Code 2.1 keeps
/// its window title as a glyph, a space and the conversation's topic: while it
/// works the glyph turns (◐ ◑ …, about once a second, also while nothing else
/// is drawn), and when it waits for the user it is "✳". A title without that
/// form says nothing.
bool isIdleTitle(std::string_view title);

/// Whether a screen's text shows a turn in progress: while Claude Code 2.1
/// works, its footer offers "esc to interrupt" (older versions put it beside
/// the spinner), and it takes the offer back when the turn ends, also when it
/// keeps no window title (CLAUDE_CODE_DISABLE_TERMINAL_TITLE).
bool showsTurnInProgress(std::string_view screen);

} // namespace TalvoCore::Claude::ClaudePrompts
