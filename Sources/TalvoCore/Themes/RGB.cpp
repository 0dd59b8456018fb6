#include "TalvoCore/Themes/RGB.h"

#include "TalvoCore/Text/Unicode.h"

#include <charconv>
#include <string>

namespace TalvoCore::Themes {

namespace {

// Most strings are canonical ("#1f2028"): skip the Unicode trim for them,
// since views parse on every draw.
bool hasBlankEdge(std::string_view text)
{
    auto blankByte = [](unsigned char c) { return c == ' ' || c == '\t' || c >= 0x80; };
    return !text.empty()
        && (blankByte(static_cast<unsigned char>(text.front()))
            || blankByte(static_cast<unsigned char>(text.back())));
}

} // namespace

std::optional<RGB> RGB::parse(std::string_view text)
{
    std::string trimmed;
    if (hasBlankEdge(text)) {
        trimmed = Text::trimSpacesAndTabs(text);
        text = trimmed;
    }
    if (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    if (text.size() != 6)
        return std::nullopt;
    // from_chars takes no sign, prefix or blank for an unsigned value, so six
    // characters read in full are six hexadecimal digits.
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return RGB{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
               static_cast<std::uint8_t>(value)};
}

} // namespace TalvoCore::Themes
