#pragma once

// A UUID as 16 bytes. Text is written in upper case, 8-4-4-4-12, and read in
// either case; any other length or hyphen position is refused.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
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

    auto operator<=>(const Uuid&) const = default;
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
