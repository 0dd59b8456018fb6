/*
 * Tells whether the user interrupted a session, from what its transcript has gained. A watch takes
 * its first offset from currentEnd, hands it to scan, and hands the returned `end` to the next
 * scan, which continues there. scan gives each complete line to isInterruption, which searches the
 * raw bytes before it parses any JSON.
 */
#include "TalvoCore/Transcripts/Interruption.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Transcripts/TranscriptLines.h"

namespace TalvoCore::Transcripts::Interruption {

namespace {

bool startsWithMarker(const Json::Value& text)
{
    return text.is_string() && text.get_ref<const std::string&>().starts_with(kMarker);
}

} // namespace

bool isInterruption(std::string_view line)
{
    // Most lines are tool output and replies: skip them before parsing.
    if (line.find(kMarker) == std::string_view::npos)
        return false;
    auto value = Json::parseObject(line);
    if (!value || Json::string(*value, "type") != "user")
        return false;
    const Json::Value* message = Json::object(*value, "message");
    if (!message)
        return false;
    auto content = message->find("content");
    if (content == message->end())
        return false;
    if (startsWithMarker(*content))
        return true;
    if (!content->is_array())
        return false;
    for (const Json::Value& block : *content)
        if (block.is_object() && Json::string(block, "type") == "text") {
            // The first text block decides: a marker in a later one does not count, nor does a
            // first block whose text is not a string.
            auto text = block.find("text");
            return text != block.end() && startsWithMarker(*text);
        }
    return false;
}

Scan scan(const std::string& file, std::uint64_t offset)
{
    Scan result{false, offset};
    TranscriptLines lines = TranscriptLines::read(
        file, [offset](const TranscriptLines& at) { return at.size < offset ? 0 : offset; },
        [&result](std::string_view text, bool complete) {
            // A last line still without its line feed counts neither here nor in `end`, so the
            // next scan reads it again once it is whole.
            if (complete && isInterruption(text))
                result.interrupted = true;
            return true;
        });
    if (lines.opened)
        result.end = lines.completeEnd;
    return result;
}

std::uint64_t currentEnd(const std::string& file)
{
    auto info = Files::info(file);
    return info ? info->size : 0;
}

} // namespace TalvoCore::Transcripts::Interruption
