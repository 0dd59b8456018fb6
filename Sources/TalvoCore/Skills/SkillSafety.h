#pragma once

// What a third-party skill may not bring along: links that lead out of its
// own folder, and names with characters that change how the text around them
// reads (control characters, bidirectional overrides, line separators).

#include <optional>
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

/// The first symbolic link below `folder` (in sorted walk order, links never
/// entered) that does not lead to a place inside it, as a path relative to
/// the folder; nullopt when every link stays inside. A link is resolved as the
/// system resolves it, piece by piece, following the other links of the tree
/// on the way, whether or not its final target exists; an absolute target, a
/// step above the folder or a loop counts as leading out.
std::optional<std::string> linkLeavingFolder(const std::string& folder);

} // namespace TalvoCore::Skills
