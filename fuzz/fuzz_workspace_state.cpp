// The workspace file is read back at every start and may have been edited by
// hand or damaged on disk: any bytes must give a snapshot of what decodes (or
// nothing when they are not a JSON object), never crash; the snapshot kept
// must read back whole and equal after being written, and writing it again
// must give the same bytes. A file read whole is the strict reading. The one
// pass, where it takes a file, gives what the entry-by-entry reading gives,
// and the same with its lists read in parts side by side.
// Streamed in pieces of any size (as a file over the cap is), what is copied
// out reads as the whole text does, is never over its cap, and a cap one
// byte smaller stops the reading.

#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Support/Executor.h"
#include "TalvoCore/Workspace/WorkspaceFileDecoder.h"
#include "TalvoCore/Workspace/WorkspaceSnapshot.h"
#include "TalvoCore/Workspace/WorkspaceStateFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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

Decoder::Streamed streamed(std::string_view bytes, std::size_t chunk, std::size_t maxKnown)
{
    std::size_t at = 0;
    return Decoder::readKnownMembers(
        [&](char* buffer, std::size_t room) -> std::ptrdiff_t {
            const std::size_t count = std::min({chunk, room, bytes.size() - at});
            std::copy_n(bytes.data() + at, count, buffer);
            at += count;
            return static_cast<std::ptrdiff_t>(count);
        },
        maxKnown);
}

void checkStreamed(std::string_view bytes, const Decoder::Result& whole)
{
    constexpr std::size_t kCap = 1u << 20;
    const Decoder::Streamed kept = streamed(bytes, bytes.size() % 5 + 1, kCap);
    if (kept.outcome == Decoder::Streamed::Outcome::ReadError || kept.known.size() > kCap)
        __builtin_trap();
    if (!whole.snapshot)
        return;
    if (kept.outcome != Decoder::Streamed::Outcome::Read)
        __builtin_trap();
    const Decoder::Result read = Decoder::decode(kept.known);
    if (read.snapshot != whole.snapshot || read.dropped != whole.dropped)
        __builtin_trap();
    if (!kept.known.empty()
        && streamed(bytes, 4096, kept.known.size() - 1).outcome != Decoder::Streamed::Outcome::TooMuchKnown)
        __builtin_trap();
}

} // namespace

// Made large by white space that means nothing, the bytes are read with
// their lists' rest beside the reading in order, in whatever order the
// pool's threads come: what is read is what the one pass read.
static void checkReadBeside(std::string_view bytes, const std::optional<WorkspaceSnapshot>& onePass)
{
    static TalvoCore::Support::ThreadPool pool(3);
    std::string large(bytes);
    const auto at = large.find_first_of("{[");
    large.insert(at == std::string::npos ? 0 : at + 1, std::size_t(1) << 20, ' ');
    if (Decoder::decodeInOnePass(large, pool) != onePass)
        __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Decoder::Result first = Decoder::decodeEntryByEntry(bytes);
    checkStreamed(bytes, first);
    const auto onePass = Decoder::decodeInOnePass(bytes);
    if (onePass && (!first.isWhole() || *onePass != *first.snapshot))
        __builtin_trap();
    checkReadBeside(bytes, onePass);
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
