// The prompt reader of the conversation index on arbitrary bytes: its verdict
// and the prompt must equal a document parse's with the strings cut alike.
// The first byte chooses how long a string may be.

#include "TalvoCore/Json/JsonScan.h"
#include "TalvoCore/Transcripts/PromptLine.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t longest = data[0] < 128 ? data[0] : std::size_t(1) << 20;
    std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);
    std::optional<std::string> fast = TalvoCore::Transcripts::PromptLine::read(line, longest);
    std::optional<std::string> slow;
    if (auto object = TalvoCore::Json::parseObjectWithStringsCut(line, longest))
        slow = TalvoCore::Transcripts::PromptLine::fromDocument(*object);
    if (fast != slow)
        __builtin_trap();
    return 0;
}
