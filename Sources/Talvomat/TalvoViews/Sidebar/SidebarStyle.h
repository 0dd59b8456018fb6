#pragma once

// Small styling helpers the sidebar's views share. Theme colours come from
// ThemePalette::color.

#include <QColor>
#include <QFont>

#include <optional>

class QLabel;
class QPainter;
class QRect;

/// Sets a label's text colour and its font's pixel size and weight.
void styleLabel(QLabel* label, const QColor& colour, int pixelSize, bool semibold = false, bool monospaced = false);

/// `base` at a pixel size, bold or struck out as asked.
QFont sidebarFont(QFont base, int pixelSize, bool bold = false, bool struckOut = false);

/// A delegate's fonts (a type built from the view's font, keeping it as
/// `base`), made once and again only when the view's font changes: making
/// fonts for every row of every paint costs a scroll its frame.
template <typename Fonts>
class SidebarFontCache {
public:
    const Fonts& operator()(const QFont& base) const
    {
        if (!m_fonts || m_fonts->base != base)
            m_fonts.emplace(base);
        return *m_fonts;
    }

private:
    mutable std::optional<Fonts> m_fonts;
};

/// A rounded frame filled with `fill` and outlined 1 pixel wide with `line`.
void paintFrame(QPainter& painter, const QRect& area, qreal radius, const QColor& fill, const QColor& line);
/// A rounded rectangle filled with `fill`, no outline.
void paintRoundedFill(QPainter& painter, const QRect& area, qreal radius, const QColor& fill);
