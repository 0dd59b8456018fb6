#pragma once

#include <cstdint>

namespace TalvoCore::Costs {

/// Token counts of one or more Claude replies. Sums saturate at the int64
/// limits instead of overflowing: no real transcript gets there, but a forged
/// one must not make the program misbehave.
struct TokenUsage {
    std::int64_t input = 0;
    std::int64_t output = 0;
    std::int64_t cacheWrite5m = 0;
    std::int64_t cacheWrite1h = 0;
    std::int64_t cacheRead = 0;

    std::int64_t total() const;

    friend TokenUsage operator+(const TokenUsage& a, const TokenUsage& b);
    TokenUsage& operator+=(const TokenUsage& other);
    bool operator==(const TokenUsage&) const = default;
};

} // namespace TalvoCore::Costs
