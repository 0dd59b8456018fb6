/*
 * Translates a theme's colour strings into Qt colours and spreads them over the roles of a
 * QPalette. palette() sends each string through color(), so one that does not parse shows up as
 * magenta in its roles while the others stay right.
 */
#include "App/ThemePalette.h"

#include "Themes/RGB.h"

namespace ThemePalette {

QColor color(std::string_view text)
{
    auto rgb = TalvoCore::Themes::RGB::parse(text);
    if (!rgb)
        return QColor(255, 0, 255);
    return QColor(rgb->r, rgb->g, rgb->b);
}

QPalette palette(const TalvoCore::Themes::Theme& theme)
{
    const TalvoCore::Themes::UIPalette& ui = theme.ui;
    const QColor background = color(ui.background);
    const QColor sidebar = color(ui.sidebar);
    const QColor text = color(ui.text);
    const QColor muted = color(ui.muted);
    const QColor dim = color(ui.dim);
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
    // Selected text lies on the accent colour: a dark theme uses its own background for it, a
    // light one uses white.
    p.setColor(QPalette::HighlightedText, theme.isDark ? background : QColor(Qt::white));
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::LinkVisited, accent);
    // The factors are percentages of brightness: lighter(120) multiplies it by 1.2, and
    // darker(120) below divides it by 1.2, so 180 becomes 150.
    p.setColor(QPalette::Light, highlight.lighter(120));
    p.setColor(QPalette::Midlight, highlight);
    p.setColor(QPalette::Mid, line);
    p.setColor(QPalette::Dark, line.darker(120));
    p.setColor(QPalette::Shadow, theme.isDark ? QColor(0, 0, 0) : line.darker(160));
    // setColor() without a group sets all groups, so the disabled colours have to come after the
    // general ones or they would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, muted);
    return p;
}

} // namespace ThemePalette
