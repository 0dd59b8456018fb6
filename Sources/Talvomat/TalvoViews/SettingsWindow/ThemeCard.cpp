/*
 * Paints a theme preview tile in fixed bands: a sidebar, divider and terminal side by side, then a
 * colour strip, then the caption. The static paint() does all the drawing from its arguments, so
 * it works for the widget's own paintEvent() and for a caller that has no ThemeCard instance. The
 * preview and strip take their colours from the theme, the caption and border from the window
 * palette. Height depends on constants and caption fonts alone, so badge and selection changes
 * need a repaint but no new layout.
 */
#include "TalvoViews/SettingsWindow/ThemeCard.h"

#include "TalvoServices/ThemePalette.h"
#include "TalvoWidgets/PixelFont.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

using TalvoCore::Themes::Theme;

namespace {

constexpr qreal kCaptionMarginX = 10;
constexpr qreal kCaptionMarginY = 8;
constexpr qreal kCornerRadius = 10;

// Measuring and painting both go through these font functions; a size changed here moves
// captionHeight() and the caption text together.
QFont nameFont() { return pixelFont(QFont(), 12.5, QFont::DemiBold); }
QFont kindFont() { return pixelFont(QFont(), 11); }
QFont badgeFont() { return pixelFont(QFont(), 10.5, QFont::DemiBold); }

QFont terminalFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(10);
    return font;
}

// Entry i of the sixteen ANSI colours; validation guarantees them, a short
// list paints magenta like any other broken colour.
QColor ansi(const Theme& theme, std::size_t index)
{
    if (index >= theme.terminal.ansi.size())
        return QColor(255, 0, 255);
    return ThemePalette::color(theme.terminal.ansi[index]);
}

qreal captionHeight()
{
    // The badge's height counts even for a card without one, so cards in a grid stay equally high.
    // With text 15 high and a badge font 13 high, the badge needs 17 and the caption becomes 17 +
    // 16 = 33.
    const qreal text = std::max(QFontMetricsF(nameFont()).height(), QFontMetricsF(kindFont()).height());
    const qreal badge = QFontMetricsF(badgeFont()).height() + 4;
    return std::max(text, badge) + 2 * kCaptionMarginY;
}

void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}

void paintSidebar(QPainter& painter, const QRectF& area, const Theme& theme)
{
    const auto& ui = theme.ui;
    painter.fillRect(area, ThemePalette::color(ui.sidebar));
    const QRectF inner = area.adjusted(6, 6, -6, -6);
    qreal y = inner.top();
    const QRectF session(inner.left(), y, inner.width(), 14);
    fillRounded(painter, session, 3, ThemePalette::color(ui.highlight));
    QPainterPath dot;
    dot.addEllipse(QRectF(session.left() + 5, session.center().y() - 2.5, 5, 5));
    painter.fillPath(dot, ThemePalette::color(ui.accent));
    y += 14 + 5;
    QColor warning = ThemePalette::color(ui.warning);
    // A quarter opaque, so the sidebar colour already painted below shows through as a tint.
    warning.setAlphaF(0.25);
    fillRounded(painter, QRectF(inner.left(), y, inner.width(), 10), 3, warning);
    y += 10 + 5;
    // The min() keeps the bar inside a narrow area; at the 62 pixels paint() passes, the inner
    // width is 50 and the full 34 fits.
    fillRounded(painter, QRectF(inner.left(), y, std::min<qreal>(34, inner.width()), 6), 3, ThemePalette::color(ui.line));
    fillRounded(painter, QRectF(inner.left(), inner.bottom() - 3, std::min<qreal>(40, inner.width()), 3), 2,
                ThemePalette::color(ui.accent));
}

