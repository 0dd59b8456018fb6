#pragma once

// What Claude Code 2.1's screen shows of a turn that was interrupted, read
// from the visible rows as text (one UTF-8 string per row, top first). Its
// input box is the text between the two lowest rules ("────…"), "❯ " before
// the first row; the conversation is above it, the footer below.
//
// Esc before Claude's first word sends no hook and records nothing in the
// transcript: Claude Code takes the prompt out of the conversation and puts
// it back into the input box. Esc after Claude wrote something ends the
// conversation with its line "Interrupted · What should Claude do instead?",
// wrapped in a narrow pane. A turn that ends by itself does neither (the
// prompt stays in the conversation; text typed ahead was already in the box
// while Claude worked).

#include <optional>
#include <string>
#include <vector>

namespace TalvoCore::Claude::ClaudeScreen {

/// The input box and what lies above it.
struct PromptArea {
    /// The input box was found.
    bool found = false;
    /// Its first row, without "❯ " and trailing blanks; empty for an empty box.
    std::string input;
    /// The first row of the newest prompt the conversation shows (the lowest
    /// "❯ " row above the box), without "❯ "; empty when it shows none.
    std::string lastPrompt;
    /// The conversation's last block of rows above the box, each trimmed and
    /// joined by one space; a right-aligned status row under it (the effort
    /// gauge) is left out.
    std::string lastLines;

    bool operator==(const PromptArea&) const = default;
};

PromptArea promptArea(const std::vector<std::string>& rows);

/// Whether the screen `now` shows its turn interrupted: the conversation ends
/// with Claude Code's interruption line, or the prompt the conversation
/// showed while the turn was drawn (`during`, read then) is back in the input
/// box and no longer in the conversation.
bool showsInterruption(const PromptArea& now, const std::optional<PromptArea>& during);

} // namespace TalvoCore::Claude::ClaudeScreen
