#pragma once

// Text from outside the program (conversation titles, hook details, Claude's
// messages, skill names) shown as it is, never as what its control
// characters make of what is around it: a right-to-left override in a title
// would show "Faktura \u202Egpj.exe" as "Faktura exe.jpg".

#include <string>
#include <string_view>

namespace TalvoCore::Text {

/// C0 and C1 controls and DEL, the bidirectional marks, embeddings, overrides
/// and isolates, and the line and paragraph separators.
bool isControlCharacter(char32_t codePoint);

/// The text as it can be shown in a sentence: bytes that are not UTF-8 become
/// U+FFFD and every control character a "?", as ls shows them.
std::string visibleText(std::string_view text);

} // namespace TalvoCore::Text
