// The workspace file is read back at every start and may have been edited by
// hand: any bytes must decode to a snapshot or be refused with a DecodeError,
// and a snapshot that decodes must come back equal after being written.

#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Workspace/WorkspaceSnapshot.h"
#include "TalvoCore/Workspace/WorkspaceStateFile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

using TalvoCore::Workspace::WorkspaceSnapshot;

namespace {

std::optional<WorkspaceSnapshot> decode(std::string_view bytes)
{
    auto value = TalvoCore::Json::parseObject(bytes);
    if (!value)
        return std::nullopt;
    try {
        return TalvoCore::Json::decoding([&] { return WorkspaceSnapshot::fromJson(*value); });
    } catch (const TalvoCore::Json::DecodeError&) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<WorkspaceSnapshot> first = decode(bytes);
    if (!first)
        return 0;
    const std::string written = TalvoCore::Workspace::WorkspaceStateFile::encoded(*first);
    const std::optional<WorkspaceSnapshot> second = decode(written);
    if (!second || *second != *first)
        __builtin_trap();
    if (TalvoCore::Workspace::WorkspaceStateFile::encoded(*second) != written)
        __builtin_trap();
    return 0;
}
