/*
 * Adds token counts field by field and totals them, clamping at the int64 limits instead of
 * wrapping. Both total() and operator+= go through saturatingAdd(), and operator+ is a copy
 * followed by +=.
 */
#include "TalvoCore/Costs/TokenUsage.h"

#include <limits>

namespace TalvoCore::Costs {

namespace {

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    // Overflow needs two operands of the same sign, so the sign of b alone tells which limit was
    // passed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

} // namespace

std::int64_t TokenUsage::total() const
{
    std::int64_t sum = saturatingAdd(input, output);
    sum = saturatingAdd(sum, cacheWrite5m);
    sum = saturatingAdd(sum, cacheWrite1h);
    return saturatingAdd(sum, cacheRead);
}

TokenUsage& TokenUsage::operator+=(const TokenUsage& other)
{
    input = saturatingAdd(input, other.input);
    output = saturatingAdd(output, other.output);
    cacheWrite5m = saturatingAdd(cacheWrite5m, other.cacheWrite5m);
    cacheWrite1h = saturatingAdd(cacheWrite1h, other.cacheWrite1h);
    cacheRead = saturatingAdd(cacheRead, other.cacheRead);
    return *this;
}

TokenUsage operator+(const TokenUsage& a, const TokenUsage& b)
{
    TokenUsage sum = a;
    sum += b;
    return sum;
}

} // namespace TalvoCore::Costs
