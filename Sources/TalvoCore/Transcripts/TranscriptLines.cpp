#include "Transcripts/TranscriptLines.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace TalvoCore::Transcripts {

namespace {

constexpr std::size_t kChunkSize = 4u << 20;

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

TranscriptLines TranscriptLines::read(const std::string& file,
                                      const std::function<std::uint64_t(const TranscriptLines&)>& startAt,
                                      const std::function<bool(std::string_view, bool)>& line)
{
    TranscriptLines result;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return result;
    result.opened = true;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        result.device = static_cast<std::uint64_t>(st.st_dev);
        result.inode = static_cast<std::uint64_t>(st.st_ino);
        result.size = static_cast<std::uint64_t>(st.st_size);
    }
    std::uint64_t position = startAt ? startAt(result) : 0;
    result.completeEnd = position;

    Buffer& buffer = t_buffer;
    // A small file needs no 4 MiB; the buffer grows if it grows meanwhile.
    std::size_t chunk = kChunkSize;
    if (result.size >= position && result.size - position + 1 < chunk)
        chunk = std::max<std::size_t>(static_cast<std::size_t>(result.size - position + 1), 4096);
    buffer.ensure(chunk, 0);
    std::size_t kept = 0; // bytes of an unfinished line at the start of the buffer
    bool stopped = false;
    while (!stopped) {
        if (kept * 2 > buffer.size)
            buffer.ensure(buffer.size * 2, kept); // a long line: room for the rest of it
        std::size_t room = std::min(buffer.size - kept, kChunkSize);
        ssize_t n = ::pread(fd, buffer.data.get() + kept, room, static_cast<off_t>(position));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        position += static_cast<std::uint64_t>(n);
        char* data = buffer.data.get();
        std::size_t end = kept + static_cast<std::size_t>(n);
        std::size_t start = 0;
        std::size_t searchFrom = kept;
        while (const void* hit = std::memchr(data + searchFrom, '\n', end - searchFrom)) {
            std::size_t lineEnd = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
            result.completeEnd += lineEnd - start + 1;
            if (!line(std::string_view(data + start, lineEnd - start), true)) {
                stopped = true;
                break;
            }
            start = searchFrom = lineEnd + 1;
        }
        if (stopped)
            break;
        kept = end - start;
        if (start > 0 && kept > 0)
            std::memmove(data, data + start, kept);
    }
    ::close(fd);
    if (!stopped && kept > 0)
        line(std::string_view(buffer.data.get(), kept), false);
    if (buffer.size > kChunkSize)
        buffer = Buffer(); // do not keep a huge line's buffer for good
    return result;
}

} // namespace TalvoCore::Transcripts
