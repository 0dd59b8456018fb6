#pragma once

// Large buffers filled once at a start (the workspace file, its records):
// each first touch of a 4 KiB page is a page fault, several microseconds
// each on a virtual machine, some two thousand for an 8 MB file. Asked for
// huge pages, such a buffer takes a handful of faults instead.

#include <cstddef>

namespace TalvoCore::Support {

/// Asks the kernel to back the whole 2 MiB blocks of [data, data + size) with
/// huge pages when they are first touched; does nothing where it cannot. A
/// block the buffer misses by no more than malloc's few bytes of
/// bookkeeping at either end counts as whole.
void adviseHugePages(void* data, std::size_t size);

/// How many elements of `elementSize` bytes to reserve for `count` of them so
/// that the buffer is whole huge pages: malloc maps a large block by itself,
/// its bookkeeping first, and the kernel places a mapping of whole huge pages
/// on a huge-page boundary. Without the rounding a buffer's first and last
/// blocks are mostly partial ones, up to 4 MiB of small pages. `count` when
/// the buffer is small.
std::size_t hugePageCapacity(std::size_t count, std::size_t elementSize);

/// Buffers from this size on are worth the advice.
inline constexpr std::size_t kHugePagesWorthFrom = std::size_t(4) << 20;

} // namespace TalvoCore::Support
