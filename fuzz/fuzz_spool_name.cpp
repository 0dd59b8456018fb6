// Names found in the bridge's spool folder on arbitrary bytes. A name that
// parses is exactly the one its fields write, its quick group is the parsed
// one, and its temporary form never parses; a temporary name is exactly the
// temporary form of a final name. The same bytes taken as a
// session id give a group that a written name keeps: nothing of it can
// leave the folder or break the name.

#include "TalvoCore/Claude/BridgeSpool.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace BridgeSpool = TalvoCore::Claude::BridgeSpool;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto name = BridgeSpool::parseFileName(text)) {
        if (BridgeSpool::fileName(*name) != text || BridgeSpool::groupOfFileName(text) != name->group
            || BridgeSpool::isTemporaryName(text))
            __builtin_trap();
        const std::string temporary = BridgeSpool::temporaryName(*name);
        if (!BridgeSpool::isTemporaryName(temporary) || BridgeSpool::parseFileName(temporary))
            __builtin_trap();
    }
    if (BridgeSpool::isTemporaryName(text)) {
        const auto inner = BridgeSpool::parseFileName(text.substr(1, text.size() - 5));
        if (!inner || BridgeSpool::temporaryName(*inner) != text || !BridgeSpool::isOwnName(text))
            __builtin_trap();
    }

    TalvoCore::Claude::BridgeMessage message;
    message.session = std::string(text);
    const std::string group = BridgeSpool::groupOf(message);
    const BridgeSpool::SpoolName written {size, static_cast<std::uint32_t>(size), 0, group};
    const std::string file = BridgeSpool::fileName(written);
    const auto parsed = BridgeSpool::parseFileName(file);
    if (!parsed || *parsed != written || file.find('/') != std::string::npos || file.size() > 255)
        __builtin_trap();
    return 0;
}
