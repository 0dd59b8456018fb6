#pragma once

// Unpacking ZIP archives from the internet (skills, update packages). Only
// the ZIP format is read. An archive is refused as a whole when an entry's
// path is absolute or climbs with "..", when a link points outside the
// destination or is written through, when an entry is a device, FIFO or
// socket, or when it unpacks to more than the size or entry cap. Owners are
// never restored and set-id and sticky bits are dropped; macOS's "__MACOSX/"
// folder and "._" AppleDouble files are skipped. After a refusal the
// destination may hold part of the archive, but nothing lands outside it.
// Sizes are those of the files as they land (a file with holes counts whole):
// an archive whose headers declare more than the limit is refused before
// anything is written, and an entry that unpacks to more than it declared is
// refused at its first byte over, one whose data ends before its declared
// size or fails its CRC is refused, and so is the archive when any write
// fails (a full disk) or a file on disk then differs in size or CRC from what
// the archive holds.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace TalvoCore::Files {

/// The archive could not be unpacked; what() is a short technical note for
/// logs. Callers show their own sentence, followed by `reason` when it is set:
/// a Polish sentence naming the cause (a damaged entry, a failed write).
class ZipError : public std::runtime_error {
public:
    explicit ZipError(const std::string& note, std::string reason = {}, int code = 0)
        : std::runtime_error(note)
        , reason(std::move(reason))
        , code(code)
    {
    }
    std::string reason;
    int code = 0; ///< errno of a failed write, else 0
};

struct ZipLimits {
    std::uint64_t maxBytes = 1ull << 30;
    std::uint64_t maxEntries = 100'000;
};

/// Unpacks `archive` into `destination`, which must exist. Throws ZipError.
void extractZip(const std::string& archive, const std::string& destination, const ZipLimits& limits = {});

} // namespace TalvoCore::Files
