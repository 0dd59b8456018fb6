// Widths from ICU's character properties. The first two planes (the Basic
// Multilingual Plane, and emoji in the one after it) are looked up a page of
// 256 characters at a time and kept, a page built when one of its characters
// first comes: measuring a whole plane up front took a hundred thousand
// lookups, milliseconds, at the first character past Latin, where text uses a
// few pages. The planes beyond (rare CJK) ask ICU each time.

#include "TalvoTerminalModel/TerminalUtf8.h"

#include <unicode/uchar.h>

#include <array>
#include <atomic>
#include <memory>

namespace {

int widthFromIcu(char32_t c)
{
    const auto code = static_cast<UChar32>(c);
    if ((c >= 0x1160 && c <= 0x11ff) || c == 0x200b)
        return 0;
    const auto mask = U_GET_GC_MASK(code);
    if ((mask & (U_GC_MN_MASK | U_GC_ME_MASK | U_GC_CF_MASK)) != 0 && c != 0xad)
        return 0;
    const auto eastAsian = u_getIntPropertyValue(code, UCHAR_EAST_ASIAN_WIDTH);
    return eastAsian == U_EA_WIDE || eastAsian == U_EA_FULLWIDTH ? 2 : 1;
}

constexpr char32_t kPageSize = 0x100;
constexpr std::size_t kPages = 0x20000 / kPageSize;
using PageWidths = std::array<signed char, kPageSize>;

// Panes on other threads may meet the same page at once: each builds it,
// one keeps its copy, the others throw theirs away. Pages are never freed.
std::array<std::atomic<const PageWidths*>, kPages> g_pages{};

const PageWidths& pageWidths(std::size_t page)
{
    if (const PageWidths* built = g_pages[page].load(std::memory_order_acquire))
        return *built;
    auto fresh = std::make_unique<PageWidths>();
    const char32_t first = static_cast<char32_t>(page) * kPageSize;
    for (char32_t code = 0; code < kPageSize; ++code)
        (*fresh)[code] = static_cast<signed char>(widthFromIcu(first + code));
    const PageWidths* expected = nullptr;
    if (g_pages[page].compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel))
        return *fresh.release();
    return *expected;
}

} // namespace

int TerminalUtf8::wideWidth(char32_t c)
{
    if (c < 0x20000)
        return pageWidths(c / kPageSize)[c % kPageSize];
    return c <= 0x10ffff ? widthFromIcu(c) : 1;
}

bool TerminalUtf8::isMark(char32_t c)
{
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}
