/*
 * Turns numbers into text and back through std::to_chars and std::from_chars, which ignore the
 * locale. Formatting works in a stack buffer; parsing accepts a text only when the number reaches
 * its last character.
 */
#include "TalvoCore/Text/NumberText.h"

#include <charconv>
#include <cmath>

namespace TalvoCore::Text {

std::string fixed(double value, int decimals)
{
    // The largest double has 309 digits before the point, so the buffer also holds a sign, the
    // point and many decimals; a result that does not fit comes back as "0".
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return "0";
    return std::string(buffer, result.ptr);
}

std::string shortest(double value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (result.ec != std::errc())
        return "0";
    return std::string(buffer, result.ptr);
}

std::string integerText(std::int64_t value)
{
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room and its error code needs no check.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::optional<double> parseDouble(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::string_view digits = text;
    // from_chars takes no leading '+'.
    if (digits.front() == '+')
        return std::nullopt;
    double value = 0;
    auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first character it cannot use: "1,5" reads 1 and leaves ",5", which
    // only the pointer check rejects.
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> parseInteger(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::int64_t value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> parseSignedInteger(std::string_view text)
{
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // Without this test "+-5" would lose its plus and parse as -5. A lone "+" becomes empty,
        // which parseInteger rejects.
        if (!text.empty() && text.front() == '-')
            return std::nullopt;
    }
    return parseInteger(text);
}

} // namespace TalvoCore::Text
