#pragma once

// The prompt a user line of a transcript holds, read without building a
// document: the conversation index reads tens of thousands of such lines on
// its first refresh, and a parsed document of each cost it more than reading
// every byte of the transcripts.

#include "TalvoCore/Json/Json.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace TalvoCore::Transcripts::PromptLine {

/// The prompt text of a line whose top-level "type" is "user": "message"'s
/// "content" when a string, or the "text" parts of an array made only of
/// objects, joined with one space; empty when the line has none. Strings
/// longer than `longest` bytes as written count up to a character boundary at
/// or before it (a pasted prompt can be megabytes). nullopt when the line is
/// not a JSON object.
std::optional<std::string> read(std::string_view line, std::size_t longest);

/// The same from a document parsed with its strings cut the same way
/// (Json::parseObjectWithStringsCut): the reference read() must equal.
std::string fromDocument(const Json::Value& object);

} // namespace TalvoCore::Transcripts::PromptLine
