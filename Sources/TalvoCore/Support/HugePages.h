#pragma once

// Large buffers filled once at a start (the workspace file, its records):
// each first touch of a 4 KiB page is a page fault, several microseconds
// each on a virtual machine, some two thousand for an 8 MB file. Asked for
// huge pages, such a buffer takes a handful of faults instead.

#include <cstddef>

namespace TalvoCore::Support {

/// Asks the kernel to back the whole 2 MiB blocks of [data, data + size) with
/// huge pages when they are first touched; does nothing where it cannot.
void adviseHugePages(void* data, std::size_t size);

/// Buffers from this size on are worth the advice.
inline constexpr std::size_t kHugePagesWorthFrom = std::size_t(4) << 20;

} // namespace TalvoCore::Support
