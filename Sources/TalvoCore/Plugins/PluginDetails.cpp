/*
 * Reads the plain-text details of a plugin into lists of names and a token count. parse goes
 * through the text line by line: a known section heading hands the line to sectionItems, and the
 * always-on line is stripped down to its number for tokenNumber. Lines are independent, so their
 * order does not matter unless a heading repeats, in which case the later usable line replaces the
 * earlier result. tokenNumber checks the spelling itself before converting, because the library
 * conversion accepts more forms than are wanted.
 */
#include "TalvoCore/Plugins/PluginDetails.h"

#include "TalvoCore/Text/NumberText.h"
#include "TalvoCore/Text/Unicode.h"

#include <array>
#include <charconv>
#include <cmath>

namespace TalvoCore::Plugins {

namespace {

std::string removingAll(std::string text, std::string_view piece)
{
    // The search resumes where the piece was cut out, as the following text has moved there. The
    // piece must not be empty, or the loop would never end.
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at))
        text.erase(at, piece.size());
    return text;
}

std::size_t digitsAt(std::string_view text, std::size_t at)
{
    std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    return at - start;
}

// A plain decimal number: an optional sign, digits with an optional fraction
// (or a fraction alone), an optional exponent. No blanks, no hexadecimal, no
// "inf" or "nan".
bool isDecimalNumber(std::string_view text)
{
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    std::size_t whole = digitsAt(text, at);
    at += whole;
    std::size_t fraction = 0;
    if (at < text.size() && text[at] == '.') {
        fraction = digitsAt(text, at + 1);
        at += 1 + fraction;
    }
    // Digits on one side of the point are enough: "1." and ".5" pass, a lone "." does not.
    if (whole == 0 && fraction == 0)
        return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        std::size_t exponent = digitsAt(text, at);
        if (exponent == 0)
            return false;
        at += exponent;
    }
    // Anything left over makes the text invalid, such as the "x" in "12x".
    return at == text.size();
}

std::string_view withoutPlus(std::string_view text) { return !text.empty() && text[0] == '+' ? text.substr(1) : text; }

std::vector<std::string> sectionItems(std::string_view line)
{
    // The line must contain ')'. parse checks this before calling.
    std::string rest = Text::trimSpacesAndTabs(line.substr(line.find(')') + 1));
    std::vector<std::string> items;
    if (rest.empty())
        return items;
    std::size_t start = 0;
    while (true) {
        std::size_t end = rest.find(", ", start);
        std::string piece = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An item ends at the first double space, so "review  extra" gives "review". Without one,
        // the whole piece is kept.
        items.push_back(piece.substr(0, piece.find("  ")));
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    return items;
}

} // namespace

std::optional<std::int64_t> PluginDetails::tokenNumber(std::string_view input)
{
    std::string text = Text::lowercased(input);
    if (!text.empty() && text.back() == 'k') {
        std::string_view number = std::string_view(text).substr(0, text.size() - 1);
        if (isDecimalNumber(number)) {
            double value = 0;
            // std::from_chars does not accept a leading plus sign. It does accept "inf" and "nan",
            // which isDecimalNumber has ruled out by now.
            number = withoutPlus(number);
            auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
            if (error != std::errc() || end != number.data() + number.size())
                return std::nullopt;
            double thousands = std::trunc(value * 1000);
            // The range must be checked before the cast, which is undefined for values that do not
            // fit. The upper bound is exclusive because 2^63 exists as a double but is one more
            // than the int64 maximum.
            if (!std::isfinite(thousands) || thousands < -9223372036854775808.0 || thousands >= 9223372036854775808.0)
                return std::nullopt;
            return static_cast<std::int64_t>(thousands);
        }
    }
    return Text::parseSignedInteger(text);
}

PluginDetails PluginDetails::parse(std::string_view text)
{
    PluginDetails details;
    // Pairs each heading with a pointer to the member it fills, so one loop serves all five lists.
    const std::array<std::pair<std::string_view, std::vector<std::string> PluginDetails::*>, 5> sections = {{
        {"Skills (", &PluginDetails::skills},
        {"Agents (", &PluginDetails::agents},
        {"Commands (", &PluginDetails::commands},
        {"Hooks (", &PluginDetails::hooks},
        {"MCP servers (", &PluginDetails::mcpServers},
    }};
    for (const auto& rawLine : Text::splitLines(text)) {
        std::string line = Text::trimSpacesAndTabs(rawLine);
        bool handled = false;
        for (const auto& [prefix, list] : sections) {
            if (!line.starts_with(prefix))
                continue;
            // A heading without ')' leaves its list as it was, yet still counts as handled.
            if (line.find(')') != std::string::npos)
                details.*list = sectionItems(line);
            handled = true;
            break;
        }
        if (handled || !line.starts_with("Always-on:"))
            continue;
        // "Always-on: ~1.2k tokens" becomes "1.2k tokens" here. The next step cuts at the first
        // space and tokenNumber turns "1.2k" into 1200.
        std::string value = removingAll(Text::trimSpacesAndTabs(removingAll(line, "Always-on:")), "~");
        details.alwaysOnTokens = tokenNumber(value.substr(0, value.find(' ')));
    }
    return details;
}

} // namespace TalvoCore::Plugins
