#pragma once

// The chunked line reader of transcripts. Unlike Files::forEachLine it starts
// at any offset, tells a complete line from a last line still missing its
// line feed, and reads into a per-thread buffer kept between files: a refresh
// reads thousands of transcripts, and a fresh 1 MiB buffer per file costs
// hundreds of page faults each time.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace TalvoCore::Transcripts {

struct TranscriptLines {
    bool opened = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;          ///< at opening
    /// Offset after the last complete line handed over (after a stop: after
    /// the block it stopped in).
    std::uint64_t completeEnd = 0;

    /// Calls `line(text, complete)` for each line from `offset` on, without its
    /// line feed; `complete` is false only for a last line without one. Reads
    /// regular files only (anything else is not opened), in chunks of at most
    /// 1 MiB; a longer line grows the buffer up to 64 MiB, and a line longer
    /// than that is skipped as unreadable (not handed over); stops when
    /// `line` returns false, at the end, or at a read error (what was read
    /// counts). `startAt` may look at the stat data and return another offset
    /// (a file that was replaced is read from 0).
    static TranscriptLines read(const std::string& file,
                                const std::function<std::uint64_t(const TranscriptLines&)>& startAt,
                                const std::function<bool(std::string_view text, bool complete)>& line);

    /// The same reading by blocks: `block(text, complete)` gets whole lines,
    /// each with its line feed (complete true), and at the end the last line
    /// without one (complete false). For readers that search the bytes first
    /// and look for line boundaries only around what they found.
    static TranscriptLines readBlocks(const std::string& file,
                                      const std::function<std::uint64_t(const TranscriptLines&)>& startAt,
                                      const std::function<bool(std::string_view text, bool complete)>& block);
};

} // namespace TalvoCore::Transcripts
