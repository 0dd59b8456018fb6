// The workspace file is read back at every start and may have been edited by
// hand or damaged on disk: any bytes must give a snapshot of what decodes (or
// nothing when they are not a JSON object), never crash; the snapshot kept
// must read back whole and equal after being written, and writing it again
// must give the same bytes. A file read whole is the strict reading. The one
// pass, where it takes a file, gives what the entry-by-entry reading gives.

#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Workspace/WorkspaceFileDecoder.h"
#include "TalvoCore/Workspace/WorkspaceSnapshot.h"
#include "TalvoCore/Workspace/WorkspaceStateFile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

using TalvoCore::Workspace::WorkspaceSnapshot;
namespace Decoder = TalvoCore::Workspace::WorkspaceFileDecoder;

namespace {

std::optional<WorkspaceSnapshot> decodeStrictly(std::string_view bytes)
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
    const Decoder::Result first = Decoder::decodeEntryByEntry(bytes);
    if (const auto onePass = Decoder::decodeInOnePass(bytes))
        if (!first.isWhole() || *onePass != *first.snapshot)
            __builtin_trap();
    if (!first.snapshot)
        return 0;
    const std::string written = TalvoCore::Workspace::WorkspaceStateFile::encoded(*first.snapshot);
    const Decoder::Result second = Decoder::decode(written);
    if (!second.isWhole() || *second.snapshot != *first.snapshot)
        __builtin_trap();
    if (TalvoCore::Workspace::WorkspaceStateFile::encoded(*second.snapshot) != written)
        __builtin_trap();
    // Whole means what the strict reading gives, apart from members it skips.
    if (first.isWhole()) {
        const auto strict = decodeStrictly(bytes);
        if (strict && *strict != *first.snapshot)
            __builtin_trap();
    }
    return 0;
}
