#include "TalvoViews/Sidebar/SidebarStyle.h"

#include "TalvoWidgets/PixelFont.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QtMath>

#include <optional>

void styleLabel(QLabel* label, const QColor& colour, int pixelSize, bool semibold, bool monospaced)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    label->setFont(font);
}

QFont sidebarFont(QFont base, int pixelSize, bool bold, bool struckOut)
{
    QFont font = pixelFont(base, pixelSize, bold ? QFont::Bold : base.weight());
    if (struckOut)
        font.setStrikeOut(true);
    return font;
}

namespace {

// The shape, antialiased, as a pixmap kept per size and colours. Drawn
// directly, a shape a few dozen pixels high covers more spans than Qt's
// raster engine fills alone: it hands parts of them to the global thread pool
// and waits, for each frame of every row the sidebar paints. A pixmap is a
// plain copy, and rows in one state share theirs.
void paintCachedShape(QPainter& painter, const QRect& area, qreal radius, const QColor& fill,
                      const std::optional<QColor>& line)
{
    if (area.isEmpty())
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QString key = QStringLiteral("talvo-shape:%1x%2:%3:%4:%5:%6")
                            .arg(area.width())
                            .arg(area.height())
                            .arg(radius)
                            .arg(fill.rgba64().toArgb32(), 0, 16)
                            .arg(line ? QString::number(line->rgba64().toArgb32(), 16) : QStringLiteral("-"))
                            .arg(ratio);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        QImage image(qCeil(area.width() * ratio), qCeil(area.height() * ratio), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter shape(&image);
        shape.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF bounds(0, 0, area.width(), area.height());
        path.addRoundedRect(line ? bounds.adjusted(0.5, 0.5, -0.5, -0.5) : bounds, radius, radius);
        shape.fillPath(path, fill);
        if (line) {
            shape.setPen(QPen(*line, 1));
            shape.drawPath(path);
        }
        shape.end();
        pixmap = QPixmap::fromImage(std::move(image));
        QPixmapCache::insert(key, pixmap);
    }
    painter.drawPixmap(area.topLeft(), pixmap);
}

} // namespace

void paintFrame(QPainter& painter, const QRect& area, qreal radius, const QColor& fill, const QColor& line)
{
    paintCachedShape(painter, area, radius, fill, line);
}

void paintRoundedFill(QPainter& painter, const QRect& area, qreal radius, const QColor& fill)
{
    paintCachedShape(painter, area, radius, fill, std::nullopt);
}
