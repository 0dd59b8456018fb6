#pragma once

namespace TalvoCore::Costs {

/// API list prices in US dollars per million tokens. The two cache-write
/// prices follow from the input price and are never stored.
struct ModelPrice {
    double input = 0;
    double output = 0;
    double cacheRead = 0;

    double cacheWrite5m() const { return input * 1.25; }
    double cacheWrite1h() const { return input * 2; }

    bool operator==(const ModelPrice&) const = default;
};

} // namespace TalvoCore::Costs
