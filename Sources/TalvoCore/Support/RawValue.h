#pragma once

// Enumerations stored as text ("raw values"): the case is found by exact,
// case-sensitive comparison with each case's raw value.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace TalvoCore::Support {

/// The case of `cases` whose `rawValue` equals `raw` exactly; nullopt for any other text.
template <typename Enum, std::size_t N>
std::optional<Enum> caseWithRawValue(const std::array<Enum, N>& cases, std::string_view raw,
                                     std::string_view (*rawValue)(Enum))
{
    for (Enum candidate : cases)
        if (rawValue(candidate) == raw)
            return candidate;
    return std::nullopt;
}

} // namespace TalvoCore::Support
