// Strict bridge-line decoding on arbitrary bytes. The line is decoded without
// building the document, and must give what the strict readers give over the
// parsed document. A line that decodes must encode to exactly one line that
// decodes to the same message.

#include "Claude/BridgeMessage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

using TalvoCore::Claude::BridgeMessage;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view line(reinterpret_cast<const char*>(data), size);
    auto message = BridgeMessage::decode(line);
    std::optional<BridgeMessage> fromDocument;
    if (auto value = TalvoCore::Json::parseObject(line)) {
        try {
            fromDocument = TalvoCore::Json::decoding([&] { return BridgeMessage::fromJson(*value); });
        } catch (const TalvoCore::Json::DecodeError&) {
        }
    }
    if (message != fromDocument)
        __builtin_trap();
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
