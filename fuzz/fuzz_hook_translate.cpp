// Hook and status-line translation on arbitrary bytes, as Claude Code could
// hand them to talvomat-hook. Whatever comes out must survive the wire, and a
// detail is never longer than its limit.

#include "TalvoCore/Claude/HookTranslator.h"
#include "TalvoCore/Text/Unicode.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

using TalvoCore::Claude::BridgeMessage;
namespace HookTranslator = TalvoCore::Claude::HookTranslator;

namespace {

void checkOnTheWire(const BridgeMessage& message)
{
    std::string encoded = message.encodedLine();
    if (std::count(encoded.begin(), encoded.end(), '\n') != 1 || encoded.back() != '\n')
        __builtin_trap();
    // Every number a translation produces is finite, so nothing may be dropped.
    if (encoded == "\n")
        __builtin_trap();
    auto decoded = BridgeMessage::decode(encoded);
    if (!decoded || *decoded != message)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (auto message = HookTranslator::message(input, "8C1F7E52-1F1A-4C55-9B0E-1A2B3C4D5E6F", 1740830400.5)) {
        if (message->detail && TalvoCore::Text::characterCount(*message->detail) > HookTranslator::kDetailLength)
            __builtin_trap();
        checkOnTheWire(*message);
    }
    if (auto usage = HookTranslator::usage(input, 1740830400.5)) {
        if (!usage->fiveHour && !usage->sevenDay)
            __builtin_trap();
        checkOnTheWire(*usage);
    }
    // The one-line rule on raw text too (any bytes, including invalid UTF-8).
    std::string line = HookTranslator::oneLine(input, HookTranslator::kDetailLength);
    if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos
        || TalvoCore::Text::characterCount(line) > HookTranslator::kDetailLength)
        __builtin_trap();
    return 0;
}
