// The transcript scanner of the cost reader on arbitrary bytes: its verdict
// and every value it keeps must equal a full document parse's.

#include "TalvoCore/Costs/UsageLine.h"
#include "TalvoCore/Json/Json.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using TalvoCore::Costs::UsageLine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view line(reinterpret_cast<const char*>(data), size);
    std::optional<UsageLine> fast = UsageLine::parse(line);
    std::optional<TalvoCore::Json::Value> object = TalvoCore::Json::parseObject(line);
    std::optional<UsageLine> slow;
    if (object)
        slow = UsageLine::fromDocument(*object);
    if (fast != slow)
        __builtin_trap();
    return 0;
}
