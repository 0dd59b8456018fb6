// SGR parameters read and written. A colour's parts come after 38, 48 or 58
// either as parameters of their own (38;5;n, 38;2;r;g;b) or as its
// sub-parameters (38:5:n, and 38:2:r:g:b with or without a colour space
// before the components: 38:2::r:g:b, 38:2:cs:r:g:b).

#include "TalvoTerminalModel/TerminalSgr.h"

#include "TalvoTerminalModel/TerminalParser.h"

#include <algorithm>
#include <utility>

using namespace TerminalCellCodes;

namespace {

// What code 0 clears; any other bit in a cell's attributes survives a reset.
constexpr std::uint16_t kPenAttributes
    = Bold | Italic | Underline | DoubleUnderline | Blink | Reverse | Strike | Dim | Conceal;

// Clears `off` before setting `on`, so styles that exclude each other switch in one call.
void set(TerminalCell& pen, std::uint16_t on, std::uint16_t off)
{
    pen.attributes = static_cast<std::uint16_t>((pen.attributes & ~off) | on);
}

// The extended colour at `at` (the 38, 48 or 58); moves `at` to its last
// parameter. Nothing when it cannot be read.
std::optional<std::uint32_t> extendedColor(const TerminalSequence& sequence, int& at)
{
    const int count = sequence.count;
    // Colon form: the whole run of sub-parameters belongs to this colour, and `at` moves to its
    // end before anything is checked, so a bad colour is skipped whole.
    if (sequence.isSubParameter(at + 1)) {
        int last = at + 1;
        while (last + 1 < count && sequence.isSubParameter(last + 1))
            ++last;
        const int kind = sequence.values[static_cast<std::size_t>(at + 1)];
        const int parts = last - at - 1; // after the kind
        const int first = at + 2;
        at = last;
        if (kind == 5 && parts >= 1 && sequence.values[static_cast<std::size_t>(first)] <= 255)
            return indexed(static_cast<std::uint8_t>(sequence.values[static_cast<std::size_t>(first)]));
        if (kind == 2 && parts >= 3) {
            // Three parts are the components alone, four or more have a colour space in front.
            // 38:2:10:20:30 has three and starts at 10; 38:2::10:20:30 has four, the first empty,
            // and starts at 10 too.
            const int red = parts >= 4 ? first + 1 : first; // a colour space first
            const auto value = [&](int i) { return sequence.values[static_cast<std::size_t>(red + i)]; };
            if (value(0) > 255 || value(1) > 255 || value(2) > 255)
                return std::nullopt;
            return rgb(static_cast<std::uint8_t>(value(0)), static_cast<std::uint8_t>(value(1)),
                       static_cast<std::uint8_t>(value(2)));
        }
        return std::nullopt;
    }
    if (at + 1 >= count)
        return std::nullopt;
    const int kind = sequence.values[static_cast<std::size_t>(at + 1)];
    if (kind == 5) {
        // Cut short: moving `at` to the count ends the loop in apply().
        if (at + 2 >= count) {
            at = count;
            return std::nullopt;
        }
        const int index = sequence.values[static_cast<std::size_t>(at + 2)];
        at += 2;
        // An index past 255 sets nothing but is still consumed, so 38;5;300;1 goes on with the 1
        // and sets bold.
        return index <= 255 ? std::optional(indexed(static_cast<std::uint8_t>(index))) : std::nullopt;
    }
    if (kind == 2) {
        // The same for a short direct colour: in 38;2;10;20 the 10 and 20 must not be read as
        // codes of their own.
        if (at + 4 >= count) {
            at = count;
            return std::nullopt;
        }
        const int first = at + 2;
        at += 4;
        const auto value = [&](int i) { return sequence.values[static_cast<std::size_t>(first + i)]; };
        if (value(0) > 255 || value(1) > 255 || value(2) > 255)
            return std::nullopt;
        return rgb(static_cast<std::uint8_t>(value(0)), static_cast<std::uint8_t>(value(1)),
                   static_cast<std::uint8_t>(value(2)));
    }
    // An unknown kind is skipped alone and what follows is read as codes: 38;7;1 does not reverse,
    // but sets bold.
    ++at;
    return std::nullopt;
}

// Plain 4 is a single underline, 4:0 takes any underline away, 4:2 is double, and other styles
// such as 4:3 fall back to single. Single and double never stay set together. `at` ends on the
// last sub-parameter.
void underlineStyle(const TerminalSequence& sequence, int& at, TerminalCell& pen)
{
    if (!sequence.isSubParameter(at + 1)) {
        set(pen, Underline, DoubleUnderline);
        return;
    }
    const int style = sequence.values[static_cast<std::size_t>(++at)];
    while (at + 1 < sequence.count && sequence.isSubParameter(at + 1))
        ++at;
    if (style == 0)
        set(pen, 0, Underline | DoubleUnderline);
    else if (style == 2)
        set(pen, DoubleUnderline, Underline);
    else
        set(pen, Underline, DoubleUnderline);
}

} // namespace

