#pragma once

// Claude Code 2.1 sends no hook event when the user interrupts Claude (Esc)
// or refuses a permission: the only trace is the record it appends to the
// conversation's transcript, a user message whose text begins
// "[Request interrupted by user". The application watches the transcript of
// a busy session and reads what was appended since its last look.

#include <cstdint>
#include <string>
#include <string_view>

namespace TalvoCore::Transcripts::Interruption {

inline constexpr std::string_view kMarker = "[Request interrupted by user";

/// True for one transcript line (JSON) that is a user message whose text,
/// as a string or as the first text block of its content, begins with kMarker.
bool isInterruption(std::string_view line);

struct Scan {
    /// An interruption record was among the complete lines read.
    bool interrupted = false;
    /// Where the next scan starts: after the last complete line.
    std::uint64_t end = 0;
};

/// Reads the complete lines of `file` from `offset` on (from 0 when the file
/// is shorter than `offset`). A missing file gives {false, offset}. Blocking.
Scan scan(const std::string& file, std::uint64_t offset);

/// The file's size now; 0 when it cannot be read. Where a watch begins, so
/// that records older than the watch do not count.
std::uint64_t currentEnd(const std::string& file);

} // namespace TalvoCore::Transcripts::Interruption
