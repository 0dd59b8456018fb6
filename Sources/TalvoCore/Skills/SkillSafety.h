#pragma once

// Characters a third-party skill's names may not bring along: those that
// change how the text around them reads (control characters, bidirectional
// overrides, line separators). Links are judged in Files/FolderLinks.h.

#include <string>
#include <string_view>

namespace TalvoCore::Skills {

/// C0 and C1 controls and DEL, the bidirectional marks, embeddings, overrides
/// and isolates, and the line and paragraph separators.
bool isControlCharacter(char32_t codePoint);

/// The text holds a control character, or bytes that are not UTF-8.
bool holdsControlCharacters(std::string_view text);

/// The text as it can be shown in a sentence: bytes that are not UTF-8 become
/// U+FFFD and every control character a "?", as ls shows them.
std::string visibleText(std::string_view text);

} // namespace TalvoCore::Skills
