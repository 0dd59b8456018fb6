#pragma once

// A UUID as 16 bytes. Text is written in upper case, 8-4-4-4-12, and read in
// either case; any other length or hyphen position is refused.

#include <array>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace TalvoCore::Support {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    /// A random version-4 UUID.
    static Uuid random();
    static std::optional<Uuid> parse(std::string_view text);

    std::string text() const;
    bool isNil() const;

    /// The 16 bytes as two words in the machine's byte order: what hashes
    /// and sums of ids are made of.
    std::array<std::uint64_t, 2> words() const
    {
        std::array<std::uint64_t, 2> both{};
        std::memcpy(both.data(), bytes.data(), sizeof both);
        return both;
    }

    /// Byte by byte, as the order of the texts, compared as two words: sets
    /// and maps of ids compare at every step, and a call to memcmp for 16
    /// bytes would cost more than the comparison itself.
    std::strong_ordering operator<=>(const Uuid& other) const
    {
        const std::uint64_t high = word(0), otherHigh = other.word(0);
        if (high != otherHigh)
            return high <=> otherHigh;
        return word(8) <=> other.word(8);
    }
    bool operator==(const Uuid& other) const { return word(0) == other.word(0) && word(8) == other.word(8); }

private:
    // Eight bytes from `at` as a number whose order is theirs.
    std::uint64_t word(std::size_t at) const
    {
        std::uint64_t value = 0;
        std::memcpy(&value, bytes.data() + at, sizeof value);
        if constexpr (std::endian::native == std::endian::little)
            value = __builtin_bswap64(value);
        return value;
    }
};

/// A hash of an id's two words, for the tables a large workspace's start
/// fills with tens of thousands of ids: ids are random and need little
/// mixing, and std::hash's walk byte by byte took longer than the rest of a
/// look-up.
struct UuidHash {
    std::size_t operator()(const Uuid& id) const noexcept
    {
        const auto [high, low] = id.words();
        return static_cast<std::size_t>(high ^ (low * 0x9e3779b97f4a7c15ull));
    }
};

} // namespace TalvoCore::Support

template <>
struct std::hash<TalvoCore::Support::Uuid> {
    std::size_t operator()(const TalvoCore::Support::Uuid& uuid) const noexcept
    {
        std::size_t h = 1469598103934665603ull;
        for (auto b : uuid.bytes)
            h = (h ^ b) * 1099511628211ull;
        return h;
    }
};
