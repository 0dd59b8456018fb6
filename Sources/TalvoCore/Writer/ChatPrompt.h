#pragma once

// The chat window's plain conversation with Claude: no tools, no settings
// sources, one conversation id kept across turns.

#include <string>
#include <string_view>
#include <vector>

namespace TalvoCore::Writer::ChatPrompt {

/// The fixed system prompt (one line, no line feed).
const std::string& system();

/// The fourteen arguments after the program name. The first turn names the
/// conversation with "--session-id", every later one continues it with
/// "--resume" and the same id.
std::vector<std::string> arguments(std::string_view model, std::string_view conversation, bool first);

} // namespace TalvoCore::Writer::ChatPrompt