void paintTerminal(QPainter& painter, const QRectF& area, const Theme& theme)
{
    painter.fillRect(area, ThemePalette::color(theme.terminal.background));
    const QColor foreground = ThemePalette::color(theme.terminal.foreground);
    const QFont font = terminalFont();
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    const QRectF inner = area.adjusted(8, 8, -8, -8);
    // The save and restore pair keeps this clip from reaching the strip and caption, which are
    // painted next with the same painter. Intersecting also preserves the card's rounded clip.
    painter.save();
    painter.setClipRect(inner, Qt::IntersectClip);

    struct Run {
        QString text;
        QColor color;
    };
    // Each line is a list of coloured runs drawn left to right; the numbers are zero-based indexes
    // into the theme's ANSI list.
    const std::vector<std::vector<Run>> lines{
        {{QStringLiteral("✻ "), ansi(theme, 5)}, {QStringLiteral("Edytuję "), foreground}, {QStringLiteral("wms.py"), ansi(theme, 4)}},
        {{QStringLiteral("+ def przydziel()"), ansi(theme, 2)}},
        {{QStringLiteral("czeka na zgodę"), ansi(theme, 3)}},
        {{QStringLiteral("❯ █"), foreground}},
    };
    // drawText() with a point places the baseline, not the top of the text, so the first line
    // starts one ascent below the inner edge.
    qreal baseline = inner.top() + metrics.ascent();
    for (const auto& line : lines) {
        qreal x = inner.left();
        for (const Run& run : line) {
            const qreal room = inner.right() - x;
            if (room <= 0)
                break;
            // Each run gets what the earlier ones left of the line. Once a run is shortened the
            // line ends, otherwise the next run could appear after the ellipsis.
            const QString shown = metrics.elidedText(run.text, Qt::ElideRight, room);
            painter.setPen(run.color);
            painter.drawText(QPointF(x, baseline), shown);
            x += metrics.horizontalAdvance(shown);
            if (shown != run.text)
                break;
        }
        baseline += metrics.height() + 2;
    }
    painter.restore();
}

void paintStrip(QPainter& painter, const QRectF& area, const Theme& theme)
{
    const auto& ui = theme.ui;
    const QColor colors[] = {ThemePalette::color(ui.sidebar), ThemePalette::color(ui.accent), ansi(theme, 2),
                             ansi(theme, 3), ansi(theme, 5), ansi(theme, 1)};
    // A 200 pixel strip gives steps of 33.33 and edges at 0, 33, 67, 100, 133, 167 and 200, so
    // widths differ by a pixel but neighbours share an edge. The last colour takes the area's own
    // right edge, so rounding can't leave it short.
    const qreal width = area.width() / 6;
    for (int i = 0; i < 6; ++i) {
        // Whole-pixel edges, so no seam of the background shows between two colours.
        const qreal left = std::round(area.left() + i * width);
        const qreal right = i == 5 ? area.right() : std::round(area.left() + (i + 1) * width);
        painter.fillRect(QRectF(left, area.top(), right - left, area.height()), colors[i]);
    }
}

void paintCaption(QPainter& painter, const QRectF& area, const Theme& theme, const std::optional<QString>& badge,
                  const QPalette& palette)
{
    const QRectF inner = area.adjusted(kCaptionMarginX, kCaptionMarginY, -kCaptionMarginX, -kCaptionMarginY);
    // The caption is laid out from the right: the badge takes its width first, and the name gets
    // what remains after the kind.
    qreal right = inner.right();
    if (badge) {
        const QFontMetricsF metrics(badgeFont());
        // The 12 extra pixels leave 6 on each side of the text, and a radius of half the height
        // makes the ends round.
        const qreal width = metrics.horizontalAdvance(*badge) + 12;
        const qreal height = metrics.height() + 4;
        const QRectF capsule(right - width, inner.center().y() - height / 2, width, height);
        fillRounded(painter, capsule, height / 2, palette.color(QPalette::Highlight));
        painter.setFont(badgeFont());
        painter.setPen(palette.color(QPalette::HighlightedText));
        painter.drawText(capsule, Qt::AlignCenter | Qt::TextSingleLine, *badge);
        right = capsule.left() - 6;
    }
    const QString kind = theme.isDark ? QStringLiteral("ciemny") : QStringLiteral("jasny");
    const QFontMetricsF nameMetrics(nameFont());
    const QFontMetricsF kindMetrics(kindFont());
    const qreal kindWidth = kindMetrics.horizontalAdvance(kind);
    // The kind keeps its full width and the name is the part that shrinks. A 200 pixel card has
    // 180 inside its margins; without a badge and with a kind 40 wide, the name gets 180 - 40 - 6
    // = 134. The max() stops a wide badge from making the room negative.
    const qreal nameRoom = std::max<qreal>(0, right - inner.left() - kindWidth - 6);
    const QString name = nameMetrics.elidedText(QString::fromStdString(theme.name), Qt::ElideRight, nameRoom);
    painter.setFont(nameFont());
    painter.setPen(palette.color(QPalette::WindowText));
    // Sized to the shortened name rather than the room, so the kind follows 6 pixels after the
    // text that is visible.
    const QRectF nameRect(inner.left(), inner.top(), nameMetrics.horizontalAdvance(name), inner.height());
    painter.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    // Mixed against Base because paint() fills the card with that colour, and the caption draws no
    // background of its own.
    const QColor secondary = ThemePalette::secondaryText(palette.color(QPalette::WindowText), palette.color(QPalette::Base));
    painter.setFont(kindFont());
    painter.setPen(secondary);
    painter.drawText(QRectF(nameRect.right() + 6, inner.top(), kindWidth + 1, inner.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, kind);
}

} // namespace

