#include "TalvoCore/Transcripts/TranscriptLines.h"

#include "TalvoCore/Support/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace TalvoCore::Transcripts {

namespace {

// Chunks stay within a core's second-level cache: the bytes the kernel copies
// in are then still there when the reader scans them (with 4 MiB chunks a
// refresh of the index took a tenth more processor time).
constexpr std::size_t kChunkSize = 1u << 20;
constexpr std::size_t kFirstRead = 64u << 10;
// A longer line is skipped unread: a file of zeros or one without line feeds
// would otherwise be buffered whole.
constexpr std::size_t kLongestLine = 64u << 20;

// One buffer per thread, uninitialised, kept between files. One grown for a
// very long line is given back afterwards.
struct Buffer {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;

    void ensure(std::size_t wanted, std::size_t keep)
    {
        if (size >= wanted)
            return;
        std::unique_ptr<char[]> bigger(new char[wanted]);
        if (keep > 0)
            std::memcpy(bigger.get(), data.get(), keep);
        data = std::move(bigger);
        size = wanted;
    }
};

thread_local Buffer t_buffer;

} // namespace

TranscriptLines TranscriptLines::readBlocks(const std::string& file,
                                            const std::function<std::uint64_t(const TranscriptLines&)>& startAt,
                                            const std::function<bool(std::string_view, bool)>& block)
{
    TranscriptLines result;
    // Non-blocking, so that opening a FIFO returns at once; only regular
    // files are read (a link to /dev/zero never ends).
    Support::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return result;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return result;
    }
    result.opened = true;
    result.device = static_cast<std::uint64_t>(st.st_dev);
    result.inode = static_cast<std::uint64_t>(st.st_ino);
    result.size = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t position = startAt ? startAt(result) : 0;
    result.completeEnd = position;

    Buffer& buffer = t_buffer;
    // A small file needs no whole chunk; the buffer grows if it grows meanwhile.
    std::size_t chunk = kChunkSize;
    if (result.size >= position && result.size - position + 1 < chunk)
        chunk = std::max<std::size_t>(static_cast<std::size_t>(result.size - position + 1), 4096);
    buffer.ensure(chunk, 0);
    std::size_t kept = 0; // bytes of an unfinished line at the start of the buffer
    bool stopped = false;
    // While skipping a line longer than kLongestLine: its bytes passed so far.
    bool skipping = false;
    std::uint64_t skipped = 0;
    // Reads start small and double up to a chunk: a reader that stops at the
    // first lines (an SDK run is known by its first line) reads little.
    std::size_t limit = kFirstRead;
    while (!stopped) {
        if (kept > kLongestLine) {
            skipping = true;
            skipped += kept;
            kept = 0;
        }
        if (kept * 2 > buffer.size) // a long line: room for the rest of it
            buffer.ensure(std::min(buffer.size * 2, kLongestLine + 1), kept);
        // One byte past the longest line tells a line too long from one that fits.
        std::size_t room = std::min({buffer.size - kept, limit, kLongestLine + 1 - kept});
        limit = std::min(limit * 2, kChunkSize);
        ssize_t n = ::pread(fd.get(), buffer.data.get() + kept, room, static_cast<off_t>(position));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        position += static_cast<std::uint64_t>(n);
        char* data = buffer.data.get();
        std::size_t end = kept + static_cast<std::size_t>(n);
        std::size_t searchFrom = kept;
        if (skipping) {
            // kept is 0 here: drop everything up to the skipped line's end.
            const void* feed = std::memchr(data, '\n', end);
            if (!feed) {
                skipped += end;
                continue;
            }
            std::size_t after = static_cast<std::size_t>(static_cast<const char*>(feed) - data) + 1;
            result.completeEnd += skipped + after;
            skipping = false;
            skipped = 0;
            end -= after;
            std::memmove(data, data + after, end);
            searchFrom = 0;
        }
        // Whole lines: up to the last line feed of what was just read.
        const void* last = ::memrchr(data + searchFrom, '\n', end - searchFrom);
        if (!last) {
            kept = end;
            continue;
        }
        std::size_t whole = static_cast<std::size_t>(static_cast<const char*>(last) - data) + 1;
        result.completeEnd += whole;
        stopped = !block(std::string_view(data, whole), true);
        kept = end - whole;
        if (!stopped && kept > 0)
            std::memmove(data, data + whole, kept);
    }
    fd.reset();
    if (!stopped && kept > 0 && kept <= kLongestLine)
        block(std::string_view(buffer.data.get(), kept), false);
    if (buffer.size > kChunkSize)
        buffer = Buffer(); // do not keep a huge line's buffer for good
    return result;
}

TranscriptLines TranscriptLines::read(const std::string& file,
                                      const std::function<std::uint64_t(const TranscriptLines&)>& startAt,
                                      const std::function<bool(std::string_view, bool)>& line)
{
    return readBlocks(file, startAt, [&](std::string_view block, bool complete) {
        if (!complete)
            return line(block, false);
        std::size_t start = 0;
        while (start < block.size()) {
            std::size_t end = block.find('\n', start);
            if (!line(block.substr(start, end - start), true))
                return false;
            start = end + 1;
        }
        return true;
    });
}

} // namespace TalvoCore::Transcripts