void TerminalSgr::apply(const TerminalSequence& sequence, TerminalCell& pen, std::optional<std::uint32_t>& underline)
{
    const int count = sequence.count;
    // An SGR without parameters still runs once, as code 0, so a bare CSI m resets the pen.
    for (int at = 0; at < std::max(count, 1); ++at) {
        const int code = count == 0 ? 0 : sequence.values[static_cast<std::size_t>(at)];
        switch (code) {
        case 0:
            set(pen, 0, kPenAttributes);
            pen.foreground = pen.background = kDefaultColor;
            // Stores the default as a value, so a caller can tell a reset from an `underline` that
            // no parameter touched.
            underline = kDefaultColor;
            break;
        case 1: set(pen, Bold, 0); break;
        case 2: set(pen, Dim, 0); break;
        case 3: set(pen, Italic, 0); break;
        case 4: underlineStyle(sequence, at, pen); break;
        case 5: // rapid blinking blinks as the slow one, as in xterm
        case 6: set(pen, Blink, 0); break;
        case 7: set(pen, Reverse, 0); break;
        case 8: set(pen, Conceal, 0); break;
        case 9: set(pen, Strike, 0); break;
        case 21: set(pen, DoubleUnderline, Underline); break;
        // Bold and dim can be set together, and this one code ends both.
        case 22: set(pen, 0, Bold | Dim); break;
        case 23: set(pen, 0, Italic); break;
        case 24: set(pen, 0, Underline | DoubleUnderline); break;
        case 25: set(pen, 0, Blink); break;
        case 27: set(pen, 0, Reverse); break;
        case 28: set(pen, 0, Conceal); break;
        case 29: set(pen, 0, Strike); break;
        case 39: pen.foreground = kDefaultColor; break;
        case 49: pen.background = kDefaultColor; break;
        case 59: underline = kDefaultColor; break;
        case 38:
        case 48:
        case 58: {
            // This moves `at` past the colour's parts, so the choice of target below goes by
            // `code`, read before the call.
            const std::optional<std::uint32_t> color = extendedColor(sequence, at);
            // An unreadable colour leaves the one set before in place.
            if (!color)
                break;
            if (code == 38)
                pen.foreground = *color;
            else if (code == 48)
                pen.background = *color;
            else
                underline = *color;
            break;
        }
        default:
            // Codes 30 to 37 and 40 to 47 give palette entries 0 to 7, and 90 to 97 and 100 to 107
            // give 8 to 15: 31 is entry 1, 91 is entry 9. Other unknown codes change nothing.
            if (code >= 30 && code <= 37)
                pen.foreground = indexed(static_cast<std::uint8_t>(code - 30));
            else if (code >= 40 && code <= 47)
                pen.background = indexed(static_cast<std::uint8_t>(code - 40));
            else if (code >= 90 && code <= 97)
                pen.foreground = indexed(static_cast<std::uint8_t>(code - 90 + 8));
            else if (code >= 100 && code <= 107)
                pen.background = indexed(static_cast<std::uint8_t>(code - 100 + 8));
            break;
        }
        // Sub-parameters of a kind that takes none are skipped with it.
        while (at + 1 < count && sequence.isSubParameter(at + 1))
            ++at;
    }
}

// Each colour starts with a semicolon, whatever the separator, so `bytes` should already hold what
// it follows. The components 10, 20, 30 as a background give ";48;2;10;20;30", or
// ";48:2::10:20:30" with colons, which apply() reads back as the same colour.
void TerminalSgr::appendSgrColor(std::string& bytes, std::uint32_t packed, bool foreground, char separator)
{
    const std::string extended = foreground ? "38" : "48";
    if ((packed & kTagMask) == kIndexedTag) {
        const int index = static_cast<int>(packed & 0xFF);
        // The first 16 entries have short codes: entry 9 is written as 91 in the foreground and
        // 101 in the background, while entry 200 needs the extended form.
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
