#pragma once

// Locale-independent number text. The application runs under the user's
// locale (a Polish one writes a decimal comma through printf); these never do.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace TalvoCore::Text {

/// Fixed notation with `decimals` digits after the point, rounded like printf ("%.2f").
std::string fixed(double value, int decimals);

/// Shortest text that reads back to the same double.
std::string shortest(double value);

std::string integerText(std::int64_t value);

/// The whole text must be a decimal number ("1.5", "-2", "3e4"); no spaces, no comma.
std::optional<double> parseDouble(std::string_view text);

/// The whole text must be a decimal integer in range.
std::optional<std::int64_t> parseInteger(std::string_view text);

/// The same, also with a leading "+" ("+850"); never "+-5".
std::optional<std::int64_t> parseSignedInteger(std::string_view text);

} // namespace TalvoCore::Text
