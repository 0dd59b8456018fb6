// Widths from ICU's character properties. The Basic Multilingual Plane is
// looked up once per character and kept in a table of 64 KiB built on first
// use, and so is the plane after it (emoji, which output of today is full
// of) once one of its characters comes; the planes beyond (rare CJK) ask ICU
// each time.

#include "TalvoTerminalModel/TerminalUtf8.h"

#include <unicode/uchar.h>

#include <array>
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

using PlaneWidths = std::array<signed char, 0x10000>;

std::unique_ptr<PlaneWidths> planeWidths(char32_t first)
{
    auto built = std::make_unique<PlaneWidths>();
    for (char32_t code = 0; code < 0x10000; ++code)
        (*built)[code] = static_cast<signed char>(widthFromIcu(first + code));
    return built;
}

} // namespace

int TerminalUtf8::wideWidth(char32_t c)
{
    if (c < 0x10000) {
        static const std::unique_ptr<PlaneWidths> table = planeWidths(0);
        return (*table)[c];
    }
    if (c < 0x20000) {
        static const std::unique_ptr<PlaneWidths> table = planeWidths(0x10000);
        return (*table)[c - 0x10000];
    }
    return c <= 0x10ffff ? widthFromIcu(c) : 1;
}

bool TerminalUtf8::isMark(char32_t c)
{
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}
