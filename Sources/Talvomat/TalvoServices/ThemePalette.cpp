/*
 * Turns a theme's colour strings into QColors and a QPalette, and shifts colours that would be
 * hard to read. The contrast work rests on readableOn(), which mixes a colour toward a target
 * until the ratio is met. textOnSurfaces() and shadeOnSurfaces() run it over the theme's four
 * surfaces in turn, each result feeding the next, so a colour moves only as far as the surfaces
 * demand. Nothing is kept between calls.
 */
#include "TalvoServices/ThemePalette.h"

#include "TalvoCore/Themes/RGB.h"

#include <algorithm>
#include <cmath>

namespace ThemePalette {

QColor color(std::string_view text)
{
    auto rgb = TalvoCore::Themes::RGB::parse(text);
    if (!rgb)
        return QColor(255, 0, 255);
    return QColor(rgb->r, rgb->g, rgb->b);
}

namespace {

// WCAG relative luminance: each channel is made linear, then weighted. The weights add up to 1, so
// black gives 0 and white 1.
double luminance(const QColor& colour)
{
    const auto channel = [](int value) {
        const double v = value / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) + 0.0722 * channel(colour.blue());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    // The order of the arguments does not matter. The 0.05 keeps the divisor above zero: black
    // against white gives 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor mixed(const QColor& from, const QColor& to, double amount)
{
    // Amount 0 gives `from`, 1 gives `to`; 100 toward 200 at 0.25 gives 125. Alpha is not carried
    // over, so the result is opaque.
    const auto mix = [amount](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * amount)); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()));
}

} // namespace

QColor readableOn(const QColor& colour, const QColor& background, const QColor& toward, double minimum)
{
    // Moves in steps of 5 %, starting with the colour itself. Grey 150 on white, toward black for
    // 4.8, reaches about 4.4 at step 4 (grey 120) and 4.9 at step 5 (grey 113), which is returned.
    for (int step = 0; step <= 20; ++step) {
        const QColor candidate = mixed(colour, toward, step / 20.0);
        if (contrast(candidate, background) >= minimum)
            return candidate;
    }
    // Reached when even the target misses the minimum, so the result does not guarantee the ratio.
    return toward;
}

QColor textOnSurfaces(const QColor& colour, const TalvoCore::Themes::UIPalette& ui, double minimum)
{
    const QColor text = color(ui.text);
    // Zero or less stands for the default contrast.
    const double wanted = minimum > 0 ? minimum : kTextContrast;
    QColor result = colour;
    for (std::string_view surface : {ui.background, ui.sidebar, ui.card, ui.highlight})
        result = readableOn(result, color(surface), text, wanted);
    // Where even the text colour falls short of body text on some surface
    // (Solarized's text on its sidebar), on toward black or white.
    const QColor beyond = shadeToward(ui);
    // A surface on which the colour already reads leaves it as it is, since step 0 passes.
    for (std::string_view surface : {ui.background, ui.sidebar, ui.card, ui.highlight})
        result = readableOn(result, color(surface), beyond, wanted);
    return result;
}

QColor shadeToward(const TalvoCore::Themes::UIPalette& ui)
{
    // Luminance is linear light, so the cut lies well above middle grey: a grey background counts
    // as light from 188 up, while 128 (about 0.22) counts as dark.
    return luminance(color(ui.background)) > 0.5 ? QColor(0, 0, 0) : QColor(255, 255, 255);
}

QColor shadeOnSurfaces(const QColor& colour, const TalvoCore::Themes::UIPalette& ui, double minimum)
{
    // Mixing with black or white scales the channels' spread alike: the hue stays.
    const QColor toward = shadeToward(ui);
    // Needs no second pass as textOnSurfaces() does: the target is already black or white, with
    // nothing beyond it.
    QColor result = colour;
    for (std::string_view surface : {ui.background, ui.sidebar, ui.card, ui.highlight})
        result = readableOn(result, color(surface), toward, minimum);
    return result;
}

QColor markText(const QColor& colour, const TalvoCore::Themes::UIPalette& ui)
{
    return shadeOnSurfaces(colour, ui, kBodyContrast);
}

QColor dimText(const TalvoCore::Themes::UIPalette& ui)
{
    // Several themes' dim colour is meant for lines and quiet marks and stays
    // under 3:1 on their cards; as text it is lifted toward the text colour
    // just as far as the least favourable surface needs for body text.
    return textOnSurfaces(color(ui.dim), ui);
}

QColor fieldOutline(const QColor& line, const QColor& fill, const QColor& text)
{
    return readableOn(line, fill, text, kFieldOutlineContrast);
}

QColor secondaryText(const QColor& text, const QColor& behind)
{
    // Black text over white starts at grey 97, which passes and stays. Where the start fails, the
    // steps run from that mix, not from `behind`.
    return readableOn(mixed(behind, text, 0.62), behind, text, kTextContrast);
}

QPalette palette(const TalvoCore::Themes::Theme& theme)
{
    const TalvoCore::Themes::UIPalette& ui = theme.ui;
    const QColor background = color(ui.background);
    const QColor sidebar = color(ui.sidebar);
    const QColor text = color(ui.text);
    const QColor muted = color(ui.muted);
    // Placeholders are read as text, so they get the lifted dim colour rather than the theme's raw
    // one.
    const QColor dim = dimText(ui);
    const QColor accent = color(ui.accent);
    const QColor card = color(ui.card);
    const QColor line = color(ui.line);
    const QColor highlight = color(ui.highlight);

    QPalette p;
    p.setColor(QPalette::Window, sidebar);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, background);
    p.setColor(QPalette::AlternateBase, card);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, card);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, color(ui.error));
    p.setColor(QPalette::ToolTipBase, card);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, dim);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, theme.isDark ? background : QColor(Qt::white));
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::LinkVisited, accent);
    p.setColor(QPalette::Light, highlight.lighter(120));
    p.setColor(QPalette::Midlight, highlight);
    p.setColor(QPalette::Mid, line);
    p.setColor(QPalette::Dark, line.darker(120));
    p.setColor(QPalette::Shadow, theme.isDark ? QColor(0, 0, 0) : line.darker(160));
    // Must follow the calls above: setColor() without a group writes the role for every group and
    // would overwrite these disabled colours.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, muted);
    return p;
}

} // namespace ThemePalette