ThemeCard::ThemeCard(Theme theme, std::optional<QString> badge, bool selected, QWidget* parent)
    : QWidget(parent)
    , m_theme(std::move(theme))
    , m_badge(std::move(badge))
    , m_selected(selected)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ThemeCard::setBadge(std::optional<QString> badge)
{
    // No updateGeometry() needed: the size hints don't depend on the badge.
    m_badge = std::move(badge);
    update();
}

void ThemeCard::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

int ThemeCard::cardHeight()
{
    // Rounded up so that a fractional font height doesn't cut the caption.
    return kPreviewHeight + kStripHeight + qCeil(captionHeight());
}

QSize ThemeCard::sizeHint() const
{
    return {240, cardHeight()};
}

QSize ThemeCard::minimumSizeHint() const
{
    return {kMinimumWidth, cardHeight()};
}

void ThemeCard::paint(QPainter& painter, const QRectF& rect, const Theme& theme, const std::optional<QString>& badge,
                      bool selected, const QPalette& palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath outline;
    outline.addRoundedRect(rect, kCornerRadius, kCornerRadius);
    // Gives the square fills below their rounded corners; intersecting leaves a clip set by the
    // caller in force.
    painter.setClipPath(outline, Qt::IntersectClip);
    painter.fillRect(rect, palette.color(QPalette::Base));

    const QRectF preview(rect.left(), rect.top(), rect.width(), kPreviewHeight);
    // The sidebar takes 62 pixels and the divider 1, so the terminal starts at 63; at the minimum
    // width of 200 it gets 137.
    paintSidebar(painter, QRectF(preview.left(), preview.top(), 62, preview.height()), theme);
    painter.fillRect(QRectF(preview.left() + 62, preview.top(), 1, preview.height()), ThemePalette::color(theme.ui.line));
    paintTerminal(painter, QRectF(preview.left() + 63, preview.top(), preview.width() - 63, preview.height()), theme);
    paintStrip(painter, QRectF(rect.left(), preview.bottom(), rect.width(), kStripHeight), theme);
    const qreal captionTop = preview.bottom() + kStripHeight;
    paintCaption(painter, QRectF(rect.left(), captionTop, rect.width(), rect.bottom() - captionTop), theme, badge, palette);

    // The border is stroked without the rounded clip, which would cut into its smoothed outer
    // edge. The final restore() brings the caller's clip back.
    painter.setClipping(false);
    // The stroke sits inside the card, so selection never changes its size.
    const qreal width = selected ? 2.5 : 1.0;
    QColor color = selected ? palette.color(QPalette::Highlight) : QColor(128, 128, 128);
    if (!selected)
        color.setAlphaF(0.3);
    QPainterPath border;
    // A stroke is centred on its path, so the path moves in by half the pen width. Selected, that
    // is 1.25 with a radius of 8.75, and the outer edge still matches the card's radius of 10.
    const QRectF inset = rect.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    border.addRoundedRect(inset, kCornerRadius - width / 2, kCornerRadius - width / 2);
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(border);
    painter.restore();
}

void ThemeCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_theme, m_badge, m_selected, palette());
}
