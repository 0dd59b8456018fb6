// SGR parameters read and written: the common kinds applied to a pen as
// libvterm's callbacks would apply them, and a pen or a colour stated as SGR.

#include "TalvoTerminal/TerminalSgr.h"

#include <array>
#include <charconv>
#include <utility>

using namespace TerminalCellCodes;

// The SGR parameters libvterm turns into setpenattr callbacks (TerminalEmulationCallbacks.cpp)
// with the values below, and dim (2 on, 22 and 0 off) as our scan reads it.
// Colour parameters in colons, fonts, concealed and the rarer kinds are left
// to libvterm and the scan.
bool TerminalSgr::applySimpleSgr(std::string_view parameters, TerminalCell& pen)
{
    constexpr std::uint16_t kReset = Bold | Italic | Underline | DoubleUnderline | Blink | Reverse | Strike | Dim;
    std::array<int, 5> colour{};
    const char* at = parameters.data();
    const char* const end = at + parameters.size();
    // The next parameter: up to four digits; an empty one (libvterm's
    // "missing") is not of the common kinds.
    auto next = [&](int& value) {
        int digits = 0;
        value = 0;
        for (; at != end && *at != ';'; ++at) {
            if (*at < '0' || *at > '9' || ++digits > 4)
                return false;
            value = value * 10 + (*at - '0');
        }
        if (at != end && ++at == end)
            return false; // a trailing semicolon: one more, missing
        return digits > 0;
    };
    auto set = [&](std::uint16_t on, std::uint16_t off) {
        pen.attributes = static_cast<std::uint16_t>((pen.attributes & ~off) | on);
    };
    if (parameters.empty()) {
        set(0, kReset);
        pen.foreground = pen.background = kDefaultColor;
        pen.underlineColor = 0;
        return true;
    }
    while (at != end) {
        int code = 0;
        if (!next(code))
            return false;
        switch (code) {
        case 0: set(0, kReset); pen.foreground = pen.background = kDefaultColor; pen.underlineColor = 0; break;
        case 1: set(Bold, 0); break;
        case 2: set(Dim, 0); break;
        case 3: set(Italic, 0); break;
        case 4: set(Underline, DoubleUnderline); break;
        case 5: set(Blink, 0); break;
        case 7: set(Reverse, 0); break;
        case 9: set(Strike, 0); break;
        case 21: set(DoubleUnderline, Underline); break;
        case 22: set(0, Bold | Dim); break;
        case 23: set(0, Italic); break;
        case 24: set(0, Underline | DoubleUnderline); break;
        case 25: set(0, Blink); break;
        case 27: set(0, Reverse); break;
        case 28: break; // concealed is off already (see plainText())
        case 29: set(0, Strike); break;
        case 39: pen.foreground = kDefaultColor; break;
        case 49: pen.background = kDefaultColor; break;
        case 38:
        case 48: {
            int kind = 0;
            if (!next(kind) || (kind != 5 && kind != 2))
                return false;
            const int count = kind == 5 ? 1 : 3;
            for (int k = 0; k < count; ++k)
                if (!next(colour[static_cast<std::size_t>(k)]) || colour[static_cast<std::size_t>(k)] > 255)
                    return false;
            const std::uint32_t packed = kind == 5 ? indexed(static_cast<std::uint8_t>(colour[0]))
                                                   : rgb(static_cast<std::uint8_t>(colour[0]), static_cast<std::uint8_t>(colour[1]),
                                                         static_cast<std::uint8_t>(colour[2]));
            (code == 38 ? pen.foreground : pen.background) = packed;
            break;
        }
        default:
            if (code >= 30 && code <= 37)
                pen.foreground = indexed(static_cast<std::uint8_t>(code - 30));
            else if (code >= 40 && code <= 47)
                pen.background = indexed(static_cast<std::uint8_t>(code - 40));
            else if (code >= 90 && code <= 97)
                pen.foreground = indexed(static_cast<std::uint8_t>(code - 90 + 8));
            else if (code >= 100 && code <= 107)
                pen.background = indexed(static_cast<std::uint8_t>(code - 100 + 8));
            else
                return false;
        }
    }
    return true;
}

std::string TerminalSgr::penSequence(const TerminalCell& pen)
{
    std::string bytes = "\x1b[0";
    for (const auto& [attribute, parameter] : {std::pair{Bold, ";1"}, {Italic, ";3"}, {Underline, ";4"},
                                               {DoubleUnderline, ";21"}, {Blink, ";5"}, {Reverse, ";7"}, {Strike, ";9"}})
        if (pen.attributes & attribute)
            bytes += parameter;
    appendSgrColor(bytes, pen.foreground, true, ';');
    appendSgrColor(bytes, pen.background, false, ';');
    bytes += 'm';
    return bytes;
}

void TerminalSgr::appendSgrColor(std::string& bytes, std::uint32_t packed, bool foreground, char separator)
{
    const std::string extended = foreground ? "38" : "48";
    if ((packed & kTagMask) == kIndexedTag) {
        const int index = static_cast<int>(packed & 0xFF);
        if (index < 16)
            bytes += ';' + std::to_string(index < 8 ? (foreground ? 30 : 40) + index : (foreground ? 90 : 100) + index - 8);
        else
            bytes += ';' + extended + separator + '5' + separator + std::to_string(index);
    } else if ((packed & kTagMask) == kRgbTag) {
        // xterm states a direct colour with an empty colour space in the colon form.
        bytes += ';' + extended + separator + '2' + separator + (separator == ':' ? ":" : "")
            + std::to_string((packed >> 16) & 0xFF) + separator + std::to_string((packed >> 8) & 0xFF) + separator
            + std::to_string(packed & 0xFF);
    }
}

int TerminalSgr::csiParameter(std::string_view parameters, int index)
{
    std::string_view rest(parameters);
    for (int i = 0; i < index; ++i) {
        const std::size_t semicolon = rest.find(';');
        if (semicolon == std::string_view::npos)
            return 0;
        rest.remove_prefix(semicolon + 1);
    }
    int value = 0;
    const auto result = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    return result.ec == std::errc() ? std::min(value, 9999) : 0;
}
