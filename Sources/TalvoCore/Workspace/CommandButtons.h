#pragma once

// The preset command buttons and the rules a button list obeys before the
// store keeps it.

#include "TalvoCore/Workspace/CommandButton.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace TalvoCore::Workspace::CommandButtons {

/// A stored list holds at most this many buttons…
inline constexpr std::size_t kMaxButtons = 12;
/// …whose names are at most this many characters (grapheme clusters).
inline constexpr std::size_t kMaxNameCharacters = 24;

/// The four presets, in order. Built on first use; their ids stay the same for
/// the rest of the run and differ between runs.
const std::vector<CommandButton>& presets();

/// A copy of `preset` with a fresh random id.
CommandButton fromPreset(const CommandButton& preset);

/// The list as it is to be stored: valid buttons only, in order; name trimmed
/// and then cut to 24 characters without "…" (not trimmed again), text
/// trimmed; at most the first 12.
std::vector<CommandButton> cleaned(const std::vector<CommandButton>& buttons);

/// What is typed into a new shell for a shell button: the trimmed text and
/// one carriage return.
std::string shellPayload(std::string_view text);

} // namespace TalvoCore::Workspace::CommandButtons
