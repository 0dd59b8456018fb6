#include "TalvoCore/Support/HugePages.h"

#include <cstdint>
#include <sys/mman.h>

// The kernel's number for it (Linux 6.1 on); older ones refuse it.
#if defined(__linux__) && !defined(MADV_COLLAPSE)
#define MADV_COLLAPSE 25
#endif

namespace TalvoCore::Support {

namespace {

constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
// malloc's bookkeeping before a block it maps by itself, and more.
constexpr std::uintptr_t kBookkeeping = 64;
// What a mapped block may hold past the buffer: the rest of its last page.
constexpr std::uintptr_t kSlack = 4096;

} // namespace

void adviseHugePages(void* data, std::size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t end = begin + size;
    // Only blocks wholly inside the buffer, give or take the bookkeeping: the
    // advice covers whole pages, and the rest belongs to others. (The advice
    // changes no byte; it only lets the kernel use a huge page there.)
    std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    if (begin - (begin & ~(kHuge - 1)) <= kBookkeeping)
        first = begin & ~(kHuge - 1);
    std::uintptr_t last = end & ~(kHuge - 1);
    if (((end + kHuge - 1) & ~(kHuge - 1)) - end <= kSlack)
        last = (end + kHuge - 1) & ~(kHuge - 1);
    if (last <= first)
        return;
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    // malloc wrote its bookkeeping into the first block before the advice,
    // so that block is small pages already: made one huge page now, which
    // costs about what one fault of a huge page costs, not 512 faults.
    if (first < begin)
        ::madvise(reinterpret_cast<void*>(first), kHuge, MADV_COLLAPSE);
#else
    (void)data;
    (void)size;
#endif
}

std::size_t hugePageCapacity(std::size_t count, std::size_t elementSize)
{
    constexpr std::size_t kWorthFrom = std::size_t(1) << 20;
    if (elementSize == 0 || count > (SIZE_MAX - kHuge) / elementSize || count * elementSize < kWorthFrom)
        return count;
    const std::size_t mapped = (count * elementSize + kBookkeeping + kHuge - 1) / kHuge * kHuge;
    return (mapped - kBookkeeping / 2) / elementSize;
}

} // namespace TalvoCore::Support
