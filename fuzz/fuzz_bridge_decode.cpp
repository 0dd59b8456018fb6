// Strict bridge-line decoding on arbitrary bytes. A line that decodes must
// encode to exactly one line that decodes to the same message, and a line
// read in the common form must read the same through a JSON document.

#include "TalvoCore/Claude/BridgeMessage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

using TalvoCore::Claude::BridgeMessage;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view line(reinterpret_cast<const char*>(data), size);
    if (auto quick = BridgeMessage::decodeCommonForm(line)) {
        auto any = BridgeMessage::decodeAnyForm(line);
        if (!any || *any != *quick || any->encodedLine() != quick->encodedLine())
            __builtin_trap();
    }
    auto message = BridgeMessage::decode(line);
    if (!message)
        return 0;
    std::string encoded = message->encodedLine();
    if (encoded.empty() || encoded.back() != '\n' || std::count(encoded.begin(), encoded.end(), '\n') != 1)
        __builtin_trap();
    auto again = BridgeMessage::decode(std::string_view(encoded).substr(0, encoded.size() - 1));
    if (!again || *again != *message)
        __builtin_trap();
    return 0;
}
