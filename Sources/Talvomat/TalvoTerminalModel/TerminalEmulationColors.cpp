// Colours the program sets, asks for and resets: the 256 of the palette
// (OSC 4, 104), the special colours xterm draws bold, underlined, blinking,
// reversed and italic text in (OSC 5 and OSC 4 from 256, OSC 105), and the
// dynamic ones (OSC 10–19, 110–119): the default foreground and background
// and the cursor's, which the view paints with, and the pointer's,
// Tektronix's and the highlight's, which are only kept to be reported, as
// are the special colours. Specifications are read as xterm reads them
// (TerminalColorSpec.h); one that X would refuse leaves the colour as it was.

#include "TalvoTerminalModel/TerminalEmulation.h"

#include "TalvoTerminalModel/TerminalColorSpec.h"
#include "TalvoTerminalModel/TerminalScreen.h"

#include <charconv>
#include <cstdio>
#include <vector>

namespace {

constexpr int kPaletteSize = 256;
constexpr int kSpecialColors = 5;   ///< bold, underline, blink, reverse, italic
constexpr int kFirstDynamic = 10;   ///< OSC 10, the default foreground
constexpr int kLastDynamic = 19;

// The xterm 256-colour table beyond the 16 base colours.
std::uint32_t standardColor(int index)
{
    static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    if (index < 232) {
        const int i = index - 16;
        return static_cast<std::uint32_t>(kLevels[i / 36] << 16 | kLevels[(i / 6) % 6] << 8 | kLevels[i % 6]);
    }
    const int level = 8 + 10 * (index - 232);
    return static_cast<std::uint32_t>(level << 16 | level << 8 | level);
}

std::string colorText(std::uint32_t color)
{
    char text[32];
    const auto part = [&](int shift) { return static_cast<unsigned>((color >> shift) & 0xFF) * 0x101u; };
    const int length = std::snprintf(text, sizeof text, "rgb:%04x/%04x/%04x", part(16), part(8), part(0));
    return std::string(text, static_cast<std::size_t>(length));
}

std::vector<std::string_view> fields(std::string_view text)
{
    std::vector<std::string_view> result;
    while (true) {
        const std::size_t semicolon = text.find(';');
        result.push_back(text.substr(0, semicolon));
        if (semicolon == std::string_view::npos)
            return result;
        text.remove_prefix(semicolon + 1);
    }
}

int number(std::string_view text, int fallback)
{
    int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() ? value : fallback;
}

// The dynamic colours that default to the theme's foreground (the rest, 14,
// 16 and 19, to its background), as xterm's do to its own.
bool foregroundLike(int code)
{
    return code == 13 || code == 15 || code == 17 || code == 18;
}

} // namespace

bool TerminalEmulation::isColorCode(std::string_view code)
{
    const int value = number(code, -1);
    return code.size() <= 2 && (value == 4 || value == 5 || (value >= kFirstDynamic && value <= kLastDynamic));
}

std::uint32_t TerminalEmulation::colorOf(ColorSlot slot) const
{
    if (slot.kind == ColorSlot::Dynamic) {
        switch (slot.index) {
        case 10: return m_foregroundOverride.value_or(m_themeForeground);
        case 11: return m_backgroundOverride.value_or(m_themeBackground);
        case 12: return m_cursorOverride.value_or(m_themeCursor);
        default: break;
        }
        if (const auto found = m_dynamicOverrides.find(slot.index); found != m_dynamicOverrides.end())
            return found->second;
        return foregroundLike(slot.index) ? m_themeForeground : m_themeBackground;
    }
    if (slot.kind == ColorSlot::Special) {
        const auto found = m_specialOverrides.find(slot.index);
        return found != m_specialOverrides.end() ? found->second : m_themeForeground;
    }
    if (const auto found = m_paletteOverrides.find(slot.index); found != m_paletteOverrides.end())
        return found->second;
    return slot.index < 16 ? m_themeAnsi[static_cast<std::size_t>(slot.index)] : standardColor(slot.index);
}

void TerminalEmulation::setColor(ColorSlot slot, std::uint32_t color)
{
    if (slot.kind == ColorSlot::Palette)
        m_paletteOverrides[slot.index] = color;
    else if (slot.kind == ColorSlot::Special)
        m_specialOverrides[slot.index] = color;
    else if (slot.index == 10)
        m_foregroundOverride = color;
    else if (slot.index == 11)
        m_backgroundOverride = color;
    else if (slot.index == 12)
        m_cursorOverride = color;
    else
        m_dynamicOverrides[slot.index] = color;
}

// OSC 4 ; index ; spec … (256–260 the special colours), OSC 5 ; special ;
// spec …, and OSC 10 ; spec ; spec … (each spec for the next code up to
// 19): "?" asks, anything else sets.
void TerminalEmulation::colors(std::string_view body, bool bel)
{
    const std::vector<std::string_view> parts = fields(body);
    const std::string terminator = bel ? "\x07" : "\x1b\\";
    bool changed = false;
    auto handle = [&](const std::string& prefix, ColorSlot slot, std::string_view spec) {
        if (spec == "?") {
            reply("\x1b]" + prefix + colorText(colorOf(slot)) + terminator);
            return;
        }
        if (const std::optional<std::uint32_t> color = TerminalColorSpec::parse(spec)) {
            setColor(slot, *color);
            changed = true;
        }
    };
    const int code = number(parts[0], -1);
    if (code == 4 || code == 5) {
        for (std::size_t i = 1; i + 1 < parts.size(); i += 2) {
            int index = number(parts[i], -1);
            if (code == 5)
                index = index >= 0 && index < kSpecialColors ? kPaletteSize + index : -1;
            if (index < 0 || index >= kPaletteSize + kSpecialColors)
                continue;
            const ColorSlot slot = index < kPaletteSize ? ColorSlot{ColorSlot::Palette, index}
                                                        : ColorSlot{ColorSlot::Special, index - kPaletteSize};
            handle(std::to_string(code) + ';' + std::to_string(number(parts[i], -1)) + ';', slot, parts[i + 1]);
        }
    } else {
        for (std::size_t i = 1; i < parts.size() && code + static_cast<int>(i) - 1 <= kLastDynamic; ++i) {
            const int dynamic = code + static_cast<int>(i) - 1;
            handle(std::to_string(dynamic) + ';', ColorSlot{ColorSlot::Dynamic, dynamic}, parts[i]);
        }
    }
    if (changed) {
        m_screen.damageAll();
        notify(TerminalEvents::ColorsChanged{});
    }
}

// OSC 104 ; index … and OSC 105 ; special …: those given, or all of them
// without a parameter; OSC 110–119: that dynamic colour.
void TerminalEmulation::resetColors(std::string_view body)
{
    const std::vector<std::string_view> parts = fields(body);
    const int code = number(parts[0], -1);
    if (code == 104 || code == 105) {
        std::map<int, std::uint32_t>& overrides = code == 104 ? m_paletteOverrides : m_specialOverrides;
        if (parts.size() == 1 || (parts.size() == 2 && parts[1].empty()))
            overrides.clear();
        for (std::size_t i = 1; i < parts.size(); ++i)
            overrides.erase(number(parts[i], -1));
    } else if (code == 110) {
        m_foregroundOverride.reset();
    } else if (code == 111) {
        m_backgroundOverride.reset();
    } else if (code == 112) {
        m_cursorOverride.reset();
    } else {
        m_dynamicOverrides.erase(code - 100);
    }
    m_screen.damageAll();
    notify(TerminalEvents::ColorsChanged{});
}
